#include <gtest/gtest.h>

#include <vector>

#include "base/3d/terrain/GridUpsampler.h"

namespace grid_upsampler_test
{
// Fills the coarse samples from a function of the coarse point.
template <typename F>
void fill(GridUpsampler& upsampler, F value)
{
    float* coarse = upsampler.getCoarseSamples();
    for (uint32_t cy = 0; cy < upsampler.getCoarseHeight(); ++cy)
    {
        for (uint32_t cx = 0; cx < upsampler.getCoarseWidth(); ++cx)
            coarse[cy * upsampler.getCoarseWidth() + cx] =
                value(upsampler.getCoarseX0() + cx, upsampler.getCoarseY0() + cy);
    }
}
}

TEST(GridUpsampler, ShiftOneBetweenTwoSamplesGivesTheMidpoint)
{
    GridUpsampler upsampler(0, 0, 3, 1, 1);
    ASSERT_EQ(upsampler.getCoarseWidth(), 2u);
    ASSERT_EQ(upsampler.getCoarseHeight(), 1u);
    upsampler.getCoarseSamples()[0] = 0.0f;
    upsampler.getCoarseSamples()[1] = 2.0f;
    std::vector<float> out(3, -1.0f);
    upsampler.write(out.data());
    EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 2.0f}));
}

TEST(GridUpsampler, ShiftZeroCopiesTheSamples)
{
    GridUpsampler upsampler(5, 7, 4, 3, 0);
    ASSERT_EQ(upsampler.getCoarseWidth(), 4u);
    ASSERT_EQ(upsampler.getCoarseHeight(), 3u);
    grid_upsampler_test::fill(upsampler, [](uint32_t x, uint32_t y) { return float(x * 100 + y); });
    std::vector<float> out(12);
    upsampler.write(out.data());
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], float((5 + x) * 100 + 7 + y)) << x << ", " << y;
}

TEST(GridUpsampler, ReproducesLinearFunctionsForUnalignedWindows)
{
    // A bilinear interpolation of a plane is the plane, so every fine point of every window reads
    // its own value, whatever the window's offset against the coarse grid (rows above y0 and
    // columns left of x0 start with interpolated values).
    struct Case
    {
        uint32_t x0, y0, width, height, shift;
    };
    const Case cases[] = {{0, 0, 9, 9, 2}, {3, 5, 6, 7, 2}, {1, 1, 1, 1, 1}, {13, 2, 20, 3, 3}, {7, 9, 5, 12, 1}};
    for (const Case& c : cases)
    {
        GridUpsampler upsampler(c.x0, c.y0, c.width, c.height, c.shift);
        const float scale = float(1u << c.shift);
        grid_upsampler_test::fill(upsampler,
                                  [&](uint32_t cx, uint32_t cy) { return 0.5f * cx * scale - 2.0f * cy * scale + 3.0f; });
        std::vector<float> out(c.width * c.height, 100.0f);
        upsampler.write(out.data());
        std::vector<float> sum(c.width * c.height, 1.0f);
        upsampler.accumulate(sum.data());
        for (uint32_t y = 0; y < c.height; ++y)
        {
            for (uint32_t x = 0; x < c.width; ++x)
            {
                const float expected = 0.5f * float(c.x0 + x) - 2.0f * float(c.y0 + y) + 3.0f;
                EXPECT_NEAR(out[y * c.width + x], expected, 1e-4f) << c.x0 << "," << c.y0 << " at " << x << "," << y;
                EXPECT_NEAR(sum[y * c.width + x], expected + 1.0f, 1e-4f);
            }
        }
    }
}
