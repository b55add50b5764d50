#include "base/scripting/lua/LuauVM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "base/misc/Log.h"
#include "base/platform/PlatformThread.h"

namespace luau_vm_detail
{
// Registry keys (addresses of these objects, as light userdata).
char protectedErrorKey;
char randomStateKey;
char destructorMetatableKey;
char stringFindKey;

struct ProtectedErrorTarget
{
    LuauVM::ProtectedErrorCallback callback;
    void* userData;
};

// The user data of the state's allocator: the caller's allocator, the heap size kept for the
// memory limit, and the nesting of native code calling back into scripts. Touched by the main
// thread and by the collector thread, never by both at once (the state is lent to the collector
// outside script calls).
struct StateLimits
{
    LuauVM::Allocator allocator;
    void* userData;
    uint64_t heapInUse;
    uint64_t heapLimit;
    // Protected calls in progress; the heap limit holds only inside them.
    int32_t scriptDepth;
    // Native code calling back into scripts, nested (NativeCallLevel and protectedCall).
    int32_t nativeDepth;
};

void* limitedAllocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    auto* limits = static_cast<StateLimits*>(userData);
    const uint64_t old = block ? oldSize : 0;
    if (newSize > old && limits->heapLimit != 0 && limits->scriptDepth > 0 &&
        limits->heapInUse - old + newSize > limits->heapLimit)
        return nullptr;
    void* result = limits->allocator(limits->userData, block, oldSize, newSize);
    if (result || newSize == 0)
        limits->heapInUse = limits->heapInUse - old + newSize;
    return result;
}

// Null for a state that newState did not make.
StateLimits* limitsOf(lua_State* state)
{
    void* userData = nullptr;
    return lua_getallocf(state, &userData) == &limitedAllocate ? static_cast<StateLimits*>(userData) : nullptr;
}

// Room left on a thread's stack below which script code is no longer called from native code.
constexpr size_t STACK_RESERVE_BYTES = size_t(1) << 20;

// The lowest stack address at which the calling thread still has room; 0 when its stack is unknown.
uintptr_t computeStackFloor()
{
    uintptr_t lowest = 0;
    size_t size = 0;
    if (!platformCurrentThreadStack(lowest, size))
        return 0;
    return lowest + std::min(STACK_RESERVE_BYTES, size / 4);
}

// Runs the library's own function in the wrapper's frame: the same arguments, and the wrapper
// carries the original's upvalues first (print reads its upvalue 1), then the function itself.
// Argument errors still name the function the script called.
template <int UpvalueCount>
int guardedLibraryFunction(lua_State* state)
{
    LuauVM::NativeCallLevel level(state);
    auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(state, lua_upvalueindex(UpvalueCount + 1)));
    return function(state);
}

// Replaces the C function in the field of the table by a wrapper that holds a NativeCallLevel while
// it runs. Only for functions of the VM's C library (LuaJIT's assembler fast functions have no C
// function to call) with at most one upvalue.
void guardLibraryFunction(lua_State* state, int tableIndex, const char* name)
{
    int top = lua_gettop(state);
    lua_getfield(state, tableIndex, name);
    int original = lua_gettop(state);
    lua_CFunction function = lua_tocfunction(state, original);
    int upvalues = 0;
    while (upvalues < 2 && lua_getupvalue(state, original, upvalues + 1))
        ++upvalues;
    if (function && upvalues < 2)
    {
        lua_pushlightuserdata(state, reinterpret_cast<void*>(function));
        lua_pushcclosure(state, upvalues == 0 ? &guardedLibraryFunction<0> : &guardedLibraryFunction<1>,
                         upvalues + 1);
        lua_setfield(state, tableIndex, name);
    }
    lua_settop(state, top);
}

struct DestructorHeader
{
    LuauVM::Destructor destructor;
    // Keeps the payload aligned like any other full userdata.
    alignas(16) unsigned char payload[1];
};

uint32_t toUnsigned(lua_Number n)
{
    if (n >= -9.2e18 && n <= 9.2e18)
        return uint32_t(int64_t(n));
    double reduced = std::fmod(std::trunc(n), 4294967296.0);
    if (reduced < 0)
        reduced += 4294967296.0;
    return std::isfinite(reduced) ? uint32_t(reduced) : 0;
}

uint32_t checkUnsigned(lua_State* state, int index)
{
    return toUnsigned(luaL_checknumber(state, index));
}

