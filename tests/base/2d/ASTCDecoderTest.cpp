#include <gtest/gtest.h>

#include <astcenc.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/2d/ASTCDecoder.h"
#include "support/CaptureLogSink.h"

namespace astc_decoder_test
{
// A void-extent block: block mode 0x1FC, the reserved bits set, coordinates and a UNORM16 colour.
std::vector<uint8_t> voidExtentBlock(uint16_t r, uint16_t g, uint16_t b, uint16_t a, uint32_t s0 = 0x1FFF,
                                     uint32_t s1 = 0x1FFF, uint32_t t0 = 0x1FFF, uint32_t t1 = 0x1FFF,
                                     bool hdr = false)
{
    uint64_t low = 0x1FC | (hdr ? 0x200u : 0u) | (3u << 10);
    low |= static_cast<uint64_t>(s0) << 12;
    low |= static_cast<uint64_t>(s1) << 25;
    low |= static_cast<uint64_t>(t0) << 38;
    low |= static_cast<uint64_t>(t1) << 51;
    uint64_t high = r | (static_cast<uint64_t>(g) << 16) | (static_cast<uint64_t>(b) << 32) |
                    (static_cast<uint64_t>(a) << 48);
    std::vector<uint8_t> block(16);
    std::memcpy(block.data(), &low, 8);
    std::memcpy(block.data() + 8, &high, 8);
    return block;
}

// Sets bit fields of a block (little-endian bit numbering over the 128 bits).
void setBits(std::vector<uint8_t>& block, uint32_t position, uint32_t count, uint32_t value)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t bit = position + i;
        block[bit / 8] = static_cast<uint8_t>((block[bit / 8] & ~(1u << (bit % 8))) | (((value >> i) & 1) << (bit % 8)));
    }
}

// Runs astcenc's own encoder and decoder on an image; the blocks and astcenc's RGBA8 decode.
struct AstcencResult
{
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> decoded;
};

bool runAstcenc(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t blockWidth,
                uint32_t blockHeight, AstcencResult& result)
{
    astcenc_config config;
    if (astcenc_config_init(ASTCENC_PRF_LDR, blockWidth, blockHeight, 1, ASTCENC_PRE_MEDIUM, 0, &config) !=
        ASTCENC_SUCCESS)
        return false;
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
        return false;
    std::vector<uint8_t> input(rgba);
    void* slices[1] = {input.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    uint32_t blocksX = (width + blockWidth - 1) / blockWidth, blocksY = (height + blockHeight - 1) / blockHeight;
    result.blocks.assign(blocksX * blocksY * 16, 0);
    bool ok = astcenc_compress_image(context, &image, &swizzle, result.blocks.data(), result.blocks.size(), 0) ==
              ASTCENC_SUCCESS;
    result.decoded.assign(width * height * 4, 0);
    void* outSlices[1] = {result.decoded.data()};
    astcenc_image outImage{width, height, 1, ASTCENC_TYPE_U8, outSlices};
    ok = ok && astcenc_decompress_image(context, result.blocks.data(), result.blocks.size(), &outImage, &swizzle, 0) ==
                   ASTCENC_SUCCESS;
    astcenc_context_free(context);
    return ok;
}

// A test picture with gradients, edges and noise, so the encoder uses many block modes,
// partitionings, dual planes and alpha. Odd seeds carry alpha; seeds 2 and 3 are grey.
std::vector<uint8_t> makeTestPicture(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> rgba(width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &rgba[(y * width + x) * 4];
            uint32_t region = ((x / 7) + (y / 5) * 3) % 4;
            uint32_t noise = random() % 32;
            p[0] = static_cast<uint8_t>(region == 0 ? x * 4 + noise : (region == 1 ? 255 - y * 3 : noise * 8));
            p[1] = static_cast<uint8_t>(region == 2 ? (x * y) & 255 : 128 + noise);
            p[2] = static_cast<uint8_t>(region == 3 ? 200 : (x ^ y) * 5);
            p[3] = static_cast<uint8_t>(seed % 2 == 0 ? 255 : (region * 80 + noise) & 255);
            if (seed >= 2)
                p[1] = p[2] = p[0]; // grey pictures bring the luminance end-point modes and four partitions
        }
    }
    return rgba;
}
}

