// Placement rule scripts ask for the same masks on every run. A rule-like script of 20 mask requests
// (noise, thresholds, remaps, clamps, combinations) on the 2048 x 2048 placement grid, run cold (an
// empty mask cache, as on a scene's first run) and warm (every mask served by the cache, as on each
// later run while a user edits rules). Target: the warm run at least 20x faster than the cold one.
#include <benchmark/benchmark.h>

#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"

namespace mask_cache_bench
{
// Without a scene the placement grid is 2048 x 2048.
ProceduralPlacementMask* runRuleScript()
{
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    ProceduralPlacementMask* noise = cache.getPerlinNoiseMask(11, 0.02f, 0.5f, 4);
    ProceduralPlacementMask* detail = cache.getSimplexNoiseMask(3);
    ProceduralPlacementMask* high = cache.getThresholdMask(noise, ">", 140);
    ProceduralPlacementMask* low = cache.getThresholdMask(noise, "<", 90);
    const float curve[] = {0.0f, 0.0f, 0.5f, 0.8f, 1.0f, 1.0f};
    ProceduralPlacementMask* remapped = cache.getRemapMask(detail, 6, curve);
    ProceduralPlacementMask* clamped = cache.getClampedMask(remapped, 40.0f, 220.0f);
    ProceduralPlacementMask* dense = cache.getCombinedMask(high, "and", clamped);
    ProceduralPlacementMask* sparse = cache.getCombinedMask(low, "and not", high);
    ProceduralPlacementMask* both = cache.getCombinedMask(dense, "or", sparse);
    ProceduralPlacementMask* half = cache.getConstMask(0.5f);
    ProceduralPlacementMask* scaled = cache.getCombinedMask(both, "*", half);
    ProceduralPlacementMask* edge = cache.getThresholdMask(scaled, ">", 10);
    ProceduralPlacementMask* soft = cache.getRemapMask(edge, 6, curve);
    ProceduralPlacementMask* bands = cache.getClampedMask(noise, 60.0f, 200.0f);
    ProceduralPlacementMask* difference = cache.getCombinedMask(bands, "-", soft);
    ProceduralPlacementMask* positive = cache.getThresholdMask(difference, ">", 0);
    ProceduralPlacementMask* mixed = cache.getCombinedMask(positive, "and", detail);
    ProceduralPlacementMask* second = cache.getPerlinNoiseMask(12, 0.05f, 0.6f, 3);
    ProceduralPlacementMask* patches = cache.getThresholdMask(second, ">", 128);
    return cache.getCombinedMask(mixed, "and not", patches);
}

void BM_RuleScriptColdCache(benchmark::State& state)
{
    for (auto _ : state)
    {
        ProceduralPlacementCacheManager::getInstance().clear();
        benchmark::DoNotOptimize(runRuleScript());
    }
    ProceduralPlacementCacheManager::getInstance().clear();
}
BENCHMARK(BM_RuleScriptColdCache)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RuleScriptWarmCache(benchmark::State& state)
{
    ProceduralPlacementCacheManager::getInstance().clear();
    runRuleScript();
    ProceduralPlacementCacheManager::getInstance().resetDirtyState();
    for (auto _ : state)
        benchmark::DoNotOptimize(runRuleScript());
    ProceduralPlacementCacheManager::getInstance().clear();
}
BENCHMARK(BM_RuleScriptWarmCache)->Unit(benchmark::kMillisecond);
} // namespace mask_cache_bench
