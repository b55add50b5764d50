#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/Texmonger/BC6HEncoder.h"
#include "CompressionTestUtil.h"
#include "app/Texmonger/DDSConverter.h"
#include "base/2d/BC6HDecoder.h"
#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/ImageFormat.h"
#include "base/2d/PixelFormatUtil.h"
#include "support/CaptureLogSink.h"

namespace dds_converter_test
{
struct Converted
{
    bool ok = false;
    std::vector<uint8_t> blocks;
    std::string errors;
};

Converted convertSurface(const void* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat format,
                         uint32_t quality = 3, bool preferZeroAlpha = false, bool alpha = true)
{
    testutil::CaptureLogSink sink;
    DDSConverter converter;
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 0;
    Converted result;
    result.ok = converter.convert(static_cast<const uint8_t*>(data), dataType, width, height, format, quality, alpha,
                                  preferZeroAlpha, &out, &size);
    result.errors = sink.all();
    if (result.ok)
    {
        result.blocks.assign(out, out + size);
        delete[] out;
    }
    else
        EXPECT_EQ(out, nullptr);
    return result;
}

// RGBA8 of whole BC7 blocks.
std::vector<uint8_t> decodeBC7(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> texels(size_t(width) * height * 4);
    uint8_t tile[64];
    for (uint32_t by = 0; by < height / 4; ++by)
        for (uint32_t bx = 0; bx < width / 4; ++bx)
        {
            decodeBC7Block(&blocks[16 * (by * (width / 4) + bx)], tile);
            for (uint32_t y = 0; y < 4; ++y)
                std::memcpy(&texels[((by * 4 + y) * width + bx * 4) * 4], tile + 16 * y, 16);
        }
    return texels;
}
}

TEST(DDSConverter, RefusalsLogTheirMessageAndAllocateNothing)
{
    struct Case
    {
        int32_t dataType;
        PixelFormat format;
        const char* message;
    };
    const Case cases[] = {
        {IDT_UNSIGNED_SHORT, PF_BC1, "Error: Invalid input datatype passed to DDS Converter (CMP).\n"},
        {IDT_SIGNED_FLOAT, PF_BC6, "Error: Invalid input datatype passed to DDS Converter (CMP).\n"},
        {IDT_UNSIGNED_SHORT, PF_BC7, "Error: Invalid input datatype passed to DDS Generator (ISPC).\n"},
        {IDT_SIGNED_HALF, PF_BC7_A, "Error: Invalid input datatype passed to DDS Generator (ISPC).\n"},
        {IDT_UNSIGNED_BYTE, PF_BC6S, "Error: Invalid format passed to DDS Converter (CMP).\n"},
        {IDT_UNSIGNED_BYTE, PF_BC1_A, "Error: Invalid format passed to DDS Converter (CMP).\n"},
        {IDT_UNSIGNED_BYTE, PF_BC2, "Error: Invalid format passed to DDS Converter (CMP).\n"},
        {IDT_UNSIGNED_BYTE, PF_BYTE_RGBA32, "Error: Invalid format passed to DDS Converter (CMP).\n"},
    };
    std::vector<uint8_t> data(4 * 4 * 16, 100);
    for (const Case& c : cases)
    {
        dds_converter_test::Converted result = dds_converter_test::convertSurface(data.data(), c.dataType, 4, 4, c.format);
        EXPECT_FALSE(result.ok) << c.format;
        EXPECT_EQ(result.errors, c.message) << c.format;
    }
}

TEST(DDSConverter, OutputSizesFollowTheBlockGrid)
{
    struct Case
    {
        PixelFormat format;
        uint32_t width;
        uint32_t height;
        uint32_t size;
    };
    // BC7 pads to whole blocks; squish and the BC6H coder cover partial edge blocks the same way.
    const Case cases[] = {
        {PF_BC7, 1, 1, 16},   {PF_BC7, 2, 2, 16},  {PF_BC7_A, 6, 4, 32}, {PF_BC1, 256, 256, 32768},
        {PF_BC3, 4, 8, 32},   {PF_BC4, 5, 5, 32},  {PF_BC4S, 4, 4, 8},   {PF_BC5, 4, 4, 16},
        {PF_BC5S, 8, 4, 32},  {PF_BC6, 8, 4, 32},  {PF_BC6, 1, 1, 16},
    };
    std::vector<uint8_t> data = compression_test::makePhotoLikeImage(256, 256, true);
    for (const Case& c : cases)
    {
        dds_converter_test::Converted result = dds_converter_test::convertSurface(data.data(), IDT_UNSIGNED_BYTE,
                                                                                  c.width, c.height, c.format);
        ASSERT_TRUE(result.ok) << c.format << result.errors;
        EXPECT_EQ(result.blocks.size(), c.size) << c.format << " " << c.width << "x" << c.height;
    }
}

