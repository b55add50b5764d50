// Conversion between script values and the debugger's value records, path resolution and code
// execution with debug-value results.
#include <cstring>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"

namespace luau_debug_values_detail
{
constexpr int PSEUDO_INDEX_LIMIT = -10000;
constexpr uint32_t EXECUTE_MAX_DEPTH = 20;
constexpr size_t MAX_CODE_LOCATION = 1024;

// Absolute index of a value, 0 when the index is past the top; pseudo-indices stay as they are.
int absoluteIndex(lua_State* state, int index)
{
    if (index <= PSEUDO_INDEX_LIMIT)
        return index;
    int top = lua_gettop(state);
    int absolute = index > 0 ? index : top + index + 1;
    return absolute >= 1 && absolute <= top ? absolute : 0;
}

char* copyText(const char* text, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

bool endsWithLuaIgnoringCase(const char* text, size_t length)
{
    if (length < 4)
        return false;
    const char* tail = text + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'u' && (tail[3] | 0x20) == 'a';
}

// LuaJIT lists its internal stack slots as locals named "(*temporary)" and the like; scripts never
// see them, so neither does the debugger.
bool isInternalLocalName(const char* name)
{
    return !name || name[0] == '(';
}
}

void LuauScriptSystem::toDebugKey(lua_State* state, int index, ScriptDebugKey& key)
{
    guardYielded();
    key = ScriptDebugKey();
    int absolute = luau_debug_values_detail::absoluteIndex(state, index);
    if (absolute == 0)
        return;
    switch (lua_type(state, absolute))
    {
    case LUA_TBOOLEAN:
        key.type = ScriptDebugKey::BOOLEAN;
        key.boolean = lua_toboolean(state, absolute) ? 1 : 0;
        break;
    case LUA_TNUMBER:
        key.type = ScriptDebugKey::NUMBER;
        key.number = lua_tonumber(state, absolute);
        break;
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(state, absolute, &length);
        key.type = ScriptDebugKey::STRING;
        key.string = luau_debug_values_detail::copyText(text, length);
        break;
    }
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    {
        key.type = lua_type(state, absolute) == LUA_TTABLE ? ScriptDebugKey::TABLE_REF : ScriptDebugKey::FUNCTION_REF;
        lua_pushvalue(state, absolute);
        int reference = LuauVM::ref(state, -1);
        lua_pop(state, 1);
        key.reference = uint32_t(reference);
        mReleaseRefs.push_back(reference);
        break;
    }
    default:
        break;
    }
}

void LuauScriptSystem::toDebugValue(lua_State* state, int index, ScriptDebugValue& value, uint32_t depth,
                                    uint32_t maxDepth, SeenTables* seen, bool copyStrings)
{
    guardYielded();
    value = ScriptDebugValue();
    int absolute = luau_debug_values_detail::absoluteIndex(state, index);
    const char* fixedText = nullptr;
    if (absolute == 0)
        fixedText = "Unknown data type";
    else
    {
        switch (lua_type(state, absolute))
        {
        case LUA_TNIL:
            break;
        case LUA_TBOOLEAN:
            value.type = ScriptDebugValue::BOOLEAN;
            value.boolean = lua_toboolean(state, absolute) ? 1 : 0;
            break;
        case LUA_TNUMBER:
            value.type = ScriptDebugValue::NUMBER;
            value.number = lua_tonumber(state, absolute);
            break;
        case LUA_TLIGHTUSERDATA:
            fixedText = "Userdata TODO";
            break;
        case LUA_TSTRING:
            value.type = ScriptDebugValue::STRING;
            value.string = const_cast<char*>(lua_tostring(state, absolute));
            break;
        case LUA_TTABLE:
        {
            const void* address = lua_topointer(state, absolute);
            if (seen)
            {
                auto found = seen->find(address);
                if (found != seen->end())
                {
                    value.type = ScriptDebugValue::TABLE_REF;
                    value.tableIndex = found->second;
                    return;
                }
                seen->emplace(address, uint32_t(seen->size()));
            }
            value.type = ScriptDebugValue::TABLE;
            value.table.address = reinterpret_cast<uintptr_t>(address);
            lua_checkstack(state, 4);
            std::vector<ScriptDebugVariable> entries;
            uint32_t count = 0;
            lua_pushnil(state);
            while (lua_next(state, absolute))
            {
                if (lua_type(state, -1) != LUA_TTHREAD)
                {
                    ++count;
                    if (depth < maxDepth)
                    {
                        entries.emplace_back();
                        toDebugKey(state, -2, entries.back().key);
                        toDebugValue(state, -1, entries.back().value, depth + 1, maxDepth, seen, copyStrings);
                    }
                }
                lua_pop(state, 1);
            }
            value.table.count = count;
            if (depth < maxDepth)
            {
                value.table.entries = new ScriptDebugVariable[entries.empty() ? 1 : entries.size()];
                for (size_t i = 0; i < entries.size(); ++i)
                    value.table.entries[i] = entries[i];
            }
            break;
        }
        case LUA_TFUNCTION:
        {
            value.type = ScriptDebugValue::FUNCTION;
            lua_pushvalue(state, absolute);
            lua_Debug record;
            std::memset(&record, 0, sizeof(record));
            lua_pushvalue(state, -1);
            if (lua_getinfo(state, ">S", &record))
            {
                uint32_t kind = 0;
                uint32_t line = 0;
                value.function.location = functionLocation(state, record, lua_gettop(state), kind, line);
                value.function.kind = kind;
                value.function.line = line;
            }
            else
                value.function.location = luau_debug_values_detail::copyText("location unknown", 16);
            lua_pop(state, 1);
            break;
        }
        default:
            fixedText = "Unknown data type";
            break;
        }
    }
    if (fixedText)
    {
        value.type = ScriptDebugValue::STRING;
        value.string = const_cast<char*>(fixedText);
    }
    if (copyStrings && value.type == ScriptDebugValue::STRING && value.string)
        value.string = luau_debug_values_detail::copyText(value.string, std::strlen(value.string));
}

