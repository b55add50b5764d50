// The machine description: its programs are found in PATH, so stand-ins show the escaping and the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/io/SystemDiagnostics.h"
#include "support/TestUtil.h"

namespace system_diagnostics_test
{
// Puts executable scripts named lspci and vulkaninfo first in PATH for the test's lifetime.
class FakeTools
{
public:
    FakeTools(const std::string& lspci, const std::string& vulkaninfo) : mOldPath(std::getenv("PATH"))
    {
        write("lspci", lspci);
        write("vulkaninfo", vulkaninfo);
        setenv("PATH", (mDir.path().string() + ":" + mOldPath).c_str(), 1);
    }
    ~FakeTools() { setenv("PATH", mOldPath.c_str(), 1); }

private:
    void write(const char* name, const std::string& body)
    {
        const std::string path = mDir.file(name);
        testutil::writeFileBytes(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    testutil::TempDir mDir;
    std::string mOldPath;
};

TEST(SystemDiagnostics, ToolOutputIsEscapedIntoItsOwnSource)
{
    FakeTools tools("printf '00:02.0 VGA <Intel & co>\\001\\n'", "echo 'GPU0: lavapipe'");
    std::string xml;
    ASSERT_TRUE(collectSystemDiagnostics(15000, xml));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SystemDiagnostics>\n", 0), 0u);
    EXPECT_NE(xml.find("<Source name=\"lspci\">00:02.0 VGA &lt;Intel &amp; co&gt;?\n</Source>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<Source name=\"vulkaninfo\">GPU0: lavapipe\n</Source>"), std::string::npos);
    EXPECT_NE(xml.find("<Source name=\"meminfo\">"), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 21), "</SystemDiagnostics>\n");
}

TEST(SystemDiagnostics, AToolThatRunsPastTheLimitIsKilledAndTheResultDropped)
{
    FakeTools tools("echo fast", "sleep 30");
    std::string xml;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(collectSystemDiagnostics(500, xml));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
}
