// Scripts move nodes and convert points many times per frame: 100,000 calls alternating
// setTranslation and localToWorld through the entity-method dispatch (id lookup, class check,
// argument checks, the validity checks of the transform functions, the world matrix rebuilt after
// every move). Per call it must cost at most twice the plain bound function of
// BM_BoundFunctionThreeArgumentsTwoResults (bench/base/scripting/lua/ScriptBindingBench.cpp).
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "engine/app/EngineManager.h"

static void BM_SetTranslationAndLocalToWorldFromScript(benchmark::State& state)
{
    std::string userFolder = (std::filesystem::temp_directory_path() /
                              ("vantor-bench-node-transform-" + std::to_string(getpid())))
                                 .generic_string() +
                             "/";
    std::filesystem::create_directories(userFolder);
    EngineInitParams params;
    params.applicationName = "Vantor Node Transform Benchmark";
    params.userFolder = userFolder.c_str();
    params.installFolder = userFolder.c_str();
    params.quiet = true;
    params.useDirectStorage = false;
    EngineManager& engine = EngineManager::getInstance();
    if (!engine.start(params))
    {
        state.SkipWithError("the engine did not start");
        std::filesystem::remove_all(userFolder);
        return;
    }
    LuauScriptSystem* system = engine.getScriptSystem();
    lua_State* lua = system->getState();
    const char* source = R"(
        local node = createTransformGroup("bench")
        return function()
            local sum = 0
            for i = 1, 50000 do
                setTranslation(node, i, 0.5, 3)
                local x, y, z = localToWorld(node, 1, 2, 3)
                sum = sum + x + y + z
            end
            return sum
        end, node)";
    if (!system->loadBuffer(lua, source, std::strlen(source), "bench.lua", nullptr, false) ||
        !lua_isfunction(lua, -2))
    {
        state.SkipWithError("the benchmark script did not load");
        engine.shutdown();
        std::filesystem::remove_all(userFolder);
        return;
    }
    uint32_t nodeId = uint32_t(lua_tonumber(lua, -1));
    lua_pop(lua, 1);
    int chunk = LuauVM::ref(lua, -1);
    lua_settop(lua, 0);
    for (auto _ : state)
    {
        LuauVM::getRef(lua, chunk);
        if (LuauVM::protectedCall(lua, 0, 1, 0) != 0)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_settop(lua, 0);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    LuauVM::unref(lua, chunk);
    delete EntityManager::getInstance().getEntity(nodeId);
    engine.shutdown();
    std::filesystem::remove_all(userFolder);
}
BENCHMARK(BM_SetTranslationAndLocalToWorldFromScript)->Unit(benchmark::kMillisecond);
