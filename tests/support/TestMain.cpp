// Entry point of every test program.
#include <gtest/gtest.h>

#include "base/misc/Thread.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PlatformThread.h"

int main(int argc, char** argv)
{
    // As in every program: the main thread is known and its per-thread list exists before anything
    // runs.
    mainThreadId.store(platformCurrentThreadId());
    ThreadLocalUtil::createThreadCell();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
