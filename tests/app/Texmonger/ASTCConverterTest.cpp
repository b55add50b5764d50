#include <astcenc.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/Texmonger/ASTCConverter.h"
#include "CompressionTestUtil.h"
#include "base/2d/ASTCDecoder.h"
#include "base/2d/ImageFormat.h"
#include "support/CaptureLogSink.h"

namespace astc_converter_test
{
struct AstcResult
{
    bool ok = false;
    std::vector<uint8_t> blocks;
    std::string errors;
};

AstcResult convertAstc(const void* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat format,
                       uint32_t quality = 3)
{
    testutil::CaptureLogSink sink;
    ASTCConverter converter(2);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    AstcResult result;
    result.ok = converter.convert(static_cast<const uint8_t*>(data), dataType, width, height, format, quality, true,
                                  false, &out, &size);
    result.errors = sink.all();
    if (result.ok)
    {
        result.blocks.assign(out, out + size);
        delete[] out;
    }
    return result;
}

std::vector<uint8_t> decodeAstc(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height, uint32_t bw,
                                uint32_t bh)
{
    std::vector<uint8_t> texels(size_t(width) * height * 4);
    std::vector<uint8_t> tile(size_t(bw) * bh * 4);
    const uint32_t blocksWide = (width + bw - 1) / bw;
    for (uint32_t by = 0; by < (height + bh - 1) / bh; ++by)
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            EXPECT_TRUE(decodeASTCBlock(tile.data(), &blocks[16 * (by * blocksWide + bx)], bw, bh));
            for (uint32_t y = 0; y < bh && by * bh + y < height; ++y)
                for (uint32_t x = 0; x < bw && bx * bw + x < width; ++x)
                    std::memcpy(&texels[((by * bh + y) * width + bx * bw + x) * 4], &tile[(y * bw + x) * 4], 4);
        }
    return texels;
}

// The library's own medium preset, as its command-line tool would code the image.
std::vector<uint8_t> encodeWithLibraryMedium(std::vector<uint8_t>& texels, uint32_t width, uint32_t height)
{
    astcenc_config config;
    EXPECT_EQ(astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, ASTCENC_PRE_MEDIUM, 0, &config), ASTCENC_SUCCESS);
    astcenc_context* context = nullptr;
    EXPECT_EQ(astcenc_context_alloc(&config, 1, &context), ASTCENC_SUCCESS);
    void* slice = texels.data();
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<uint8_t> blocks(((width + 5) / 6) * ((height + 5) / 6) * 16);
    EXPECT_EQ(astcenc_compress_image(context, &image, &swizzle, blocks.data(), blocks.size(), 0), ASTCENC_SUCCESS);
    astcenc_context_free(context);
    return blocks;
}
}

TEST(ASTCConverter, RefusalsLogTheirMessage)
{
    std::vector<uint8_t> data(6 * 6 * 4, 10);
    astc_converter_test::AstcResult wrongFormat = astc_converter_test::convertAstc(data.data(), IDT_UNSIGNED_BYTE, 6, 6, PF_BC7);
    EXPECT_FALSE(wrongFormat.ok);
    EXPECT_EQ(wrongFormat.errors, "Error: Invalid format passed to ASTC Converter.\n");
    astc_converter_test::AstcResult wrongType = astc_converter_test::convertAstc(data.data(), IDT_SIGNED_BYTE, 6, 6, PF_ASTC6x6);
    EXPECT_FALSE(wrongType.ok);
    EXPECT_EQ(wrongType.errors, "Error: Invalid input datatype passed to ASTC Converter.\n");
}

TEST(ASTCConverter, FootprintsAndOutputSizes)
{
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC4x4), 0);
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC6x6_ALPHA), 4);
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC8x6), 6);
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC8x8), 7);
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC10x5_ALPHA), 8);
    EXPECT_EQ(getAstcFootprintIndex(PF_ASTC12x12_ALPHA), 13);
    EXPECT_EQ(getAstcFootprintIndex(PF_BC7), -1);

    struct Case
    {
        PixelFormat format;
        uint32_t width;
        uint32_t height;
        uint32_t size;
    };
    const Case cases[] = {{PF_ASTC6x6, 1, 1, 16}, {PF_ASTC6x6, 13, 7, 96}, {PF_ASTC4x4, 8, 8, 64},
                          {PF_ASTC12x10_ALPHA, 25, 10, 48}, {PF_ASTC8x6, 8, 7, 32}};
    std::vector<uint8_t> data = compression_test::makePhotoLikeImage(32, 32, true);
    for (const Case& c : cases)
    {
        astc_converter_test::AstcResult result =
            astc_converter_test::convertAstc(data.data(), IDT_UNSIGNED_BYTE, c.width, c.height, c.format, 0);
        ASSERT_TRUE(result.ok) << result.errors;
        EXPECT_EQ(result.blocks.size(), c.size) << c.format;
    }
    ASTCConverter converter(1);
    EXPECT_EQ(converter.getThreadCount(IDT_UNSIGNED_BYTE, PF_ASTC6x6, 0, false, false), -1);
}

