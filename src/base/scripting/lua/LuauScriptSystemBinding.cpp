// The conversion layer between the script stack and the binding call record, and the
// registration of native functions, tables and script classes.
#include <cstdarg>
#include <cstring>

#include <lua.hpp>

#include "base/misc/Log.h"
#include "base/platform/DebuggerPresence.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"

namespace luau_script_binding_detail
{
// 1.5 x 2^52: adding it leaves the number rounded to an integer (ties to even) in the low bits of
// the double's mantissa.
constexpr double INTEGER_ROUNDING_BIAS = 6755399441055744.0;

void formatText(LogFormatBuffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void formatText(LogFormatBuffer& buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatToBuffer(buffer, format, args);
    va_end(args);
}

uint32_t roundToLow32(double number)
{
    double shifted = number + INTEGER_ROUNDING_BIAS;
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof(bits));
    return uint32_t(bits);
}

// Element conversion of integer arrays: toward zero, wrapped to 32 bits; NaN and numbers beyond
// 64 bits give 0.
int32_t truncateToInt32(double number)
{
    if (!(number > -9.2e18 && number < 9.2e18))
        return 0;
    return int32_t(uint32_t(uint64_t(int64_t(number))));
}

// How a rejected script value is described: its name in the message, the line printed with the
// location, and the condition it failed.
struct RejectedKind
{
    const char* actualName;
    int line;
    const char* condition;
};

const RejectedKind REJECTED_BOOLEAN = {"Bool", 1018,
                                       "expectedType == Value::VoidType || expectedType == Value::BoolType"};
const RejectedKind REJECTED_POINTER = {"Pointer", 1106,
                                       "expectedType == Value::VoidType || expectedType == Value::PointerType"};
const RejectedKind REJECTED_NUMBER = {
    "Number", 1022,
    "expectedType == Value::VoidType || expectedType == Value::FloatType || expectedType == Value::DoubleType || "
    "expectedType == Value::IntType || expectedType == Value::UIntType"};
const RejectedKind REJECTED_STRING = {
    "String", 1008,
    "expectedType == Value::VoidType || expectedType == Value::StringType || expectedType == Value::ByteArrayType"};
const RejectedKind REJECTED_TABLE = {
    "Table", 1051,
    "expectedType == Value::VoidType || expectedType == Value::ObjectType || expectedType == Value::IntArrayType || "
    "expectedType == Value::FloatArrayType || expectedType == Value::ArrayType"};
const RejectedKind REJECTED_FUNCTION = {"Function", 1095,
                                        "expectedType == Value::VoidType || expectedType == Value::ObjectType"};
const RejectedKind REJECTED_CLASS = {"Class", 1112,
                                     "expectedType == Value::VoidType || expectedType == Value::ClassType"};
const RejectedKind REJECTED_NIL = {"Nil", 1118, "expectedType == Value::VoidType || expectedType == Value::ClassType"};

bool rejectArgument(LuauScriptSystem* system, const RejectedKind& kind, int argumentNumber, const char* functionName,
                    int32_t expectedType)
{
    LogFormatBuffer message;
    formatText(message, "'%s': Argument %d has wrong type. Expected: %s. Actual: %s\n",
                   functionName ? functionName : "", argumentNumber + 1, Value::getTypeName(expectedType),
                   kind.actualName);
    Log::getInstance().print("%s%s\n  %s (%d): %s", "Warning (script): ", message.data(),
                             "src/base/scripting/lua/LuauScriptSystem", kind.line, kind.condition);
    if (system)
        system->printScriptError(nullptr, "%s", message.data());
    return false;
}

// A byte length or element count above what a value's count can hold would reach the binding
// wrapped; such an argument is refused like one of the wrong type.
bool rejectLength(LuauScriptSystem* system, int argumentNumber, const char* functionName, size_t length)
{
    LogFormatBuffer message;
    formatText(message, "'%s': Argument %d is too long. Maximum: %u. Actual: %zu\n", functionName ? functionName : "",
               argumentNumber + 1, unsigned(Value::MAX_COUNT), length);
    Log::getInstance().print("%s%s", "Warning (script): ", message.data());
    if (system)
        system->printScriptError(nullptr, "%s", message.data());
    return false;
}

void clearValue(Value& value)
{
    value.data.raw = 0;
    value.type = Value::VoidType;
    value.owned = 0;
    value.count = 0;
}

ScriptReference* makeReference(LuauScriptSystem* system, lua_State* state, int index)
{
    return new ScriptReference{LuauVM::ref(state, index), system ? system->getGeneration() : 0};
}
}

