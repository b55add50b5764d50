#include <vector>

#include <gtest/gtest.h>

#include "base/2d/MipChain.h"

namespace mip_chain_test
{
TEST(MipChain, TexelCountSumsLevelsUntilOnePixel)
{
    struct Case
    {
        uint32_t first, extra, width, height, depth, multiplier;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 0, 4, 4, 1, 1, 16},
        {1, 5, 4, 4, 1, 1, 4 + 1},  // stops once 1x1 is reached
        {1, 1, 8, 2, 1, 4, 4 * (4 * 1 + 2 * 1)},
        {1, 0, 4, 4, 4, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getMipChainTexelCount(c.first, c.extra, c.width, c.height, c.depth, c.multiplier), c.expected)
            << c.width << "x" << c.height << "x" << c.depth << " from " << c.first;
}

TEST(MipChain, BoxFilterTruncatesAndKeepsSidesOfOne)
{
    const uint8_t square[] = {255, 0, 10, 1, 0, 0, 11, 2, 0, 0, 11, 2, 255, 0, 12, 2};
    uint8_t out[4] = {};
    boxFilterBytes(out, square, 2, 2, 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{127, 0, 11, 1}));

    // A 4 x 1 row halves only its width.
    const uint8_t row[] = {0, 3, 100, 101};
    uint8_t halved[2] = {};
    boxFilterBytes(halved, row, 4, 1, 1, 1);
    EXPECT_EQ(halved[0], 1);
    EXPECT_EQ(halved[1], 100);

    // 2 x 2 x 2 averages eight texels, shifted by 3.
    const uint8_t cube[] = {8, 8, 8, 8, 8, 8, 8, 15};
    uint8_t voxel = 0;
    boxFilterBytes(&voxel, cube, 2, 2, 2, 1);
    EXPECT_EQ(voxel, 8);
}

TEST(MipChain, SrgbFilterAveragesColourInLinearLightAndAlphaDirectly)
{
    const uint8_t pixels[] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    uint8_t plain[4] = {}, srgb[4] = {};
    boxFilterBytes(plain, pixels, 2, 2, 1, 4);
    boxFilterBytesSrgb(srgb, pixels, 2, 2, 1, 4);
    EXPECT_EQ(plain[0], 127);
    // Half the light of white is sRGB 188 (linear 0.5).
    EXPECT_GE(srgb[0], 186);
    EXPECT_LE(srgb[0], 189);
    EXPECT_EQ(srgb[0], srgb[2]);
    EXPECT_EQ(srgb[3], 127);
}

TEST(MipChain, ChainIsWrittenSliceAfterSliceLevelAfterLevel)
{
    // Two 4 x 4 slices of one byte per pixel: constant 40 and constant 200.
    std::vector<uint8_t> source(32, 40);
    std::fill(source.begin() + 16, source.end(), 200);
    std::vector<uint8_t> chain(2 * (4 + 1), 0);
    buildByteMipChain(chain.data(), source.data(), 4, 4, 1, 1, 2, 2, false);
    EXPECT_EQ(chain, (std::vector<uint8_t>{40, 40, 40, 40, 40, 200, 200, 200, 200, 200}));
}
}
