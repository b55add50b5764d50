#include <gtest/gtest.h>

#include <string>

#include "base/2d/PixelFormatUtil.h"
#include "support/CaptureLogSink.h"

namespace pixel_format_test
{
struct Row
{
    uint32_t value;
    const char* name;
    uint32_t bytesPerPixel;
    uint32_t flags;
    uint32_t numChannels;
};

// The published table of formats: renderer, density maps and the texture converter store these
// numbers, so any drift is a file-format break.
const Row ROWS[] = {
    {0, "PF_UNKNOWN", 0, 0x0, 0},
    {1, "PF_BYTE_R8", 1, 0x200, 1},
    {2, "PF_BYTE_RG16", 2, 0x200, 2},
    {3, "PF_BYTE_RGB24", 3, 0x0, 3},
    {4, "PF_BYTE_BGR24", 3, 0x0, 3},
    {5, "PF_BYTE_RGBA32", 4, 0x201, 4},
    {6, "PF_BYTE_BGRA32", 4, 0x201, 4},
    {7, "PF_SHORT_R16", 2, 0x201, 1},
    {8, "PF_BC1", 0, 0x202, 3},
    {9, "PF_BC1_A", 0, 0x203, 4},
    {10, "PF_BC2", 0, 0x203, 4},
    {11, "PF_BC3", 0, 0x203, 4},
    {12, "PF_BC4", 0, 0x202, 1},
    {13, "PF_BC4S", 0, 0x282, 1},
    {14, "PF_BC5", 0, 0x202, 2},
    {15, "PF_BC5S", 0, 0x282, 2},
    {16, "PF_BC6", 0, 0x206, 4},
    {17, "PF_BC6S", 0, 0x86, 4},
    {18, "PF_BC7", 0, 0x202, 3},
    {19, "PF_BC7_A", 0, 0x203, 4},
    {20, "PF_FLOAT_R16", 2, 0x204, 1},
    {21, "PF_FLOAT_RGBA64", 8, 0x205, 4},
    {22, "PF_FLOAT_R11G11B10", 4, 0x204, 3},
    {23, "PF_FLOAT_R32", 4, 0x204, 1},
    {24, "PF_FLOAT_RG32", 4, 0x204, 2},
    {25, "PF_FLOAT_RG64", 8, 0x204, 2},
    {26, "PF_FLOAT_RGB96", 12, 0x4, 3},
    {27, "PF_FLOAT_RGBA128", 16, 0x205, 4},
    {28, "PF_DEPTH16", 2, 0x220, 1},
    {29, "PF_DEPTH24", 4, 0x220, 1},
    {30, "PF_DEPTH32", 4, 0x220, 1},
    {31, "PF_A1R5G5B5", 2, 0x201, 4},
    {32, "PF_R10G10B10A2", 4, 0x201, 4},
    {33, "PF_BYTE_R8_UINT", 1, 0x400, 1},
    {34, "PF_BYTE_RG16_UINT", 2, 0x400, 2},
    {35, "PF_BYTE_RGBA32_UINT", 4, 0x401, 4},
    {36, "PF_SHORT_R16_UINT", 2, 0x8, 1},
    {37, "PF_SHORT_RG32_UINT", 4, 0x8, 2},
    {38, "PF_SHORT_RGB48_UINT", 6, 0x8, 3},
    {39, "PF_SHORT_RGBA64_UINT", 8, 0x9, 4},
    {40, "PF_INT_R32_SINT", 4, 0x90, 1},
    {41, "PF_INT_R32_UINT", 4, 0x10, 1},
    {42, "PF_INT_RG64_SINT", 8, 0x90, 2},
    {43, "PF_INT_RG64_UINT", 8, 0x10, 2},
    {44, "PF_INT_RGBA128_SINT", 16, 0x91, 4},
    {45, "PF_INT_RGBA128_UINT", 16, 0x11, 4},
    {46, "PF_PVRTC1_2BPP_RGB", 0, 0x202, 3},
    {47, "PF_PVRTC1_2BPP_RGBA", 0, 0x203, 4},
    {48, "PF_PVRTC1_4BPP_RGB", 0, 0x202, 3},
    {49, "PF_PVRTC1_4BPP_RGBA", 0, 0x203, 4},
    {50, "PF_EAC_R", 0, 0x202, 1},
    {51, "PF_EAC_R_S", 0, 0x282, 1},
    {52, "PF_EAC_RG", 0, 0x202, 2},
    {53, "PF_EAC_RG_S", 0, 0x282, 2},
    {54, "PF_ETC2_RGB", 0, 0x202, 3},
    {55, "PF_ETC2_RGBA", 0, 0x203, 4},
    {56, "PF_R5G5B5A1", 2, 0x201, 4},
    {57, "PF_R5G6B5", 2, 0x200, 3},
    {58, "PF_R4G4B4A4", 2, 0x201, 4},
    {59, "PF_ASTC4x4", 0, 0x202, 3},
    {60, "PF_ASTC5x4", 0, 0x202, 3},
    {61, "PF_ASTC5x5", 0, 0x202, 3},
    {62, "PF_ASTC6x5", 0, 0x202, 3},
    {63, "PF_ASTC6x6", 0, 0x202, 3},
    {64, "PF_ASTC8x6", 0, 0x202, 3},
    {65, "PF_ASTC10x5", 0, 0x202, 3},
    {66, "PF_ASTC10x6", 0, 0x202, 3},
    {67, "PF_ASTC8x8", 0, 0x202, 3},
    {68, "PF_ASTC10x8", 0, 0x202, 3},
    {69, "PF_ASTC10x10", 0, 0x202, 3},
    {70, "PF_ASTC12x10", 0, 0x202, 3},
    {71, "PF_ASTC12x12", 0, 0x202, 3},
    {72, "PF_ASTC4x4_ALPHA", 0, 0x203, 4},
    {73, "PF_ASTC5x4_ALPHA", 0, 0x203, 4},
    {74, "PF_ASTC5x5_ALPHA", 0, 0x203, 4},
    {75, "PF_ASTC6x5_ALPHA", 0, 0x203, 4},
    {76, "PF_ASTC6x6_ALPHA", 0, 0x203, 4},
    {77, "PF_ASTC8x6_ALPHA", 0, 0x203, 4},
    {78, "PF_ASTC10x5_ALPHA", 0, 0x203, 4},
    {79, "PF_ASTC10x6_ALPHA", 0, 0x203, 4},
    {80, "PF_ASTC8x8_ALPHA", 0, 0x203, 4},
    {81, "PF_ASTC10x8_ALPHA", 0, 0x203, 4},
    {82, "PF_ASTC10x10_ALPHA", 0, 0x203, 4},
    {83, "PF_ASTC12x10_ALPHA", 0, 0x203, 4},
    {84, "PF_ASTC12x12_ALPHA", 0, 0x203, 4},
};
}