bool LuauScriptSystem::checkArguments(lua_State* state, int firstIndex, const char* functionName,
                                      uint32_t numArguments, const int32_t* types, Value* values)
{
    checkMemory();
    // A developer stepping through script code in a native debugger steps into the binding.
    if (mStepMode == 1)
        debugBreakIfDebuggerPresent();

    if (numArguments > 17)
        numArguments = 17;
    int top = lua_gettop(state);
    int supplied = top - firstIndex + 1;
    if (supplied < 0)
        supplied = 0;
    uint32_t converted = numArguments;
    if (uint32_t(supplied) < numArguments)
    {
        converted = uint32_t(supplied);
        for (uint32_t i = converted; i < numArguments; ++i)
        {
            if (types[i] != Value::VoidType)
            {
                LogFormatBuffer text;
                luau_script_binding_detail::formatText(text, "Function '%s' called with invalid number of arguments. %u instead of %u",
                               functionName ? functionName : "", unsigned(top),
                               unsigned(numArguments + uint32_t(firstIndex) - 1));
                Log::getInstance().printWarning("Warning (script): %s.\n", text.data());
                printScriptError(functionName, "%s", text.data());
                return false;
            }
            // Omitted, as opposed to an explicit nil (data 0).
            values[i].type = Value::VoidType;
            values[i].owned = 0;
            values[i].count = 0;
            values[i].data.raw = 1;
        }
    }
    for (uint32_t i = 0; i < converted; ++i)
    {
        if (!convertArgument(this, state, firstIndex + int(i), int(i), functionName, types[i], values[i]))
        {
            for (uint32_t k = 0; k < i; ++k)
                releaseArgument(values[k]);
            return false;
        }
    }
    return true;
}

