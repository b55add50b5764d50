// Cost of the profiler's CPU zones: a begin and end pair while measuring (one counter read, an
// array lookup, a push and a pop) and while idle (the active check only).
#include <benchmark/benchmark.h>

#include "base/io/InAppProfilerManager.h"

namespace profiler_bench
{
void zonePairs(benchmark::State& state, bool active)
{
    InAppProfilerManager::setRequested(active);
    InAppProfilerManager::newFrame();
    InAppProfilerManager::beginZone(0);
    for (auto _ : state)
    {
        InAppProfilerManager::beginZone(13);
        InAppProfilerManager::endZone(13);
    }
    InAppProfilerManager::endZone(0);
    InAppProfilerManager::setRequested(false);
    InAppProfilerManager::newFrame();
}

void BM_ProfilerZonePairActive(benchmark::State& state)
{
    zonePairs(state, true);
}
BENCHMARK(BM_ProfilerZonePairActive);

void BM_ProfilerZonePairIdle(benchmark::State& state)
{
    zonePairs(state, false);
}
BENCHMARK(BM_ProfilerZonePairIdle);
}
