// Frustum culling runs for every candidate object every frame and matrix products for every node:
// both must stay plain straight-line float code. "visible" reports how many of the 100,000 spheres
// passed, so a change in the cull result shows up beside a change in speed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/misc/Frustum.h"
#include "base/misc/MathUtil.h"

namespace math_bench
{
constexpr uint32_t SPHERE_COUNT = 100000;

struct Sphere
{
    Vector3 centre;
    float radius;
};

const std::vector<Sphere>& spheres()
{
    static const std::vector<Sphere> list = [] {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> position(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.5f, 10.0f);
        std::vector<Sphere> result(SPHERE_COUNT);
        for (Sphere& s : result)
            s = Sphere{Vector3(position(random), position(random) * 0.1f, position(random)), size(random)};
        return result;
    }();
    return list;
}

Frustum cameraFrustum()
{
    Matrix4x4 view;
    Matrix4x4::setLookAtView(view, Vector3(0, 20, 0), Vector3(1, -0.1f, 0.5f), Vector3(0, 1, 0));
    Matrix4x4 projection;
    Matrix4x4::setPerspective(1.2f, 0.1f, 400.0f, true, projection);
    Matrix4x4 viewProjection;
    MathUtil::multiplyMatrix4x4(viewProjection, projection, view);
    Frustum frustum;
    frustum.setFromViewProjection(viewProjection, 400.0f);
    return frustum;
}

void BM_FrustumCullSpheres(benchmark::State& state)
{
    const std::vector<Sphere>& list = spheres();
    const Frustum frustum = cameraFrustum();
    uint32_t visible = 0;
    for (auto _ : state)
    {
        visible = 0;
        for (const Sphere& s : list)
            visible += frustum.intersectsSphere(s.centre, s.radius) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = static_cast<double>(visible);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SPHERE_COUNT);
}
BENCHMARK(BM_FrustumCullSpheres);

void BM_FrustumCullBoxes(benchmark::State& state)
{
    const std::vector<Sphere>& list = spheres();
    const Frustum frustum = cameraFrustum();
    uint32_t visible = 0;
    for (auto _ : state)
    {
        visible = 0;
        for (const Sphere& s : list)
            visible += frustum.intersectsBox(s.centre, Vector3(s.radius, s.radius, s.radius)) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = static_cast<double>(visible);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SPHERE_COUNT);
}
BENCHMARK(BM_FrustumCullBoxes);

// A chain of node transforms, as the scene graph multiplies parent world by local.
std::vector<Matrix4x4> transforms()
{
    std::vector<Matrix4x4> list(1024);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const float f = static_cast<float>(i);
        Matrix4x4::compose(list[i], Vector3(f * 0.01f, f * 0.02f, f * 0.03f), Vector3(1, 1, 1), Vector3(f, 0, -f));
    }
    return list;
}

void BM_MultiplyMatrix4x4(benchmark::State& state)
{
    const std::vector<Matrix4x4> list = transforms();
    Matrix4x4 world;
    for (auto _ : state)
    {
        for (const Matrix4x4& local : list)
        {
            Matrix4x4 out;
            MathUtil::multiplyMatrix4x4(out, local, world);
            world = out;
        }
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_MultiplyMatrix4x4);

void BM_MultiplyAffine(benchmark::State& state)
{
    const std::vector<Matrix4x4> list = transforms();
    Matrix4x4 world;
    for (auto _ : state)
    {
        for (const Matrix4x4& local : list)
        {
            Matrix4x4 out;
            Matrix4x4::multiplyAffine(out, local, world);
            world = out;
        }
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_MultiplyAffine);

void BM_InvertAffineMatrix4x4(benchmark::State& state)
{
    const std::vector<Matrix4x4> list = transforms();
    for (auto _ : state)
    {
        for (const Matrix4x4& m : list)
        {
            Matrix4x4 inverse;
            benchmark::DoNotOptimize(MathUtil::invertAffineMatrix4x4(inverse, m));
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_InvertAffineMatrix4x4);
}
