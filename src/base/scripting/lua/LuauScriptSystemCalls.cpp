// Calls from native code into scripts, and the references native code holds to script values.
#include <cstring>
#include <string>

#include <lua.hpp>

#include "base/misc/Log.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/MethodInvocation.h"

namespace luau_script_calls_detail
{
constexpr const char* TARGET_PURPOSE = "resolving to script method target object";
constexpr const char* DENSITY_MODIFIER_NAME = "DensityMapMultiModifierLua.execute";

void replaceAll(std::string& text, const char* pattern, const char* replacement)
{
    size_t patternLength = std::strlen(pattern);
    size_t replacementLength = std::strlen(replacement);
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacementLength))
        text.replace(at, patternLength, replacement);
}

// Copies the text with its length (a script string may hold zero bytes).
int setTableEntry(lua_State* state)
{
    lua_settable(state, 1);
    return 0;
}

char* copyText(const char* text, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
}

bool LuauScriptSystem::callFunction(const char* name, MethodInvocation& invocation, uint32_t parameterCount,
                                    uint32_t resultCount, ScriptReference* target)
{
    using namespace luau_script_calls_detail;
    guardYielded();
    checkMemory();
    lua_State* state = mState;
    if (!name)
        return false;
    // No length limit on the name: the table part and method part are kept as strings.
    const char* dot = std::strchr(name, '.');
    int height = lua_gettop(state);
    lua_checkstack(state, 4);
    bool withSelf = false;
    std::string messageName = name;
    if (dot)
    {
        std::string tableName(name, dot);
        lua_getfield(state, LUA_GLOBALSINDEX, tableName.c_str());
        if (!lua_istable(state, -1))
        {
            lua_settop(state, height);
            return false;
        }
        lua_getfield(state, -1, dot + 1);
        if (!lua_isfunction(state, -1))
        {
            lua_settop(state, height);
            return false;
        }
        lua_insert(state, -2);
        withSelf = true;
        messageName = tableName;
    }
    else if (!target)
    {
        lua_getfield(state, LUA_GLOBALSINDEX, name);
        if (!lua_isfunction(state, -1))
        {
            lua_settop(state, height);
            return false;
        }
    }
    else
    {
        if (!isCurrentReference(target))
        {
            reportInvalidReference(TARGET_PURPOSE, name);
            Log::getInstance().printWarning("Warning: when calling Lua from C++, method '%s'\n", name);
            lua_settop(state, height);
            return false;
        }
        LuauVM::getRef(state, target->ref);
        lua_getfield(state, -1, name);
        if (!lua_isfunction(state, -1))
        {
            lua_settop(state, height);
            return false;
        }
        lua_insert(state, -2);
        withSelf = true;
    }
    bool ok = callPrepared(invocation, withSelf, parameterCount, resultCount, messageName.c_str(),
                           getErrorHandlerRef());
    lua_settop(state, height);
    return ok;
}

bool LuauScriptSystem::callFunctionRef(ScriptReference* functionRef, MethodInvocation& invocation,
                                       uint32_t parameterCount, uint32_t resultCount, ScriptReference* targetRef,
                                       const char* name)
{
    using namespace luau_script_calls_detail;
    lua_State* state = mState;
    if (!name)
        name = "";
    if (!functionRef)
        return false;
    int height = lua_gettop(state);
    if (!isCurrentReference(functionRef))
    {
        reportInvalidReference(TARGET_PURPOSE, name);
        Log::getInstance().printWarning("Warning: when calling Lua from C++\n");
        return false;
    }
    lua_checkstack(state, 4);
    LuauVM::getRef(state, functionRef->ref);
    bool withSelf = false;
    if (targetRef)
    {
        if (!isCurrentReference(targetRef))
        {
            reportInvalidReference(TARGET_PURPOSE, name);
            Log::getInstance().printWarning("Warning: when calling Lua from C++, method '%s'\n", name);
            lua_settop(state, height);
            return false;
        }
        LuauVM::getRef(state, targetRef->ref);
        withSelf = true;
    }
    bool ok = callPrepared(invocation, withSelf, parameterCount, resultCount, name, getErrorHandlerRef());
    lua_settop(state, height);
    return ok;
}