bool LuauScriptSystem::convertArgument(LuauScriptSystem* system, lua_State* state, int index, int argumentNumber,
                                       const char* functionName, int32_t expectedType, Value& value)
{
    using namespace luau_script_binding_detail;
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    value.owned = 0;
    value.count = 0;
    switch (lua_type(state, index))
    {
    case LUA_TBOOLEAN:
        if (expectedType != Value::VoidType && expectedType != Value::BoolType)
            return rejectArgument(system, REJECTED_BOOLEAN, argumentNumber, functionName, expectedType);
        value.data.raw = 0;
        value.data.boolean = lua_toboolean(state, index) ? 1 : 0;
        value.type = Value::BoolType;
        return true;

    case LUA_TLIGHTUSERDATA:
        if (expectedType != Value::VoidType && expectedType != Value::PointerType)
            return rejectArgument(system, REJECTED_POINTER, argumentNumber, functionName, expectedType);
        value.data.pointer = lua_touserdata(state, index);
        value.type = Value::PointerType;
        return true;

    case LUA_TNUMBER:
    {
        double number = lua_tonumber(state, index);
        switch (expectedType)
        {
        case Value::FloatType:
            value.data.raw = 0;
            value.data.f32 = float(number);
            value.type = Value::FloatType;
            return true;
        case Value::IntType:
        case Value::UIntType:
            value.data.raw = 0;
            value.data.u32 = roundToLow32(number);
            value.type = expectedType;
            return true;
        case Value::VoidType:
        case Value::DoubleType:
            value.data.f64 = number;
            value.type = Value::DoubleType;
            return true;
        default:
            return rejectArgument(system, REJECTED_NUMBER, argumentNumber, functionName, expectedType);
        }
    }

    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        if (expectedType == Value::VoidType || expectedType == Value::StringType)
        {
            value.data.text = text;
            value.type = Value::StringType;
            return true;
        }
        if (expectedType == Value::ByteArrayType)
        {
            if (length > Value::MAX_COUNT)
                return rejectLength(system, argumentNumber, functionName, length);
            value.data.bytes = reinterpret_cast<const uint8_t*>(text);
            value.count = uint32_t(length);
            value.type = Value::ByteArrayType;
            return true;
        }
        return rejectArgument(system, REJECTED_STRING, argumentNumber, functionName, expectedType);
    }

    case LUA_TTABLE:
        switch (expectedType)
        {
        case Value::VoidType:
        case Value::ObjectType:
            value.data.reference = makeReference(system, state, index);
            value.type = Value::ObjectType;
            return true;
        case Value::IntArrayType:
        case Value::FloatArrayType:
        {
            size_t length = lua_objlen(state, index);
            if (length > Value::MAX_COUNT)
                return rejectLength(system, argumentNumber, functionName, length);
            int32_t* ints = expectedType == Value::IntArrayType ? new int32_t[length] : nullptr;
            float* floats = ints ? nullptr : new float[length];
            for (size_t k = 0; k < length; ++k)
            {
                lua_rawgeti(state, index, int(k + 1));
                double number = lua_tonumber(state, -1);
                if (ints)
                    ints[k] = truncateToInt32(number);
                else
                    floats[k] = float(number);
                lua_pop(state, 1);
            }
            if (ints)
                value.data.ints = ints;
            else
                value.data.floats = floats;
            value.count = uint32_t(length) & Value::MAX_COUNT;
            value.type = expectedType;
            return true;
        }
        case Value::ArrayType:
        {
            size_t length = lua_objlen(state, index);
            if (length > Value::MAX_COUNT)
                return rejectLength(system, argumentNumber, functionName, length);
            Value* elements = new Value[length];
            lua_checkstack(state, 2);
            for (size_t k = 0; k < length; ++k)
            {
                clearValue(elements[k]);
                lua_rawgeti(state, index, int(k + 1));
                convertArgument(system, state, lua_gettop(state), int(k), functionName, Value::VoidType, elements[k]);
                lua_pop(state, 1);
            }
            value.data.values = elements;
            value.count = uint32_t(length) & Value::MAX_COUNT;
            value.type = Value::ArrayType;
            return true;
        }
        default:
            return rejectArgument(system, REJECTED_TABLE, argumentNumber, functionName, expectedType);
        }

    case LUA_TFUNCTION:
        if (expectedType != Value::VoidType && expectedType != Value::ObjectType)
            return rejectArgument(system, REJECTED_FUNCTION, argumentNumber, functionName, expectedType);
        value.data.reference = makeReference(system, state, index);
        value.type = Value::ObjectType;
        return true;

    case LUA_TUSERDATA:
        if (expectedType != Value::VoidType && expectedType != Value::ClassType)
            return rejectArgument(system, REJECTED_CLASS, argumentNumber, functionName, expectedType);
        value.data.handle = static_cast<ScriptObjectHandle*>(LuauVM::toUserdata(state, index));
        value.type = Value::ClassType;
        return true;

    default:
        if (expectedType == Value::VoidType)
        {
            value.data.raw = 0;
            value.type = Value::VoidType;
            return true;
        }
        if (expectedType == Value::ClassType)
        {
            value.data.handle = nullptr;
            value.type = Value::ClassType;
            return true;
        }
        return rejectArgument(system, REJECTED_NIL, argumentNumber, functionName, expectedType);
    }
}