TEST(ASTCConverter, InputKindsAndAlphaTwinsCodeAlike)
{
    const uint32_t size = 12;
    std::vector<uint8_t> bytes = compression_test::makePhotoLikeImage(size, size, true);
    // 16-bit data is coded from its high bytes only: low bytes must not matter.
    std::vector<uint16_t> shorts(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        shorts[i] = static_cast<uint16_t>((bytes[i] << 8) | (i % 2 == 0 ? 0xFF : 0x00));
    astc_converter_test::AstcResult fromBytes =
        astc_converter_test::convertAstc(bytes.data(), IDT_UNSIGNED_BYTE, size, size, PF_ASTC6x6);
    astc_converter_test::AstcResult fromShorts =
        astc_converter_test::convertAstc(shorts.data(), IDT_UNSIGNED_SHORT, size, size, PF_ASTC6x6);
    astc_converter_test::AstcResult alphaTwin =
        astc_converter_test::convertAstc(bytes.data(), IDT_UNSIGNED_BYTE, size, size, PF_ASTC6x6_ALPHA);
    ASSERT_TRUE(fromBytes.ok && fromShorts.ok && alphaTwin.ok);
    EXPECT_EQ(fromBytes.blocks, fromShorts.blocks);
    EXPECT_EQ(fromBytes.blocks, alphaTwin.blocks);

    // Float data goes through halves; values beyond 1 are clamped by the LDR profile.
    std::vector<float> floats(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        floats[i] = static_cast<float>(bytes[i]) / 255.0f;
    floats[0] = 4.0f;
    astc_converter_test::AstcResult fromFloats =
        astc_converter_test::convertAstc(floats.data(), IDT_SIGNED_FLOAT, size, size, PF_ASTC6x6);
    ASSERT_TRUE(fromFloats.ok);
    std::vector<uint8_t> decoded = astc_converter_test::decodeAstc(fromFloats.blocks, size, size, 6, 6);
    std::vector<uint8_t> decodedBytes = astc_converter_test::decodeAstc(fromBytes.blocks, size, size, 6, 6);
    EXPECT_GT(decoded[0], 240);
    EXPECT_GT(compression_test::psnr(bytes.data() + 4, 4, decoded.data() + 4, 4, size * size - 1, 4),
              compression_test::psnr(bytes.data() + 4, 4, decodedBytes.data() + 4, 4, size * size - 1, 4) - 1.0);
}

TEST(ASTCConverter, StandardQualityMatchesTheEncodersMediumPreset)
{
    const uint32_t size = 96;
    std::vector<uint8_t> image = compression_test::makePhotoLikeImage(size, size, true, 5);
    const size_t texels = size_t(size) * size;
    std::vector<double> psnrs;
    for (uint32_t quality : {0u, 3u})
    {
        astc_converter_test::AstcResult result =
            astc_converter_test::convertAstc(image.data(), IDT_UNSIGNED_BYTE, size, size, PF_ASTC6x6, quality);
        ASSERT_TRUE(result.ok);
        std::vector<uint8_t> decoded = astc_converter_test::decodeAstc(result.blocks, size, size, 6, 6);
        psnrs.push_back(compression_test::psnr(image.data(), 4, decoded.data(), 4, texels, 4));
    }
    std::vector<uint8_t> reference = astc_converter_test::encodeWithLibraryMedium(image, size, size);
    std::vector<uint8_t> referenceTexels = astc_converter_test::decodeAstc(reference, size, size, 6, 6);
    double referencePsnr = compression_test::psnr(image.data(), 4, referenceTexels.data(), 4, texels, 4);
    EXPECT_GE(psnrs[1], referencePsnr - 0.5) << psnrs[1] << " " << referencePsnr;
    EXPECT_GE(psnrs[1], psnrs[0]);
}