TEST(PixelFormat, InfoTableMatchesThePublishedRows)
{
    ASSERT_EQ(sizeof(pixel_format_test::ROWS) / sizeof(pixel_format_test::ROWS[0]), 85u);
    ASSERT_EQ(static_cast<uint32_t>(PF_COUNT), 85u);
    for (const auto& row : pixel_format_test::ROWS)
    {
        const PixelFormatInfo& info = getPixelFormatInfo(static_cast<PixelFormat>(row.value));
        EXPECT_STREQ(info.name, row.name) << row.value;
        EXPECT_EQ(info.bytesPerPixel, row.bytesPerPixel) << row.name;
        EXPECT_EQ(info.flags, row.flags) << row.name;
        EXPECT_EQ(info.numChannels, row.numChannels) << row.name;
    }
    EXPECT_STREQ(getPixelFormatInfo(static_cast<PixelFormat>(500)).name, "PF_UNKNOWN");
}

TEST(PixelFormat, MemorySizes)
{
    struct Case
    {
        uint32_t width, height, depth;
        PixelFormat format;
        uint32_t bytes;
    };
    const Case cases[] = {
        {1, 1, 1, PF_BC1, 8},
        {5, 5, 1, PF_BC3, 64},
        {1, 1, 1, PF_PVRTC1_2BPP_RGB, 32},
        {16, 8, 1, PF_PVRTC1_2BPP_RGBA, 32},
        {32, 8, 1, PF_PVRTC1_2BPP_RGBA, 64},
        {9, 4, 1, PF_PVRTC1_2BPP_RGB, 32},
        {16, 16, 1, PF_PVRTC1_4BPP_RGB, 128},
        {13, 11, 1, PF_ASTC12x10, 64},
        {13, 11, 1, PF_ASTC12x10_ALPHA, 64},
        {4, 4, 6, PF_BC7, 16},
        {3, 2, 2, PF_FLOAT_RGB96, 144},
        {7, 3, 1, PF_DEPTH24, 84},
        {0, 0, 1, PF_BC1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFormatUtil::getMemorySize(c.width, c.height, c.depth, c.format), c.bytes)
            << getPixelFormatInfo(c.format).name << " " << c.width << "x" << c.height << "x" << c.depth;
}

TEST(PixelFormat, TextureFormatChoice)
{
    struct Case
    {
        uint32_t channels;
        ImageFormat format;
        ImageDataType type;
        PixelFormat result;
        bool warns;
    };
    const Case cases[] = {
        {4, IF_RGBA, IDT_UNSIGNED_BYTE, PF_BYTE_RGBA32, true},
        {4, IF_RGBA, IDT_SIGNED_HALF, PF_FLOAT_RGBA64, true},
        {4, IF_RGBA, IDT_SIGNED_FLOAT, PF_FLOAT_RGBA128, true},
        {4, IF_RGBA, IDT_UNSIGNED_HALF, PF_UNKNOWN, false},
        {4, IF_BGRA, IDT_UNSIGNED_BYTE, PF_BYTE_BGRA32, true},
        {4, IF_BC1, IDT_UNKNOWN, PF_BC1_A, false},
        {4, IF_BC7, IDT_UNSIGNED_BYTE, PF_BC7_A, false},
        {4, IF_R4G4B4A4, IDT_UNKNOWN, PF_R4G4B4A4, false},
        {4, IF_BC6, IDT_SIGNED_HALF, PF_UNKNOWN, false},
        {3, IF_RGB, IDT_UNSIGNED_BYTE, PF_BYTE_RGB24, true},
        {3, IF_RGB, IDT_SIGNED_FLOAT, PF_FLOAT_RGB96, true},
        {3, IF_RGB, IDT_UNSIGNED_FLOAT, PF_UNKNOWN, false},
        {3, IF_BGR, IDT_SIGNED_SHORT, PF_BYTE_BGR24, true},
        {3, IF_BC6S, IDT_UNKNOWN, PF_BC6S, false},
        {3, IF_R5G6B5, IDT_UNKNOWN, PF_R5G6B5, false},
        {3, IF_R11G11B10, IDT_UNSIGNED_FLOAT, PF_FLOAT_R11G11B10, true},
        {3, IF_R11G11B10, IDT_SIGNED_FLOAT, PF_UNKNOWN, false},
        {2, IF_RG, IDT_UNSIGNED_HALF, PF_FLOAT_RG32, true},
        {2, IF_RG, IDT_UNSIGNED_FLOAT, PF_FLOAT_RG64, true},
        {2, IF_RG, IDT_UNSIGNED_SHORT, PF_SHORT_RG32_UINT, true},
        {2, IF_RG, IDT_SIGNED_BYTE, PF_UNKNOWN, false},
        {2, IF_EAC_RG_S, IDT_UNKNOWN, PF_EAC_RG_S, false},
        {1, IF_R, IDT_UNSIGNED_SHORT, PF_SHORT_R16, true},
        {1, IF_R, IDT_SIGNED_HALF, PF_FLOAT_R16, true},
        {1, IF_R, IDT_SIGNED_FLOAT, PF_FLOAT_R32, true},
        {1, IF_R, IDT_SIGNED_SHORT, PF_BYTE_R8, true},
        {1, IF_BC4S, IDT_UNKNOWN, PF_BC4S, false},
        {1, IF_RGB, IDT_UNSIGNED_BYTE, PF_UNKNOWN, false},
        {2, IF_ASTC6x6, IDT_UNKNOWN, PF_ASTC6x6, false},
        {4, IF_ASTC6x6, IDT_UNKNOWN, PF_ASTC6x6_ALPHA, false},
        {7, IF_ASTC12x12, IDT_UNKNOWN, PF_ASTC12x12, false},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        PixelFormat result = PixelFormatUtil::getTextureFormat(c.channels, c.format, c.type, true, "tex.dds");
        EXPECT_EQ(result, c.result) << c.channels << " " << IMAGE_FORMAT_NAMES[c.format] << " "
                                    << IMAGE_DATA_TYPE_NAMES[c.type];
        std::string expected;
        if (c.result == PF_UNKNOWN)
            expected = "Error: Texture tex.dds invalid " + std::to_string(c.channels) + "-channel format " +
                       IMAGE_FORMAT_NAMES[c.format] + " with type " + IMAGE_DATA_TYPE_NAMES[c.type] + ".\n";
        else if (c.warns)
            expected = "Warning (performance): Texture tex.dds raw format.\n";
        EXPECT_EQ(log.all(), expected);
        if (!expected.empty())
        {
            auto channel = c.result == PF_UNKNOWN ? testutil::CaptureLogSink::Channel::Error
                                                  : testutil::CaptureLogSink::Channel::Warning;
            EXPECT_EQ(log.entries().at(0).channel, channel);
        }
    }
}

TEST(PixelFormat, TextureFormatRejectsChannelCountsAndStaysQuietWhenProbing)
{
    testutil::CaptureLogSink log;
    EXPECT_EQ(PixelFormatUtil::getTextureFormat(5, IF_RGBA, IDT_UNSIGNED_BYTE, true, "five"), PF_UNKNOWN);
    EXPECT_EQ(log.all(), "Error: Texture five invalid number of channels (5).\n");
    log.clear();
    EXPECT_EQ(PixelFormatUtil::getTextureFormat(4, IF_RGBA, IDT_UNSIGNED_BYTE, false, ""), PF_BYTE_RGBA32);
    EXPECT_EQ(log.all(), "");
}
