#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/2d/ImageUtil.h"
#include "base/platform/PlatformProcess.h"
#include "support/CaptureLogSink.h"

namespace platform_process_test
{
TEST(PlatformProcess, CapturesOutputAndExitCode)
{
    std::string output;
    int32_t exitCode = -1;
    // Arguments reach the child as they are, blanks and quotes included: no shell splits them.
    ASSERT_TRUE(platform::runProcessWithOutput(
        "/bin/sh", {"-c", "printf 'first\\n'; sleep 0.05; printf \"$0|\"; exit 3", "an 'odd' argument"}, 10,
        [&](const char* text, size_t length) { output.append(text, length); }, exitCode));
    EXPECT_EQ(output, "first\nan 'odd' argument|");
    EXPECT_EQ(exitCode, 3);
}

TEST(PlatformProcess, MissingProgramFailsAtOnce)
{
    int32_t exitCode = -1;
    EXPECT_FALSE(platform::runProcessWithOutput("/nonexistent/tool", {}, 10, [](const char*, size_t) {}, exitCode));
}

TEST(PlatformProcess, TexmongerMissingFromTheProgramFolderFails)
{
    testutil::CaptureLogSink log;
    int32_t exitCode = -1;
    EXPECT_FALSE(ImageUtil::convertWithTexmonger({"-in", "a.png"}, exitCode));
    EXPECT_EQ(log.all(), "");
}
}

#include <filesystem>
#include <fstream>

#include "base/misc/PathUtil.h"

namespace platform_process_test
{
// A stand-in tool in the program folder's tools/ (never over a real one).
TEST(PlatformProcess, TexmongerOutputReachesTheLogLineByLine)
{
    std::string folder;
    ASSERT_TRUE(getApplicationDirectory(folder));
    std::filesystem::path tool = std::filesystem::path(folder) / "tools" / "Texmonger";
    if (std::filesystem::exists(tool))
        GTEST_SKIP() << "a real tool is installed there";
    std::filesystem::create_directories(tool.parent_path());
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\nprintf 'converted %s\\nsecond line\\npartial' \"$2\"\nexit 5\n";
    }
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    testutil::CaptureLogSink log;
    int32_t exitCode = -1;
    bool ran = ImageUtil::convertWithTexmonger({"-in", "a b.png"}, exitCode);
    std::filesystem::remove(tool);
    std::error_code ignored;
    std::filesystem::remove(tool.parent_path(), ignored); // only when it is empty
    ASSERT_TRUE(ran);
    EXPECT_EQ(exitCode, 5);
    std::vector<std::string> texts;
    for (const auto& entry : log.entries())
        texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"converted a b.png\n", "second line\n", "partial"}));
}
}
