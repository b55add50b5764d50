#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/PixelFormatUtil.h"

namespace bc7_decoder_test
{
BC7BlockFields emptyFields(uint8_t mode)
{
    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = mode;
    return fields;
}

void setEndPoint(BC7BlockFields& fields, int e, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    fields.endPoints[e][0] = r;
    fields.endPoints[e][1] = g;
    fields.endPoints[e][2] = b;
    fields.endPoints[e][3] = a;
}

std::vector<uint8_t> decode(const BC7BlockFields& fields)
{
    uint8_t block[16];
    packBC7Block(block, fields);
    std::vector<uint8_t> texels(64);
    decodeBC7Block(block, texels.data());
    return texels;
}
}

TEST(BC7Decoder, InvalidBlockIsTransparentBlack)
{
    uint8_t block[16] = {};
    uint8_t texels[64];
    std::memset(texels, 0x5A, sizeof(texels));
    decodeBC7Block(block, texels);
    for (uint8_t v : texels)
        EXPECT_EQ(v, 0);
    float floats[64];
    decodeBC7BlockToFloat(block, floats, false);
    for (float v : floats)
        EXPECT_EQ(v, 0.0f);
    BC7BlockFields fields;
    EXPECT_FALSE(unpackBC7Block(block, fields));
    EXPECT_GE(fields.mode, 8);
}

TEST(BC7Decoder, UnpackThenPackReproducesEveryBlock)
{
    // Every bit of a block belongs to a field, so random blocks of each mode cover all layouts.
    std::mt19937 random(42);
    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        for (int n = 0; n < 500; ++n)
        {
            uint8_t block[16];
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(random());
            block[0] = static_cast<uint8_t>((block[0] << (mode + 1)) | (1u << mode));
            BC7BlockFields fields;
            ASSERT_TRUE(unpackBC7Block(block, fields));
            ASSERT_EQ(fields.mode, mode);
            uint8_t packed[16];
            packBC7Block(packed, fields);
            ASSERT_EQ(std::memcmp(block, packed, 16), 0) << "mode " << mode << " sample " << n;
        }
    }
}

TEST(BC7Decoder, ModeSixFullPrecisionEndPoints)
{
    auto fields = bc7_decoder_test::emptyFields(6);
    bc7_decoder_test::setEndPoint(fields, 0, 127, 127, 127, 127);
    bc7_decoder_test::setEndPoint(fields, 1, 127, 127, 127, 127);
    fields.pBits[0] = fields.pBits[1] = 1;
    for (int i = 0; i < 16; ++i)
        fields.primaryIndices[i] = static_cast<uint8_t>(i % 8);
    for (uint8_t v : bc7_decoder_test::decode(fields))
        EXPECT_EQ(v, 255);
}

TEST(BC7Decoder, RotationAndIndexSelection)
{
    // Mode 4: 5-bit colour, 6-bit alpha, 2-bit primary and 3-bit secondary indices.
    auto fields = bc7_decoder_test::emptyFields(4);
    bc7_decoder_test::setEndPoint(fields, 0, 0, 0, 0, 0);
    bc7_decoder_test::setEndPoint(fields, 1, 31, 31, 31, 63);
    for (int i = 0; i < 16; ++i)
    {
        fields.primaryIndices[i] = 1;   // 2 bits: weight 21
        fields.secondaryIndices[i] = 2; // 3 bits: weight 18
    }
    fields.primaryIndices[0] = 1;   // anchor: top bit zero anyway
    fields.secondaryIndices[0] = 2; // texel 0 of the secondary set has one bit fewer
    const uint8_t colourW21 = static_cast<uint8_t>((255 * 21 + 32) >> 6);
    const uint8_t colourW18 = static_cast<uint8_t>((255 * 18 + 32) >> 6);

    auto plain = bc7_decoder_test::decode(fields);
    EXPECT_EQ(plain[0], colourW21);
    EXPECT_EQ(plain[3], colourW18);

    fields.indexSelection = 1; // colour from the 3-bit indices, alpha from the 2-bit ones
    auto selected = bc7_decoder_test::decode(fields);
    EXPECT_EQ(selected[0], colourW18);
    EXPECT_EQ(selected[3], colourW21);

    fields.indexSelection = 0;
    fields.rotation = 1; // swaps red and alpha after interpolation
    bc7_decoder_test::setEndPoint(fields, 1, 31, 0, 0, 63);
    fields.endPoints[1][0] = 15;
    auto rotated = bc7_decoder_test::decode(fields);
    uint8_t red15 = static_cast<uint8_t>((15 << 3) | (15 >> 2));
    EXPECT_EQ(rotated[0], colourW18);                                            // interpolated alpha
    EXPECT_EQ(rotated[3], static_cast<uint8_t>((red15 * 21 + 32) >> 6));        // interpolated red
}

