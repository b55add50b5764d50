#include <climits>
#include <map>
#include <string>

#include "base/scripting/lua/LuauVM.h"

namespace luau_vm_debug_detail
{
char debugStateKey;

struct DebugHookState
{
    LuauVM::DebugCallback debugBreak = nullptr;
    LuauVM::DebugCallback debugStep = nullptr;
    bool singleStep = false;
    bool hookInstalled = false;
    bool attached = false;
    bool jitWasEnabled = true;
    // line -> chunk names with a breakpoint on that line.
    std::multimap<int, std::string> breakpoints;
};

DebugHookState* findState(lua_State* state)
{
    lua_pushlightuserdata(state, &debugStateKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* hookState = static_cast<DebugHookState*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return hookState;
}

DebugHookState& getState(lua_State* state)
{
    DebugHookState* hookState = findState(state);
    if (!hookState)
    {
        hookState = new DebugHookState();
        lua_pushlightuserdata(state, &debugStateKey);
        lua_pushlightuserdata(state, hookState);
        lua_rawset(state, LUA_REGISTRYINDEX);
    }
    return *hookState;
}

bool hasBreakpoint(const DebugHookState& hookState, int line, const char* source)
{
    auto range = hookState.breakpoints.equal_range(line);
    for (auto it = range.first; it != range.second; ++it)
        if (source && it->second == source)
            return true;
    return false;
}

void lineHook(lua_State* state, lua_Debug* record)
{
    if (record->event != LUA_HOOKLINE)
        return;
    DebugHookState* hookState = findState(state);
    if (!hookState)
        return;
    if (hookState->debugBreak && !hookState->breakpoints.empty() &&
        hookState->breakpoints.count(record->currentline) != 0 && lua_getinfo(state, "S", record) &&
        hasBreakpoint(*hookState, record->currentline, record->source))
        hookState->debugBreak(state, record);
    // The break callback may have changed the switches while stopped.
    hookState = findState(state);
    if (hookState && hookState->singleStep && hookState->debugStep)
        hookState->debugStep(state, record);
}

void refreshHook(lua_State* state, DebugHookState& hookState)
{
    bool attached = hookState.debugBreak || hookState.debugStep;
    if (attached != hookState.attached)
    {
        hookState.attached = attached;
        if (attached)
        {
            hookState.jitWasEnabled = LuauVM::isJitEnabled(state);
            LuauVM::setJitEnabled(state, false);
        }
        else if (hookState.jitWasEnabled)
            LuauVM::setJitEnabled(state, true);
    }
    bool wanted = attached && (hookState.singleStep || !hookState.breakpoints.empty());
    if (wanted == hookState.hookInstalled)
        return;
    hookState.hookInstalled = wanted;
    if (wanted)
        lua_sethook(state, &lineHook, LUA_MASKLINE, 0);
    else
        lua_sethook(state, nullptr, 0, 0);
}

// Pushes jit.util; false when missing. The compiler's library only preloads it, so the first use
// opens it (scripts cannot reach it: they have no require).
bool pushJitUtil(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        return false;
    }
    lua_getfield(state, -1, "jit.util");
    if (lua_istable(state, -1))
    {
        lua_remove(state, -2);
        return true;
    }
    lua_pop(state, 1);
    lua_getfield(state, LUA_REGISTRYINDEX, "_PRELOAD");
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "jit.util");
        lua_remove(state, -2);
        lua_pushstring(state, "jit.util");
        if (lua_isfunction(state, -2) && lua_pcall(state, 1, 1, 0) == 0 && lua_istable(state, -1))
        {
            lua_pushvalue(state, -1);
            lua_setfield(state, -3, "jit.util");
            lua_remove(state, -2);
            return true;
        }
    }
    lua_pop(state, 2);
    return false;
}

// Walks the prototype and its nested prototypes (jit.util hands them out as constants at negative
// indices) and reads the line of every instruction after the function header.
const char codeLineFinder[] = R"(
local u, f, line = ...
local best
local function visit(p, depth)
    local info = u.funcinfo(p)
    if not info or not info.bytecodes then return end
    for pc = 1, info.bytecodes - 1 do
        local l = u.funcinfo(p, pc).currentline
        if l and l >= line and (not best or l < best) then best = l end
    end
    if info.children and depth < 200 then
        local k = -1
        while true do
            local c = u.funck(p, k)
            if c == nil then break end
            if type(c) == 'proto' then visit(c, depth + 1) end
            k = k - 1
        end
    end
end
visit(f, 0)
return best or -1
)";