TEST(DDSConverter, SmallBC7LevelsKeepTheirTexelsInTheBlockCorner)
{
    // 2 x 2 texels; the padding repeats the edges, so the block stays exact for two colours.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    dds_converter_test::Converted result = dds_converter_test::convertSurface(texels, IDT_UNSIGNED_BYTE, 2, 2, PF_BC7);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.blocks.size(), 16u);
    uint8_t decoded[64];
    decodeBC7Block(result.blocks.data(), decoded);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(decoded[(y * 4 + x) * 4 + c], texels[(y * 2 + x) * 4 + c], 2) << x << "," << y;
}

TEST(DDSConverter, ColourBlocksDecodeCloseToTheSourceAndQualityPaysOff)
{
    const uint32_t size = 64;
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(size, size, false);
    const size_t texels = size_t(size) * size;
    std::vector<uint8_t> rgb(texels * 3);
    double bc1Psnr[2] = {0.0, 0.0};
    for (uint32_t q = 0; q < 2; ++q)
    {
        dds_converter_test::Converted result =
            dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC1, q * 3);
        ASSERT_TRUE(result.ok);
        decodeBC1Image(result.blocks.data(), size, size, rgb.data());
        bc1Psnr[q] = compression_test::psnr(image.data(), 4, rgb.data(), 3, texels, 3);
    }
    EXPECT_GT(bc1Psnr[0], 30.0);
    EXPECT_GE(bc1Psnr[1], bc1Psnr[0]);

    // BC4 codes R, BC5 R and G; BC3 adds alpha.
    std::vector<uint8_t> red(texels), rg(texels * 2), rgba(texels * 4);
    dds_converter_test::Converted bc4 =
        dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC4);
    decodeBC4Image(bc4.blocks.data(), size, size, red.data());
    EXPECT_GT(compression_test::psnr(image.data(), 4, red.data(), 1, texels, 1), 38.0);
    dds_converter_test::Converted bc5 =
        dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC5);
    decodeBC5Image(bc5.blocks.data(), size, size, rg.data());
    EXPECT_GT(compression_test::psnr(image.data(), 4, rg.data(), 2, texels, 2), 38.0);
    std::vector<uint8_t> withAlpha = compression_test::makePhotoLikeImage(size, size, true);
    dds_converter_test::Converted bc3 =
        dds_converter_test::convertSurface(withAlpha.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC3);
    decodeBC3Image(bc3.blocks.data(), size, size, rgba.data());
    EXPECT_GT(compression_test::psnr(withAlpha.data(), 4, rgba.data(), 4, texels, 4), 30.0);
}

TEST(DDSConverter, BC1IgnoresAlphaInsteadOfPunchingHoles)
{
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(8, 8, false);
    for (size_t i = 3; i < image.size(); i += 4)
        image[i] = 0;
    dds_converter_test::Converted result = dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, 8, 8, PF_BC1);
    ASSERT_TRUE(result.ok);
    uint8_t tile[64];
    for (size_t b = 0; b < result.blocks.size(); b += 8)
    {
        decodeBC1Block(&result.blocks[b], tile, false);
        for (uint32_t t = 0; t < 16; ++t)
            EXPECT_EQ(tile[4 * t + 3], 255);
    }
}

TEST(DDSConverter, BC7WithAlphaBeatsBC3)
{
    const uint32_t size = 128;
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(size, size, true, 7);
    const size_t texels = size_t(size) * size;
    dds_converter_test::Converted bc7 =
        dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC7_A);
    dds_converter_test::Converted bc3 =
        dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC3);
    ASSERT_TRUE(bc7.ok && bc3.ok);
    std::vector<uint8_t> bc7Texels = dds_converter_test::decodeBC7(bc7.blocks, size, size);
    std::vector<uint8_t> bc3Texels(texels * 4);
    decodeBC3Image(bc3.blocks.data(), size, size, bc3Texels.data());
    double bc7Psnr = compression_test::psnr(image.data(), 4, bc7Texels.data(), 4, texels, 4);
    double bc3Psnr = compression_test::psnr(image.data(), 4, bc3Texels.data(), 4, texels, 4);
    EXPECT_GE(bc7Psnr, bc3Psnr - 0.5) << bc7Psnr << " " << bc3Psnr;
}

TEST(DDSConverter, PreferZeroAlphaKeepsTransparentTexelsTransparent)
{
    const uint32_t size = 32;
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(size, size, true, 3);
    // Scattered holes beside partly transparent texels: a plain fit blurs them.
    for (uint32_t i = 0; i < size * size; i += 7)
        image[4 * i + 3] = 0;
    dds_converter_test::Converted result =
        dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC7_A, 3, true);
    ASSERT_TRUE(result.ok);
    std::vector<uint8_t> decoded = dds_converter_test::decodeBC7(result.blocks, size, size);
    for (uint32_t i = 0; i < size * size; ++i)
    {
        if (image[4 * i + 3] == 0)
        {
            EXPECT_EQ(decoded[4 * i + 3], 0) << i;
        }
    }
    EXPECT_GT(compression_test::psnr(image.data(), 4, decoded.data(), 4, size * size, 4), 28.0);
}