int pushUnsigned(lua_State* state, uint32_t value)
{
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

uint32_t shiftBits(uint32_t value, int displacement)
{
    if (displacement < 0)
        return displacement <= -32 ? 0 : value >> -displacement;
    return displacement >= 32 ? 0 : value << displacement;
}

uint32_t rotateBits(uint32_t value, int displacement)
{
    unsigned amount = unsigned(displacement) & 31u;
    return amount == 0 ? value : (value << amount) | (value >> (32 - amount));
}

int bitAnd(lua_State* state)
{
    uint32_t result = 0xFFFFFFFFu;
    for (int i = 1, n = lua_gettop(state); i <= n; ++i)
        result &= checkUnsigned(state, i);
    return pushUnsigned(state, result);
}

int bitOr(lua_State* state)
{
    uint32_t result = 0;
    for (int i = 1, n = lua_gettop(state); i <= n; ++i)
        result |= checkUnsigned(state, i);
    return pushUnsigned(state, result);
}

int bitXor(lua_State* state)
{
    uint32_t result = 0;
    for (int i = 1, n = lua_gettop(state); i <= n; ++i)
        result ^= checkUnsigned(state, i);
    return pushUnsigned(state, result);
}

int bitTest(lua_State* state)
{
    uint32_t result = 0xFFFFFFFFu;
    for (int i = 1, n = lua_gettop(state); i <= n; ++i)
        result &= checkUnsigned(state, i);
    lua_pushboolean(state, result != 0);
    return 1;
}

int bitNot(lua_State* state)
{
    return pushUnsigned(state, ~checkUnsigned(state, 1));
}

int bitLShift(lua_State* state)
{
    return pushUnsigned(state, shiftBits(checkUnsigned(state, 1), int(luaL_checkinteger(state, 2))));
}

int bitRShift(lua_State* state)
{
    return pushUnsigned(state, shiftBits(checkUnsigned(state, 1), -int(luaL_checkinteger(state, 2))));
}

int bitArShift(lua_State* state)
{
    uint32_t value = checkUnsigned(state, 1);
    int displacement = int(luaL_checkinteger(state, 2));
    if (displacement < 0 || !(value & 0x80000000u))
        return pushUnsigned(state, shiftBits(value, -displacement));
    if (displacement >= 32)
        return pushUnsigned(state, 0xFFFFFFFFu);
    return pushUnsigned(state, (value >> displacement) | ~(0xFFFFFFFFu >> displacement));
}

int bitLRotate(lua_State* state)
{
    return pushUnsigned(state, rotateBits(checkUnsigned(state, 1), int(luaL_checkinteger(state, 2))));
}

int bitRRotate(lua_State* state)
{
    return pushUnsigned(state, rotateBits(checkUnsigned(state, 1), -int(luaL_checkinteger(state, 2))));
}

int checkField(lua_State* state, int fieldIndex, int& width)
{
    int field = int(luaL_checkinteger(state, fieldIndex));
    width = int(luaL_optinteger(state, fieldIndex + 1, 1));
    luaL_argcheck(state, field >= 0, fieldIndex, "field cannot be negative");
    luaL_argcheck(state, width > 0, fieldIndex + 1, "width must be positive");
    if (field + width > 32)
        luaL_error(state, "trying to access non-existent bits");
    return field;
}

uint32_t fieldMask(int width)
{
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

int bitExtract(lua_State* state)
{
    uint32_t value = checkUnsigned(state, 1);
    int width = 0;
    int field = checkField(state, 2, width);
    return pushUnsigned(state, (value >> field) & fieldMask(width));
}

int bitReplace(lua_State* state)
{
    uint32_t value = checkUnsigned(state, 1);
    uint32_t replacement = checkUnsigned(state, 2);
    int width = 0;
    int field = checkField(state, 3, width);
    uint32_t mask = fieldMask(width);
    return pushUnsigned(state, (value & ~(mask << field)) | ((replacement & mask) << field));
}

int bitCountLz(lua_State* state)
{
    uint32_t value = checkUnsigned(state, 1);
    return pushUnsigned(state, value == 0 ? 32u : uint32_t(__builtin_clz(value)));
}

int bitCountRz(lua_State* state)
{
    uint32_t value = checkUnsigned(state, 1);
    return pushUnsigned(state, value == 0 ? 32u : uint32_t(__builtin_ctz(value)));
}

int bitByteSwap(lua_State* state)
{
    return pushUnsigned(state, __builtin_bswap32(checkUnsigned(state, 1)));
}

const luaL_Reg bit32Functions[] = {
    {"arshift", bitArShift}, {"band", bitAnd},     {"bnot", bitNot},         {"bor", bitOr},
    {"btest", bitTest},      {"bxor", bitXor},     {"extract", bitExtract},  {"lrotate", bitLRotate},
    {"lshift", bitLShift},   {"replace", bitReplace}, {"rrotate", bitRRotate}, {"rshift", bitRShift},
    {"countlz", bitCountLz}, {"countrz", bitCountRz}, {"byteswap", bitByteSwap}, {nullptr, nullptr}};

int baseTypeof(lua_State* state)
{
    luaL_checkany(state, 1);
    if (lua_type(state, 1) == LUA_TUSERDATA && luaL_getmetafield(state, 1, "__type"))
    {
        if (lua_type(state, -1) == LUA_TSTRING)
            return 1;
        lua_pop(state, 1);
    }
    lua_pushstring(state, luaL_typename(state, 1));
    return 1;
}

int baseRawlen(lua_State* state)
{
    int type = lua_type(state, 1);
    luaL_argcheck(state, type == LUA_TTABLE || type == LUA_TSTRING, 1, "table or string expected");
    lua_pushinteger(state, lua_Integer(lua_objlen(state, 1)));
    return 1;
}

int mathRandom(lua_State* state)
{
    uint64_t& rng = *static_cast<uint64_t*>(lua_touserdata(state, lua_upvalueindex(1)));
    int argumentCount = lua_gettop(state);
    if (argumentCount == 0)
    {
        uint64_t low = LuauVM::pcg32Next(rng);
        uint64_t high = LuauVM::pcg32Next(rng);
        lua_pushnumber(state, std::ldexp(double(low | (high << 32)), -64));
        return 1;
    }
    lua_Integer lower = 1;
    lua_Integer upper = 0;
    if (argumentCount == 1)
        upper = luaL_checkinteger(state, 1);
    else if (argumentCount == 2)
    {
        lower = luaL_checkinteger(state, 1);
        upper = luaL_checkinteger(state, 2);
    }
    else
        return luaL_error(state, "wrong number of arguments");
    luaL_argcheck(state, lower <= upper, argumentCount, "interval is empty");
    uint64_t span = uint64_t(upper - lower) + 1;
    luaL_argcheck(state, span <= 0xFFFFFFFFull + 1, argumentCount, "interval is too large");
    uint64_t offset = (uint64_t(LuauVM::pcg32Next(rng)) * span) >> 32;
    lua_pushinteger(state, lower + lua_Integer(offset));
    return 1;
}

int mathRandomseed(lua_State* state)
{
    uint64_t& rng = *static_cast<uint64_t*>(lua_touserdata(state, lua_upvalueindex(1)));
    LuauVM::pcg32Seed(rng, uint64_t(int64_t(luaL_checknumber(state, 1))));
    return 0;
}

int mathClamp(lua_State* state)
{
    double value = luaL_checknumber(state, 1);
    double low = luaL_checknumber(state, 2);
    double high = luaL_checknumber(state, 3);
    luaL_argcheck(state, low <= high, 3, "max must be greater than or equal to min");
    lua_pushnumber(state, value < low ? low : (value > high ? high : value));
    return 1;
}

int mathSign(lua_State* state)
{
    double value = luaL_checknumber(state, 1);
    lua_pushnumber(state, value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0));
    return 1;
}

int mathRound(lua_State* state)
{
    lua_pushnumber(state, std::round(luaL_checknumber(state, 1)));
    return 1;
}

// Luau's debug.info(level or function, options): one result per option letter, in order. The
// arity option "a" is refused: this VM does not tell a function's parameter count.
int debugInfo(lua_State* state)
{
    lua_Debug record;
    std::memset(&record, 0, sizeof(record));
    const char* options = luaL_checkstring(state, 2);
    for (const char* c = options; *c; ++c)
        if (!std::strchr("slnf", *c))
            luaL_argerror(state, 2, "invalid option");
    bool isLevel = lua_type(state, 1) == LUA_TNUMBER;
    if (isLevel)
    {
        int level = int(lua_tointeger(state, 1));
        luaL_argcheck(state, level >= 0, 1, "level can't be negative");
        if (!lua_getstack(state, level, &record))
            return 0;
        if (!lua_getinfo(state, "Slnuf", &record))
            return 0;
    }
    else
    {
        luaL_checktype(state, 1, LUA_TFUNCTION);
        lua_pushvalue(state, 1);
        lua_getinfo(state, ">Sluf", &record);
        lua_pushvalue(state, 1);
    }
    int functionIndex = lua_gettop(state);
    int results = 0;
    for (const char* c = options; *c; ++c)
    {
        switch (*c)
        {
        case 's': lua_pushstring(state, record.short_src); ++results; break;
        case 'l': lua_pushinteger(state, isLevel ? record.currentline : record.linedefined); ++results; break;
        case 'n':
            if (record.name)
                lua_pushstring(state, record.name);
            else
                lua_pushnil(state);
            ++results;
            break;
        case 'f': lua_pushvalue(state, functionIndex); ++results; break;
        default: break;
        }
    }
    return results;
}

int tableFind(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checkany(state, 2);
    int start = int(luaL_optinteger(state, 3, 1));
    luaL_argcheck(state, start >= 1, 3, "index out of range");
    for (int i = start;; ++i)
    {
        lua_rawgeti(state, 1, i);
        if (lua_isnil(state, -1))
        {
            lua_pop(state, 1);
            break;
        }
        bool equal = lua_rawequal(state, -1, 2) != 0;
        lua_pop(state, 1);
        if (equal)
        {
            lua_pushinteger(state, i);
            return 1;
        }
    }
    lua_pushnil(state);
    return 1;
}

int tableClear(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_pushnil(state);
    while (lua_next(state, 1))
    {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_pushnil(state);
        lua_rawset(state, 1);
    }
    return 0;
}

int tableCreate(lua_State* state)
{
    int count = int(luaL_checkinteger(state, 1));
    luaL_argcheck(state, count >= 0, 1, "size out of range");
    bool fill = !lua_isnoneornil(state, 2);
    lua_createtable(state, count, 0);
    if (fill)
        for (int i = 1; i <= count; ++i)
        {
            lua_pushvalue(state, 2);
            lua_rawseti(state, -2, i);
        }
    return 1;
}

int tablePack(lua_State* state)
{
    int count = lua_gettop(state);
    lua_createtable(state, count, 1);
    lua_insert(state, 1);
    for (int i = count; i >= 1; --i)
        lua_rawseti(state, 1, i);
    lua_pushinteger(state, count);
    lua_setfield(state, 1, "n");
    return 1;
}

int tableMove(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_Integer first = luaL_checkinteger(state, 2);
    lua_Integer last = luaL_checkinteger(state, 3);
    lua_Integer target = luaL_checkinteger(state, 4);
    int destination = lua_isnoneornil(state, 5) ? 1 : 5;
    luaL_checktype(state, destination, LUA_TTABLE);
    if (last >= first)
    {
        lua_Integer count = last - first;
        if (target > last || target <= first || destination != 1)
            for (lua_Integer i = 0; i <= count; ++i)
            {
                lua_rawgeti(state, 1, int(first + i));
                lua_rawseti(state, destination, int(target + i));
            }
        else
            for (lua_Integer i = count; i >= 0; --i)
            {
                lua_rawgeti(state, 1, int(first + i));
                lua_rawseti(state, destination, int(target + i));
            }
    }
    lua_pushvalue(state, destination);
    return 1;
}

int protectedCallHandler(lua_State* state)
{
    int handlerRef = int(lua_tointeger(state, lua_upvalueindex(1)));
    if (handlerRef > 0)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, handlerRef);
        lua_pushvalue(state, 1);
        // An error inside the handler replaces the message, as in the VM's own error handling.
        lua_pcall(state, 1, 1, 0);
        lua_replace(state, 1);
        lua_settop(state, 1);
    }
    lua_pushlightuserdata(state, &protectedErrorKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* target = static_cast<ProtectedErrorTarget*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (target && target->callback)
    {
        // The report is the system's work, not the script's: it may allocate past the limit.
        int32_t suspended = LuauVM::suspendMemoryLimit(state);
        lua_pushvalue(state, 1);
        target->callback(state, target->userData);
        lua_settop(state, 1);
        LuauVM::resumeMemoryLimit(state, suspended);
    }
    return 1;
}

