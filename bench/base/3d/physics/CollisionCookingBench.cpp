// Collision cooking: the convex cooking of 10,000 random points on a rounded box (two hulls, the
// mass sums and the vertex reduction) against one btConvexHullComputer::compute on the same points,
// target at most 4x; and the triangle block of a 20,000-triangle mesh (hierarchy, connectivity map
// and serialisation) against Bullet's own hierarchy and internal-edge generation on the same mesh.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btConvexHullComputer.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/misc/Vector3.h"

namespace collision_cooking_bench
{
// Points in a box of half extents (2, 1, 0.5) whose edges and corners are rounded with radius 0.2:
// a point of the inner box plus a random offset of length 0.2.
const std::vector<float>& roundedBoxPoints()
{
    static const std::vector<float> points = [] {
        std::mt19937 random(138);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const float core[3] = {1.8f, 0.8f, 0.3f};
        std::vector<float> out;
        for (int i = 0; i < 10000; ++i)
        {
            const float d[3] = {gauss(random), gauss(random), gauss(random)};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k)
                out.push_back(uniform(random) * core[k] + 0.2f * d[k] / length);
        }
        return out;
    }();
    return points;
}

void HullComputerAlone(benchmark::State& state)
{
    const std::vector<float>& points = roundedBoxPoints();
    for (auto _ : state)
    {
        btConvexHullComputer hull;
        benchmark::DoNotOptimize(hull.compute(points.data(), 12, static_cast<int>(points.size() / 3), 0.0f, 0.0f));
    }
}
BENCHMARK(HullComputerAlone)->Unit(benchmark::kMillisecond);

void CookConvexMesh(benchmark::State& state)
{
    const std::vector<float>& points = roundedBoxPoints();
    std::vector<float> work;
    for (auto _ : state)
    {
        work = points;
        uint32_t count = 0;
        btVector3* vertices = nullptr;
        float margin = 0.0f, volume = 0.0f, inertia[9];
        Vector3 centre;
        const bool ok = Bt2PhysicsSerialization::cookConvexMesh(static_cast<uint32_t>(work.size() / 3), work.data(),
                                                                count, vertices, margin, volume, centre, inertia);
        benchmark::DoNotOptimize(ok);
        btAlignedFree(vertices);
        state.counters["hullVertices"] = static_cast<double>(count);
    }
}
BENCHMARK(CookConvexMesh)->Unit(benchmark::kMillisecond);

// A 100 x 100 grid of quads (20,000 triangles) over a gentle wave.
void waveMesh(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    constexpr int N = 100;
    for (int z = 0; z <= N; ++z)
        for (int x = 0; x <= N; ++x)
        {
            vertices.push_back(static_cast<float>(x));
            vertices.push_back(std::sin(x * 0.3f) * std::cos(z * 0.2f));
            vertices.push_back(static_cast<float>(z));
        }
    for (int z = 0; z < N; ++z)
        for (int x = 0; x < N; ++x)
        {
            const uint16_t a = static_cast<uint16_t>(z * (N + 1) + x), b = a + 1;
            const uint16_t c = static_cast<uint16_t>(a + N + 1), d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

void TriangleBlock(benchmark::State& state)
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    waveMesh(vertices, indices);
    std::vector<uint8_t> block;
    for (auto _ : state)
    {
        auto* mesh = new Bt2PhysicsMeshInterface(static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                                                 static_cast<uint32_t>(indices.size()), indices.data(), true);
        btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
        Bt2PhysicsSerialization::serializeTriangleMesh(shape, mesh, block);
        benchmark::DoNotOptimize(block.data());
        Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    }
    state.counters["bytes"] = static_cast<double>(block.size());
}
BENCHMARK(TriangleBlock)->Unit(benchmark::kMillisecond);

void BulletInternalEdgeInfo(benchmark::State& state)
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    waveMesh(vertices, indices);
    std::vector<int> wide(indices.begin(), indices.end());
    for (auto _ : state)
    {
        btTriangleIndexVertexArray mesh(static_cast<int>(wide.size() / 3), wide.data(), 12,
                                        static_cast<int>(vertices.size() / 3), vertices.data(), 12);
        btBvhTriangleMeshShape shape(&mesh, true);
        btTriangleInfoMap map;
        btGenerateInternalEdgeInfo(&shape, &map);
        benchmark::DoNotOptimize(map.size());
        shape.setTriangleInfoMap(nullptr);
    }
}
BENCHMARK(BulletInternalEdgeInfo)->Unit(benchmark::kMillisecond);
} // namespace collision_cooking_bench