void LuauScriptSystem::makeVariable(lua_State* state, const char* name, ScriptDebugVariable& variable,
                                    uint32_t depth, uint32_t maxDepth)
{
    guardYielded();
    variable.key = ScriptDebugKey::makeString(name);
    toDebugValue(state, -1, variable.value, depth, maxDepth, nullptr, false);
}

bool LuauScriptSystem::pushDebugKey(lua_State* state, const ScriptDebugKey& key)
{
    guardYielded();
    switch (key.type)
    {
    case ScriptDebugKey::NUMBER:
        lua_pushnumber(state, key.number);
        return true;
    case ScriptDebugKey::BOOLEAN:
        lua_pushboolean(state, key.boolean);
        return true;
    case ScriptDebugKey::STRING:
        if (key.string)
            lua_pushstring(state, key.string);
        else
            lua_pushnil(state);
        return true;
    case ScriptDebugKey::TABLE_REF:
    case ScriptDebugKey::FUNCTION_REF:
        LuauVM::getRef(state, int(key.reference));
        return true;
    case ScriptDebugKey::PATH:
        return resolvePath(state, key, 0, true, true, true);
    default:
        return false;
    }
}

void LuauScriptSystem::pushDebugValue(lua_State* state, const ScriptDebugValue& value)
{
    guardYielded();
    if (value.type == ScriptDebugValue::NUMBER)
        lua_pushnumber(state, value.number);
    else if (value.type == ScriptDebugValue::BOOLEAN)
        lua_pushboolean(state, value.boolean);
    else if (value.type == ScriptDebugValue::STRING && value.string)
        lua_pushstring(state, value.string);
    else
        lua_pushnil(state);
}

bool LuauScriptSystem::findLocalValue(lua_State* state, const ScriptDebugKey& key, uint32_t level)
{
    int top = lua_gettop(state);
    lua_Debug record;
    if (!lua_getstack(state, int(level), &record))
        return false;
    if (key.type == ScriptDebugKey::PATH)
    {
        if (key.count == 0 || !findLocalValue(state, key.elements[0], level))
            return false;
        for (uint32_t i = 1; i < key.count; ++i)
        {
            if (!lua_istable(state, -1) || !pushDebugKey(state, key.elements[i]))
            {
                lua_settop(state, top);
                return false;
            }
            lua_gettable(state, -2);
            lua_remove(state, -2);
            if (lua_isnil(state, -1))
            {
                lua_settop(state, top);
                return false;
            }
        }
        return true;
    }
    if (key.type != ScriptDebugKey::STRING || !key.string)
        return false;
    lua_checkstack(state, 4);
    for (int n = 1;; ++n)
    {
        const char* name = lua_getlocal(state, &record, n);
        if (!name)
            break;
        if (!luau_debug_values_detail::isInternalLocalName(name) && std::strcmp(name, key.string) == 0)
            return true;
        lua_pop(state, 1);
    }
    if (lua_getinfo(state, "f", &record))
    {
        int function = lua_gettop(state);
        for (int n = 1;; ++n)
        {
            const char* name = lua_getupvalue(state, function, n);
            if (!name)
                break;
            if (std::strcmp(name, key.string) == 0)
            {
                lua_remove(state, function);
                return true;
            }
            lua_pop(state, 1);
        }
        lua_settop(state, top);
    }
    int parameterCount = 0;
    bool isVararg = false;
    if (std::strcmp(key.string, "...") == 0 && LuauVM::getParameterInfo(state, int(level), parameterCount, isVararg) &&
        isVararg)
    {
        lua_newtable(state);
        for (int k = 1; LuauVM::getArgument(state, int(level), parameterCount + k); ++k)
            lua_rawseti(state, -2, k);
        return true;
    }
    lua_settop(state, top);
    return false;
}