// The message handler of protectedCall for an error handler reference, made once per reference
// and kept in the registry: native code calls scripts thousands of times in a row (a folder
// listing, a physics report per contact), and a new closure per call is garbage per call.
char protectedCallHandlersKey;

void pushProtectedCallHandler(lua_State* state, int errorHandlerRef)
{
    lua_pushlightuserdata(state, &protectedCallHandlersKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushlightuserdata(state, &protectedCallHandlersKey);
        lua_pushvalue(state, -2);
        lua_rawset(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, -1, errorHandlerRef);
    if (!lua_isfunction(state, -1))
    {
        lua_pop(state, 1);
        lua_pushinteger(state, errorHandlerRef);
        lua_pushcclosure(state, protectedCallHandler, 1);
        lua_pushvalue(state, -1);
        lua_rawseti(state, -3, errorHandlerRef);
    }
    lua_remove(state, -2);
}

// Hands the error value (argument 1) to the protected-error callback, for errors that reach no
// message handler.
int notifyProtectedError(lua_State* state)
{
    lua_pushlightuserdata(state, &protectedErrorKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* target = static_cast<ProtectedErrorTarget*>(lua_touserdata(state, -1));
    lua_settop(state, 1);
    if (target && target->callback)
        target->callback(state, target->userData);
    return 0;
}

// The error value is on top; it stays there.
void reportUnhandledError(lua_State* state, bool collectFirst)
{
    int32_t suspended = LuauVM::suspendMemoryLimit(state);
    if (collectFirst)
        LuauVM::protectedCollect(state, LUA_GCCOLLECT, 0);
    lua_pushcfunction(state, &notifyProtectedError);
    lua_pushvalue(state, -2);
    if (lua_pcall(state, 1, 0, 0) != 0)
        lua_pop(state, 1);
    LuauVM::resumeMemoryLimit(state, suspended);
}

int collectStep(lua_State* state)
{
    int what = int(lua_tointeger(state, 1));
    int data = int(lua_tointeger(state, 2));
    lua_pushinteger(state, lua_gc(state, what, data));
    return 1;
}

int runDestructor(lua_State* state)
{
    auto* header = static_cast<DestructorHeader*>(lua_touserdata(state, 1));
    if (header && header->destructor)
    {
        LuauVM::Destructor destructor = header->destructor;
        header->destructor = nullptr;
        destructor(header->payload);
    }
    return 0;
}

void removeField(lua_State* state, int tableIndex, const char* name)
{
    lua_pushnil(state);
    lua_setfield(state, tableIndex, name);
}

void addEntries(lua_State* state, const luaL_Reg* entries)
{
    for (; entries && entries->name; ++entries)
    {
        lua_pushcfunction(state, entries->func);
        lua_setfield(state, -2, entries->name);
    }
}

// Pushes the library table of that name from _LOADED.
void pushLoadedLibrary(lua_State* state, const char* name)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(state, -1, name);
    lua_remove(state, -2);
}

void pushRandomState(lua_State* state)
{
    lua_pushlightuserdata(state, &randomStateKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (lua_isuserdata(state, -1))
        return;
    lua_pop(state, 1);
    auto* rng = static_cast<uint64_t*>(lua_newuserdata(state, sizeof(uint64_t)));
    uint64_t seed = uint64_t(reinterpret_cast<uintptr_t>(state)) ^ uint64_t(time(nullptr)) ^ uint64_t(clock());
    LuauVM::pcg32Seed(*rng, seed);
    lua_pushlightuserdata(state, &randomStateKey);
    lua_pushvalue(state, -2);
    lua_rawset(state, LUA_REGISTRYINDEX);
}
}

lua_State* LuauVM::newState(Allocator allocator, void* userData)
{
    auto* limits = new (std::nothrow) luau_vm_detail::StateLimits{allocator, userData, 0, 0, 0, 0};
    if (!limits)
        return nullptr;
    lua_State* state = lua_newstate(&luau_vm_detail::limitedAllocate, limits);
    if (!state)
    {
        delete limits;
        return nullptr;
    }
    auto* target = static_cast<luau_vm_detail::ProtectedErrorTarget*>(
        lua_newuserdata(state, sizeof(luau_vm_detail::ProtectedErrorTarget)));
    target->callback = nullptr;
    target->userData = nullptr;
    lua_pushlightuserdata(state, &luau_vm_detail::protectedErrorKey);
    lua_insert(state, -2);
    lua_rawset(state, LUA_REGISTRYINDEX);
    return state;
}

void LuauVM::closeState(lua_State* state)
{
    if (state)
    {
        releaseDebugState(state);
        luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state);
        lua_close(state);
        delete limits;
    }
}

