#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "base/misc/Log.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/ScriptLibraryExtensions.h"

namespace string_library_detail
{
constexpr size_t ITEM_BUFFER_SIZE = 512;
constexpr size_t MAX_NAME_LENGTH = 511;
constexpr size_t MAX_FLAGS = 5;
// A string item of at least this many bytes is appended whole when no precision asks to cut it.
constexpr size_t LONG_STRING_ITEM = 100;

bool isClassicSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t classicLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Hands a warning to the script-level printWarning, prefixed with the calling script's location.
void printScriptWarning(lua_State* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printScriptWarning(lua_State* state, const char* format, ...)
{
    int top = lua_gettop(state);
    lua_getglobal(state, "printWarning");
    if (lua_isfunction(state, -1))
    {
        LuauVM::NativeCallLevel level(state);
        LogFormatBuffer buffer;
        va_list args;
        va_start(args, format);
        formatToBuffer(buffer, format, args);
        va_end(args);
        luaL_where(state, 1);
        lua_pushstring(state, buffer.data());
        lua_concat(state, 2);
        lua_call(state, 1, 0);
    }
    lua_settop(state, top);
}

// string.find(text, pattern, start, plain) with a 1-based start; pushes its results and returns
// their number (0 for no match).
int findFromPosition(lua_State* state, int textIndex, int patternIndex, lua_Integer start, bool plain)
{
    size_t textLength = 0;
    size_t patternLength = 0;
    const char* text = lua_tolstring(state, textIndex, &textLength);
    const char* pattern = lua_tolstring(state, patternIndex, &patternLength);
    if (start < 1)
        start = 1;
    if (size_t(start) > textLength + 1)
        return 0;
    bool special = false;
    if (!plain)
        for (size_t i = 0; i < patternLength && !special; ++i)
            special = std::strchr("^$*+?.([%-", pattern[i]) != nullptr && pattern[i] != 0;
    if (special)
    {
        int top = lua_gettop(state);
        LuauVM::pushLibraryStringFind(state);
        lua_pushvalue(state, textIndex);
        lua_pushvalue(state, patternIndex);
        lua_pushinteger(state, start);
        lua_call(state, 3, LUA_MULTRET);
        int results = lua_gettop(state) - top;
        if (results == 1 && lua_isnil(state, -1))
        {
            lua_pop(state, 1);
            return 0;
        }
        return results;
    }
    size_t from = size_t(start - 1);
    if (patternLength > textLength - from)
        return 0;
    for (size_t i = from; i + patternLength <= textLength; ++i)
        if (std::memcmp(text + i, pattern, patternLength) == 0)
        {
            lua_pushinteger(state, lua_Integer(i + 1));
            lua_pushinteger(state, lua_Integer(i + patternLength));
            return 2;
        }
    return 0;
}

// The plain flag of findLast and contains: read only with exactly three arguments.
bool readPlainFlag(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return false;
    luaL_checktype(state, 3, LUA_TBOOLEAN);
    return lua_toboolean(state, 3) != 0;
}

// Parses one placeholder after its '%': flags, "{name}", width, precision, conversion. Returns the
// position after the conversion character; fills the name, the form ("%" width "." precision) and
// the conversion.
const char* scanNamedFormatSpec(lua_State* state, const char* p, const char* end, std::string& name,
                                std::string& form, char& conversion)
{
    size_t flags = 0;
    while (p < end && *p && std::strchr("-+ #0", *p))
    {
        ++p;
        ++flags;
    }
    if (flags > MAX_FLAGS)
        luaL_error(state, "invalid format (repeated flags)");
    name.clear();
    if (p >= end || *p != '{')
        luaL_error(state, "format does not provide named argument");
    ++p;
    bool closed = false;
    for (; p < end; ++p)
    {
        if (*p == '}')
        {
            closed = true;
            ++p;
            break;
        }
        if (!isClassicSpace(*p) && name.size() < MAX_NAME_LENGTH)
            name += *p;
    }
    if (!closed || name.empty())
        luaL_error(state, "format does not provide named argument");
    form = "%";
    const char* widthStart = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p - widthStart > 2)
        luaL_error(state, "invalid format (width or precision too long)");
    if (p < end && *p == '.')
    {
        ++p;
        const char* precisionStart = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p - precisionStart > 2)
            luaL_error(state, "invalid format (width or precision too long)");
    }
    form.append(widthStart, p);
    conversion = p < end ? *p : 0;
    return p < end ? p + 1 : p;
}

void addQuoted(lua_State* state, luaL_Buffer* buffer, int index)
{
    size_t length = 0;
    const char* s = luaL_checklstring(state, index, &length);
    luaL_addchar(buffer, '"');
    for (size_t i = 0; i < length; ++i)
    {
        char c = s[i];
        if (c == '"' || c == '\\' || c == '\n')
        {
            luaL_addchar(buffer, '\\');
            luaL_addchar(buffer, c);
        }
        else if (c == '\r')
            luaL_addlstring(buffer, "\\r", 2);
        else if (c == 0)
            luaL_addlstring(buffer, "\\000", 4);
        else
            luaL_addchar(buffer, c);
    }
    luaL_addchar(buffer, '"');
}

