#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/2d/BC6HDecoder.h"
#include "base/2d/PixelFormatUtil.h"

namespace bc6h_decoder_test
{
struct BlockBits
{
    uint8_t bytes[16] = {};
    void set(uint32_t position, uint32_t count, uint32_t value)
    {
        for (uint32_t i = 0; i < count; ++i)
            if ((value >> i) & 1)
                bytes[(position + i) / 8] |= static_cast<uint8_t>(1u << ((position + i) % 8));
    }
};

// Mode 0x03: one region, 10-bit end points A (bits 5-34) and B (bits 35-64), 4-bit indices from 65.
BlockBits mode3Block(uint32_t a, uint32_t b)
{
    BlockBits block;
    block.set(0, 5, 0x03);
    for (uint32_t c = 0; c < 3; ++c)
    {
        block.set(5 + 10 * c, 10, a);
        block.set(35 + 10 * c, 10, b);
    }
    return block;
}

uint16_t halfBits(float value)
{
    return halfFromFloat(value);
}
}

TEST(BC6HDecoder, ReservedAndEmptyBlocksAreOpaqueBlack)
{
    uint8_t reserved[16] = {0x13};
    uint8_t zero[16] = {};
    for (const uint8_t* block : {reserved, zero})
    {
        for (bool isSigned : {false, true})
        {
            float texels[64];
            std::memset(texels, 0x7F, sizeof(texels));
            decodeBC6HBlock(block, isSigned, texels);
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ(texels[4 * i + 0], 0.0f);
                EXPECT_EQ(texels[4 * i + 1], 0.0f);
                EXPECT_EQ(texels[4 * i + 2], 0.0f);
                EXPECT_EQ(texels[4 * i + 3], 1.0f);
            }
        }
    }
}

TEST(BC6HDecoder, UnquantizeAndFinishRules)
{
    struct Case
    {
        uint32_t endPoint;
        bool isSigned;
        uint16_t half;
    };
    const Case cases[] = {
        {0x3FF, false, 0x7BFF}, // 10-bit maximum: 0xFFFF unquantised, 65504 finished
        {0x200, false, 0x3E0F}, // ((512 << 16) + 0x8000) >> 10 = 32800, (32800 x 31) >> 6 = 15887
        {0x1FF, true, 0x7BFF},  // largest positive: 0x7FFF
        {0x3FF, true, 0x805D},  // -1: -96 unquantised, -93 finished
        {0x200, true, 0xFBFF},  // -512: -0x7FFF, -31743 finished; never NaN or infinity
    };
    for (const Case& c : cases)
    {
        auto block = bc6h_decoder_test::mode3Block(c.endPoint, 0);
        float texels[64];
        decodeBC6HBlock(block.bytes, c.isSigned, texels);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(bc6h_decoder_test::halfBits(texels[ch]), c.half)
                << std::hex << c.endPoint << (c.isSigned ? " signed" : " unsigned");
        EXPECT_EQ(texels[3], 1.0f);
    }
}

TEST(BC6HDecoder, TwoRegionBlockReadsShorterAnchorIndices)
{
    // Mode 0x1E (6-bit end points, not transformed): r1 at bits 35-40, r3 at 71-76, shape at 77-81.
    // Shape 17 puts texel 2 first in region 1, whose anchor it is: 2 index bits instead of 3.
    bc6h_decoder_test::BlockBits block;
    block.set(0, 5, 0x1E);
    block.set(35, 6, 63);
    block.set(71, 6, 63);
    block.set(77, 5, 17);
    const uint32_t indices[4] = {3, 7, 3, 5}; // texels 0 and 2 are anchors
    const uint32_t widths[4] = {2, 3, 2, 3};
    uint32_t position = 82;
    for (int i = 0; i < 4; ++i)
    {
        block.set(position, widths[i], indices[i]);
        position += widths[i];
    }
    float texels[64];
    decodeBC6HBlock(block.bytes, false, texels);
    const uint32_t weights[4] = {27, 64, 27, 46};
    for (int i = 0; i < 4; ++i)
    {
        uint32_t interpolated = (0xFFFFu * weights[i] + 32) >> 6;
        EXPECT_EQ(bc6h_decoder_test::halfBits(texels[4 * i]), static_cast<uint16_t>((interpolated * 31) >> 6))
            << "texel " << i;
        EXPECT_EQ(texels[4 * i + 1], 0.0f);
    }
    EXPECT_EQ(texels[4 * 4], 0.0f); // texel 4: index 0
}

TEST(BC6HDecoder, ImageDecodesWholeBlocksOnly)
{
    auto block = bc6h_decoder_test::mode3Block(0x200, 0x200);
    std::vector<uint8_t> blocks(block.bytes, block.bytes + 16);
    blocks.insert(blocks.end(), block.bytes, block.bytes + 16);

    std::vector<uint16_t> small(8 * 2 * 4, 0x1111);
    decodeBC6HImage(blocks.data(), 8, 2, small.data(), false);
    for (uint16_t v : small)
        EXPECT_EQ(v, 0x1111);

    std::vector<uint16_t> image(10 * 4 * 4, 0x1111);
    decodeBC6HImage(blocks.data(), 10, 4, image.data(), false);
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 10; ++x)
        {
            const uint16_t* texel = &image[(y * 10 + x) * 4];
            if (x < 8)
            {
                EXPECT_EQ(texel[0], 0x3E0F);
                EXPECT_EQ(texel[3], 0x3C00);
            }
            else
            {
                EXPECT_EQ(texel[0], 0x1111);
            }
        }
    }
}
