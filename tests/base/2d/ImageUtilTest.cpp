#include <gtest/gtest.h>

#include <vector>

#include "base/2d/ImageUtil.h"
#include "support/CaptureLogSink.h"

TEST(ImageFormat, NameTablesMatchThePublishedNames)
{
    const char* const formats[] = {
        "UNKNOWN",          "R",       "RG",        "RGB",       "BGR",       "RGBA",      "BGRA",
        "BC1",              "BC2",     "BC3",       "BC4",       "BC4S",      "BC5",       "BC5S",
        "BC6",              "BC6S",    "BC7",       "PVRTC1_2BPP_RGB",        "PVRTC1_2BPP_RGBA",
        "PVRTC1_4BPP_RGB",  "PVRTC1_4BPP_RGBA",     "EAC_R",     "EAC_R_S",   "EAC_RG",    "EAC_RG_S",
        "ETC2_RGB",         "ETC2_RGBA", "R5G6B5",  "R4G4B4A4",  "R5G5B5A1",  "R11G11B10", "ASTC4x4",
        "ASTC5x4",          "ASTC5x5", "ASTC6x5",   "ASTC6x6",   "ASTC8x6",   "ASTC10x5",  "ASTC10x6",
        "ASTC8x8",          "ASTC10x8", "ASTC10x10", "ASTC12x10", "ASTC12x12",
    };
    ASSERT_EQ(sizeof(formats) / sizeof(formats[0]), 44u);
    ASSERT_EQ(static_cast<uint32_t>(IF_COUNT), 44u);
    for (uint32_t i = 0; i < 44; ++i)
        EXPECT_STREQ(IMAGE_FORMAT_NAMES[i], formats[i]) << i;
    EXPECT_EQ(IF_BC7, 16u);
    EXPECT_EQ(IF_R11G11B10, 30u);
    EXPECT_EQ(IF_ASTC12x12, 43u);

    const char* const types[] = {"UNKNOWN",       "UNSIGNED_BYTE", "SIGNED_BYTE",    "UNSIGNED_SHORT", "SIGNED_SHORT",
                                 "UNSIGNED_HALF", "SIGNED_HALF",   "UNSIGNED_FLOAT", "SIGNED_FLOAT"};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(IMAGE_DATA_TYPE_NAMES[i], types[i]) << i;
    const char* const textureTypes[] = {"2D", "CUBE", "3D", "2D Array"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(TEXTURE_TYPE_NAMES[i], textureTypes[i]) << i;
    EXPECT_STREQ(getImageFormatName(static_cast<ImageFormat>(99)), "UNKNOWN");
}

TEST(ImageUtil, LevelSizes)
{
    struct Case
    {
        uint32_t width, height, depth;
        ImageFormat format;
        ImageDataType type;
        uint32_t bytes;
    };
    const Case cases[] = {
        {3, 2, 2, IF_RGB, IDT_SIGNED_FLOAT, 144},
        {3, 2, 1, IF_BGRA, IDT_UNSIGNED_BYTE, 24},
        {5, 1, 1, IF_RG, IDT_SIGNED_HALF, 20},
        {4, 4, 3, IF_R11G11B10, IDT_UNKNOWN, 192},
        {0, 0, 1, IF_BC1, IDT_UNKNOWN, 8},     // at least one block
        {0, 0, 1, IF_BC7, IDT_UNKNOWN, 16},
        {0, 0, 1, IF_ASTC4x4, IDT_UNKNOWN, 0}, // no such minimum
        {0, 0, 1, IF_ETC2_RGB, IDT_UNKNOWN, 0},
        {5, 5, 4, IF_BC3, IDT_UNKNOWN, 64},    // depth ignored
        {1, 1, 1, IF_PVRTC1_4BPP_RGBA, IDT_UNKNOWN, 32},
        {13, 11, 1, IF_ASTC12x10, IDT_UNKNOWN, 64},
        {7, 7, 1, IF_ASTC5x5, IDT_UNKNOWN, 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtil::getMemorySize(c.width, c.height, c.depth, c.format, c.type), c.bytes)
            << IMAGE_FORMAT_NAMES[c.format] << " " << c.width << "x" << c.height;
}

TEST(ImageUtil, LayoutsWithoutRecordSizeReportSourceErrors)
{
    for (ImageFormat format : {IF_R5G6B5, IF_R4G4B4A4, IF_R5G5B5A1, IF_UNKNOWN, static_cast<ImageFormat>(44)})
    {
        testutil::CaptureLogSink log;
        EXPECT_EQ(ImageUtil::getMemorySize(4, 4, 1, format, IDT_UNSIGNED_BYTE), 0u);
        EXPECT_TRUE(log.contains("Error: ImageUtil::getMemorySize: invalid pixel format\n")) << log.all();
    }
    testutil::CaptureLogSink log;
    EXPECT_EQ(ImageUtil::getTypeMemorySize(IDT_UNKNOWN), 0u);
    EXPECT_TRUE(log.contains("Error: ImageUtil::getTypeMemorySize: invalid type\n"));
    EXPECT_EQ(ImageUtil::getTypeMemorySize(IDT_UNSIGNED_HALF), 2u);
    EXPECT_EQ(ImageUtil::getTypeMemorySize(IDT_SIGNED_FLOAT), 4u);
}

TEST(ImageUtil, BilinearResize)
{
    // Same size reproduces the image exactly.
    std::vector<uint8_t> source(7 * 5 * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> same(source.size());
    ImageUtil::resizeBilinear8(source.data(), 7, 5, 3, same.data(), 7, 5);
    EXPECT_EQ(same, source);

    // Halving weighs each 2x2 block with fractions 2049/4096 and 2047/4096.
    const uint8_t square[4] = {0, 100, 200, 255};
    uint8_t one = 0;
    ImageUtil::resizeBilinear8(square, 2, 2, 1, &one, 1, 1);
    const uint64_t f = 2049, g = 2047;
    // The sample sits 2047/4096 of a pixel right of and below the top-left texel.
    uint64_t expected = (f * f * 0 + g * f * 100 + f * g * 200 + g * g * 255 + 0x800000) >> 24;
    EXPECT_EQ(one, expected);

    uint8_t untouched = 77;
    ImageUtil::resizeBilinear8(square, 2, 2, 1, &untouched, 1, 0);
    EXPECT_EQ(untouched, 77);
}
