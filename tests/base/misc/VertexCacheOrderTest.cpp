#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "base/misc/VertexCacheOrder.h"

namespace vertex_cache_order_test
{
// Misses per triangle of a first-in-first-out cache, the model of most hardware caches.
float missRatio(const std::vector<uint32_t>& indices, uint32_t cacheSize)
{
    std::vector<uint32_t> fifo(cacheSize, UINT32_MAX);
    uint32_t head = 0;
    uint32_t misses = 0;
    for (const uint32_t v : indices)
    {
        if (std::find(fifo.begin(), fifo.end(), v) == fifo.end())
        {
            fifo[head] = v;
            head = (head + 1) % cacheSize;
            ++misses;
        }
    }
    return static_cast<float>(misses) / static_cast<float>(indices.size() / 3);
}

// A grid of quads in row order, two triangles each.
std::vector<uint32_t> gridIndices(uint32_t quadsX, uint32_t quadsY)
{
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < quadsY; ++y)
    {
        for (uint32_t x = 0; x < quadsX; ++x)
        {
            const uint32_t v = y * (quadsX + 1) + x;
            const uint32_t w = v + quadsX + 1;
            indices.insert(indices.end(), {v, w, v + 1, v + 1, w, w + 1});
        }
    }
    return indices;
}

std::vector<std::array<uint32_t, 3>> sortedTriangles(const std::vector<uint32_t>& indices)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    for (size_t i = 0; i < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}
}

TEST(VertexCacheOrder, SmallCasesKeepCornersAndPreferHigherNumbersOnTies)
{
    uint16_t single[3] = {4, 2, 3};
    uint16_t singleOut[3] = {};
    reorderTrianglesForVertexCache16(1, 2, 3, single, singleOut);
    EXPECT_EQ(std::vector<uint16_t>(singleOut, singleOut + 3), std::vector<uint16_t>({4, 2, 3}));

    // No shared vertex, equal scores: the higher-numbered triangle first.
    const uint32_t disjoint[6] = {0, 1, 2, 3, 4, 5};
    uint32_t disjointOut[6] = {};
    reorderTrianglesForVertexCache32(2, 0, 6, disjoint, disjointOut);
    EXPECT_EQ(std::vector<uint32_t>(disjointOut, disjointOut + 6), std::vector<uint32_t>({3, 4, 5, 0, 1, 2}));

    // A triangle naming a vertex twice counts that vertex twice and still comes out once.
    const uint32_t degenerate[9] = {0, 0, 1, 1, 2, 3, 0, 1, 2};
    uint32_t degenerateOut[9] = {};
    reorderTrianglesForVertexCache32(3, 0, 4, degenerate, degenerateOut);
    EXPECT_EQ(vertex_cache_order_test::sortedTriangles(std::vector<uint32_t>(degenerateOut, degenerateOut + 9)),
              vertex_cache_order_test::sortedTriangles(std::vector<uint32_t>(degenerate, degenerate + 9)));
}

TEST(VertexCacheOrder, OutputIsAPermutationOfTheInputTriangles)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> vertex(100, 399);
    std::vector<uint32_t> indices(3 * 2000);
    for (uint32_t& i : indices)
        i = vertex(random);
    std::vector<uint32_t> out(indices.size());
    reorderTrianglesForVertexCache32(2000, 100, 300, indices.data(), out.data());
    EXPECT_EQ(vertex_cache_order_test::sortedTriangles(out), vertex_cache_order_test::sortedTriangles(indices));
}

TEST(VertexCacheOrder, GridOrderMissesLessThanRowOrderAndShuffledOrder)
{
    // 200 x 200 quads: a row (201 vertices) does not fit a 32-entry cache, so row order misses
    // about once per triangle.
    const std::vector<uint32_t> rows = vertex_cache_order_test::gridIndices(200, 200);
    const uint32_t triangleCount = static_cast<uint32_t>(rows.size() / 3);
    const uint32_t vertexCount = 201 * 201;

    std::vector<uint32_t> shuffled = rows; // the same triangles in random order
    std::vector<uint32_t> order(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
        order[t] = t;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (uint32_t t = 0; t < triangleCount; ++t)
        std::copy_n(rows.begin() + 3 * order[t], 3, shuffled.begin() + 3 * t);

    for (const std::vector<uint32_t>* input : {&rows, static_cast<const std::vector<uint32_t>*>(&shuffled)})
    {
        std::vector<uint32_t> out(input->size());
        reorderTrianglesForVertexCache32(triangleCount, 0, vertexCount, input->data(), out.data());
        const float before = vertex_cache_order_test::missRatio(*input, 32);
        const float after = vertex_cache_order_test::missRatio(out, 32);
        EXPECT_LT(after, 0.8f) << "before " << before;
        EXPECT_LT(after, before * 0.85f);
    }
}
