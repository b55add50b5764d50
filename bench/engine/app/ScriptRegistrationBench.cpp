// The registration of the whole engine script API runs at every engine start and every
// re-initialisation of the script environment; it must cost no more than creating the script
// system it fills. Compare BM_RegisterEngineFunctions with BM_CreateScriptSystem.
#include <benchmark/benchmark.h>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"

static void BM_CreateScriptSystem(benchmark::State& state)
{
    LuauScriptSystem* system = nullptr;
    for (auto _ : state)
    {
        LuauScriptSystem::create(system, 0, 1);
        benchmark::DoNotOptimize(system);
        state.PauseTiming();
        delete system;
        system = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateScriptSystem)->Unit(benchmark::kMicrosecond);

// Into a freshly created system each time, as after a re-initialisation.
static void BM_RegisterEngineFunctions(benchmark::State& state)
{
    LuauScriptSystem* system = nullptr;
    for (auto _ : state)
    {
        state.PauseTiming();
        LuauScriptSystem::create(system, 0, 1);
        state.ResumeTiming();
        ScriptBinding::registerEngineFunctions();
        benchmark::DoNotOptimize(system);
    }
    delete system;
}
BENCHMARK(BM_RegisterEngineFunctions)->Unit(benchmark::kMicrosecond);
