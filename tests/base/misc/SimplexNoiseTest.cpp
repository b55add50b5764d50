#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "base/misc/SimplexNoise.h"

namespace simplex_noise_test
{
// A permutation of 0 to 255 for a seed, followed by a copy of itself.
std::vector<uint8_t> makePermutation(uint32_t seed)
{
    std::vector<uint8_t> perm(512);
    std::iota(perm.begin(), perm.begin() + 256, 0);
    std::mt19937 generator(seed);
    std::shuffle(perm.begin(), perm.begin() + 256, generator);
    std::copy(perm.begin(), perm.begin() + 256, perm.begin() + 256);
    return perm;
}
}

TEST(SimplexNoise, OriginIsZeroForEveryPermutation)
{
    for (uint32_t seed = 0; seed < 64; ++seed)
    {
        const std::vector<uint8_t> perm = simplex_noise_test::makePermutation(seed);
        EXPECT_EQ(simplexNoise2D(0.0f, 0.0f, perm.data()), 0.0f) << seed;
    }
}

TEST(SimplexNoise, StaysWithinUnitRangeAndVaries)
{
    const std::vector<uint8_t> perm = simplex_noise_test::makePermutation(7);
    float lowest = 0.0f;
    float highest = 0.0f;
    // Negative coordinates too: the floor of exact negative integers must pick the right cell.
    for (int yi = -300; yi <= 300; ++yi)
    {
        for (int xi = -300; xi <= 300; ++xi)
        {
            const float v = simplexNoise2D(float(xi) * 0.037f, float(yi) * 0.041f, perm.data());
            ASSERT_TRUE(std::isfinite(v));
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_LT(lowest, -0.5f);
    EXPECT_GT(highest, 0.5f);
}

TEST(SimplexNoise, IsContinuousAcrossCellBorders)
{
    // The kernels fade to 0 at radius 0.5, so neighbouring samples differ little everywhere, the
    // negative side (where the floor differs from truncation) included.
    const std::vector<uint8_t> perm = simplex_noise_test::makePermutation(3);
    const float step = 1.0f / 512.0f;
    for (float y : {-2.0f, -1.0f, -0.25f, 0.0f, 0.5f, 3.0f})
    {
        float previous = simplexNoise2D(-4.0f, y, perm.data());
        for (float x = -4.0f + step; x < 4.0f; x += step)
        {
            const float v = simplexNoise2D(x, y, perm.data());
            ASSERT_LT(std::fabs(v - previous), 0.05f) << x << ", " << y;
            previous = v;
        }
    }
}
