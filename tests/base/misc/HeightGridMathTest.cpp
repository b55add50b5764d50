// Height grid sampling and edits, lattice noise, variant picks and brush helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/misc/HeightGridMath.h"

namespace
{
// A 4 x 4 grid with distinct corners so every triangle weight matters.
std::vector<uint16_t> rampGrid()
{
    std::vector<uint16_t> grid(16);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t x = 0; x < 4; ++x)
            grid[x + 4 * z] = static_cast<uint16_t>(100 * x + 1000 * z + (x * z) * 7);
    return grid;
}

TEST(HeightGridMath, SampleInterpolatesOverTheContainingTriangle)
{
    std::vector<uint16_t> grid = rampGrid();
    struct Case
    {
        float x, z, expected;
    };
    const Case cases[] = {
        {1, 2, (100 + 2000 + 14) * 0.5f},  // a vertex
        {3, 3, (300 + 3000 + 63) * 0.5f},  // the last vertex is still inside
        // lower triangle of cell (0, 0): corners (0,0) 0, (0,1) 1000, (1,0) 100
        {0.25f, 0.5f, (0 * 0.25f + 1000 * 0.5f + 100 * 0.25f) * 0.5f},
        // upper triangle: corners (1,1) 1107, (1,0) 100, (0,1) 1000
        {0.75f, 0.5f, (1107 * 0.25f + 100 * 0.5f + 1000 * 0.25f) * 0.5f},
        {-0.001f, 1, 0},
        {1, 3.001f, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MathUtil::sampleHeightU16(grid.data(), 4, 0.5f, c.x, c.z), c.expected) << c.x << "," << c.z;
}

TEST(HeightGridMath, AddHeightSpreadsOverTheTriangleAndNeverWraps)
{
    std::vector<uint16_t> grid(16, 1000);
    // At a vertex all the weight goes to that vertex.
    MathUtil::addHeightU16(grid.data(), 4, 0.5f, 1, 1, 10);
    EXPECT_EQ(grid[1 + 4], 1020);
    EXPECT_EQ(grid[2 + 4], 1000);
    // Lower triangle of cell (1, 1) at fx = 0.25, fz = 0.25: weights 0.5, 0.25, 0.25.
    MathUtil::addHeightU16(grid.data(), 4, 0.5f, 1.25f, 1.25f, 4);
    EXPECT_EQ(grid[1 + 4], 1024);
    EXPECT_EQ(grid[1 + 8], 1002);
    EXPECT_EQ(grid[2 + 4], 1002);

    MathUtil::addHeightU16(grid.data(), 4, 0.5f, 2, 2, -1e6f);
    EXPECT_EQ(grid[2 + 8], 0);
    MathUtil::addHeightU16(grid.data(), 4, 0.5f, 3, 3, 1e6f);
    EXPECT_EQ(grid[3 + 12], 65535);
}

TEST(HeightGridMath, NormalsOfFlatAndSlopedGrids)
{
    std::vector<uint16_t> flat(16, 500);
    Vector3 n;
    MathUtil::getHeightNormalU16(flat.data(), 4, 0.1f, 2.0f, 1.3f, 2.6f, n);
    EXPECT_FLOAT_EQ(n.x, 0);
    EXPECT_FLOAT_EQ(n.y, 12);
    EXPECT_FLOAT_EQ(n.z, 0);
    MathUtil::getHeightNormalU16(flat.data(), 4, 0.1f, 2.0f, 4.0f, 1.0f, n);
    EXPECT_EQ(n, Vector3(0, 1, 0));

    // Heights rising with x: the normal leans toward -x, also at the clamped edges.
    std::vector<uint16_t> slope(16);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t x = 0; x < 4; ++x)
            slope[x + 4 * z] = static_cast<uint16_t>(10 * x);
    MathUtil::getGridVertexNormalU16(slope.data(), 4, 1.0f, 1.0f, 1, 1, n);
    EXPECT_FLOAT_EQ(n.x, 2 * -20 + -10 + -10);
    EXPECT_FLOAT_EQ(n.y, 6);
    EXPECT_FLOAT_EQ(n.z, 0);
    MathUtil::getGridVertexNormalU16(slope.data(), 4, 1.0f, 1.0f, 0, 0, n);
    EXPECT_FLOAT_EQ(n.x, 2 * -10 + -10 + 0);
    EXPECT_FLOAT_EQ(n.z, 0);
}

