#include <gtest/gtest.h>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/ConversionDriver.h"
#include "app/Texmonger/InputScan.h"
#include "app/Texmonger/TargetStamp.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/Qs2dFile.h"
#include "support/CaptureLogSink.h"

namespace target_stamp_test
{
std::string makeQs2dHeader(uint32_t version, uint32_t flags)
{
    std::string bytes(QS2D_HEADER_SIZE + 16, '\0');
    std::memcpy(&bytes[0], "QS2D", 4);
    texmonger_test::putWord(bytes, 4, version);
    texmonger_test::putWord(bytes, 8, 4);
    texmonger_test::putWord(bytes, 12, 4);
    texmonger_test::putWord(bytes, 24, flags);
    for (int i = 0; i < 16; ++i)
        bytes[28 + i] = static_cast<char>(0x10 + i);
    return bytes;
}
}

TEST(TexmongerTargetStamp, ReadsStampsAndReportsDamagedHeaders)
{
    texmonger_test::ensureNativeFileLoader();
    struct Case
    {
        const char* name;
        std::string bytes;
        int32_t type;
        bool result;
        bool hasHash;
        uint8_t firstHashByte;
        const char* message;
    };
    const std::string stamped = texmonger_test::makeDdsHeader(DDS_STAMP_MARKER, DDS_STAMP_HAS_HASH | 2);
    const Case cases[] = {
        {"stamped dds", stamped, TARGET_TYPE_DDS, true, true, 0xA0, nullptr},
        {"foreign dds", texmonger_test::makeDdsHeader(0, DDS_STAMP_HAS_HASH), TARGET_TYPE_DDS, true, false, 0, nullptr},
        {"marker without hash", texmonger_test::makeDdsHeader(DDS_STAMP_MARKER, DDS_STAMP_BC7_ALPHA), TARGET_TYPE_DDS,
         true, false, 0, nullptr},
        {"short dds", stamped.substr(0, 127), TARGET_TYPE_DDS, false, false, 0, "Error: Failed to read file '%s'\n"},
        {"bad banner", "XDS " + stamped.substr(4), TARGET_TYPE_DDS, false, false, 0,
         "Error: Invalid dds banner for file '%s'\n"},
        {"dx10 header missing", texmonger_test::makeDdsHeader(0, 0, "DX10") + std::string(19, '\0'), TARGET_TYPE_DDS,
         false, false, 0, "Error: Invalid dds header dx10 for file '%s'\n"},
        {"stamped qs2d", target_stamp_test::makeQs2dHeader(8, QS2D_FLAG_EXTRA_INFO), TARGET_TYPE_ASTC, true, true,
         0x10, nullptr},
        {"qs2d without stamp", target_stamp_test::makeQs2dHeader(9, QS2D_FLAG_CUBE), TARGET_TYPE_ASTC, true, false, 0,
         nullptr},
        {"outdated qs2d", target_stamp_test::makeQs2dHeader(7, QS2D_FLAG_EXTRA_INFO), TARGET_TYPE_ASTC, false, false,
         0, "Error: Outdated qs2d file '%s'\n"},
        {"short qs2d", target_stamp_test::makeQs2dHeader(8, 0).substr(0, 51), TARGET_TYPE_ASTC, false, false, 0,
         "Error: Invalid qs2d file '%s'\n"},
    };
    testutil::TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("target.bin");
        testutil::writeFileBytes(path, c.bytes);
        testutil::CaptureLogSink log;
        bool hasHash = true;
        uint8_t hash[16] = {};
        EXPECT_EQ(readTargetStamp(path.c_str(), c.type, hasHash, hash), c.result);
        EXPECT_EQ(hasHash, c.hasHash);
        if (c.hasHash)
        {
            EXPECT_EQ(hash[0], c.firstHashByte);
        }
        std::string expected;
        if (c.message != nullptr)
        {
            char text[512];
            std::snprintf(text, sizeof(text), c.message, path.c_str());
            expected = text;
        }
        EXPECT_EQ(log.all(), expected);
    }
    bool hasHash = true;
    uint8_t hash[16];
    testutil::CaptureLogSink log;
    EXPECT_FALSE(readTargetStamp(dir.file("missing.dds").c_str(), TARGET_TYPE_DDS, hasHash, hash));
    EXPECT_FALSE(hasHash);
    EXPECT_EQ(log.all(), "");
}

TEST(TexmongerTargetStamp, NonGeneratedTargetsAreListedAndLeftAlone)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "ours.dds", texmonger_test::makeDdsHeader(DDS_STAMP_MARKER, DDS_STAMP_HAS_HASH));
    testutil::writeFileBytes(dir.path() / "theirs.dds", texmonger_test::makeDdsHeader(0, 0));
    std::vector<TextureConversion> conversions(3);
    conversions[0].setDefaults(dir.file("ours.dds"), {});
    conversions[1].setDefaults(dir.file("theirs.dds"), {});
    conversions[2].setDefaults(dir.file("absent.dds"), {});
    {
        testutil::CaptureLogSink log;
        printNonGeneratedTargets(targetTextureTypes[TARGET_TYPE_DDS], conversions);
        EXPECT_EQ(log.all(), "List of non-generated target files:\n" + dir.file("theirs.dds") + "\n");
    }
    {
        testutil::CaptureLogSink log;
        TargetUpToDateState state = checkTargetUpToDate(conversions[1]);
        EXPECT_TRUE(state.ok);
        EXPECT_TRUE(state.skip);
        EXPECT_EQ(log.all(), "Warning: skipping conversion to prevent overwriting non-generated target file.\n");
    }
    conversions[1].overwriteNonGenerated = true;
    conversions[1].ignoreTimestamp = true;
    EXPECT_FALSE(checkTargetUpToDate(conversions[1]).skip);
}

TEST(TexmongerTargetStamp, TargetTimeAgainstSources)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "t.dds", texmonger_test::makeDdsHeader(DDS_STAMP_MARKER, DDS_STAMP_HAS_HASH));
    testutil::writeFileBytes(dir.path() / "t.png", "x");
    auto setTime = [&dir](const char* name, int64_t seconds) {
        std::filesystem::last_write_time(dir.path() / name,
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
    };
    TextureConversion conversion;
    conversion.setDefaults(dir.file("t.dds"), {dir.file("t.png")});

    setTime("t.dds", 0);
    setTime("t.png", -100);
    TargetUpToDateState state = checkTargetUpToDate(conversion);
    EXPECT_TRUE(state.skip);
    EXPECT_TRUE(state.hasStoredHash);
    EXPECT_EQ(state.storedHash[0], 0xA0);

    setTime("t.png", 100);
    EXPECT_FALSE(checkTargetUpToDate(conversion).skip);

    setTime("t.png", -100);
    conversion.normalMapImages = {dir.file("missing_normal.png")};
    EXPECT_FALSE(checkTargetUpToDate(conversion).skip);

    conversion.normalMapImages.clear();
    conversion.ignoreTimestamp = true;
    EXPECT_FALSE(checkTargetUpToDate(conversion).skip);

    conversion.sourceImages.clear();
    testutil::CaptureLogSink log;
    EXPECT_FALSE(checkTargetUpToDate(conversion).ok);
    EXPECT_EQ(log.all(), "Error: No source images specified.\n");
}
