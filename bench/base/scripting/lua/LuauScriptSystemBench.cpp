// Script throughput with the JIT compiler on: calls of a bound native function, and a script that
// builds, walks, filters and sorts tables.
#include <cstring>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"

namespace luau_script_system_bench
{
int nativeAdd(lua_State* state)
{
    lua_pushnumber(state, lua_tonumber(state, 1) + lua_tonumber(state, 2));
    return 1;
}

// Loads the source as a function once and runs it for every iteration.
void runScript(benchmark::State& benchState, const char* source, int64_t itemsPerRun)
{
    LuauScriptSystem* system = nullptr;
    LuauScriptSystem::create(system, 0, 1);
    lua_State* state = system->getState();
    system->registerFunction(nativeAdd, "nativeAdd");
    if (!system->loadBuffer(state, source, std::strlen(source), "bench.lua", nullptr, false) ||
        !lua_isfunction(state, -1))
    {
        benchState.SkipWithError("the benchmark script did not load");
        delete system;
        return;
    }
    int function = LuauVM::ref(state, -1);
    lua_settop(state, 0);
    for (auto _ : benchState)
    {
        LuauVM::getRef(state, function);
        if (LuauVM::protectedCall(state, 0, 1, 0) != 0)
        {
            benchState.SkipWithError(lua_tostring(state, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_settop(state, 0);
        // The frame boundary: the collector thread takes its step.
        system->lendStateToCollector();
        system->reclaimStateFromCollector();
    }
    benchState.SetItemsProcessed(benchState.iterations() * itemsPerRun);
    delete system;
}
}

static void BM_ScriptCallsBoundNativeFunction(benchmark::State& state)
{
    luau_script_system_bench::runScript(state, R"(
        return function()
            local sum = 0
            for i = 1, 100000 do sum = nativeAdd(sum, i) end
            return sum
        end)",
                                        100000);
}
BENCHMARK(BM_ScriptCallsBoundNativeFunction)->Unit(benchmark::kMillisecond);

static void BM_ScriptBuildsFiltersAndSortsTables(benchmark::State& state)
{
    luau_script_system_bench::runScript(state, R"(
        return function()
            local items = {}
            for i = 1, 100000 do items[i] = {id = i, weight = (i * 7919) % 1000, name = 'item' .. i} end
            local heavy = table.ifilter(items, function(item) return item.weight > 500 end)
            table.sort(heavy, function(a, b) return a.weight < b.weight end)
            local byName = {}
            for _, item in ipairs(heavy) do byName[item.name] = item end
            local copy = table.clone(byName)
            return table.size(copy) + #heavy
        end)",
                                        100000);
}
BENCHMARK(BM_ScriptBuildsFiltersAndSortsTables)->Unit(benchmark::kMillisecond);