void* LuauVM::getAllocatorUserData(lua_State* state)
{
    luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state);
    return limits ? limits->userData : nullptr;
}

void LuauVM::setMemoryLimit(lua_State* state, uint64_t bytes)
{
    if (luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state))
        limits->heapLimit = bytes;
}

uint64_t LuauVM::getMemoryLimit(lua_State* state)
{
    luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state);
    return limits ? limits->heapLimit : 0;
}

int32_t LuauVM::suspendMemoryLimit(lua_State* state)
{
    luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state);
    if (!limits)
        return 0;
    int32_t depth = limits->scriptDepth;
    limits->scriptDepth = 0;
    return depth;
}

void LuauVM::resumeMemoryLimit(lua_State* state, int32_t suspended)
{
    if (luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state))
        limits->scriptDepth += suspended;
}

bool LuauVM::hasStackRoom()
{
    static thread_local const uintptr_t floor = luau_vm_detail::computeStackFloor();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > floor;
}

LuauVM::NativeCallLevel::NativeCallLevel(lua_State* state)
{
    luau_vm_detail::StateLimits* limits = luau_vm_detail::limitsOf(state);
    if (!hasStackRoom() || (limits && limits->nativeDepth >= MAX_NATIVE_CALL_DEPTH))
        luaL_error(state, "stack overflow");
    // Counted only once nothing can raise: an error leaves through the destructor.
    if (limits)
        ++limits->nativeDepth;
    mLimits = limits;
}