TEST(BC7Decoder, ModeFiveTakesAlphaFromItsOwnEndPoints)
{
    auto fields = bc7_decoder_test::emptyFields(5);
    bc7_decoder_test::setEndPoint(fields, 0, 127, 0, 0, 10);
    bc7_decoder_test::setEndPoint(fields, 1, 127, 0, 0, 250);
    for (int i = 0; i < 16; ++i)
    {
        fields.primaryIndices[i] = 0;
        fields.secondaryIndices[i] = 3;
    }
    fields.secondaryIndices[0] = 1;
    auto texels = bc7_decoder_test::decode(fields);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[3], (10 * 43 + 250 * 21 + 32) >> 6);
    EXPECT_EQ(texels[4 + 3], 250);
}

TEST(BC7Decoder, PartitionedBlockUsesShapeAndAnchors)
{
    // Mode 1, shape 13 (lower two rows in subset 1); the anchor of subset 1 is texel 15.
    EXPECT_EQ(getBC7AnchorTexel(2, 13, 1), 15u);
    EXPECT_EQ(getBC7AnchorTexel(3, 63, 2), 8u);
    auto fields = bc7_decoder_test::emptyFields(1);
    fields.partition = 13;
    bc7_decoder_test::setEndPoint(fields, 0, 63, 0, 0, 0);
    bc7_decoder_test::setEndPoint(fields, 1, 63, 0, 0, 0);
    bc7_decoder_test::setEndPoint(fields, 2, 0, 63, 0, 0);
    bc7_decoder_test::setEndPoint(fields, 3, 0, 63, 0, 0);
    auto texels = bc7_decoder_test::decode(fields);
    for (int i = 0; i < 16; ++i)
    {
        bool lower = i >= 8;
        EXPECT_EQ(texels[4 * i + 0], lower ? 0 : 253) << i; // 63 with p-bit 0: 126 in 7 bits
        EXPECT_EQ(texels[4 * i + 1], lower ? 253 : 0) << i;
        EXPECT_EQ(texels[4 * i + 3], 255) << i;
    }
}

TEST(BC7Decoder, MirroredFloatsReverseTheRows)
{
    std::mt19937 random(7);
    uint8_t block[16];
    for (uint8_t& b : block)
        b = static_cast<uint8_t>(random());
    block[0] |= 0x40; // mode 6 at the latest
    float plain[64], mirrored[64];
    decodeBC7BlockToFloat(block, plain, false);
    decodeBC7BlockToFloat(block, mirrored, true);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(std::memcmp(plain + 16 * row, mirrored + 16 * (3 - row), 16 * sizeof(float)), 0);
    uint8_t bytes[64];
    decodeBC7Block(block, bytes);
    EXPECT_EQ(plain[5], static_cast<float>(bytes[5]) * 0.003921569f);
}

TEST(BC7Decoder, ImageDecodesWholeBlocksOnly)
{
    auto fields = bc7_decoder_test::emptyFields(6);
    bc7_decoder_test::setEndPoint(fields, 0, 127, 127, 127, 127);
    bc7_decoder_test::setEndPoint(fields, 1, 127, 127, 127, 127);
    fields.pBits[0] = fields.pBits[1] = 1;
    uint8_t blocks[32];
    packBC7Block(blocks, fields);
    packBC7Block(blocks + 16, fields);

    std::vector<uint16_t> small(4 * 2 * 4, 0x1234);
    decodeBC7Image(blocks, 4, 2, small.data());
    for (uint16_t v : small)
        EXPECT_EQ(v, 0x1234);

    std::vector<uint16_t> image(6 * 4 * 4, 0x1234);
    decodeBC7Image(blocks, 6, 4, image.data());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(image[(y * 6 + x) * 4], x < 4 ? halfFromFloat(1.0f) : 0x1234) << x << "," << y;
}

TEST(BC7Decoder, InterpolationHelpers)
{
    const uint8_t a[4] = {0, 100, 200, 10};
    const uint8_t b[4] = {255, 0, 200, 250};
    uint8_t texel[4] = {1, 1, 1, 1};
    interpolateBC7Colour(a, b, 2, 2, texel);
    EXPECT_EQ(texel[0], (255 * 43 + 32) >> 6);
    EXPECT_EQ(texel[1], (100 * 21 + 32) >> 6);
    EXPECT_EQ(texel[2], 200);
    EXPECT_EQ(texel[3], 1);
    interpolateBC7Alpha(a, b, 15, 4, texel);
    EXPECT_EQ(texel[3], 250);
    interpolateBC7Colour(a, b, 1, 5, texel);
    EXPECT_EQ(texel[0], 0);
    EXPECT_EQ(texel[1], 0);
}