bool LuauScriptSystem::callPrepared(MethodInvocation& invocation, bool withSelf, uint32_t parameterCount,
                                    uint32_t resultCount, const char* name, int errorHandlerRef)
{
    using namespace luau_script_calls_detail;
    lua_State* state = mState;
    if (parameterCount > MethodDeclaration::MAX_ARGUMENTS)
        parameterCount = MethodDeclaration::MAX_ARGUMENTS;
    if (resultCount > MethodDeclaration::MAX_RESULTS)
        resultCount = MethodDeclaration::MAX_RESULTS;
    if (!name)
        name = "";
    lua_checkstack(state, int(parameterCount + resultCount) + 4);
    for (uint32_t i = 0; i < parameterCount; ++i)
        pushValue(state, invocation.arguments[i], name);

    ++mCallDepth;
    int status = LuauVM::protectedCall(state, int(parameterCount) + (withSelf ? 1 : 0), int(resultCount),
                                       errorHandlerRef);
    if (--mCallDepth == 0)
        afterOutermostCall();

    if (status != 0)
    {
        std::string text = formatLuaError(lua_tostring(state, -1));
        replaceAll(text, "<invokedMethod>", name);
        Log::getInstance().printError("Error: Running LUA method '%s'.\n%s\n", name, text.c_str());
        return false;
    }

    int first = lua_gettop(state) - int(resultCount) + 1;
    for (uint32_t k = 0; k < resultCount; ++k)
    {
        int index = first + int(k);
        Value& result = invocation.results[k];
        switch (lua_type(state, index))
        {
        case LUA_TBOOLEAN:
            result.setBool(lua_toboolean(state, index) != 0);
            break;
        case LUA_TLIGHTUSERDATA:
            result.setPointer(lua_touserdata(state, index));
            break;
        case LUA_TNUMBER:
            result.setFloat(float(lua_tonumber(state, index)));
            break;
        case LUA_TSTRING:
        {
            // The copy belongs to the caller (owned stays clear: nothing pushes it back).
            size_t length = 0;
            const char* text = lua_tolstring(state, index, &length);
            result.setString(copyText(text, length));
            break;
        }
        case LUA_TUSERDATA:
            result.setClass(static_cast<ScriptObjectHandle*>(LuauVM::toUserdata(state, index)));
            break;
        default:
            break;
        }
    }
    return true;
}

void LuauScriptSystem::releaseReference(ScriptReference* reference)
{
    guardYielded();
    checkMemory();
    if (!reference)
        return;
    if (isCurrentReference(reference))
        LuauVM::unref(mState, reference->ref);
    else
        reportInvalidReference("destruction", nullptr);
    delete reference;
}

void LuauScriptSystem::setReferencedTableValue(ScriptReference* tableRef, Value& key, Value& value)
{
    using namespace luau_script_calls_detail;
    guardYielded();
    checkMemory();
    if (!tableRef)
        return;
    lua_State* state = mState;
    lua_checkstack(state, 5);
    if (!isCurrentReference(tableRef))
    {
        reportInvalidReference("resolving to table", DENSITY_MODIFIER_NAME);
        return;
    }
    int height = lua_gettop(state);
    LuauVM::getRef(state, tableRef->ref);
    if (!lua_istable(state, -1))
    {
        // A referenced function cannot take an entry; setting one would raise outside any
        // protected call.
        lua_settop(state, height);
        return;
    }
    // Protected: a nil key or a failing __newindex raises an error, which must not end the process.
    lua_pushcfunction(state, &setTableEntry);
    lua_insert(state, -2);
    pushValue(state, key, DENSITY_MODIFIER_NAME);
    pushValue(state, value, DENSITY_MODIFIER_NAME);
    if (LuauVM::protectedCall(state, 3, 0, 0) != 0)
    {
        std::string text = formatLuaError(lua_tostring(state, -1));
        Log::getInstance().printError("Error: Running LUA method '%s'.\n%s\n", DENSITY_MODIFIER_NAME, text.c_str());
    }
    lua_settop(state, height);
}