LuauVM::NativeCallLevel::~NativeCallLevel()
{
    if (mLimits)
        --static_cast<luau_vm_detail::StateLimits*>(mLimits)->nativeDepth;
}

void LuauVM::openLibrary(lua_State* state, const char* name, const luaL_Reg* extraEntries)
{
    using namespace luau_vm_detail;
    int top = lua_gettop(state);
    if (name[0] == 0)
    {
        lua_pushcfunction(state, luaopen_base);
        lua_pushstring(state, "");
        lua_call(state, 1, 0);
        // The JIT compiler only runs once its library has been opened; scripts do not see it.
        lua_pushcfunction(state, luaopen_jit);
        lua_pushstring(state, LUA_JITLIBNAME);
        lua_call(state, 1, 0);
        lua_pushvalue(state, LUA_GLOBALSINDEX);
        int globals = lua_gettop(state);
        // Luau's base library has none of these. newproxy goes too: scripts could attach a
        // finalizer to its metatable, which would then run script code on the collector thread.
        for (const char* removed : {"jit", "coroutine", "dofile", "loadfile", "load", "newproxy", "module",
                                    "require", "package"})
            removeField(state, globals, removed);
        lua_pushcfunction(state, baseTypeof);
        lua_setfield(state, globals, "typeof");
        lua_pushcfunction(state, baseRawlen);
        lua_setfield(state, globals, "rawlen");
        guardLibraryFunction(state, globals, "print");
        addEntries(state, extraEntries);
    }
    else if (std::strcmp(name, LUA_TABLIBNAME) == 0)
    {
        lua_pushcfunction(state, luaopen_table);
        lua_pushstring(state, name);
        lua_call(state, 1, 0);
        pushLoadedLibrary(state, name);
        guardLibraryFunction(state, lua_gettop(state), "sort");
        static const luaL_Reg luauTableEntries[] = {{"find", tableFind},     {"clear", tableClear},
                                                    {"create", tableCreate}, {"pack", tablePack},
                                                    {"move", tableMove},     {nullptr, nullptr}};
        addEntries(state, luauTableEntries);
        lua_getglobal(state, "unpack");
        lua_setfield(state, -2, "unpack");
        addEntries(state, extraEntries);
    }
    else if (std::strcmp(name, LUA_STRLIBNAME) == 0)
    {
        lua_pushcfunction(state, luaopen_string);
        lua_pushstring(state, name);
        lua_call(state, 1, 0);
        pushLoadedLibrary(state, name);
        removeField(state, lua_gettop(state), "dump");
        guardLibraryFunction(state, lua_gettop(state), "gsub");
        guardLibraryFunction(state, lua_gettop(state), "format");
        lua_pushlightuserdata(state, &stringFindKey);
        lua_getfield(state, -2, "find");
        lua_rawset(state, LUA_REGISTRYINDEX);
        addEntries(state, extraEntries);
    }
    else if (std::strcmp(name, LUA_MATHLIBNAME) == 0)
    {
        lua_pushcfunction(state, luaopen_math);
        lua_pushstring(state, name);
        lua_call(state, 1, 0);
        pushLoadedLibrary(state, name);
        static const luaL_Reg luauMathEntries[] = {
            {"clamp", mathClamp}, {"sign", mathSign}, {"round", mathRound}, {nullptr, nullptr}};
        addEntries(state, luauMathEntries);
        pushRandomState(state);
        lua_pushvalue(state, -1);
        lua_pushcclosure(state, mathRandom, 1);
        lua_setfield(state, -3, "random");
        lua_pushcclosure(state, mathRandomseed, 1);
        lua_setfield(state, -2, "randomseed");
        addEntries(state, extraEntries);
    }
    else if (std::strcmp(name, LUA_DBLIBNAME) == 0)
    {
        // Luau's debug library offers only these two; the rest of LuaJIT's would let scripts reach
        // the registry and the metatables of native objects.
        lua_pushcfunction(state, luaopen_debug);
        lua_pushstring(state, name);
        lua_call(state, 1, 0);
        pushLoadedLibrary(state, name);
        lua_getfield(state, -1, "traceback");
        lua_createtable(state, 0, 2);
        lua_insert(state, -2);
        lua_setfield(state, -2, "traceback");
        lua_pushcfunction(state, debugInfo);
        lua_setfield(state, -2, "info");
        addEntries(state, extraEntries);
        lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
        lua_pushvalue(state, -2);
        lua_setfield(state, -2, name);
        lua_pop(state, 1);
        lua_setglobal(state, name);
    }
    else if (std::strcmp(name, "bit32") == 0)
    {
        luaL_register(state, "bit32", bit32Functions);
        addEntries(state, extraEntries);
    }
    lua_settop(state, top);
}

