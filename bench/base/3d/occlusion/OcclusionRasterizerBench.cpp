// One frame of the render lists' occlusion pass per implementation: rasterizeOccluders of 20,000
// occluder triangles into a 1920 x 720 buffer, then 10,000 screen-rectangle tests. The 256-bit object
// should take at most 0.7 times the time of the SSE4.1 object (twice the lanes per instruction):
//   build/bin/vantor_bench --benchmark_filter=OcclusionFrame
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/3d/occlusion/QsMaskedOcclusionCulling.h"
#include "base/misc/Matrix4x4.h"

namespace occlusion_bench
{
struct OccluderScene
{
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    Matrix4x4 viewToClip;
    struct Rect
    {
        float xMin, yMin, xMax, yMax, wMin;
    };
    std::vector<Rect> rects;
};

// 10,000 camera-facing quads (40,000 vertices) at distances from 2 to 150, some reaching past the
// screen's sides, seen through a 60-degree perspective; and 10,000 object rectangles.
const OccluderScene& scene()
{
    static const OccluderScene s = [] {
        OccluderScene out;
        std::mt19937 random(2024);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> logDepth(std::log(2.0f), std::log(150.0f));
        std::uniform_real_distribution<float> logSize(std::log(0.015f), std::log(0.2f));
        for (int q = 0; q < 10000; ++q)
        {
            const float z = std::exp(logDepth(random));
            const float x = unit(random) * z * 1.7f;
            const float y = unit(random) * z * 0.65f;
            const float sx = z * std::exp(logSize(random));
            const float sy = z * std::exp(logSize(random));
            const uint16_t base = static_cast<uint16_t>(out.positions.size() / 3);
            const float corners[4][2] = {{-sx, -sy}, {sx, -sy}, {sx, sy}, {-sx, sy}};
            for (const auto& c : corners)
                out.positions.insert(out.positions.end(), {x + c[0], y + c[1], z});
            // Counter-clockwise on screen: front faces under backfaceMode 1.
            out.indices.insert(out.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                                   base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
        }
        const float f = 1.0f / std::tan(0.5236f);
        out.viewToClip = Matrix4x4(f * 720.0f / 1920.0f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1, 1, 0, 0, -0.1f, 0);
        std::uniform_real_distribution<float> half(0.005f, 0.1f);
        std::uniform_real_distribution<float> w(2.0f, 150.0f);
        for (int i = 0; i < 10000; ++i)
        {
            const float cx = unit(random);
            const float cy = unit(random);
            const float hx = half(random);
            const float hy = half(random);
            out.rects.push_back({cx - hx, cy - hy, cx + hx, cy + hy, w(random)});
        }
        return out;
    }();
    return s;
}

using Rasterizer = std::unique_ptr<QsMaskedOcclusionCulling, QsMaskedOcclusionCulling::Deleter>;

// The object of the benchmark's level with the pass's settings, or null (and the benchmark skipped)
// when the processor lacks that implementation.
Rasterizer makeRasterizer(benchmark::State& state)
{
    const int32_t level = static_cast<int32_t>(state.range(0));
    const int32_t available = detectSimdLevel();
    if (level > (available > 2 ? 2 : available))
    {
        state.SkipWithError("the processor lacks this implementation");
        return nullptr;
    }
    static const char* const names[] = {"Sse2", "Sse41", "Avx2"};
    state.SetLabel(names[level]);
    Rasterizer r(QsMaskedOcclusionCulling::createForSimdLevel(level));
    r->setNearDistance(0.1f);
    r->setBufferSize(1920, 720);
    return r;
}

void drawOccluders(QsMaskedOcclusionCulling& r, const OccluderScene& s)
{
    const OccluderVertexLayout layout = {12, 4, 8};
    r.clearDepth();
    r.rasterizeOccluders(s.positions.data(), s.indices.data(), static_cast<int32_t>(s.indices.size() / 3),
                         &s.viewToClip, 1, CLIP_ALL, layout);
}

int64_t testRects(const QsMaskedOcclusionCulling& r, const OccluderScene& s)
{
    int64_t visible = 0;
    for (const OccluderScene::Rect& rect : s.rects)
        visible += r.testScreenRect(rect.xMin, rect.yMin, rect.xMax, rect.yMax, rect.wMin) == OCCLUSION_VISIBLE;
    return visible;
}

// The measured frame: drawing and testing.
void BM_OcclusionFrame(benchmark::State& state)
{
    Rasterizer r = makeRasterizer(state);
    if (!r)
        return;
    const OccluderScene& s = scene();
    int64_t visible = 0;
    for (auto _ : state)
    {
        drawOccluders(*r, s);
        visible = testRects(*r, s);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visibleRects"] = static_cast<double>(visible);
}
BENCHMARK(BM_OcclusionFrame)->ArgName("level")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Its two halves, to see where the time goes.
void BM_OcclusionDrawOccluders(benchmark::State& state)
{
    Rasterizer r = makeRasterizer(state);
    if (!r)
        return;
    const OccluderScene& s = scene();
    for (auto _ : state)
        drawOccluders(*r, s);
}
BENCHMARK(BM_OcclusionDrawOccluders)->ArgName("level")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_OcclusionTestRects(benchmark::State& state)
{
    Rasterizer r = makeRasterizer(state);
    if (!r)
        return;
    const OccluderScene& s = scene();
    drawOccluders(*r, s);
    for (auto _ : state)
        benchmark::DoNotOptimize(testRects(*r, s));
}
BENCHMARK(BM_OcclusionTestRects)->ArgName("level")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace occlusion_bench
