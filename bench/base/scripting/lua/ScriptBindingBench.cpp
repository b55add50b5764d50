// Cost of the binding contract: a script calls a native function with three arguments and two
// results, once through argument checks, the call record and result pushing, once as a bare native
// function doing the same work straight on the stack.
#include <cstring>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/MethodInvocation.h"

namespace script_binding_bench
{
const MethodDeclaration boundDeclaration({Value::IntType, Value::FloatType, Value::IntType},
                                         {Value::IntType, Value::FloatType});

int bound(lua_State* state)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    MethodInvocation invocation;
    invocation.reset();
    if (!system->checkArguments(state, 1, "bound", boundDeclaration.numArguments, boundDeclaration.getArgumentTypes(),
                                invocation.arguments))
        return 0;
    const Value* arguments = invocation.arguments;
    invocation.results[0].setInt(arguments[0].data.i32 + arguments[2].data.i32);
    invocation.results[1].setFloat(arguments[1].data.f32 * 2.0f);
    return system->pushResults(state, "bound", boundDeclaration.numResults, invocation.results);
}

int bare(lua_State* state)
{
    int32_t a = int32_t(luaL_checkinteger(state, 1));
    float b = float(luaL_checknumber(state, 2));
    int32_t c = int32_t(luaL_checkinteger(state, 3));
    lua_pushinteger(state, a + c);
    lua_pushnumber(state, double(b * 2.0f));
    return 2;
}

constexpr int64_t CALLS_PER_RUN = 100000;

void runCalls(benchmark::State& benchState, lua_CFunction function)
{
    LuauScriptSystem* system = nullptr;
    LuauScriptSystem::create(system, 0, 1);
    lua_State* state = system->getState();
    system->registerFunction(function, "nativeCall");
    const char* source = R"(
        return function()
            local sum = 0
            for i = 1, 100000 do
                local x, y = nativeCall(i, 0.5, 3)
                sum = sum + x + y
            end
            return sum
        end)";
    if (!system->loadBuffer(state, source, std::strlen(source), "bench.lua", nullptr, false) ||
        !lua_isfunction(state, -1))
    {
        benchState.SkipWithError("the benchmark script did not load");
        delete system;
        return;
    }
    int chunk = LuauVM::ref(state, -1);
    lua_settop(state, 0);
    for (auto _ : benchState)
    {
        LuauVM::getRef(state, chunk);
        if (LuauVM::protectedCall(state, 0, 1, 0) != 0)
        {
            benchState.SkipWithError(lua_tostring(state, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_settop(state, 0);
    }
    benchState.SetItemsProcessed(benchState.iterations() * CALLS_PER_RUN);
    delete system;
}
}

static void BM_BoundFunctionThreeArgumentsTwoResults(benchmark::State& state)
{
    script_binding_bench::runCalls(state, &script_binding_bench::bound);
}
BENCHMARK(BM_BoundFunctionThreeArgumentsTwoResults)->Unit(benchmark::kMillisecond);

static void BM_BareNativeFunctionThreeArgumentsTwoResults(benchmark::State& state)
{
    script_binding_bench::runCalls(state, &script_binding_bench::bare);
}
BENCHMARK(BM_BareNativeFunctionThreeArgumentsTwoResults)->Unit(benchmark::kMillisecond);
