// Shelving filters: unit gain passes any signal unchanged, shelves boost or cut their own band,
// and the special inputs behave as documented.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/vulkan/ShelvingFilter.h"

namespace shelving_filter_test
{
std::vector<float> runBiquad(const BiquadCoefficients& c, const std::vector<float>& x)
{
    std::vector<float> y(x.size());
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

// Steady-state amplitude of a sine through the filter.
float gainAt(const BiquadCoefficients& c, float frequency, float sampleRate)
{
    std::vector<float> x(48000);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = std::sin(6.2831855f * frequency * static_cast<float>(n) / sampleRate);
    std::vector<float> y = runBiquad(c, x);
    float peak = 0.0f;
    for (size_t n = x.size() / 2; n < x.size(); ++n)
        peak = std::max(peak, std::fabs(y[n]));
    return peak;
}

TEST(ShelvingFilterTest, UnitGainPassesSignalUnchanged)
{
    std::vector<float> noise(512);
    uint32_t state = 7;
    for (float& v : noise)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    BiquadCoefficients low, high;
    computeLowShelfCoefficients(low, 48000.0f, 250.0f, 1.0f);
    computeHighShelfCoefficients(high, 48000.0f, 5000.0f, 1.0f);
    for (const BiquadCoefficients* c : {&low, &high})
    {
        EXPECT_FLOAT_EQ(c->b0, 1.0f);
        EXPECT_FLOAT_EQ(c->b1, c->a1);
        EXPECT_FLOAT_EQ(c->b2, c->a2);
        std::vector<float> out = runBiquad(*c, noise);
        for (size_t n = 0; n < noise.size(); ++n)
            ASSERT_NEAR(out[n], noise[n], 1e-5f) << n;
    }
}

TEST(ShelvingFilterTest, ShelvesActOnTheirOwnBand)
{
    BiquadCoefficients low, high;
    computeLowShelfCoefficients(low, 48000.0f, 250.0f, 4.0f);
    computeHighShelfCoefficients(high, 48000.0f, 5000.0f, 0.25f);
    EXPECT_NEAR(gainAt(low, 30.0f, 48000.0f), 4.0f, 0.2f);
    EXPECT_NEAR(gainAt(low, 12000.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_NEAR(gainAt(high, 18000.0f, 48000.0f), 0.25f, 0.03f);
    EXPECT_NEAR(gainAt(high, 100.0f, 48000.0f), 1.0f, 0.05f);
}

TEST(ShelvingFilterTest, LowCornerFrequenciesAndNegativeGain)
{
    BiquadCoefficients atZero, atOne, atTwo;
    computeLowShelfCoefficients(atZero, 44100.0f, 0.0f, 2.0f);
    computeLowShelfCoefficients(atOne, 44100.0f, 1.0f, 2.0f);
    computeLowShelfCoefficients(atTwo, 44100.0f, 2.0f, 2.0f);
    EXPECT_EQ(atZero.b0, atTwo.b0);
    EXPECT_EQ(atOne.a1, atTwo.a1);

    BiquadCoefficients silent;
    computeHighShelfCoefficients(silent, 44100.0f, 5000.0f, -1.0f);
    EXPECT_EQ(silent.b0, 0.0f);
    EXPECT_EQ(silent.b1, 0.0f);
    EXPECT_EQ(silent.b2, 0.0f);
}
}