TEST(ASTCDecoder, VoidExtentGivesTopBytesOfItsColour)
{
    auto block = astc_decoder_test::voidExtentBlock(65535, 32768, 0, 65535);
    uint8_t texels[4 * 4 * 4];
    ASSERT_TRUE(decodeASTCBlock(texels, block.data(), 4, 4));
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(texels[4 * i + 0], 255);
        EXPECT_EQ(texels[4 * i + 1], 128);
        EXPECT_EQ(texels[4 * i + 2], 0);
        EXPECT_EQ(texels[4 * i + 3], 255);
    }
    float floats[16 * 4];
    ASSERT_EQ(decodeASTCBlockToFloat(block.data(), 4, 4, floats), 0u);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.5f);
}

TEST(ASTCDecoder, VoidExtentCoordinateChecks)
{
    struct Case
    {
        uint32_t s0, s1, t0, t1;
        bool hdr;
        bool decodes;
    };
    const Case cases[] = {
        {0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, true, false}, // HDR flag
        {5, 5, 0, 1, false, false},                    // empty s extent
        {4, 5, 0, 1, false, true},
        {4, 5, 3, 3, false, false}, // empty t extent
    };
    for (const Case& c : cases)
    {
        auto block = astc_decoder_test::voidExtentBlock(100, 200, 300, 400, c.s0, c.s1, c.t0, c.t1, c.hdr);
        uint8_t texels[16 * 4];
        std::memset(texels, 0xAB, sizeof(texels));
        EXPECT_EQ(decodeASTCBlock(texels, block.data(), 4, 4), c.decodes) << c.s0 << " " << c.s1 << " " << c.hdr;
        if (!c.decodes)
        {
            EXPECT_EQ(texels[0], 0xAB) << "a failed block must leave the output untouched";
        }
    }
}

TEST(ASTCDecoder, InvalidBlockModesFail)
{
    // Block mode with bits 0-3 zero, the reserved layout with bits 0-1 zero and 6-8 one, and
    // a 5x4 weight grid in a 4x4 footprint (mode bits for W = B + 4 = 5, H = A + 2 = 4).
    struct Case
    {
        const char* what;
        uint32_t mode;
    };
    const Case cases[] = {
        {"low four bits zero", 0x0F0},
        {"reserved 0x1C0 layout", 0x1C4 & ~3u},
        {"grid larger than footprint", (1u << 7) | (2u << 5) | (0u << 2) | 2u},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> block(16, 0);
        astc_decoder_test::setBits(block, 0, 11, c.mode);
        uint8_t texels[16 * 4];
        EXPECT_FALSE(decodeASTCBlock(texels, block.data(), 4, 4)) << c.what;
    }
}

TEST(ASTCDecoder, PartitionAndEndPointModeLimits)
{
    // 4x4 grid of 2-bit weights in a 4x4 footprint (block mode 0x42); bit 10 adds a second plane.
    struct Case
    {
        const char* what;
        bool dualPlane;
        uint32_t partitions;
        uint32_t endPointMode; // shared by all partitions
        bool decodes;
    };
    const Case cases[] = {
        {"RGB direct", false, 1, 8, true},
        {"HDR RGB base and scale", false, 1, 7, false},
        {"HDR RGB", false, 1, 11, false},
        {"HDR luminance", false, 2, 2, false},
        {"two RGBA partitions, 16 values", false, 2, 12, true},
        {"three RGBA partitions, 24 values", false, 3, 12, false},
        {"dual plane, three partitions", true, 3, 0, true},
        {"dual plane, four partitions", true, 4, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> block(16, 0);
        astc_decoder_test::setBits(block, 0, 11, 0x42 | (c.dualPlane ? 0x400u : 0u));
        astc_decoder_test::setBits(block, 11, 2, c.partitions - 1);
        if (c.partitions == 1)
            astc_decoder_test::setBits(block, 13, 4, c.endPointMode);
        else
            astc_decoder_test::setBits(block, 23, 6, c.endPointMode << 2);
        uint8_t texels[16 * 4];
        EXPECT_EQ(decodeASTCBlock(texels, block.data(), 4, 4), c.decodes) << c.what;
    }
}

TEST(ASTCDecoder, BlockSizeOfFormats)
{
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(getASTCBlockSize(PF_ASTC8x6_ALPHA, w, h));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    EXPECT_TRUE(getASTCBlockSize(PF_ASTC12x12, w, h));
    EXPECT_EQ(w, 12u);
    EXPECT_FALSE(getASTCBlockSize(PF_BC7, w, h));
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 6u);
}