void LuauScriptSystem::releaseArgument(Value& value)
{
    switch (value.type)
    {
    case Value::ObjectType:
        releaseReference(value.data.reference);
        break;
    case Value::ArrayType:
        for (uint32_t k = 0; k < value.count; ++k)
            releaseArgument(value.data.values[k]);
        delete[] value.data.values;
        break;
    case Value::IntArrayType:
        delete[] value.data.ints;
        break;
    case Value::FloatArrayType:
        delete[] value.data.floats;
        break;
    default:
        break;
    }
    luau_script_binding_detail::clearValue(value);
}

void LuauScriptSystem::freeOwnedBuffers(Value& value)
{
    if (value.type == Value::ArrayType)
        for (uint32_t k = 0; k < value.count; ++k)
            freeOwnedBuffers(value.data.values[k]);
    if (!value.owned)
        return;
    switch (value.type)
    {
    case Value::StringType:
        delete[] value.data.text;
        break;
    case Value::ByteArrayType:
        delete[] value.data.bytes;
        break;
    case Value::ArrayType:
        delete[] value.data.values;
        break;
    case Value::IntArrayType:
        delete[] value.data.ints;
        break;
    case Value::FloatArrayType:
        delete[] value.data.floats;
        break;
    default:
        return;
    }
    value.owned = 0;
    value.data.raw = 0;
}

int LuauScriptSystem::pushResults(lua_State* state, const char* functionName, uint32_t numResults, Value* results)
{
    if (numResults > 6)
        numResults = 6;
    if (!lua_checkstack(state, int(numResults)))
    {
        // The buffers the binding handed over are still ours to free.
        for (uint32_t i = 0; i < numResults; ++i)
            freeOwnedBuffers(results[i]);
        return 0;
    }
    for (uint32_t i = 0; i < numResults; ++i)
        pushValue(state, results[i], functionName);
    return int(numResults);
}

void LuauScriptSystem::pushValue(lua_State* state, Value& value, const char* functionName)
{
    guardYielded();
    checkMemory();
    switch (value.type)
    {
    case Value::IntType:
        lua_pushinteger(state, value.data.i32);
        break;
    case Value::UIntType:
        lua_pushnumber(state, double(value.data.u32));
        break;
    case Value::BoolType:
        lua_pushboolean(state, value.data.boolean != 0);
        break;
    case Value::FloatType:
        lua_pushnumber(state, double(value.data.f32));
        break;
    case Value::DoubleType:
        lua_pushnumber(state, value.data.f64);
        break;
    case Value::StringType:
        if (value.data.text)
            lua_pushstring(state, value.data.text);
        else
            lua_pushnil(state);
        break;
    case Value::PointerType:
        lua_pushlightuserdata(state, value.data.pointer);
        break;
    case Value::ObjectType:
        if (!value.data.reference)
            lua_pushnil(state);
        else if (!isCurrentReference(value.data.reference))
        {
            reportInvalidReference("pushing as a function parameter", functionName);
            lua_pushnil(state);
        }
        else
            LuauVM::getRef(state, value.data.reference->ref);
        break;
    case Value::ArrayType:
        lua_createtable(state, int(value.count), 0);
        lua_checkstack(state, 2);
        for (uint32_t k = 0; k < value.count; ++k)
        {
            pushValue(state, value.data.values[k], functionName);
            lua_rawseti(state, -2, int(k + 1));
        }
        break;
    case Value::ByteArrayType:
        lua_pushlstring(state, reinterpret_cast<const char*>(value.data.bytes), value.count);
        break;
    case Value::IntArrayType:
        lua_createtable(state, int(value.count), 0);
        for (uint32_t k = 0; k < value.count; ++k)
        {
            lua_pushinteger(state, value.data.ints[k]);
            lua_rawseti(state, -2, int(k + 1));
        }
        break;
    case Value::FloatArrayType:
        lua_createtable(state, int(value.count), 0);
        for (uint32_t k = 0; k < value.count; ++k)
        {
            lua_pushnumber(state, double(value.data.floats[k]));
            lua_rawseti(state, -2, int(k + 1));
        }
        break;
    case Value::ClassType:
    {
        const ScriptObjectHandle* handle = value.data.handle;
        if (!handle || !handle->object || !handle->className)
        {
            lua_pushnil(state);
            break;
        }
        // Only an object that still has its userdata comes back; none is created here.
        int slot = lua_gettop(state) + 1;
        lua_getfield(state, LUA_REGISTRYINDEX, handle->className);
        if (lua_istable(state, -1))
        {
            lua_pushliteral(state, "userdata");
            lua_rawget(state, -2);
            if (lua_istable(state, -1))
            {
                lua_pushlightuserdata(state, handle->object);
                lua_rawget(state, -2);
            }
            else
                lua_pushnil(state);
        }
        else
            lua_pushnil(state);
        lua_replace(state, slot);
        lua_settop(state, slot);
        break;
    }
    default:
        lua_pushnil(state);
        break;
    }
    freeOwnedBuffers(value);
}

