// The editor core hands the settings' svn program to the version-control worker before anyone
// makes the worker.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "app/editor/util/SvnThread.h"

namespace editor_core_test
{
TEST_F(EditorCoreTest, SvnProgramComesFromTheSettings)
{
    makeEditor("<editor><svn executable=\"/opt/subversion/bin/svn\"/></editor>", 10000);
    EXPECT_EQ(SvnThread::getConfiguredProgram(), "/opt/subversion/bin/svn");
    makeEditor("<editor/>", 10000);
    EXPECT_EQ(SvnThread::getConfiguredProgram(), "");
}
}
