#pragma once
// A fresh script system per test, with helpers that run a chunk and show its first result as text.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "support/CaptureLogSink.h"

namespace script_test
{
// show(v): numbers and booleans as tostring gives them, strings in single quotes, tables as
// {list items, key=value...} with the other keys sorted by their text.
constexpr const char* SHOW_SOURCE = R"(
function show(v, depth)
    depth = depth or 0
    if type(v) == 'string' then return "'" .. v .. "'" end
    if type(v) ~= 'table' then return tostring(v) end
    if depth > 4 then return '{...}' end
    local parts, n = {}, #v
    for i = 1, n do parts[#parts + 1] = show(v[i], depth + 1) end
    local keys = {}
    for k in pairs(v) do
        if not (type(k) == 'number' and k >= 1 and k <= n and k % 1 == 0) then keys[#keys + 1] = k end
    end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    for _, k in ipairs(keys) do
        local key = type(k) == 'string' and k or '[' .. tostring(k) .. ']'
        parts[#parts + 1] = key .. '=' .. show(v[k], depth + 1)
    end
    return '{' .. table.concat(parts, ', ') .. '}'
end
-- The message of the error the function raises, without its position prefix; 'no error' if none.
function errorOf(f)
    local ok, message = pcall(f)
    if ok then return 'no error' end
    return (tostring(message):gsub('^[^:]*:%d+: ', ''))
end
)";

// The texts the log received on one channel, joined.
inline std::string channelText(const testutil::CaptureLogSink& log, testutil::CaptureLogSink::Channel channel)
{
    std::string text;
    for (const auto& entry : log.entries())
        if (entry.channel == channel)
            text += entry.text;
    return text;
}

class ScriptSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LuauScriptSystem::create(mSystem, 0, 1);
        mState = mSystem->getState();
        ASSERT_TRUE(run(SHOW_SOURCE));
    }
    void TearDown() override
    {
        delete mSystem;
        mSystem = nullptr;
    }

    // Runs a chunk and drops its results.
    bool run(const char* source, const char* chunkName = "test", const char* environment = nullptr)
    {
        int top = lua_gettop(mState);
        bool ok = mSystem->loadBuffer(mState, source, std::strlen(source), chunkName, environment, false);
        lua_settop(mState, top);
        return ok;
    }

    // show() of the expression's value; "<failed>" when the chunk fails.
    std::string eval(const std::string& expression)
    {
        std::string source = "return show(" + expression + ")";
        int top = lua_gettop(mState);
        if (!mSystem->loadBuffer(mState, source.c_str(), source.size(), "eval", nullptr, false))
            return "<failed>";
        std::string result = lua_isstring(mState, -1) ? lua_tostring(mState, -1) : "<not a string>";
        lua_settop(mState, top);
        return result;
    }

    // The message the statements raise, without position prefix.
    std::string errorOf(const std::string& statements)
    {
        std::string source = "return errorOf(function() " + statements + " end)";
        int top = lua_gettop(mState);
        if (!mSystem->loadBuffer(mState, source.c_str(), source.size(), "error", nullptr, false))
            return "<failed>";
        std::string result = lua_tostring(mState, -1);
        lua_settop(mState, top);
        return result;
    }

    // Whether a registry entry holds the value of the global of that name (a reference kept alive).
    bool registryHolds(const char* globalName)
    {
        lua_getglobal(mState, globalName);
        int target = lua_gettop(mState);
        bool found = false;
        lua_pushnil(mState);
        while (lua_next(mState, LUA_REGISTRYINDEX))
        {
            if (lua_rawequal(mState, -1, target))
                found = true;
            lua_pop(mState, 1);
        }
        lua_pop(mState, 1);
        return found;
    }

    LuauScriptSystem* mSystem = nullptr;
    lua_State* mState = nullptr;
};
}