void LuauScriptSystem::reportInvalidReference(const char* purpose, const char* functionName)
{
    LogFormatBuffer text;
    luau_script_binding_detail::formatText(text, "object ref is invalid for %s", purpose);
    Log::getInstance().printWarning("Warning: %s\n", text.data());
    printScriptError(functionName, "%s", text.data());
}

void LuauScriptSystem::recordFunctionName(lua_CFunction function, std::string name)
{
    mFunctionNames[function] = std::move(name);
}

ScriptObjectHandle* LuauScriptSystem::toScriptObject(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index))
        return nullptr;
    // Class metatables map back to their class name in the registry.
    lua_rawget(state, LUA_REGISTRYINDEX);
    bool isScriptObject = lua_type(state, -1) == LUA_TSTRING;
    lua_pop(state, 1);
    return isScriptObject ? static_cast<ScriptObjectHandle*>(LuauVM::toUserdata(state, index)) : nullptr;
}

const char* LuauScriptSystem::getFunctionName(lua_CFunction function) const
{
    auto it = mFunctionNames.find(function);
    return it == mFunctionNames.end() ? nullptr : it->second.c_str();
}

void LuauScriptSystem::registerFunction(lua_CFunction function, const char* name)
{
    guardYielded();
    checkMemory();
    lua_pushcfunction(mState, function);
    lua_setfield(mState, LUA_GLOBALSINDEX, name);
    recordFunctionName(function, name);
}

void LuauScriptSystem::beginTable(const char* name, lua_CFunction factory)
{
    guardYielded();
    checkMemory();
    lua_State* state = mState;
    lua_newtable(state);
    int classTable = lua_gettop(state);
    luaL_newmetatable(state, name);
    int metatable = lua_gettop(state);
    // Reverse lookup: which class an instance metatable belongs to.
    lua_pushvalue(state, metatable);
    lua_pushstring(state, name);
    lua_rawset(state, LUA_REGISTRYINDEX);
    lua_pushstring(state, name);
    lua_pushvalue(state, classTable);
    lua_rawset(state, LUA_GLOBALSINDEX);
    lua_pushliteral(state, "__metatable");
    lua_pushvalue(state, classTable);
    lua_rawset(state, metatable);
    lua_pushliteral(state, "__index");
    lua_pushvalue(state, classTable);
    lua_rawset(state, metatable);
    if (factory)
    {
        lua_pushliteral(state, "new");
        lua_pushcfunction(state, factory);
        lua_rawset(state, classTable);
        recordFunctionName(factory, std::string(name) + ":new");
    }
    lua_newtable(state);
    lua_setmetatable(state, classTable);
    lua_settop(state, classTable - 1);
}

