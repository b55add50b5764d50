#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/2d/ImageUtil.h"

TEST(SignedDistanceField, SingleCoveredPixel)
{
    std::vector<uint8_t> coverage(25, 0);
    coverage[2 * 5 + 2] = 255;
    std::vector<float> out(25);
    ImageUtil::computeSignedDistanceFieldFromBytes(coverage.data(), 5, 5, out.data());
    EXPECT_NEAR(out[2 * 5 + 2], -0.5f, 1e-5f);
    for (int i : {1 * 5 + 2, 3 * 5 + 2, 2 * 5 + 1, 2 * 5 + 3})
        EXPECT_NEAR(out[i], 0.5f, 1e-5f) << i;
    for (int i : {1 * 5 + 1, 1 * 5 + 3, 3 * 5 + 1, 3 * 5 + 3})
        EXPECT_NEAR(out[i], 0.70710677f, 1e-4f) << i;
    // Two pixels away along a row: the edge lies 1.5 pixels away.
    EXPECT_NEAR(out[2 * 5 + 0], 1.5f, 1e-5f);

    // A single row has no rows to sweep from; its pixels still reach each other.
    const float row[5] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    float rowOut[5];
    ImageUtil::computeSignedDistanceFieldFromFloats(row, 5, 1, rowOut);
    const float expected[5] = {0.5f, -0.5f, 0.5f, 1.5f, 2.5f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(rowOut[i], expected[i], 1e-5f) << i;
}

TEST(SignedDistanceField, ImagesWithoutEdge)
{
    struct Case
    {
        uint32_t width, height;
        float coverage, expected;
    };
    const Case cases[] = {
        {4, 3, 0.0f, 10000.0f},
        {4, 3, 1.0f, -10000.0f},
        {1, 1, 0.0f, 100000.0f},
        {1, 5, 0.0f, 10000.0f},
        {5, 1, 1.0f, -10000.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<float> values(size_t(c.width) * c.height, c.coverage);
        ImageUtil::computeSignedDistanceField(c.width, c.height, values.data());
        for (float v : values)
            ASSERT_EQ(v, c.expected) << c.width << "x" << c.height << " " << c.coverage;
    }
}

TEST(SignedDistanceField, HalfCoveredEdgeAndInPlaceResult)
{
    // Left half covered, a column of half coverage in between: the edge runs through that column.
    const uint32_t w = 7, h = 5;
    std::vector<float> coverage(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            coverage[y * w + x] = x < 3 ? 1.0f : x == 3 ? 0.5f : 0.0f;
    std::vector<float> out(w * h, -1.0f);
    ImageUtil::computeSignedDistanceFieldFromFloats(coverage.data(), w, h, out.data());
    EXPECT_EQ(coverage[3], 0.5f); // the source stays
    for (uint32_t y = 0; y < h; ++y)
    {
        EXPECT_NEAR(out[y * w + 3], 0.0f, 1e-5f) << y;
        EXPECT_NEAR(out[y * w + 5], 2.0f, 1e-4f) << y;
        EXPECT_NEAR(out[y * w + 1], -2.0f, 1e-4f) << y;
    }
}
