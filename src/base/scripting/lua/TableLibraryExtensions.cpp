#include <climits>
#include <cmath>
#include <string>

#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/ScriptLibraryExtensions.h"

namespace table_library_detail
{
int rawLength(lua_State* state, int index)
{
    return int(lua_objlen(state, index));
}

// Luau's message for an absent required value (nil counts as present).
void checkValuePresent(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TNONE)
        luaL_error(state, "missing argument #%d", index);
}

void checkTwoTables(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TTABLE);
}

// Index of the first list slot raw-equal to the value, or 0.
int findInList(lua_State* state, int table, int valueIndex)
{
    int n = rawLength(state, table);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(state, table, i);
        bool equal = lua_rawequal(state, -1, valueIndex) != 0;
        lua_pop(state, 1);
        if (equal)
            return i;
    }
    return 0;
}

bool listHasValue(lua_State* state, int table, int valueIndex)
{
    return findInList(state, table, valueIndex) != 0;
}

int tblAddElement(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    checkValuePresent(state, 2);
    int found = findInList(state, 1, 2);
    if (found)
    {
        lua_pushboolean(state, 0);
        lua_pushinteger(state, found);
        return 2;
    }
    int index = rawLength(state, 1) + 1;
    lua_pushvalue(state, 2);
    lua_rawseti(state, 1, index);
    lua_pushboolean(state, 1);
    lua_pushinteger(state, index);
    return 2;
}

int tblRemoveElement(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    checkValuePresent(state, 2);
    int n = rawLength(state, 1);
    int found = findInList(state, 1, 2);
    if (!found)
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    for (int i = found; i < n; ++i)
    {
        lua_rawgeti(state, 1, i + 1);
        lua_rawseti(state, 1, i);
    }
    lua_pushnil(state);
    lua_rawseti(state, 1, n);
    lua_pushboolean(state, 1);
    return 1;
}

int tblCopyIndex(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int n = rawLength(state, 1);
    lua_createtable(state, n, 0);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(state, 1, i);
        lua_rawseti(state, -2, i);
    }
    return 1;
}

int tblGetRandomElement(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int n = rawLength(state, 1);
    if (n == 0)
    {
        lua_pushnil(state);
        return 1;
    }
    int index = 1;
    if (n > 1)
        index = 1 + int((uint64_t(LuauVM::pcg32Next(LuauVM::randomState(state))) * uint64_t(n)) >> 32);
    lua_rawgeti(state, 1, index);
    return 1;
}

// Calls the predicate with (value, key) on top of the stack and returns its boolean answer.
bool callPredicate(lua_State* state, int predicate, int valueIndex, int keyIndex, const char* functionName)
{
    LuauVM::NativeCallLevel level(state);
    lua_pushvalue(state, predicate);
    lua_pushvalue(state, valueIndex);
    lua_pushvalue(state, keyIndex);
    lua_call(state, 2, 1);
    // The VM's own argument error would turn -1 into a stack position; the message names the result.
    if (lua_type(state, -1) != LUA_TBOOLEAN)
        luaL_error(state, "bad argument #-1 to '%s' (boolean expected, got %s)", functionName,
                   luaL_typename(state, -1));
    bool keep = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return keep;
}

int tblIfilter(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    int n = rawLength(state, 1);
    lua_newtable(state);
    int result = lua_gettop(state);
    int count = 0;
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(state, 1, i);
        lua_pushinteger(state, i);
        int key = lua_gettop(state);
        if (callPredicate(state, 2, key - 1, key, "ifilter"))
        {
            lua_pushvalue(state, -2);
            lua_rawseti(state, result, ++count);
        }
        lua_pop(state, 2);
    }
    return 1;
}

int tblFilter(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_newtable(state);
    int result = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        int value = lua_gettop(state);
        if (callPredicate(state, 2, value, value - 1, "filter"))
        {
            lua_pushvalue(state, value - 1);
            lua_pushvalue(state, value);
            lua_rawset(state, result);
        }
        lua_pop(state, 1);
    }
    return 1;
}