void LuauScriptSystem::openTable(const char* name)
{
    guardYielded();
    checkMemory();
    lua_pushstring(mState, name);
    lua_rawget(mState, LUA_GLOBALSINDEX);
    if (!lua_istable(mState, -1))
    {
        // The registrations that follow then land in a table nobody sees instead of failing.
        Log::getInstance().printError("Error: Script table '%s' has not been registered.\n", name);
        lua_pop(mState, 1);
        lua_newtable(mState);
    }
    mCurrentTableName = name;
}

void LuauScriptSystem::registerTableFunction(lua_CFunction function, const char* name)
{
    guardYielded();
    checkMemory();
    if (!lua_istable(mState, -1))
    {
        Log::getInstance().printError("Error: No script table is open for '%s'.\n", name);
        return;
    }
    lua_pushstring(mState, name);
    lua_pushcfunction(mState, function);
    lua_rawset(mState, -3);
    recordFunctionName(function, mCurrentTableName + ":" + name);
}

void LuauScriptSystem::registerTableInteger(int32_t value, const char* name)
{
    guardYielded();
    checkMemory();
    if (!lua_istable(mState, -1))
    {
        Log::getInstance().printError("Error: No script table is open for '%s'.\n", name);
        return;
    }
    lua_pushstring(mState, name);
    lua_pushinteger(mState, value);
    lua_rawset(mState, -3);
}

void LuauScriptSystem::registerTableNumber(float value, const char* name)
{
    guardYielded();
    checkMemory();
    if (!lua_istable(mState, -1))
    {
        Log::getInstance().printError("Error: No script table is open for '%s'.\n", name);
        return;
    }
    lua_pushstring(mState, name);
    lua_pushnumber(mState, double(value));
    lua_rawset(mState, -3);
}

void LuauScriptSystem::closeTable()
{
    guardYielded();
    checkMemory();
    if (lua_istable(mState, -1))
        lua_pop(mState, 1);
    mCurrentTableName.clear();
}

int LuauScriptSystem::pushScriptObject(lua_State* state, void* object, const char* className,
                                       ScriptObjectDestructor destructor)
{
    guardYielded();
    checkMemory();
    lua_checkstack(state, 6);
    if (!className)
        className = "";
    lua_getfield(state, LUA_REGISTRYINDEX, className);
    if (!lua_istable(state, -1))
    {
        // Still give the object a userdata, so that its destructor runs; it has no methods.
        Log::getInstance().printError("Error: Script class '%s' has not been registered.\n", className);
        lua_pop(state, 1);
        luaL_newmetatable(state, className);
    }
    int metatable = lua_gettop(state);
    lua_pushliteral(state, "userdata");
    lua_rawget(state, metatable);
    if (!lua_istable(state, -1))
    {
        // Weak values: one native object has at most one live userdata, and the entry goes with it.
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushliteral(state, "__mode");
        lua_pushliteral(state, "v");
        lua_rawset(state, -3);
        lua_pushvalue(state, -1);
        lua_setmetatable(state, -2);
        lua_pushliteral(state, "userdata");
        lua_pushvalue(state, -2);
        lua_rawset(state, metatable);
    }
    int cache = lua_gettop(state);
    lua_pushlightuserdata(state, object);
    lua_rawget(state, cache);
    if (lua_type(state, -1) != LUA_TUSERDATA)
    {
        lua_pop(state, 1);
        auto* handle = static_cast<ScriptObjectHandle*>(
            LuauVM::newUserdataWithDestructor(state, sizeof(ScriptObjectHandle), destructor));
        handle->object = object;
        handle->className = className;
        lua_pushlightuserdata(state, object);
        lua_pushvalue(state, -2);
        lua_rawset(state, cache);
        lua_pushvalue(state, metatable);
        LuauVM::setUserdataMetatable(state, -2);
    }
    lua_replace(state, metatable);
    lua_settop(state, metatable);
    return metatable;
}
