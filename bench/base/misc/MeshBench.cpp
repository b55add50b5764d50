// Mesh preparation runs when scenes load and when the editor rebuilds meshes: the vertex-cache
// ordering and the builder's weld must stay close to linear on a million triangles. The cache
// orderings report the average cache miss ratio (ACMR: simulated vertex-cache misses per triangle,
// first-in-first-out caches of 16 and 32 entries) of their input and of their output; 0.5 is the
// ideal for a large regular grid, 3 the worst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/TriangleSetBuilder.h"
#include "base/misc/VertexCacheOrder.h"

namespace mesh_bench
{
constexpr uint32_t QUADS_X = 1000;
constexpr uint32_t QUADS_Z = 500; // 1,000,000 triangles, 501,501 vertices

double missRatio(const std::vector<uint32_t>& indices, uint32_t cacheSize)
{
    std::vector<uint32_t> fifo(cacheSize, UINT32_MAX);
    uint32_t head = 0;
    uint64_t misses = 0;
    for (const uint32_t v : indices)
    {
        if (std::find(fifo.begin(), fifo.end(), v) == fifo.end())
        {
            fifo[head] = v;
            head = (head + 1) % cacheSize;
            ++misses;
        }
    }
    return static_cast<double>(misses) / static_cast<double>(indices.size() / 3);
}

// Row-order grid indices, as a height-field generator writes them.
const std::vector<uint32_t>& gridIndices()
{
    static const std::vector<uint32_t> indices = [] {
        std::vector<uint32_t> result;
        result.reserve(6ull * QUADS_X * QUADS_Z);
        for (uint32_t z = 0; z < QUADS_Z; ++z)
        {
            for (uint32_t x = 0; x < QUADS_X; ++x)
            {
                const uint32_t v = z * (QUADS_X + 1) + x;
                const uint32_t w = v + QUADS_X + 1;
                result.insert(result.end(), {v, w, v + 1, v + 1, w, w + 1});
            }
        }
        return result;
    }();
    return indices;
}

// The same triangles in random order, as after a careless merge of many meshes.
const std::vector<uint32_t>& shuffledGridIndices()
{
    static const std::vector<uint32_t> indices = [] {
        const std::vector<uint32_t>& rows = gridIndices();
        const uint32_t triangleCount = static_cast<uint32_t>(rows.size() / 3);
        std::vector<uint32_t> order(triangleCount);
        for (uint32_t t = 0; t < triangleCount; ++t)
            order[t] = t;
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        std::vector<uint32_t> result(rows.size());
        for (uint32_t t = 0; t < triangleCount; ++t)
            std::copy_n(rows.begin() + 3 * order[t], 3, result.begin() + 3 * t);
        return result;
    }();
    return indices;
}

void runCacheOrdering(benchmark::State& state, const std::vector<uint32_t>& input)
{
    const uint32_t triangleCount = static_cast<uint32_t>(input.size() / 3);
    const uint32_t vertexCount = (QUADS_X + 1) * (QUADS_Z + 1);
    std::vector<uint32_t> output(input.size());
    for (auto _ : state)
    {
        reorderTrianglesForVertexCache32(triangleCount, 0, vertexCount, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["acmr16_before"] = missRatio(input, 16);
    state.counters["acmr16_after"] = missRatio(output, 16);
    state.counters["acmr32_before"] = missRatio(input, 32);
    state.counters["acmr32_after"] = missRatio(output, 32);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * triangleCount);
}

void BM_VertexCacheOrderGridRows(benchmark::State& state)
{
    runCacheOrdering(state, gridIndices());
}
BENCHMARK(BM_VertexCacheOrderGridRows)->Unit(benchmark::kMillisecond);

void BM_VertexCacheOrderGridShuffled(benchmark::State& state)
{
    runCacheOrdering(state, shuffledGridIndices());
}
BENCHMARK(BM_VertexCacheOrderGridShuffled)->Unit(benchmark::kMillisecond);

std::unique_ptr<IndexedTriangleSet> makeGridSet(const std::vector<uint32_t>& indices)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    const uint32_t vertsX = QUADS_X + 1;
    set->allocateVertices(vertsX * (QUADS_Z + 1), TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
    for (uint32_t v = 0; v < set->mNumVertices; ++v)
    {
        const float x = static_cast<float>(v % vertsX) * 0.5f;
        const float z = static_cast<float>(v / vertsX) * 0.5f;
        const float position[3] = {x, 0.1f * (static_cast<float>(v % 7)), z};
        const float normal[3] = {0.0f, 1.0f, 0.0f};
        std::memcpy(&set->mPositions[3 * static_cast<size_t>(v)], position, sizeof(position));
        std::memcpy(&set->mNormals[3 * static_cast<size_t>(v)], normal, sizeof(normal));
        set->mUvs[0][2 * static_cast<size_t>(v)] = x / 16.0f;
        set->mUvs[0][2 * static_cast<size_t>(v) + 1] = z / 16.0f;
    }
    set->allocateIndices(static_cast<uint32_t>(indices.size()));
    std::memcpy(set->getIndices32(), indices.data(), indices.size() * sizeof(uint32_t));
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, set->mNumVertices, 0, set->mNumIndices, 0.0f, 0.0f,
                                                                   0.0f, 0.0f));
    return set;
}

// The whole optimisation of a set: triangle ordering, then vertex renumbering and permutation.
void BM_OptimizeIndexOrderGridSet(benchmark::State& state)
{
    const auto original = makeGridSet(shuffledGridIndices());
    for (auto _ : state)
    {
        state.PauseTiming();
        auto set = original->clone();
        state.ResumeTiming();
        set->optimizeIndexOrder32();
        benchmark::DoNotOptimize(set->getIndices32());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (original->mNumIndices / 3));
}
BENCHMARK(BM_OptimizeIndexOrderGridSet)->Unit(benchmark::kMillisecond);

// Welding a grid whose triangles have three vertices each (3,000,000) back to 501,501 vertices.
void BM_TriangleSetBuilderWeldSplitGrid(benchmark::State& state)
{
    const auto original = makeGridSet(gridIndices());
    TriangleSetBuilder split(TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
    split.addTriangleSet(*original);
    split.splitVertices();
    size_t weldedCount = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        TriangleSetBuilder builder = split;
        state.ResumeTiming();
        builder.mergeVertices();
        weldedCount = builder.mVertices.size();
        benchmark::DoNotOptimize(builder.mVertices.data());
    }
    state.counters["vertices_before"] = static_cast<double>(split.mVertices.size());
    state.counters["vertices_after"] = static_cast<double>(weldedCount);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(split.mVertices.size()));
}
BENCHMARK(BM_TriangleSetBuilderWeldSplitGrid)->Unit(benchmark::kMillisecond);

// Building the set afterwards: sort by material and indices, copy, subsets with UV densities.
void BM_TriangleSetBuilderCreateGridSet(benchmark::State& state)
{
    const auto original = makeGridSet(gridIndices());
    TriangleSetBuilder loaded(TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
    loaded.addTriangleSet(*original);
    for (auto _ : state)
    {
        state.PauseTiming();
        TriangleSetBuilder builder = loaded;
        state.ResumeTiming();
        auto set = builder.createIndexedTriangleSet();
        benchmark::DoNotOptimize(set.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(loaded.mTriangles.size()));
}
BENCHMARK(BM_TriangleSetBuilderCreateGridSet)->Unit(benchmark::kMillisecond);
}
