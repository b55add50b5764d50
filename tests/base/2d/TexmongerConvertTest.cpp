#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/2d/ImageUtil.h"
#include "base/misc/PathUtil.h"
#include "support/CaptureLogSink.h"

namespace texmonger_convert_test
{
// A stand-in tool in the program folder's tools/ (never over a real one). One test, so that no
// other test of this file sees the stand-in come and go.
TEST(TexmongerConvert, MissingToolFailsAndOutputReachesTheLogLineByLine)
{
    std::string folder;
    ASSERT_TRUE(getApplicationDirectory(folder));
    std::filesystem::path tool = std::filesystem::path(folder) / "tools" / "Texmonger";
    if (std::filesystem::exists(tool))
        GTEST_SKIP() << "a real tool is installed there";
    {
        testutil::CaptureLogSink log;
        int32_t exitCode = -1;
        EXPECT_FALSE(ImageUtil::convertWithTexmonger({"-in", "a.png"}, exitCode));
        EXPECT_EQ(log.all(), "");
    }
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
