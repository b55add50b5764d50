// Simplifying a 129 x 129 terrain-like height grid with the terrain occluder's settings (a target
// of 100 faces, errors 10, minimum distance 1, valence 100), against building the same
// representation with its quadrics and border bits. The simplification should cost at most 25
// times the build.
#include <benchmark/benchmark.h>

#include "base/3d/geometry/Brep.h"
#include "base/3d/geometry/BrepSimplification.h"
#include "support/HeightGridBrep.h"

namespace simplify_brep_bench
{
constexpr int GRID = 129;

void releaseBrep(Brep* brep)
{
    brep->addRef();
    brep->release();
}

void BM_BuildHeightGridBrep(benchmark::State& state)
{
    for (auto _ : state)
    {
        Brep* brep = height_grid::build(GRID, height_grid::terrainNoise);
        benchmark::DoNotOptimize(brep->getNumTriangles());
        releaseBrep(brep);
    }
}
BENCHMARK(BM_BuildHeightGridBrep)->Unit(benchmark::kMillisecond);

void BM_SimplifyHeightGridBrep(benchmark::State& state)
{
    Brep* source = height_grid::build(GRID, height_grid::terrainNoise);
    uint32_t faces = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Brep* brep = new Brep(*source);
        state.ResumeTiming();
        simplifyBrep(*brep, 100, 10.0f, 10.0f, 1.0f, 100);
        faces = brep->getNumTriangles();
        state.PauseTiming();
        releaseBrep(brep);
        state.ResumeTiming();
    }
    state.counters["faces"] = double(faces);
    releaseBrep(source);
}
BENCHMARK(BM_SimplifyHeightGridBrep)->Unit(benchmark::kMillisecond);
}
