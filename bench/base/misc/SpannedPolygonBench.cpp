// Polygon painting tools build spans from a user's outline and walk them over a density map of
// 4096 x 4096 cells. The outline here is a wobbly, concave ring of 10,000 vertices covering most
// of the map; "cells" reports the covered cell count so that a change in the result shows up
// beside a change in speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/misc/QsSpannedPolygon.h"

namespace spanned_polygon_bench
{
constexpr uint32_t VERTEX_COUNT = 10000;
constexpr int32_t GRID_SIZE = 4096;

QsSpannedPolygon makeOutline()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> wobble(-0.08f, 0.08f);
    std::vector<float> points;
    for (uint32_t i = 0; i < VERTEX_COUNT; ++i)
    {
        float angle = 6.2831853f * static_cast<float>(i) / VERTEX_COUNT;
        // Lobes make the ring concave; the wobble gives every vertex its own height.
        float radius = 1800.0f * (0.8f + 0.15f * std::sin(7.0f * angle) + wobble(random) * 0.1f);
        points.push_back(2048.0f + radius * std::cos(angle));
        points.push_back(2048.0f + radius * std::sin(angle));
    }
    return QsSpannedPolygon::createFromPoints(points.data(), VERTEX_COUNT);
}

const QsSpannedPolygon& builtOutline()
{
    static const QsSpannedPolygon light = makeOutline();
    static const QsSpannedPolygon built(&light);
    return built;
}

void BM_SpannedPolygonBuild(benchmark::State& state)
{
    QsSpannedPolygon light = makeOutline();
    uint32_t spans = 0;
    for (auto _ : state)
    {
        QsSpannedPolygon polygon(&light);
        spans = polygon.getSpans().size();
        benchmark::DoNotOptimize(spans);
    }
    state.counters["spans"] = spans;
}
BENCHMARK(BM_SpannedPolygonBuild)->Unit(benchmark::kMillisecond);

void BM_SpannedPolygonScan4096(benchmark::State& state)
{
    const QsSpannedPolygon& polygon = builtOutline();
    uint64_t cells = 0;
    for (auto _ : state)
    {
        QsSpannedPolygon::ScanState scan;
        QsSpannedPolygon::setScaled(scan, polygon, 0.5f, 0.5f, 1.0f, 1.0f, GRID_SIZE, GRID_SIZE);
        cells = 0;
        for (int32_t row = scan.rowStart; row < scan.rowEnd; ++row)
        {
            QsSpannedPolygon::advanceToRow(scan, row);
            for (const QsSpannedPolygon::Interval& interval : scan.rowIntervals)
                cells += static_cast<uint64_t>(interval.end - interval.start);
        }
        QsSpannedPolygon::freeScanStorage(scan);
        benchmark::DoNotOptimize(cells);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["spans"] = polygon.getSpans().size();
}
BENCHMARK(BM_SpannedPolygonScan4096)->Unit(benchmark::kMillisecond);
}