int tblSize(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        ++count;
        lua_pop(state, 1);
    }
    lua_pushinteger(state, count);
    return 1;
}

// Stores every key of the table at index source as key -> key into the table at index target.
void addKeysAsSet(lua_State* state, int source, int target)
{
    lua_pushnil(state);
    while (lua_next(state, source))
    {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_pushvalue(state, -1);
        lua_rawset(state, target);
    }
}

bool hasKey(lua_State* state, int table, int keyIndex)
{
    lua_pushvalue(state, keyIndex);
    lua_rawget(state, table);
    bool present = !lua_isnil(state, -1);
    lua_pop(state, 1);
    return present;
}

int tblGetSetUnion(lua_State* state)
{
    checkTwoTables(state);
    lua_newtable(state);
    int result = lua_gettop(state);
    addKeysAsSet(state, 1, result);
    addKeysAsSet(state, 2, result);
    return 1;
}

// Keys of a kept as key -> key when their presence in b equals wantedInB.
int setFilter(lua_State* state, bool wantedInB)
{
    checkTwoTables(state);
    lua_newtable(state);
    int result = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        lua_pop(state, 1);
        if (hasKey(state, 2, -1) == wantedInB)
        {
            lua_pushvalue(state, -1);
            lua_pushvalue(state, -1);
            lua_rawset(state, result);
        }
    }
    return 1;
}

int tblGetSetSubtraction(lua_State* state)
{
    return setFilter(state, false);
}

int tblGetSetIntersection(lua_State* state)
{
    return setFilter(state, true);
}

// True when some key of the table at index walked has presence == wanted in the other table.
bool anyKeyWithPresence(lua_State* state, int walked, int other, bool wanted)
{
    lua_pushnil(state);
    while (lua_next(state, walked))
    {
        lua_pop(state, 1);
        if (hasKey(state, other, -1) == wanted)
        {
            lua_pop(state, 1);
            return true;
        }
    }
    return false;
}

int tblHasSetIntersection(lua_State* state)
{
    checkTwoTables(state);
    lua_pushboolean(state, anyKeyWithPresence(state, 1, 2, true));
    return 1;
}

int tblIsSubset(lua_State* state)
{
    checkTwoTables(state);
    lua_pushboolean(state, !anyKeyWithPresence(state, 1, 2, false));
    return 1;
}

int tblEqualSets(lua_State* state)
{
    checkTwoTables(state);
    lua_pushboolean(state, !anyKeyWithPresence(state, 1, 2, false) && !anyKeyWithPresence(state, 2, 1, false));
    return 1;
}

int tblIsProperSubset(lua_State* state)
{
    checkTwoTables(state);
    if (anyKeyWithPresence(state, 1, 2, false))
        lua_pushboolean(state, 0);
    else
        lua_pushboolean(state, anyKeyWithPresence(state, 2, 1, false));
    return 1;
}

int tblHasElement(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    checkValuePresent(state, 2);
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        bool equal = lua_rawequal(state, -1, 2) != 0;
        lua_pop(state, 1);
        if (equal)
        {
            lua_pop(state, 1);
            lua_pushboolean(state, 1);
            return 1;
        }
    }
    lua_pushboolean(state, 0);
    return 1;
}

int tblGetTableUnion(lua_State* state)
{
    checkTwoTables(state);
    lua_newtable(state);
    int result = lua_gettop(state);
    for (int source = 1; source <= 2; ++source)
    {
        lua_pushnil(state);
        while (lua_next(state, source))
        {
            lua_pushvalue(state, -2);
            lua_insert(state, -2);
            lua_rawset(state, result);
        }
    }
    return 1;
}

// The numeric value of a key that is a number or a string converting to one.
bool numericKey(lua_State* state, int index, lua_Number& out)
{
    int type = lua_type(state, index);
    if (type != LUA_TNUMBER && type != LUA_TSTRING)
        return false;
    if (!lua_isnumber(state, index))
        return false;
    out = lua_tonumber(state, index);
    return true;
}

