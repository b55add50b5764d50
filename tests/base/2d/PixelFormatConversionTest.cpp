#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/PixelFormatUtil.h"
#include "support/CaptureLogSink.h"

namespace pixel_conversion_test
{
template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<uint8_t> convertOne(const std::vector<uint8_t>& source, PixelFormat from, PixelFormat to,
                                uint32_t width = 1, uint32_t height = 1)
{
    std::vector<uint8_t> out(PixelFormatUtil::getMemorySize(width, height, 1, to), 0xCD);
    PixelFormatUtil::convertPixelFormat(source.data(), 0, 0, from, out.data(), 0, 0, to, width, height, 1);
    return out;
}

uint16_t u16At(const std::vector<uint8_t>& bytes, size_t index)
{
    uint16_t v;
    std::memcpy(&v, bytes.data() + 2 * index, 2);
    return v;
}
}

TEST(PixelFormatConversion, ByteLayouts)
{
    using pixel_conversion_test::convertOne;
    struct Case
    {
        PixelFormat from, to;
        std::vector<uint8_t> source, expected;
    };
    const Case cases[] = {
        {PF_BYTE_R8, PF_BYTE_RGBA32, {9}, {9, 0, 0, 255}},
        {PF_BYTE_RG16, PF_BYTE_RGBA32, {9, 8}, {9, 8, 0, 255}},
        {PF_BYTE_RGB24, PF_BYTE_BGR24, {1, 2, 3}, {3, 2, 1}},
        {PF_BYTE_RGB24, PF_BYTE_RGBA32, {1, 2, 3}, {1, 2, 3, 255}},
        {PF_BYTE_RGB24, PF_BYTE_BGRA32, {1, 2, 3}, {3, 2, 1, 255}},
        {PF_BYTE_BGR24, PF_BYTE_RGB24, {1, 2, 3}, {3, 2, 1}},
        {PF_BYTE_BGR24, PF_BYTE_RGBA32, {1, 2, 3}, {3, 2, 1, 255}},
        {PF_BYTE_BGR24, PF_BYTE_BGRA32, {1, 2, 3}, {1, 2, 3, 255}},
        {PF_BYTE_RGBA32, PF_BYTE_R8, {1, 2, 3, 4}, {1}},
        {PF_BYTE_RGBA32, PF_BYTE_RG16, {1, 2, 3, 4}, {1, 2}},
        {PF_BYTE_RGBA32, PF_BYTE_RGB24, {1, 2, 3, 4}, {1, 2, 3}},
        {PF_BYTE_RGBA32, PF_BYTE_BGRA32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {PF_BYTE_BGRA32, PF_BYTE_R8, {1, 2, 3, 4}, {3}},
        {PF_BYTE_BGRA32, PF_BYTE_RGB24, {1, 2, 3, 4}, {3, 2, 1}},
        {PF_BYTE_BGRA32, PF_BYTE_RGBA32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {PF_BYTE_RGBA32, PF_R5G5B5A1, {255, 255, 255, 127}, {0xFE, 0xFF}},
        {PF_BYTE_RGBA32, PF_R5G6B5, {252, 253, 254, 128}, {0xFF, 0xFF}},
        {PF_BYTE_RGBA32, PF_R5G6B5, {8, 4, 3, 0}, {0x20, 0x08}}, // red 1, green 1, blue 0
        {PF_BYTE_RGBA32, PF_R4G4B4A4, {255, 24, 7, 8}, {0x01, 0xF2}}, // 15, 2, 0, 1
        {PF_SHORT_RGBA64_UINT, PF_SHORT_R16, {0x34, 0x12, 1, 2, 3, 4, 5, 6}, {0x34, 0x12}},
        {PF_SHORT_RGBA64_UINT, PF_SHORT_R16_UINT, {0x34, 0x12, 1, 2, 3, 4, 5, 6}, {0x34, 0x12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertOne(c.source, c.from, c.to), c.expected)
            << getPixelFormatInfo(c.from).name << " -> " << getPixelFormatInfo(c.to).name;
}

TEST(PixelFormatConversion, FloatAndShortChannelsToBytes)
{
    using pixel_conversion_test::bytesOf;
    using pixel_conversion_test::convertOne;
    // Floats: x 255, truncated, low 8 bits kept; values no integer can hold give 0.
    const std::pair<float, uint8_t> floats[] = {
        {1.0f, 255}, {1.004f, 0}, {-1.0f, 1}, {1.5f, 126}, {-0.5f, 129}, {0.5f, 127},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
    };
    for (auto [value, red] : floats)
        EXPECT_EQ(convertOne(bytesOf<float>({value}), PF_FLOAT_R32, PF_BYTE_RGBA32),
                  (std::vector<uint8_t>{red, 0, 0, 255}))
            << value;

    const std::pair<uint16_t, uint8_t> shorts[] = {{65535, 255}, {32768, 128}, {128, 0}, {129, 1}};
    for (auto [value, red] : shorts)
        EXPECT_EQ(convertOne(bytesOf<uint16_t>({value}), PF_SHORT_R16_UINT, PF_BYTE_RGBA32),
                  (std::vector<uint8_t>{red, 0, 0, 255}))
            << value;

    EXPECT_EQ(convertOne(bytesOf<uint16_t>({65535, 32768, 129}), PF_SHORT_RGB48_UINT, PF_BYTE_RGBA32),
              (std::vector<uint8_t>{255, 128, 1, 255}));
    EXPECT_EQ(convertOne(bytesOf<uint16_t>({0x3C00, 0x3800, 0xBC00, 0x0000}), PF_FLOAT_RGBA64, PF_BYTE_RGBA32),
              (std::vector<uint8_t>{255, 127, 1, 0}));
    EXPECT_EQ(convertOne(bytesOf<uint16_t>({0x3800}), PF_FLOAT_R16, PF_BYTE_RGBA32),
              (std::vector<uint8_t>{127, 0, 0, 255}));
    EXPECT_EQ(convertOne(bytesOf<float>({1.0f, 0.0f, 0.5f}), PF_FLOAT_RGB96, PF_BYTE_RGBA32),
              (std::vector<uint8_t>{255, 0, 127, 255}));
}

TEST(PixelFormatConversion, FloatLayouts)
{
    using pixel_conversion_test::bytesOf;
    using pixel_conversion_test::convertOne;
    EXPECT_EQ(convertOne(bytesOf<float>({0.25f, 2.0f, -1.0f}), PF_FLOAT_RGB96, PF_FLOAT_RGBA128),
              bytesOf<float>({0.25f, 2.0f, -1.0f, 1.0f}));
    EXPECT_EQ(convertOne(bytesOf<float>({0.25f, 2.0f, -1.0f, 0.0f}), PF_FLOAT_RGBA128, PF_FLOAT_RGB96),
              bytesOf<float>({0.25f, 2.0f, -1.0f}));
    // Alpha becomes 1.0 whatever the source says.
    EXPECT_EQ(convertOne(bytesOf<float>({0.25f, 2.0f, -1.0f, 0.0f}), PF_FLOAT_RGBA128, PF_FLOAT_RGBA64),
              bytesOf<uint16_t>({0x3400, 0x4000, 0xBC00, 0x3C00}));
    // Packed: bits 4-14 of red and green halves, bits 5-14 of blue; signs dropped.
    auto packed = convertOne(bytesOf<uint16_t>({0x3C00, 0xBC00, 0x7BFF, 0x1234}), PF_FLOAT_RGBA64, PF_FLOAT_R11G11B10);
    uint32_t word;
    std::memcpy(&word, packed.data(), 4);
    EXPECT_EQ(word, (0x3C0u) | (0x3C0u << 11) | (0x3DFu << 22));
}

TEST(PixelFormatConversion, HalfFloats)
{
    EXPECT_EQ(halfFromFloat(65520.0f), 0x7BFF);
    EXPECT_EQ(halfFromFloat(1e6f), 0x7C00);
    EXPECT_EQ(halfFromFloat(-1e6f), 0xFC00);
    EXPECT_EQ(halfFromFloat(1e-8f), 0);
    EXPECT_EQ(halfFromFloat(-1e-8f), 0);
    EXPECT_EQ(halfFromFloat(1.0f), 0x3C00);
    EXPECT_EQ(halfFromFloat(-2.5f), 0xC100);
    EXPECT_EQ(halfFromFloat(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(halfFromFloat(std::numeric_limits<float>::infinity()), 0x7C00);
    uint32_t nanBits = 0x7F800001; // payload below the half's mantissa
    float smallNaN;
    std::memcpy(&smallNaN, &nanBits, 4);
    EXPECT_EQ(halfFromFloat(smallNaN), 0x7C01);
    EXPECT_EQ(floatFromHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(floatFromHalf(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(floatFromHalf(0x7C00)));
    EXPECT_TRUE(std::isnan(floatFromHalf(0x7E00)));
    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 65536; ++h)
    {
        if ((h & 0x7C00) == 0x7C00)
            continue;
        ASSERT_EQ(halfFromFloat(floatFromHalf(static_cast<uint16_t>(h))), h == 0x8000 ? 0 : h) << std::hex << h;
    }
}

TEST(PixelFormatConversion, BlockSourcesAreClippedToTheImage)
{
    // A 5x3 BC1 image: two blocks; the texels of the right and bottom block parts are dropped.
    std::vector<uint8_t> blocks = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                                   0xE0, 0x07, 0x00, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::vector<uint8_t> out(5 * 3 * 4 + 8, 0xCD);
    PixelFormatUtil::convertPixelFormat(blocks.data(), 0, 0, PF_BC1, out.data(), 0, 0, PF_BYTE_RGBA32, 5, 3, 1);
    uint8_t tiles[2][64];
    decodeBC1Block(blocks.data(), tiles[0], true);
    decodeBC1Block(blocks.data() + 8, tiles[1], true);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(std::memcmp(&out[(y * 5 + x) * 4], &tiles[x / 4][(y * 4 + x % 4) * 4], 4), 0) << x << "," << y;
    for (size_t i = 5 * 3 * 4; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xCD);
}

TEST(PixelFormatConversion, SingleChannelDestinationsOfBlockSources)
{
    // BC1 to R8 is all 255 without reading the blocks; BC7_A to R8 is the alpha plane.
    std::vector<uint8_t> unused(8, 0);
    std::vector<uint8_t> r8(3 * 3, 0);
    PixelFormatUtil::convertPixelFormat(unused.data(), 0, 0, PF_BC1_A, r8.data(), 0, 0, PF_BYTE_R8, 3, 3, 1);
    for (uint8_t v : r8)
        EXPECT_EQ(v, 255);

    uint8_t block[16] = {0x20}; // mode 5, all zero fields...
    BC7BlockFields fields;
    ASSERT_TRUE(unpackBC7Block(block, fields));
    fields.endPoints[0][3] = 40;
    fields.endPoints[1][3] = 200;
    for (int i = 0; i < 16; ++i)
        fields.secondaryIndices[i] = static_cast<uint8_t>(i % 4);
    fields.secondaryIndices[0] = 1;
    packBC7Block(block, fields);
    uint8_t rgba[64];
    decodeBC7Block(block, rgba);
    std::vector<uint8_t> alpha(5 * 5, 0xCD);
    PixelFormatUtil::convertPixelFormat(block, 0, 0, PF_BC7_A, alpha.data(), 5, 0, PF_BYTE_R8, 3, 3, 1);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(alpha[y * 5 + x], (x < 3 && y < 3) ? rgba[(y * 4 + x) * 4 + 3] : 0xCD) << x << "," << y;

    // BC4 to R8, and BC5 to RGBA as (red, green, green, 255) with red from the first half.
    std::vector<uint8_t> bc5 = {200, 100, 0, 0, 0, 0, 0, 0, 50, 10, 0, 0, 0, 0, 0, 0};
    auto texels = pixel_conversion_test::convertOne(bc5, PF_BC5, PF_BYTE_RGBA32, 4, 4);
    EXPECT_EQ(texels[0], 200);
    EXPECT_EQ(texels[1], 50);
    EXPECT_EQ(texels[2], 50);
    EXPECT_EQ(texels[3], 255);
    std::vector<uint8_t> bc4(bc5.begin(), bc5.begin() + 8);
    auto red = pixel_conversion_test::convertOne(bc4, PF_BC4, PF_BYTE_R8, 4, 4);
    EXPECT_EQ(red, std::vector<uint8_t>(16, 200));
}

TEST(PixelFormatConversion, FailedAstcBlockRepeatsThePreviousBlock)
{
    // A 12x4 image of three 4x4 blocks: void extent, reserved block mode, void extent.
    std::vector<uint8_t> blocks(48, 0);
    auto voidExtent = [&](size_t offset, uint16_t red) {
        uint64_t low = 0x1FC | (3u << 10) | (0x1FFFull << 12) | (0x1FFFull << 25) | (0x1FFFull << 38) |
                       (0x1FFFull << 51);
        uint64_t high = red | (0xFFFFull << 48);
        std::memcpy(&blocks[offset], &low, 8);
        std::memcpy(&blocks[offset + 8], &high, 8);
    };
    voidExtent(0, 0x4000);
    voidExtent(32, 0x8000);
    testutil::CaptureLogSink log;
    std::vector<uint8_t> out(12 * 4 * 4, 0xCD);
    PixelFormatUtil::convertPixelFormat(blocks.data(), 0, 0, PF_ASTC4x4_ALPHA, out.data(), 0, 0, PF_BYTE_RGBA32, 12, 4,
                                        1);
    EXPECT_EQ(log.all(), "Error: Failed to decompress ASTC texture (astc-codec returned error)");
    EXPECT_EQ(out[0], 0x40);
    EXPECT_EQ(out[4 * 4], 0x40) << "the failed block's area keeps the previous block's texels";
    EXPECT_EQ(out[8 * 4], 0x80);
    EXPECT_EQ(out[8 * 4 + 3], 0xFF);
}

TEST(PixelFormatConversion, UnsupportedPairsAndCompressedDestinations)
{
    std::vector<uint8_t> source(4 * 4 * 4, 1), out(4 * 4 * 4, 0xCD);
    {
        testutil::CaptureLogSink log;
        PixelFormatUtil::convertPixelFormat(source.data(), 0, 0, PF_BYTE_R8, out.data(), 0, 0, PF_FLOAT_R32, 4, 4, 2);
        EXPECT_EQ(log.all(), "PixelFormatUtil::convertPixelFormat: conversion from PF_BYTE_R8 to PF_FLOAT_R32  "
                             "currently not supported\n");
        EXPECT_EQ(log.entries().at(0).channel, testutil::CaptureLogSink::Channel::Print);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD));
        EXPECT_FALSE(convertPixelRows(source.data(), 4, PF_BC6, out.data(), 16, PF_BYTE_RGBA32, 4, 1));
    }
    {
        testutil::CaptureLogSink log;
        PixelFormatUtil::convertPixelFormat(source.data(), 0, 0, PF_BYTE_RGBA32, out.data(), 0, 0, PF_BC3, 4, 4, 1);
        EXPECT_TRUE(log.contains("Error: PixelFormatUtil::convertPixelFormat: compression not supported\n"))
            << log.all();
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD));
    }
}

TEST(PixelFormatConversion, PitchesAreHonoured)
{
    // Same format with a wider destination row: row by row, bytes beyond each row untouched.
    const uint8_t source[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> wide(2 * 12, 0xCD);
    PixelFormatUtil::convertPixelFormat(source, 0, 0, PF_BYTE_RGBA32, wide.data(), 12, 0, PF_BYTE_RGBA32, 2, 2, 1);
    EXPECT_EQ(std::memcmp(wide.data(), source, 8), 0);
    EXPECT_EQ(std::memcmp(wide.data() + 12, source + 8, 8), 0);
    for (int i : {8, 9, 10, 11, 20, 21, 22, 23})
        EXPECT_EQ(wide[i], 0xCD);

    // Equal padded pitches of the same format keep every row in place.
    const uint8_t paddedRows[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
    std::vector<uint8_t> copied(2 * 12, 0xCD);
    PixelFormatUtil::convertPixelFormat(paddedRows, 12, 0, PF_BYTE_RGBA32, copied.data(), 12, 0, PF_BYTE_RGBA32, 2, 2,
                                        1);
    EXPECT_EQ(std::memcmp(copied.data(), paddedRows, 8), 0);
    EXPECT_EQ(std::memcmp(copied.data() + 12, paddedRows + 12, 8), 0);

    // Equal but padded pitches on both sides of a layout change are still used row by row.
    const uint8_t padded[2 * 8] = {1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rgba(2 * 8, 0xCD);
    PixelFormatUtil::convertPixelFormat(padded, 8, 0, PF_BYTE_R8, rgba.data(), 8, 0, PF_BYTE_RGBA32, 2, 2, 1);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255}));

    // A source slice pitch with padding rows copies only the image's rows into tight slices.
    std::vector<uint8_t> slices(3 * 4 * 2, 0);
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> tight(2 * 4 * 2 + 4, 0xCD);
    PixelFormatUtil::convertPixelFormat(slices.data(), 4, 12, PF_BYTE_RGBA32, tight.data(), 4, 8, PF_BYTE_RGBA32, 1,
                                        2, 2);
    EXPECT_EQ(std::vector<uint8_t>(tight.begin(), tight.begin() + 8), std::vector<uint8_t>(slices.begin(), slices.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(tight.begin() + 8, tight.begin() + 16),
              std::vector<uint8_t>(slices.begin() + 12, slices.begin() + 20));
    for (size_t i = 16; i < tight.size(); ++i)
        EXPECT_EQ(tight[i], 0xCD);

    // Several slices of a converted layout advance by their slice pitches.
    const uint8_t twoSlices[2] = {10, 20};
    std::vector<uint8_t> sliced(2 * 8, 0xCD);
    PixelFormatUtil::convertPixelFormat(twoSlices, 1, 1, PF_BYTE_R8, sliced.data(), 4, 8, PF_BYTE_RGBA32, 1, 1, 2);
    EXPECT_EQ(sliced, (std::vector<uint8_t>{10, 0, 0, 255, 0xCD, 0xCD, 0xCD, 0xCD, 20, 0, 0, 255, 0xCD, 0xCD, 0xCD, 0xCD}));
}

TEST(PixelFormatConversion, MitchellNetravaliCubic)
{
    EXPECT_NEAR(mitchellNetravaliCubic(0.0f, 0.0f, 0.5f, 1.0f, 1.0f), (0.0f + 8.0f + 1.0f) / 18.0f, 1e-6f);
    EXPECT_NEAR(mitchellNetravaliCubic(1.0f, 0.0f, 0.5f, 1.0f, 1.0f), (0.5f + 16.0f + 1.0f) / 18.0f, 1e-6f);
    EXPECT_EQ(mitchellNetravaliCubic(0.5f, 0.3f, 0.3f, 0.3f, 0.3f), 0.3f);
    EXPECT_EQ(mitchellNetravaliCubic(0.5f, 5.0f, 5.0f, 5.0f, 5.0f), 1.0f);
    EXPECT_EQ(mitchellNetravaliCubic(0.5f, -5.0f, -5.0f, -5.0f, -5.0f), 0.0f);
}