int LuauVM::compileAndLoad(lua_State* state, const char* source, size_t length, const char* label)
{
    // Text mode only: LuaJIT bytecode is not verified and would let a file corrupt the VM.
    int status = luaL_loadbufferx(state, source, length, label, "t");
    if (status == 0)
        return LOAD_OK;
    if (status == LUA_ERRSYNTAX)
    {
        // The loader reports a refused precompiled chunk as a syntax error; it is a load failure.
        if (length > 0 && source[0] == LUA_SIGNATURE[0])
            return LUA_ERRSYNTAX;
        return LOAD_COMPILE_ERROR;
    }
    return status;
}

int LuauVM::ref(lua_State* state, int index)
{
    lua_pushvalue(state, index);
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

void LuauVM::unref(lua_State* state, int reference)
{
    if (reference > 0)
        luaL_unref(state, LUA_REGISTRYINDEX, reference);
}

void LuauVM::getRef(lua_State* state, int reference)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
}

void* LuauVM::newUserdataWithDestructor(lua_State* state, size_t size, Destructor destructor)
{
    using namespace luau_vm_detail;
    auto* header = static_cast<DestructorHeader*>(
        lua_newuserdata(state, offsetof(DestructorHeader, payload) + (size ? size : 1)));
    header->destructor = destructor;
    lua_pushlightuserdata(state, &destructorMetatableKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        lua_createtable(state, 0, 2);
        lua_pushcfunction(state, runDestructor);
        lua_setfield(state, -2, "__gc");
        lua_pushboolean(state, 0);
        lua_setfield(state, -2, "__metatable");
        lua_pushlightuserdata(state, &destructorMetatableKey);
        lua_pushvalue(state, -2);
        lua_rawset(state, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(state, -2);
    return header->payload;
}

void LuauVM::setUserdataMetatable(lua_State* state, int userdataIndex)
{
    int userdata = userdataIndex < 0 && userdataIndex > LUA_REGISTRYINDEX ? lua_gettop(state) + userdataIndex + 1
                                                                           : userdataIndex;
    lua_pushliteral(state, "__gc");
    lua_rawget(state, -2);
    bool hasRunner = lua_tocfunction(state, -1) == luau_vm_detail::runDestructor;
    lua_pop(state, 1);
    if (!hasRunner)
    {
        // A plain store (the table has no metatable of its own) also clears the VM's cache of
        // metamethods this table was found to lack.
        lua_pushcfunction(state, luau_vm_detail::runDestructor);
        lua_setfield(state, -2, "__gc");
    }
    lua_setmetatable(state, userdata);
}

void* LuauVM::toUserdata(lua_State* state, int index)
{
    void* block = lua_touserdata(state, index);
    if (!block || lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index))
        return block;
    lua_pushliteral(state, "__gc");
    lua_rawget(state, -2);
    bool withDestructor = lua_tocfunction(state, -1) == luau_vm_detail::runDestructor;
    lua_pop(state, 2);
    return withDestructor ? static_cast<luau_vm_detail::DestructorHeader*>(block)->payload : block;
}

bool LuauVM::setJitEnabled(lua_State* state, bool enabled)
{
    int mode = LUAJIT_MODE_ENGINE | (enabled ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF);
    bool done = luaJIT_setmode(state, 0, mode) != 0;
    if (!enabled)
        luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    return done;
}

bool LuauVM::isJitEnabled(lua_State* state)
{
    // The jit library stays loaded (hidden from scripts) for exactly this question.
    int top = lua_gettop(state);
    luau_vm_detail::pushLoadedLibrary(state, LUA_JITLIBNAME);
    bool enabled = false;
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "status");
        if (lua_isfunction(state, -1) && lua_pcall(state, 0, 1, 0) == 0)
            enabled = lua_toboolean(state, -1) != 0;
    }
    lua_settop(state, top);
    return enabled;
}