int tblGetListUnion(lua_State* state)
{
    checkTwoTables(state);
    lua_newtable(state);
    int result = lua_gettop(state);
    lua_Number offset = 0;
    for (int source = 1; source <= 2; ++source)
    {
        lua_Number shift = source == 1 ? 0 : offset;
        lua_pushnil(state);
        while (lua_next(state, source))
        {
            lua_Number key = 0;
            if (numericKey(state, -2, key))
            {
                lua_pushnumber(state, key + shift);
                lua_pushvalue(state, -2);
                lua_rawset(state, result);
                if (source == 1 && key > offset)
                    offset = key;
            }
            lua_pop(state, 1);
        }
    }
    return 1;
}

int tblEqualLists(lua_State* state)
{
    checkTwoTables(state);
    bool unordered = false;
    if (!lua_isnoneornil(state, 3))
    {
        luaL_checktype(state, 3, LUA_TBOOLEAN);
        unordered = lua_toboolean(state, 3) != 0;
    }
    int n = rawLength(state, 1);
    if (n != rawLength(state, 2))
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    bool equal = true;
    for (int i = 1; i <= n && equal; ++i)
    {
        lua_rawgeti(state, 1, i);
        if (unordered)
            equal = listHasValue(state, 2, lua_gettop(state));
        else
        {
            lua_rawgeti(state, 2, i);
            equal = lua_rawequal(state, -1, -2) != 0;
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    for (int i = 1; i <= n && equal && unordered; ++i)
    {
        lua_rawgeti(state, 2, i);
        equal = listHasValue(state, 1, lua_gettop(state));
        lua_pop(state, 1);
    }
    lua_pushboolean(state, equal);
    return 1;
}

int tblToSet(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int n = rawLength(state, 1);
    lua_newtable(state);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(state, 1, i);
        if (lua_isnil(state, -1))
            return luaL_error(state, "table index is nil");
        lua_pushvalue(state, -1);
        lua_rawset(state, -3);
    }
    return 1;
}

int tblToList(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_newtable(state);
    int result = lua_gettop(state);
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_rawseti(state, result, ++count);
    }
    return 1;
}

int tblConcatKeys(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    size_t separatorLength = 0;
    const char* separator = "";
    if (!lua_isnoneornil(state, 2))
        separator = luaL_checklstring(state, 2, &separatorLength);
    // Built outside the VM: a VM string buffer may spill onto the stack, where lua_next keeps its key.
    std::string text;
    bool first = true;
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        lua_pop(state, 1);
        if (!first)
            text.append(separator, separatorLength);
        first = false;
        LuauVM::pushValueText(state, -1);
        size_t length = 0;
        const char* keyText = lua_tolstring(state, -1, &length);
        text.append(keyText, length);
        lua_pop(state, 1);
    }
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int tblIsList(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        lua_pop(state, 1);
        lua_rawgeti(state, 1, ++count);
        bool present = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (!present)
        {
            lua_pop(state, 1);
            lua_pushboolean(state, 0);
            return 1;
        }
    }
    lua_pushboolean(state, 1);
    return 1;
}

// A length that refuses tables which are not plain lists. The VM's array and hash parts are not
// visible through its interface, so the test is on the pairs: exactly the keys 1..n.
int tblGetndebug(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    int n = rawLength(state, 1);
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        ++count;
        lua_pop(state, 1);
    }
    bool list = count == n;
    for (int i = 1; i <= n && list; ++i)
    {
        lua_rawgeti(state, 1, i);
        list = !lua_isnil(state, -1);
        lua_pop(state, 1);
    }
    if (!list)
        return luaL_error(state, "getn called on a set.");
    lua_pushinteger(state, n);
    return 1;
}

