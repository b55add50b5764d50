// Bicubic resizing of RGB float images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/2d/MitchellCubic.h"
#include "base/2d/BicubicResample.h"

namespace
{
TEST(MitchellCubic, WeightsSumToOneAndResultsStayInRange)
{
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f})
    {
        EXPECT_EQ(evaluateMitchellCubic(t, 1, 1, 1, 1, MITCHELL_CUBIC_COEFFICIENTS), 1.0f) << t;
        EXPECT_NEAR(evaluateMitchellCubic(t, 0.3f, 0.3f, 0.3f, 0.3f, MITCHELL_CUBIC_COEFFICIENTS), 0.3f, 1e-6) << t;
    }
    // At t = 0 the cubic is (p0 + 16 p1 + p2) / 18.
    EXPECT_NEAR(evaluateMitchellCubic(0, 0.18f, 0.36f, 0.54f, 0.9f, MITCHELL_CUBIC_COEFFICIENTS),
                (0.18 + 16 * 0.36 + 0.54) / 18, 1e-6);
    // Overshoot at a step is clamped.
    EXPECT_EQ(evaluateMitchellCubic(0.5f, 0, 0, 1, 1, MITCHELL_CUBIC_COEFFICIENTS), 0.5f);
    EXPECT_EQ(evaluateMitchellCubic(0.0f, 0, 1, 0, 0, MITCHELL_CUBIC_COEFFICIENTS) , 16.0f / 18.0f);
    EXPECT_EQ(evaluateMitchellCubic(0.0f, 1, 0, 1, 1, MITCHELL_CUBIC_COEFFICIENTS), 2.0f / 18.0f);
    EXPECT_EQ(evaluateMitchellCubic(0.0f, 5, 5, 5, 5, MITCHELL_CUBIC_COEFFICIENTS), 1.0f);
    EXPECT_EQ(evaluateMitchellCubic(0.0f, -5, -5, -5, -5, MITCHELL_CUBIC_COEFFICIENTS), 0.0f);
}

TEST(BicubicResample, EqualSizesCopyBitForBit)
{
    std::vector<float> source = {0.1f, 2.5f, -1.0f, 0.7f, 0.2f, 0.3f};
    std::vector<float> destination(6, 9.0f);
    resampleRgbFloatBicubic(source.data(), 2, 1, destination.data(), 2, 1);
    EXPECT_EQ(std::memcmp(source.data(), destination.data(), 6 * sizeof(float)), 0);
}

TEST(BicubicResample, ConstantImagesStayConstantAndInRange)
{
    std::vector<float> ones(5 * 3 * 3, 1.0f);
    std::vector<float> out(8 * 7 * 3, 0.0f);
    resampleRgbFloatBicubic(ones.data(), 5, 3, out.data(), 8, 7);
    for (float v : out)
        ASSERT_EQ(v, 1.0f);
    std::vector<float> bright(2 * 2 * 3, 4.0f);
    std::vector<float> small(1 * 3, 0.0f);
    resampleRgbFloatBicubic(bright.data(), 2, 2, small.data(), 1, 1);
    for (float v : small)
        EXPECT_EQ(v, 1.0f);
}

TEST(BicubicResample, DoublingRepeatsTheBorderAndSamplesHalfwayAfterEachPixel)
{
    // 2 x 2, red channel only: 0 0.5 / 0.25 1. Output pixel (j, i) samples x = j / 2 + 0.5.
    std::vector<float> source = {0, 0, 0, 0.5f, 0, 0, 0.25f, 0, 0, 1, 0, 0};
    std::vector<float> out(4 * 4 * 3, -1.0f);
    resampleRgbFloatBicubic(source.data(), 2, 2, out.data(), 4, 4);
    auto red = [&](uint32_t j, uint32_t i) { return out[(i * 4 + j) * 3]; };
    auto cubic = [](float t, float a, float b) {
        // Columns clamp: samples (a, a, b, b) for ix = 0, (a, b, b, b) for ix = 1.
        return evaluateMitchellCubic(t, a, a, b, b, MITCHELL_CUBIC_COEFFICIENTS);
    };
    // Pixel (0, 0): x = y = 0.5, ix = iy = 0.
    float top = cubic(0.5f, 0, 0.5f);
    float bottom = cubic(0.5f, 0.25f, 1);
    EXPECT_FLOAT_EQ(red(0, 0), evaluateMitchellCubic(0.5f, top, top, bottom, bottom, MITCHELL_CUBIC_COEFFICIENTS));
    // Pixel (3, 3): x = y = 2, ix = iy = 2: every sample clamps to the last row and column.
    EXPECT_FLOAT_EQ(red(3, 3), 1.0f);
    for (size_t k = 0; k < out.size(); k += 3)
    {
        EXPECT_EQ(out[k + 1], 0.0f);
        EXPECT_GE(out[k], 0.0f);
        EXPECT_LE(out[k], 1.0f);
    }
}
}