int strNamedFormat(lua_State* state)
{
    int top = lua_gettop(state);
    size_t formatLength = 0;
    const char* format = luaL_checklstring(state, 1, &formatLength);
    if (top % 2 == 0)
        return luaL_error(state, "number of arguments in string.namedFormat are even.");
    const char* p = format;
    const char* end = format + formatLength;
    luaL_Buffer result;
    luaL_buffinit(state, &result);
    std::string name;
    std::string form;
    while (p < end)
    {
        if (*p != '%')
        {
            luaL_addchar(&result, *p++);
            continue;
        }
        if (p + 1 < end && p[1] == '%')
        {
            luaL_addchar(&result, '%');
            p += 2;
            continue;
        }
        char conversion = 0;
        p = scanNamedFormatSpec(state, p + 1, end, name, form, conversion);
        int valueIndex = 0;
        for (int i = 2; i < top; i += 2)
        {
            int type = lua_type(state, i);
            if (type != LUA_TSTRING && type != LUA_TNUMBER)
                continue;
            if (std::strcmp(lua_tostring(state, i), name.c_str()) == 0)
            {
                valueIndex = i + 1;
                break;
            }
        }
        if (valueIndex == 0)
            return luaL_error(state, "missing named argument %s", name.c_str());
        char item[ITEM_BUFFER_SIZE];
        item[0] = 0;
        switch (conversion)
        {
        case 'c':
            std::snprintf(item, sizeof(item), (form + "c").c_str(), int(luaL_checknumber(state, valueIndex)));
            break;
        case 'd':
        case 'i':
            std::snprintf(item, sizeof(item), (form + "ll" + conversion).c_str(),
                          static_cast<long long>(luaL_checknumber(state, valueIndex)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        {
            lua_Number n = luaL_checknumber(state, valueIndex);
            unsigned long long value = n < 0 ? static_cast<unsigned long long>(static_cast<long long>(n))
                                             : static_cast<unsigned long long>(n);
            std::snprintf(item, sizeof(item), (form + "ll" + conversion).c_str(), value);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            std::snprintf(item, sizeof(item), (form + conversion).c_str(),
                          static_cast<double>(luaL_checknumber(state, valueIndex)));
            break;
        case 'q': addQuoted(state, &result, valueIndex); continue;
        case 's':
        {
            LuauVM::pushValueText(state, valueIndex);
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            if (form.find('.') == std::string::npos && length >= LONG_STRING_ITEM)
            {
                // luaL_addvalue takes the string from the top of the stack.
                luaL_addvalue(&result);
                continue;
            }
            std::snprintf(item, sizeof(item), (form + "s").c_str(), text);
            lua_pop(state, 1);
            break;
        }
        case '*':
            if (form.size() > 1)
                return luaL_error(state, "'%%*' does not take a form");
            LuauVM::pushValueText(state, valueIndex);
            luaL_addvalue(&result);
            continue;
        default: return luaL_error(state, "invalid option '%%%c' to 'format'", conversion);
        }
        luaL_addstring(&result, item);
    }
    luaL_pushresult(&result);
    return 1;
}

// Shared by getVector and getRadians: pushes the list or nil.
int readVector(lua_State* state)
{
    int top = lua_gettop(state);
    if (top == 0 || lua_isnil(state, 1))
    {
        lua_pushnil(state);
        return 1;
    }
    if (lua_type(state, 1) != LUA_TSTRING)
        return luaL_error(state, "First parameter is not a string.");
    int expected = -1;
    if (top == 2)
    {
        if (lua_type(state, 2) == LUA_TNUMBER)
            expected = int(lua_tonumber(state, 2));
        else if (!lua_isnil(state, 2))
            return luaL_error(state, "second parameter is not a number.");
    }
    size_t length = 0;
    const char* text = lua_tolstring(state, 1, &length);
    lua_createtable(state, 4, 0);
    size_t position = 0;
    int element = 1;
    for (;; ++element)
    {
        if (position == length)
        {
            if (expected == -1 || expected == element - 1)
                return 1;
            printScriptWarning(state, "Warning: Invalid %d-vector '%s'", expected, text);
            lua_pushnil(state);
            return 1;
        }
        if (isClassicSpace(text[position]))
        {
            if (position == 0 || (position + 1 < length && isClassicSpace(text[position + 1])))
            {
                printScriptWarning(state, "Warning: too many spaces detected in input string.");
                lua_pushnil(state);
                return 1;
            }
            ++position;
        }
        char* numberEnd = nullptr;
        double value = strtod_l(text + position, &numberEnd, classicLocale());
        size_t after = size_t(numberEnd - text);
        if (numberEnd == text + position || (after < length && !isClassicSpace(text[after])))
        {
            printScriptWarning(state, "Warning: Failed to parse parameter '%d' into the number. (vector '%s')", element,
                               text);
            lua_pushnil(state);
            return 1;
        }
        lua_pushnumber(state, value);
        lua_rawseti(state, -2, element);
        position = after;
    }
}

int strGetVector(lua_State* state)
{
    return readVector(state);
}

int strGetRadians(lua_State* state)
{
    readVector(state);
    if (!lua_istable(state, -1))
        return 1;
    int table = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table))
    {
        if (lua_type(state, -1) == LUA_TNUMBER)
        {
            lua_Number degrees = lua_tonumber(state, -1);
            lua_pushvalue(state, -2);
            lua_pushnumber(state, degrees * 0.017453292519943295);
            lua_rawset(state, table);
        }
        lua_pop(state, 1);
    }
    return 1;
}

int strStartsWith(lua_State* state)
{
    size_t textLength = 0;
    size_t prefixLength = 0;
    const char* text = luaL_checklstring(state, 1, &textLength);
    const char* prefix = luaL_checklstring(state, 2, &prefixLength);
    lua_pushboolean(state, textLength >= prefixLength && std::memcmp(text, prefix, prefixLength) == 0);
    return 1;
}

int strEndsWith(lua_State* state)
{
    size_t textLength = 0;
    size_t suffixLength = 0;
    const char* text = luaL_checklstring(state, 1, &textLength);
    const char* suffix = luaL_checklstring(state, 2, &suffixLength);
    lua_pushboolean(state, textLength >= suffixLength &&
                               std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0);
    return 1;
}

int strTrim(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    size_t begin = 0;
    while (begin < length && isClassicSpace(text[begin]))
        ++begin;
    size_t end = length;
    while (end > begin && isClassicSpace(text[end - 1]))
        --end;
    lua_pushlstring(state, text + begin, end - begin);
    return 1;
}

int strFindLast(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    bool plain = readPlainFlag(state);
    lua_Integer last = 0;
    lua_Integer start = 1;
    for (;;)
    {
        int results = findFromPosition(state, 1, 2, start, plain);
        if (results != 2)
        {
            lua_pop(state, results);
            break;
        }
        last = lua_tointeger(state, -2);
        lua_pop(state, 2);
        start = last + 1;
    }
    lua_pushinteger(state, last);
    return 1;
}

int strContains(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    bool plain = readPlainFlag(state);
    int results = findFromPosition(state, 1, 2, 1, plain);
    lua_pop(state, results);
    lua_pushboolean(state, results == 2);
    return 1;
}

int strSplit(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    size_t separatorLength = 1;
    const char* separator = ",";
    if (!lua_isnoneornil(state, 2))
        separator = luaL_checklstring(state, 2, &separatorLength);
    bool mapped = lua_gettop(state) == 3;
    if (mapped && !lua_isfunction(state, 3))
        return luaL_error(state, "third parameter is not a function.");
    lua_newtable(state);
    int table = lua_gettop(state);
    int index = 1;
    auto storePiece = [&](size_t begin, size_t end) {
        if (mapped)
        {
            LuauVM::NativeCallLevel level(state);
            lua_pushvalue(state, 3);
            lua_pushlstring(state, text + begin, end - begin);
            lua_call(state, 1, 1);
        }
        else
            lua_pushlstring(state, text + begin, end - begin);
        lua_rawseti(state, table, index++);
    };
    if (separatorLength == 0)
    {
        for (size_t i = 0; i < length; ++i)
            storePiece(i, i + 1);
        return 1;
    }
    size_t pieceStart = 0;
    size_t scan = 0;
    while (scan + separatorLength <= length)
    {
        if (std::memcmp(text + scan, separator, separatorLength) == 0)
        {
            storePiece(pieceStart, scan);
            scan += separatorLength;
            pieceStart = scan;
        }
        else
            ++scan;
    }
    storePiece(pieceStart, length);
    return 1;
}

int strIsNilOrWhitespace(lua_State* state)
{
    if (lua_gettop(state) == 0)
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    int type = lua_type(state, 1);
    bool result = type == LUA_TNIL;
    if (type == LUA_TSTRING)
    {
        size_t length = 0;
        const char* text = lua_tolstring(state, 1, &length);
        result = true;
        for (size_t i = 0; i < length && result; ++i)
            result = isClassicSpace(text[i]);
    }
    lua_pushboolean(state, result);
    return 1;
}
}

const luaL_Reg stringLibraryExtensions[] = {{"namedFormat", string_library_detail::strNamedFormat},
                                            {"getVector", string_library_detail::strGetVector},
                                            {"getRadians", string_library_detail::strGetRadians},
                                            {"startsWith", string_library_detail::strStartsWith},
                                            {"endsWith", string_library_detail::strEndsWith},
                                            {"trim", string_library_detail::strTrim},
                                            {"findLast", string_library_detail::strFindLast},
                                            {"contains", string_library_detail::strContains},
                                            {"split", string_library_detail::strSplit},
                                            {"isNilOrWhitespace", string_library_detail::strIsNilOrWhitespace},
                                            {nullptr, nullptr}};
