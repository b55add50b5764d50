#include <gtest/gtest.h>

#include "base/3d/scene/GpuPerformanceRating.h"

namespace gpu_performance_rating_test
{
constexpr uint64_t GIB = 1ull << 30;

TEST(GpuPerformanceRating, NamesAreComparedInLowerCaseAndCutAtSeparators)
{
    EXPECT_EQ(getGpuScore("NVIDIA GEFORCE RTX 3070"), getGpuScore("nvidia geforce rtx 3070"));
    EXPECT_EQ(getGpuScore("NVIDIA GeForce GTX 1060/PCIe/SSE2"), getGpuScore("GeForce GTX 1060"));
    EXPECT_EQ(getGpuScore("AMD Radeon RX 5700 XT (RADV NAVI10)"), getGpuScore("Radeon RX 5700 XT"));
    EXPECT_GT(getGpuScore("GeForce RTX 3070 Ti"), getGpuScore("GeForce RTX 3070"));
    EXPECT_GT(getGpuScore("GeForce RTX 4090"), getGpuScore("GeForce GTX 960"));
    EXPECT_EQ(getGpuScore("llvmpipe (LLVM 15.0.6, 256 bits)"), 0u);
    EXPECT_EQ(getGpuScore(""), 0u);
}

TEST(GpuPerformanceRating, EqualBestSimilarityAveragesTheScores)
{
    GpuReferenceTable table;
    table.tokenWeights = {{"alpha", 0.5}, {"beta", 0.5}, {"gamma", 0.1}};
    table.entries = {{{"alpha", "gamma"}, 100}, {{"beta", "gamma"}, 301}, {{"alpha", "beta", "gamma"}, 10}};
    // "gamma" alone is as close to the first as to the second entry; (100 + 301) / 2 truncates.
    EXPECT_EQ(scoreGpuName(table, "gamma"), 200u);
    EXPECT_EQ(scoreGpuName(table, "Alpha-Gamma"), 100u);
    EXPECT_EQ(scoreGpuName(table, "alpha beta gamma"), 10u);
    EXPECT_EQ(scoreGpuName(table, "delta"), 0u);
}

TEST(GpuPerformanceRating, RecommendedClass)
{
    struct Case
    {
        const char* name;
        uint64_t memory;
        uint64_t resolution;
        uint32_t expected;
    };
    const uint64_t uhd = (2160ull << 32) | 3840u;
    const Case cases[] = {
        // Too little memory is the lowest class whatever the GPU.
        {"GeForce RTX 4090", 2 * GIB, 0, 0},
        {"unknown adapter", 8 * GIB, 0, 0},
        // Below 3.5 GiB only three rows exist.
        {"GeForce RTX 4090", 3 * GIB, 0, 3},
        // 4 GiB (also assumed when unreported): four rows.
        {"GeForce RTX 4090", 4 * GIB, 0, 4},
        {"GeForce RTX 4090", 0, 0, 4},
        {"GeForce RTX 4090", 8 * GIB, 0, 5},
        // A GPU equal to a threshold does not pass it.
        {"GeForce GTX 1060", 8 * GIB, 0, 2},
        {"GeForce GTX 1070", 8 * GIB, 0, 3},
        {"GeForce GTX 1070", 8 * GIB, uhd, 0},
        {"GeForce RTX 4090", 8 * GIB, uhd, 5},
        {"GeForce RTX 3070", 8 * GIB, uhd, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(getRecommendedPerformanceClass(c.name, c.memory, c.resolution), c.expected)
            << c.name << " " << c.memory << " " << c.resolution;
    }
}

TEST(GpuPerformanceRating, ResolutionBetweenTiersInterpolatesTheThresholds)
{
    // At 2560 x 1440 the row-1 threshold of 8 GiB is the RX 480; a GTX 1060 passes it but not the
    // next (GTX 1060 itself). Halfway to 4K the thresholds lie between the two tiers.
    const uint64_t qhd = (1440ull << 32) | 2560u;
    EXPECT_EQ(getRecommendedPerformanceClass("GeForce GTX 1060", 8 * GIB, qhd), 1u);
    const uint64_t between = (1800ull << 32) | 3200u;
    uint32_t atBetween = getRecommendedPerformanceClass("GeForce RTX 3070", 8 * GIB, between);
    EXPECT_LE(atBetween, getRecommendedPerformanceClass("GeForce RTX 3070", 8 * GIB, qhd));
    EXPECT_GE(atBetween, getRecommendedPerformanceClass("GeForce RTX 3070", 8 * GIB, (2160ull << 32) | 3840u));
}
} // namespace gpu_performance_rating_test