int findCodeLine(lua_State* state, int functionIndex, int line)
{
    int result = -1;
    if (!pushJitUtil(state))
        return result;
    if (luaL_loadbuffer(state, codeLineFinder, sizeof(codeLineFinder) - 1, "=debugger") != 0)
    {
        lua_pop(state, 2);
        return result;
    }
    lua_insert(state, -2);
    lua_pushvalue(state, functionIndex);
    lua_pushinteger(state, line);
    if (lua_pcall(state, 3, 1, 0) == 0)
        result = int(lua_tointeger(state, -1));
    lua_pop(state, 1);
    return result;
}
}

void LuauVM::releaseDebugState(lua_State* state)
{
    using namespace luau_vm_debug_detail;
    DebugHookState* hookState = findState(state);
    if (!hookState)
        return;
    lua_sethook(state, nullptr, 0, 0);
    lua_pushlightuserdata(state, &debugStateKey);
    lua_pushnil(state);
    lua_rawset(state, LUA_REGISTRYINDEX);
    delete hookState;
}

void LuauVM::setDebugCallbacks(lua_State* state, DebugCallback debugBreak, DebugCallback debugStep)
{
    using namespace luau_vm_debug_detail;
    DebugHookState& hookState = getState(state);
    hookState.debugBreak = debugBreak;
    hookState.debugStep = debugStep;
    refreshHook(state, hookState);
}

void LuauVM::setSingleStep(lua_State* state, bool enabled)
{
    using namespace luau_vm_debug_detail;
    DebugHookState& hookState = getState(state);
    hookState.singleStep = enabled;
    refreshHook(state, hookState);
}

bool LuauVM::isSingleStep(lua_State* state)
{
    luau_vm_debug_detail::DebugHookState* hookState = luau_vm_debug_detail::findState(state);
    return hookState && hookState->singleStep;
}

bool LuauVM::isLineHookInstalled(lua_State* state)
{
    return lua_gethook(state) != nullptr;
}

int LuauVM::nextCodeLine(lua_State* state, int functionIndex, int line)
{
    using namespace luau_vm_debug_detail;
    if (!lua_isfunction(state, functionIndex) || lua_iscfunction(state, functionIndex))
        return -1;
    int top = lua_gettop(state);
    int absolute = functionIndex < 0 && functionIndex > LUA_REGISTRYINDEX ? top + functionIndex + 1 : functionIndex;
    lua_checkstack(state, 8);
    int best = findCodeLine(state, absolute, line);
    lua_settop(state, top);
    return best;
}

int LuauVM::setBreakpoint(lua_State* state, int functionIndex, int line, bool enabled)
{
    using namespace luau_vm_debug_detail;
    int codeLine = nextCodeLine(state, functionIndex, line);
    if (codeLine < 0)
        return -1;
    lua_Debug record;
    lua_pushvalue(state, functionIndex);
    if (!lua_getinfo(state, ">S", &record) || !record.source)
        return -1;
    std::string source = record.source;
    DebugHookState& hookState = getState(state);
    auto range = hookState.breakpoints.equal_range(codeLine);
    auto found = hookState.breakpoints.end();
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == source)
            found = it;
    if (enabled && found == hookState.breakpoints.end())
        hookState.breakpoints.emplace(codeLine, source);
    else if (!enabled && found != hookState.breakpoints.end())
        hookState.breakpoints.erase(found);
    refreshHook(state, hookState);
    return codeLine;
}

bool LuauVM::getParameterInfo(lua_State* state, int level, int& parameterCount, bool& isVararg)
{
    using namespace luau_vm_debug_detail;
    parameterCount = 0;
    isVararg = false;
    lua_Debug record;
    if (!lua_getstack(state, level, &record) || !lua_getinfo(state, "f", &record))
        return false;
    int top = lua_gettop(state);
    bool done = false;
    if (lua_isfunction(state, -1) && !lua_iscfunction(state, -1) && pushJitUtil(state))
    {
        lua_getfield(state, -1, "funcinfo");
        lua_pushvalue(state, top);
        if (lua_pcall(state, 1, 1, 0) == 0 && lua_istable(state, -1))
        {
            lua_getfield(state, -1, "params");
            parameterCount = int(lua_tointeger(state, -1));
            lua_getfield(state, -2, "isvararg");
            isVararg = lua_toboolean(state, -1) != 0;
            done = true;
        }
    }
    lua_settop(state, top - 1);
    return done;
}

bool LuauVM::getArgument(lua_State* state, int level, int n)
{
    int parameterCount = 0;
    bool isVararg = false;
    if (n < 1 || !getParameterInfo(state, level, parameterCount, isVararg))
        return false;
    lua_Debug record;
    if (!lua_getstack(state, level, &record))
        return false;
    if (n <= parameterCount)
        return lua_getlocal(state, &record, n) != nullptr;
    if (!isVararg)
        return false;
    // Variable arguments are reached at negative local numbers.
    return lua_getlocal(state, &record, -(n - parameterCount)) != nullptr;
}