TEST(HeightGridMath, LatticeHashAndNoiseAreFixedIntegerFunctions)
{
    // Worked by hand: k = (1 << 13) ^ 1 = 8193.
    uint32_t k = 8193;
    EXPECT_EQ(MathUtil::hashLattice(1), (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    EXPECT_EQ(MathUtil::hashLattice(0), (0u - 771171059u) & 0x7FFFFFFFu);

    // One octave at a lattice point is that point's value.
    float v = MathUtil::fractalValueNoise2D(3, 5, 0.5f, 1, 9);
    float expected = 1.0f - static_cast<float>(MathUtil::hashLattice(9 * 97 + 5 * 57 + 3)) / 1073741824.0f;
    EXPECT_FLOAT_EQ(v, expected);
    for (float x : {-7.3f, 0.2f, 11.9f})
    {
        float n = MathUtil::fractalValueNoise2D(x, x * 0.7f, 0.5f, 4, 3);
        EXPECT_GT(n, -1.0f);
        EXPECT_LE(n, 1.0f);
        EXPECT_EQ(n, MathUtil::fractalValueNoise2D(x, x * 0.7f, 0.5f, 4, 3));
    }
}

TEST(HeightGridMath, VariantPicksFollowTheHashedVotes)
{
    float weights[4] = {0, 0, 0, 0};
    EXPECT_EQ(MathUtil::pickVariantByNoise(weights, 1, 5, 5, 0.1f, 1), 0u);
    EXPECT_EQ(weights[0], 0.0f);

    // At a lattice point the first octave's vote all goes to that corner's variant.
    float votes[4] = {0, 0, 0, 0};
    MathUtil::addVariantVotes(votes, 2, 3, 3, 1.0f, 4);
    float u = 1.0f - static_cast<float>(MathUtil::hashLattice(4 * 97 + 3 * 57 + 2)) / 2147483648.0f;
    uint32_t index = std::min(3u, static_cast<uint32_t>(u * 4));
    EXPECT_FLOAT_EQ(votes[index], 1.0f);
    EXPECT_FLOAT_EQ(votes[0] + votes[1] + votes[2] + votes[3], 1.0f);

    // Every pick lies in range and a grid of picks uses more than one variant.
    const uint32_t values[4] = {10, 20, 30, 40};
    bool seen[4] = {};
    for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t x = 0; x < 32; ++x)
        {
            uint32_t value = MathUtil::pickVariantValue(4, values, x, z, 0.37f, 2);
            ASSERT_TRUE(value == 10 || value == 20 || value == 30 || value == 40);
            seen[value / 10 - 1] = true;
        }
    EXPECT_GE(seen[0] + seen[1] + seen[2] + seen[3], 2);
    EXPECT_EQ(MathUtil::pickVariantValue(1, values, 3, 3, 0.37f, 2), 10u);
}

TEST(HeightGridMath, GaussianFalloffAndKernel)
{
    const double phi0 = 0.39894228040143265;
    const double core = phi0 - phi0 * std::exp(-4.5);
    EXPECT_DOUBLE_EQ(MathUtil::gaussianFalloff(0.5, 0.5), core);
    EXPECT_DOUBLE_EQ(MathUtil::gaussianFalloff(0.5, 0.2), core);
    EXPECT_DOUBLE_EQ(MathUtil::gaussianFalloff(0.5, 1.0), 0.0);
    EXPECT_NEAR(MathUtil::gaussianFalloff(0.5, 0.999999), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(MathUtil::gaussianFalloff(0.0, 0.5), phi0 * std::exp(-4.5 * 0.25) - phi0 * std::exp(-4.5));

    std::vector<std::vector<float>> kernel;
    MathUtil::createGaussianKernel2D(kernel, 4, 1.0f);
    ASSERT_EQ(kernel.size(), 5u);
    float sum = 0;
    for (const auto& row : kernel)
    {
        ASSERT_EQ(row.size(), 5u);
        for (float v : row)
        {
            sum += v;
            EXPECT_LE(v, kernel[2][2]);
        }
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(kernel[0][1], kernel[1][0]);
}

TEST(HeightGridMath, CoveringCellSquare)
{
    struct Case
    {
        float minX, minZ, maxX, maxZ;
        int32_t x0, z0, size;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 2.5f, 1.5f, 0, 0, 4},
        {-1.5f, 2, 0, 2, -2, 2, 3},
        {3, 3, 3, 3, 3, 3, 1},
    };
    for (const Case& c : cases)
    {
        int32_t x0 = 0, z0 = 0, size = 0;
        MathUtil::getCoveringCellSquare(c.minX, c.minZ, c.maxX, c.maxZ, x0, z0, size);
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(z0, c.z0);
        EXPECT_EQ(size, c.size);
    }
}
}