TEST(DDSConverter, BC6HCodesHalfFloatsAcrossTheRange)
{
    const uint32_t width = 16, height = 8;
    std::vector<uint16_t> halves(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            float base = std::pow(2.0f, static_cast<float>(x) * 0.8f - 4.0f);
            uint16_t* texel = &halves[(y * width + x) * 4];
            texel[0] = halfFromFloat(base);
            texel[1] = halfFromFloat(base * (0.5f + 0.05f * static_cast<float>(y)));
            texel[2] = halfFromFloat(0.25f * base);
            texel[3] = halfFromFloat(1.0f);
        }
    // A negative value and a NaN code as 0 rather than as garbage.
    halves[0] = 0xBC00;
    halves[1] = 0x7E00;
    dds_converter_test::Converted result =
        dds_converter_test::convertSurface(halves.data(), IDT_SIGNED_HALF, width, height, PF_BC6);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.blocks.size(), (width / 4) * (height / 4) * 16u);
    std::vector<uint16_t> decoded(halves.size());
    decodeBC6HImage(result.blocks.data(), width, height, decoded.data(), false);
    EXPECT_LT(floatFromHalf(decoded[0]), 0.01f);
    EXPECT_LT(floatFromHalf(decoded[1]), 0.01f);
    double relative = 0.0;
    uint32_t count = 0;
    for (size_t i = 0; i < halves.size(); ++i)
    {
        if (i % 4 == 3 || i < 4)
            continue;
        float wanted = floatFromHalf(halves[i]);
        relative += std::fabs(floatFromHalf(decoded[i]) - wanted) / wanted;
        ++count;
    }
    EXPECT_LT(relative / count, 0.06);

    // A flat block lands between the 10-bit end-point steps.
    uint16_t flat[64];
    for (uint32_t t = 0; t < 16; ++t)
    {
        flat[4 * t] = halfFromFloat(3.5f);
        flat[4 * t + 1] = halfFromFloat(0.125f);
        flat[4 * t + 2] = halfFromFloat(60000.0f);
        flat[4 * t + 3] = halfFromFloat(1.0f);
    }
    uint8_t block[16];
    encodeBC6HBlock(flat, block);
    float texels[64];
    decodeBC6HBlock(block, false, texels);
    EXPECT_NEAR(texels[0], 3.5f, 0.004f);
    EXPECT_NEAR(texels[1], 0.125f, 0.001f);
    EXPECT_NEAR(texels[2], 60000.0f, 100.0f);
}

TEST(DDSConverter, EveryFormatOccupiesOneWorker)
{
    DDSConverter converter;
    for (PixelFormat format : {PF_BC1, PF_BC6, PF_BC6S, PF_BC7})
        EXPECT_EQ(converter.getThreadCount(IDT_UNSIGNED_BYTE, format, 3, true, false), 1);
}