// Copies the table at index source (pairs in traversal order, same metatable) and pushes the copy.
// With depth above 1, nested tables are cloned with depth - 1. memo (0: none) maps tables already
// copied to their copies; it is used for unlimited depth so that cycles end.
void cloneTable(lua_State* state, int source, int depth, int memo)
{
    luaL_checkstack(state, 6, "table nested too deeply to clone");
    int arrayCount = rawLength(state, source);
    int pairCount = 0;
    lua_pushnil(state);
    while (lua_next(state, source))
    {
        ++pairCount;
        lua_pop(state, 1);
    }
    lua_createtable(state, arrayCount, pairCount > arrayCount ? pairCount - arrayCount : 0);
    int copy = lua_gettop(state);
    if (memo)
    {
        lua_pushvalue(state, source);
        lua_pushvalue(state, copy);
        lua_rawset(state, memo);
    }
    if (lua_getmetatable(state, source))
        lua_setmetatable(state, copy);
    lua_pushnil(state);
    while (lua_next(state, source))
    {
        if (depth > 1 && lua_istable(state, -1))
        {
            bool reused = false;
            if (memo)
            {
                lua_pushvalue(state, -1);
                lua_rawget(state, memo);
                reused = !lua_isnil(state, -1);
                if (reused)
                    lua_replace(state, -2);
                else
                    lua_pop(state, 1);
            }
            if (!reused)
            {
                cloneTable(state, lua_gettop(state), depth == INT_MAX ? depth : depth - 1, memo);
                lua_replace(state, -2);
            }
        }
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, copy);
    }
}

int tblClone(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    if (lua_getmetatable(state, 1))
    {
        lua_getfield(state, -1, "__metatable");
        bool protectedMetatable = !lua_isnil(state, -1);
        lua_pop(state, 2);
        if (protectedMetatable)
            return luaL_argerror(state, 1, "table has a protected metatable");
    }
    int depth = 0;
    if (!lua_isnoneornil(state, 2))
    {
        lua_Number n = luaL_checknumber(state, 2);
        if (n == HUGE_VAL)
            depth = INT_MAX;
        else if (std::isnan(n) || n >= 2147483648.0 || n <= -2147483649.0)
            depth = INT_MIN;
        else
            depth = int(n);
    }
    if (depth < 0)
        return luaL_error(state, "negative depth passed to clone.");
    lua_settop(state, 1);
    int memo = 0;
    if (depth == INT_MAX)
    {
        lua_newtable(state);
        memo = lua_gettop(state);
    }
    cloneTable(state, 1, depth, memo);
    return 1;
}
}

const luaL_Reg tableLibraryExtensions[] = {{"addElement", table_library_detail::tblAddElement},
                                           {"removeElement", table_library_detail::tblRemoveElement},
                                           {"copyIndex", table_library_detail::tblCopyIndex},
                                           {"getRandomElement", table_library_detail::tblGetRandomElement},
                                           {"ifilter", table_library_detail::tblIfilter},
                                           {"filter", table_library_detail::tblFilter},
                                           {"size", table_library_detail::tblSize},
                                           {"getSetUnion", table_library_detail::tblGetSetUnion},
                                           {"getListUnion", table_library_detail::tblGetListUnion},
                                           {"getTableUnion", table_library_detail::tblGetTableUnion},
                                           {"getSetSubtraction", table_library_detail::tblGetSetSubtraction},
                                           {"getSetIntersection", table_library_detail::tblGetSetIntersection},
                                           {"hasSetIntersection", table_library_detail::tblHasSetIntersection},
                                           {"hasElement", table_library_detail::tblHasElement},
                                           {"equalLists", table_library_detail::tblEqualLists},
                                           {"toSet", table_library_detail::tblToSet},
                                           {"toList", table_library_detail::tblToList},
                                           {"equalSets", table_library_detail::tblEqualSets},
                                           {"isSubset", table_library_detail::tblIsSubset},
                                           {"isProperSubset", table_library_detail::tblIsProperSubset},
                                           {"concatKeys", table_library_detail::tblConcatKeys},
                                           {"isList", table_library_detail::tblIsList},
                                           {"getndebug", table_library_detail::tblGetndebug},
                                           {"clone", table_library_detail::tblClone},
                                           {nullptr, nullptr}};