bool LuauScriptSystem::resolvePath(lua_State* state, const ScriptDebugKey& path, uint32_t level, bool allowLocals,
                                   bool allowGlobals, bool allowReferences)
{
    guardYielded();
    const ScriptDebugKey* keys = &path;
    uint32_t count = 1;
    if (path.type == ScriptDebugKey::PATH)
    {
        if (path.count == 0 || !path.elements)
            return false;
        keys = path.elements;
        count = path.count;
    }
    int top = lua_gettop(state);
    lua_checkstack(state, 8);
    const ScriptDebugKey& first = keys[0];
    bool found = false;
    if (allowReferences && (first.type == ScriptDebugKey::TABLE_REF || first.type == ScriptDebugKey::FUNCTION_REF))
    {
        LuauVM::getRef(state, int(first.reference));
        found = true;
    }
    else if (allowLocals && findLocalValue(state, first, level))
        found = true;
    else if (allowGlobals && pushDebugKey(state, first))
    {
        lua_gettable(state, LUA_GLOBALSINDEX);
        found = !lua_isnil(state, -1);
    }
    for (uint32_t i = 1; found && i < count; ++i)
    {
        if (!lua_istable(state, -1) || !pushDebugKey(state, keys[i]))
        {
            found = false;
            break;
        }
        lua_gettable(state, -2);
        lua_remove(state, -2);
        found = !lua_isnil(state, -1);
    }
    if (!found)
    {
        lua_settop(state, top);
        return false;
    }
    if (lua_gettop(state) > top + 1)
    {
        lua_replace(state, top + 1);
        lua_settop(state, top + 1);
    }
    return true;
}

char* LuauScriptSystem::functionLocation(lua_State* state, const lua_Debug& record, int index, uint32_t& kind,
                                         uint32_t& line)
{
    using namespace luau_debug_values_detail;
    line = uint32_t(-1);
    const char* what = record.what ? record.what : "";
    const char* source = record.source ? record.source : "";
    size_t length = std::strlen(source);
    if (what[0] == 'C')
    {
        kind = ScriptDebugValue::LOCATION_NATIVE;
        const char* name = nullptr;
        if (lua_iscfunction(state, index))
            name = getFunctionName(lua_tocfunction(state, index));
        return copyText(name ? name : "", name ? std::strlen(name) : 0);
    }
    int definedLine = record.linedefined - 1;
    if (source[0] == '@' || source[0] == '=')
    {
        kind = ScriptDebugValue::LOCATION_FILE;
        line = uint32_t(definedLine < 0 ? 0 : definedLine);
        return copyText(source + 1, length - 1);
    }
    if (length > 3 && endsWithLuaIgnoringCase(source, length) && std::strchr(source, '/') &&
        !std::strchr(source, '"'))
    {
        kind = ScriptDebugValue::LOCATION_FILE;
        line = uint32_t(definedLine < 0 ? 0 : definedLine);
        return copyText(source, length);
    }
    kind = ScriptDebugValue::LOCATION_CODE;
    if (length >= MAX_CODE_LOCATION)
    {
        char* text = copyText(source, MAX_CODE_LOCATION);
        std::memcpy(text + MAX_CODE_LOCATION - 3, "...", 3);
        return text;
    }
    return copyText(source, length);
}

bool LuauScriptSystem::executeString(const char* text, size_t length, const char* chunkName,
                                     const char* environmentName, std::vector<ScriptDebugVariable>& out)
{
    guardYielded();
    checkMemory();
    lua_State* state = mState;
    int top = lua_gettop(state);
    bool ok = loadBuffer(state, text, length, chunkName, environmentName, false);
    int resultCount = ok ? lua_gettop(state) - top : 0;
    out.clear();
    out.resize(size_t(resultCount < 0 ? 0 : resultCount));
    SeenTables seen;
    for (int i = 0; i < resultCount; ++i)
        toDebugValue(state, top + 1 + i, out[size_t(i)].value, 0, luau_debug_values_detail::EXECUTE_MAX_DEPTH, &seen,
                     true);
    lua_settop(state, top);
    return ok;
}