void LuauVM::setProtectedErrorCallback(lua_State* state, ProtectedErrorCallback callback, void* userData)
{
    lua_pushlightuserdata(state, &luau_vm_detail::protectedErrorKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* target = static_cast<luau_vm_detail::ProtectedErrorTarget*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (target)
    {
        target->callback = callback;
        target->userData = userData;
    }
}

int LuauVM::protectedCall(lua_State* state, int argumentCount, int resultCount, int errorHandlerRef)
{
    using namespace luau_vm_detail;
    int functionIndex = lua_gettop(state) - argumentCount;
    StateLimits* limits = limitsOf(state);
    if (!hasStackRoom() || (limits && limits->nativeDepth >= MAX_NATIVE_CALL_DEPTH))
    {
        // Native code called back into scripts too deeply (a binding that runs script code which
        // calls the binding again).
        lua_settop(state, functionIndex - 1);
        lua_pushliteral(state, "stack overflow");
        reportUnhandledError(state, false);
        return LUA_ERRRUN;
    }
    pushProtectedCallHandler(state, errorHandlerRef);
    lua_insert(state, functionIndex);
    if (limits)
    {
        ++limits->scriptDepth;
        ++limits->nativeDepth;
    }
    int status = lua_pcall(state, argumentCount, resultCount, functionIndex);
    if (limits)
    {
        --limits->scriptDepth;
        --limits->nativeDepth;
    }
    lua_remove(state, functionIndex);
    if (status == LUA_ERRMEM)
        reportUnhandledError(state, true);
    return status;
}

int LuauVM::protectedCollect(lua_State* state, int what, int data)
{
    lua_pushcfunction(state, luau_vm_detail::collectStep);
    lua_pushinteger(state, what);
    lua_pushinteger(state, data);
    if (lua_pcall(state, 2, 1, 0) != 0)
    {
        const char* message = lua_tostring(state, -1);
        Log::getInstance().printError("Error: %s\n", message ? message : "error in a finalizer");
        lua_pop(state, 1);
        return 0;
    }
    int result = int(lua_tointeger(state, -1));
    lua_pop(state, 1);
    return result;
}

void LuauVM::pushLibraryStringFind(lua_State* state)
{
    lua_pushlightuserdata(state, &luau_vm_detail::stringFindKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
}

void LuauVM::pushValueText(lua_State* state, int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    if (luaL_getmetafield(state, index, "__tostring"))
    {
        NativeCallLevel level(state);
        lua_pushvalue(state, index);
        lua_call(state, 1, 1);
        if (!lua_isstring(state, -1))
            luaL_error(state, "'__tostring' must return a string");
        return;
    }
    switch (lua_type(state, index))
    {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        lua_pushvalue(state, index);
        lua_tostring(state, -1);
        break;
    case LUA_TBOOLEAN: lua_pushstring(state, lua_toboolean(state, index) ? "true" : "false"); break;
    case LUA_TNIL: lua_pushliteral(state, "nil"); break;
    default:
        lua_pushfstring(state, "%s: %p", luaL_typename(state, index), lua_topointer(state, index));
        break;
    }
}

uint64_t LuauVM::memoryInUse(lua_State* state)
{
    return uint64_t(lua_gc(state, LUA_GCCOUNT, 0)) * 1024u + uint64_t(lua_gc(state, LUA_GCCOUNTB, 0));
}

uint32_t LuauVM::pcg32Next(uint64_t& state)
{
    uint64_t old = state;
    state = old * 6364136223846793005ull + 105ull;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rotation = uint32_t(old >> 59u);
    return (xorshifted >> rotation) | (xorshifted << ((32u - rotation) & 31u));
}

void LuauVM::pcg32Seed(uint64_t& state, uint64_t seed)
{
    state = 0;
    pcg32Next(state);
    state += seed;
    pcg32Next(state);
}

uint64_t& LuauVM::randomState(lua_State* state)
{
    luau_vm_detail::pushRandomState(state);
    auto* rng = static_cast<uint64_t*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return *rng;
}
