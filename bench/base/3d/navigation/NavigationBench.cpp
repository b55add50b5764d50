// The ground-plane box tree over 100,000 road-segment boxes against a linear scan of the same
// rectangles for a 12 m query square (the tree should answer in at most 1/50 of the scan's time),
// and the navigation-mesh build of a 200 m x 200 m terrain mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/3d/navigation/BoxTree2D.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/NavigationMeshBuilder.h"

namespace navigation_bench
{
constexpr uint32_t NUM_SEGMENTS = 100000;

// Short segments along winding roads over a 2 km square, each boxed.
std::vector<BoxTree2D::Rect> segmentBoxes()
{
    std::vector<BoxTree2D::Rect> rects;
    rects.reserve(NUM_SEGMENTS);
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    float x = 1000.0f;
    float z = 1000.0f;
    float heading = 0.0f;
    for (uint32_t i = 0; i < NUM_SEGMENTS; ++i)
    {
        if (i % 500 == 0)
        {
            x = next() * 2000.0f;
            z = next() * 2000.0f;
        }
        heading += (next() - 0.5f) * 0.3f;
        const float nx = std::fmod(x + std::cos(heading) * 4.0f + 2000.0f, 2000.0f);
        const float nz = std::fmod(z + std::sin(heading) * 4.0f + 2000.0f, 2000.0f);
        rects.push_back({std::min(x, nx), std::min(z, nz), std::max(x, nx), std::max(z, nz)});
        x = nx;
        z = nz;
    }
    return rects;
}

std::vector<BoxTree2D::Rect> queryRects()
{
    std::vector<BoxTree2D::Rect> queries;
    for (uint32_t i = 0; i < 64; ++i)
    {
        const float x = 20.0f + static_cast<float>((i * 397) % 1960);
        const float z = 20.0f + static_cast<float>((i * 811) % 1960);
        queries.push_back({x - 6.0f, z - 6.0f, x + 6.0f, z + 6.0f});
    }
    return queries;
}

void BM_BoxTree2DQuery(benchmark::State& state)
{
    std::vector<BoxTree2D::Rect> rects = segmentBoxes();
    std::vector<uint32_t> values(rects.size());
    for (uint32_t i = 0; i < values.size(); ++i)
        values[i] = i;
    BoxTree2D::Node* nodes = nullptr;
    BoxTree2D::build(nodes, static_cast<uint32_t>(rects.size()), values.data(), rects.data());
    const std::vector<BoxTree2D::Rect> queries = queryRects();
    const uint32_t end = BoxTree2D::getNumNodes(nodes);
    size_t q = 0;
    for (auto _ : state)
    {
        const BoxTree2D::Rect& query = queries[q++ % queries.size()];
        uint32_t found = 0;
        for (uint32_t i = 0; i < end;)
        {
            if (!nodes[i].bounds.overlaps(query))
            {
                i += nodes[i].getSkip();
                continue;
            }
            found += nodes[i].isLeaf() ? 1u : 0u;
            ++i;
        }
        benchmark::DoNotOptimize(found);
    }
    BoxTree2D::build(nodes, 0, nullptr, nullptr);
}
BENCHMARK(BM_BoxTree2DQuery);

void BM_LinearScanQuery(benchmark::State& state)
{
    const std::vector<BoxTree2D::Rect> rects = segmentBoxes();
    const std::vector<BoxTree2D::Rect> queries = queryRects();
    size_t q = 0;
    for (auto _ : state)
    {
        const BoxTree2D::Rect& query = queries[q++ % queries.size()];
        uint32_t found = 0;
        for (const BoxTree2D::Rect& r : rects)
            found += r.overlaps(query) ? 1u : 0u;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LinearScanQuery);

void BM_BuildNavigationMeshTerrain(benchmark::State& state)
{
    // A 200 m x 200 m rolling terrain, one vertex per metre.
    constexpr int SIDE = 201;
    std::vector<float> vertices;
    vertices.reserve(SIDE * SIDE * 3);
    for (int z = 0; z < SIDE; ++z)
        for (int x = 0; x < SIDE; ++x)
        {
            vertices.push_back(static_cast<float>(x));
            vertices.push_back(2.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f));
            vertices.push_back(static_cast<float>(z));
        }
    std::vector<int32_t> triangles;
    for (int z = 0; z + 1 < SIDE; ++z)
        for (int x = 0; x + 1 < SIDE; ++x)
        {
            const int32_t i = z * SIDE + x;
            triangles.insert(triangles.end(), {i, i + SIDE, i + SIDE + 1, i, i + SIDE + 1, i + 1});
        }
    NavigationMeshBuildInput input;
    input.vertices = vertices.data();
    input.numVertices = static_cast<uint32_t>(vertices.size() / 3);
    input.triangles = triangles.data();
    input.numTriangles = static_cast<uint32_t>(triangles.size() / 3);
    for (auto _ : state)
    {
        NavigationMesh* mesh = buildNavigationMesh(input);
        benchmark::DoNotOptimize(mesh);
        delete mesh;
    }
}
BENCHMARK(BM_BuildNavigationMeshTerrain)->Unit(benchmark::kMillisecond);
} // namespace navigation_bench