TEST(ASTCDecoder, ImageRejectsFootprintsAboveTwelve)
{
    testutil::CaptureLogSink log;
    std::vector<float> output(16, -1.0f);
    std::vector<uint8_t> blocks(16, 0);
    decodeASTCImage(blocks.data(), 2, 2, 13, 13, output.data());
    EXPECT_EQ(log.all(), "Error: Failed to decompress ASTC texture with invalid block size 13x13\n");
    for (float v : output)
        EXPECT_EQ(v, -1.0f);
}

TEST(ASTCDecoder, ImageWritesOnlyTexelsInsideTheImage)
{
    // 7x7 image of 5x5 blocks: 4 void-extent blocks, exactly 49 texels written.
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 4; ++i)
    {
        auto block = astc_decoder_test::voidExtentBlock(static_cast<uint16_t>(i * 0x4000), 0, 65535, 65535);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    std::vector<float> output(7 * 7 * 4 + 8, -1.0f);
    decodeASTCImage(blocks.data(), 7, 7, 5, 5, output.data());
    for (uint32_t y = 0; y < 7; ++y)
    {
        for (uint32_t x = 0; x < 7; ++x)
        {
            uint32_t blockIndex = (y / 5) * 2 + x / 5;
            EXPECT_FLOAT_EQ(output[(y * 7 + x) * 4], static_cast<float>(blockIndex * 0x40) * 0.003921569f);
            EXPECT_FLOAT_EQ(output[(y * 7 + x) * 4 + 2], 1.0f);
        }
    }
    for (size_t i = 7 * 7 * 4; i < output.size(); ++i)
        EXPECT_EQ(output[i], -1.0f);
}

TEST(ASTCDecoder, ImageStopsAtFirstFailedBlock)
{
    testutil::CaptureLogSink log;
    auto good = astc_decoder_test::voidExtentBlock(65535, 65535, 65535, 65535);
    std::vector<uint8_t> blocks(good);
    blocks.resize(32, 0); // second block: reserved block mode
    auto third = astc_decoder_test::voidExtentBlock(0, 0, 0, 0);
    blocks.insert(blocks.end(), third.begin(), third.end());
    std::vector<float> output(12 * 4 * 4, -1.0f);
    decodeASTCImage(blocks.data(), 12, 4, 4, 4, output.data());
    EXPECT_EQ(log.all(), "Error: Failed to decompress ASTC texture (astc-codec returned error)");
    EXPECT_EQ(output[0], 1.0f);
    EXPECT_EQ(output[4 * 4], -1.0f);
    EXPECT_EQ(output[8 * 4], -1.0f);
}

// Every footprint: blocks made by astcenc decode to astcenc's own result. astcenc rounds the
// UNORM16 value to the nearest byte while we keep its top 8 bits, so bytes may differ by one.
TEST(ASTCDecoder, MatchesAstcencOnEncodedPictures)
{
    const uint32_t footprints[][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 6},  {10, 5},
                                      {10, 6}, {8, 8}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    const uint32_t width = 37, height = 29;
    for (uint32_t seed = 0; seed < 4; ++seed)
    {
        std::vector<uint8_t> picture = astc_decoder_test::makeTestPicture(width, height, seed);
        for (const auto& footprint : footprints)
        {
            astc_decoder_test::AstcencResult reference;
            ASSERT_TRUE(astc_decoder_test::runAstcenc(picture, width, height, footprint[0], footprint[1], reference));
            uint32_t blocksX = (width + footprint[0] - 1) / footprint[0];
            uint32_t worst = 0;
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    uint32_t bx = x / footprint[0], by = y / footprint[1];
                    uint8_t texels[144 * 4];
                    ASSERT_TRUE(decodeASTCBlock(texels, &reference.blocks[(by * blocksX + bx) * 16], footprint[0],
                                                footprint[1]));
                    uint32_t tx = x % footprint[0], ty = y % footprint[1];
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        int ours = texels[(ty * footprint[0] + tx) * 4 + c];
                        int theirs = reference.decoded[(y * width + x) * 4 + c];
                        uint32_t diff = static_cast<uint32_t>(std::abs(ours - theirs));
                        worst = diff > worst ? diff : worst;
                    }
                }
            }
            EXPECT_LE(worst, 1u) << footprint[0] << "x" << footprint[1] << " seed " << seed;
        }
    }
}