TEST(DDSConverter, ThreadsShareTheBlocksOfOneSurfaceWithoutChangingThem)
{
    // Sizes off the block grid (edge blocks repeat texels, BC1-3 mask them out), large enough for
    // helper threads, plus one small enough to stay on the calling thread.
    struct Case
    {
        PixelFormat format;
        int32_t dataType;
        uint32_t quality;
        uint32_t width;
        uint32_t height;
        bool preferZeroAlpha;
    };
    const Case cases[] = {
        {PF_BC1, IDT_UNSIGNED_BYTE, 3, 203, 157, false}, {PF_BC1, IDT_UNSIGNED_BYTE, 0, 203, 157, false},
        {PF_BC3, IDT_UNSIGNED_BYTE, 3, 130, 129, false}, {PF_BC4S, IDT_UNSIGNED_BYTE, 3, 203, 157, false},
        {PF_BC5, IDT_SIGNED_HALF, 3, 131, 130, false},   {PF_BC6, IDT_SIGNED_HALF, 3, 203, 157, false},
        {PF_BC6, IDT_UNSIGNED_BYTE, 3, 129, 131, false}, {PF_BC7, IDT_UNSIGNED_BYTE, 0, 203, 157, true},
        {PF_BC7, IDT_UNSIGNED_BYTE, 3, 130, 131, false}, {PF_BC1, IDT_UNSIGNED_BYTE, 3, 13, 9, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = compression_test::makePhotoLikeImage(c.width, c.height, true, 5);
        // Some fully transparent texels, so the zero-alpha repair runs on helper threads too.
        for (size_t i = 3; i < bytes.size(); i += 4 * 37)
            bytes[i] = 0;
        std::vector<uint16_t> halves(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            halves[i] = halfFromFloat(bytes[i] / 255.0f * 1.25f);
        const uint8_t* data = c.dataType == IDT_UNSIGNED_BYTE ? bytes.data()
                                                              : reinterpret_cast<const uint8_t*>(halves.data());
        std::vector<uint8_t> results[2];
        for (const uint32_t threads : {1u, 6u})
        {
            DDSConverter converter(threads);
            EXPECT_EQ(converter.getThreadCount(c.dataType, c.format, c.quality, true, false), int32_t(threads));
            uint8_t* out = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(converter.convert(data, c.dataType, c.width, c.height, c.format, c.quality, true,
                                          c.preferZeroAlpha, &out, &size));
            results[threads == 1 ? 0 : 1].assign(out, out + size);
            delete[] out;
        }
        EXPECT_EQ(results[0], results[1]) << "format " << c.format << ", " << c.width << " x " << c.height;
    }
}

TEST(DDSConverter, SignedTargetsStoreTheSourceAroundTheMidpoint)
{
    // 8-bit sources hold signed data offset by 128 (a normal map's 128 is 0): a signed block
    // decodes to what its unsigned twin decodes to, minus 128.
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(16, 16, false, 9);
    struct Case
    {
        PixelFormat unsignedFormat;
        PixelFormat signedFormat;
        uint32_t channels;
    };
    for (const Case& c : {Case{PF_BC4, PF_BC4S, 1}, Case{PF_BC5, PF_BC5S, 2}})
    {
        dds_converter_test::Converted plain =
            dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, 16, 16, c.unsignedFormat);
        dds_converter_test::Converted signedBlocks =
            dds_converter_test::convertSurface(image.data(), IDT_UNSIGNED_BYTE, 16, 16, c.signedFormat);
        ASSERT_TRUE(plain.ok && signedBlocks.ok);
        std::vector<uint8_t> plainTexels(16 * 16 * c.channels);
        std::vector<int8_t> signedTexels(16 * 16 * c.channels);
        if (c.channels == 1)
        {
            decodeBC4Image(plain.blocks.data(), 16, 16, plainTexels.data());
            decodeBC4SImage(signedBlocks.blocks.data(), 16, 16, signedTexels.data());
        }
        else
        {
            decodeBC5Image(plain.blocks.data(), 16, 16, plainTexels.data());
            decodeBC5SImage(signedBlocks.blocks.data(), 16, 16, signedTexels.data());
        }
        for (size_t i = 0; i < plainTexels.size(); ++i)
            EXPECT_NEAR(int32_t(signedTexels[i]), int32_t(plainTexels[i]) - 128, 1) << c.signedFormat << " " << i;
    }
}

TEST(DDSConverter, BC7StandardQualityBeatsLowOnAPhotograph)
{
    const uint32_t size = 128;
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(size, size, false, 11);
    const size_t texels = size_t(size) * size;
    double bc7Psnr[2] = {0.0, 0.0};
    for (uint32_t q = 0; q < 2; ++q)
    {
        dds_converter_test::Converted result = dds_converter_test::convertSurface(
            image.data(), IDT_UNSIGNED_BYTE, size, size, PF_BC7, q * 3, false, false);
        ASSERT_TRUE(result.ok);
        std::vector<uint8_t> decoded = dds_converter_test::decodeBC7(result.blocks, size, size);
        bc7Psnr[q] = compression_test::psnr(image.data(), 4, decoded.data(), 4, texels, 3);
    }
    EXPECT_GT(bc7Psnr[0], 35.0);
    EXPECT_GE(bc7Psnr[1], bc7Psnr[0] + 0.3) << bc7Psnr[0] << " " << bc7Psnr[1];
}

TEST(DDSConverter, BC7ProfilesFollowTheQualityTable)
{
    const Bc7Settings low = Bc7Settings::forQuality(false, 0);
    EXPECT_FALSE(low.modeGroups[0] || low.modeGroups[1] || low.modeGroups[2]);
    EXPECT_TRUE(low.modeGroups[3]);
    EXPECT_EQ(low.channels, 3);
    const Bc7Settings standardAlpha = Bc7Settings::forQuality(true, 3);
    EXPECT_TRUE(standardAlpha.modeGroups[0] && standardAlpha.modeGroups[1] && standardAlpha.modeGroups[2] &&
                standardAlpha.modeGroups[3]);
    EXPECT_FALSE(standardAlpha.skipMode2);
    EXPECT_EQ(standardAlpha.channels, 4);
    for (int32_t count : standardAlpha.refinementCounts)
        EXPECT_EQ(count, 4);
}
