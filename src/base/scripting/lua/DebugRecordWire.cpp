#include "base/scripting/lua/DebugRecordWire.h"

#include <cstring>

#include "base/misc/BitStream.h"
#include "base/scripting/lua/DebugWireProtocol.h"

namespace debug_record_wire_detail
{
// Deep enough for any table the debugger shows; shallow enough that a hostile frame cannot
// exhaust the stack.
constexpr uint32_t MAX_DEPTH = 64;

void writeText(BitStream& stream, const char* text)
{
    DebugWire::writeString(stream, text, text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

char* readText(BitStream& stream)
{
    std::string text = DebugWire::readString(stream);
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

uint32_t bitsLeft(const BitStream& stream)
{
    return stream.getWriteOffset() - stream.getReadOffset();
}

void readKey(BitStream& stream, ScriptDebugKey& key, uint32_t depth);
void readValue(BitStream& stream, ScriptDebugValue& value, const std::string& profilePath, uint32_t depth);

void readKey(BitStream& stream, ScriptDebugKey& key, uint32_t depth)
{
    key = ScriptDebugKey();
    uint8_t type = DebugWire::readU8(stream);
    switch (type)
    {
    case ScriptDebugKey::NUMBER:
        key.number = DebugWire::readF64(stream);
        break;
    case ScriptDebugKey::BOOLEAN:
        key.boolean = DebugWire::readBool(stream) ? 1 : 0;
        break;
    case ScriptDebugKey::STRING:
        key.string = readText(stream);
        break;
    case ScriptDebugKey::TABLE_REF:
    case ScriptDebugKey::FUNCTION_REF:
        key.reference = DebugWire::readU32(stream);
        break;
    case ScriptDebugKey::PATH:
    {
        uint32_t count = DebugWire::readU32(stream);
        // Every element takes at least its 8-bit type.
        if (depth >= MAX_DEPTH || count > bitsLeft(stream) / 8)
            return;
        key.type = ScriptDebugKey::PATH;
        key.count = count;
        key.elements = new ScriptDebugKey[count ? count : 1];
        for (uint32_t i = 0; i < count; ++i)
            readKey(stream, key.elements[i], depth + 1);
        return;
    }
    default:
        return;
    }
    key.type = type;
}

void readValue(BitStream& stream, ScriptDebugValue& value, const std::string& profilePath, uint32_t depth)
{
    value = ScriptDebugValue();
    uint8_t type = DebugWire::readU8(stream);
    switch (type)
    {
    case ScriptDebugValue::NUMBER:
        value.number = DebugWire::readF64(stream);
        break;
    case ScriptDebugValue::BOOLEAN:
        value.boolean = DebugWire::readBool(stream) ? 1 : 0;
        break;
    case ScriptDebugValue::STRING:
        value.string = readText(stream);
        break;
    case ScriptDebugValue::POINTER:
        break;
    case ScriptDebugValue::TABLE:
    {
        value.table.address = DebugWire::readU64(stream);
        value.table.text = readText(stream);
        value.table.extraText = readText(stream);
        value.table.entries = nullptr;
        int32_t count = static_cast<int32_t>(DebugWire::readU32(stream));
        value.type = ScriptDebugValue::TABLE;
        if (count <= 0)
        {
            value.table.count = static_cast<uint32_t>(-static_cast<int64_t>(count));
            return;
        }
        // Each entry takes at least a key type and a value type.
        if (depth >= MAX_DEPTH || static_cast<uint32_t>(count) > bitsLeft(stream) / 16)
        {
            value.table.count = 0;
            return;
        }
        value.table.count = static_cast<uint32_t>(count);
        value.table.entries = new ScriptDebugVariable[count];
        for (int32_t i = 0; i < count; ++i)
        {
            readKey(stream, value.table.entries[i].key, depth + 1);
            readValue(stream, value.table.entries[i].value, profilePath, depth + 1);
        }
        return;
    }
    case ScriptDebugValue::FUNCTION:
    {
        value.function.kind = DebugWire::readU8(stream);
        std::string location = DebugWire::readString(stream);
        if (value.function.kind == ScriptDebugValue::LOCATION_FILE)
            location = fromProfilePath(location, profilePath);
        value.function.location = new char[location.size() + 1];
        std::memcpy(value.function.location, location.c_str(), location.size() + 1);
        value.function.line = DebugWire::readU32(stream);
        break;
    }
    case ScriptDebugValue::TABLE_REF:
        value.tableIndex = DebugWire::readU32(stream);
        break;
    case ScriptDebugValue::CUSTOM:
        value.custom.typeName = readText(stream);
        value.custom.text = readText(stream);
        break;
    case ScriptDebugValue::INTEGER:
        value.integer = static_cast<int32_t>(DebugWire::readU32(stream));
        break;
    case ScriptDebugValue::FLOAT:
    {
        uint32_t bits = DebugWire::readU32(stream);
        std::memcpy(&value.real, &bits, sizeof(bits));
        break;
    }
    default:
        return;
    }
    value.type = type;
}
} // namespace debug_record_wire_detail

void writeDebugKey(BitStream& stream, const ScriptDebugKey& key)
{
    uint8_t type = key.type <= ScriptDebugKey::PATH ? static_cast<uint8_t>(key.type) : 0;
    DebugWire::writeU8(stream, type);
    switch (type)
    {
    case ScriptDebugKey::NUMBER:
        DebugWire::writeF64(stream, key.number);
        break;
    case ScriptDebugKey::BOOLEAN:
        DebugWire::writeBool(stream, key.boolean != 0);
        break;
    case ScriptDebugKey::STRING:
        debug_record_wire_detail::writeText(stream, key.string);
        break;
    case ScriptDebugKey::TABLE_REF:
    case ScriptDebugKey::FUNCTION_REF:
        DebugWire::writeU32(stream, key.reference);
        break;
    case ScriptDebugKey::PATH:
        DebugWire::writeU32(stream, key.elements != nullptr ? key.count : 0);
        for (uint32_t i = 0; key.elements != nullptr && i < key.count; ++i)
            writeDebugKey(stream, key.elements[i]);
        break;
    default:
        break;
    }
}

void writeDebugValue(BitStream& stream, const ScriptDebugValue& value, const std::string& profilePath)
{
    uint8_t type = value.type <= ScriptDebugValue::FLOAT ? static_cast<uint8_t>(value.type) : 0;
    DebugWire::writeU8(stream, type);
    switch (type)
    {
    case ScriptDebugValue::NUMBER:
        DebugWire::writeF64(stream, value.number);
        break;
    case ScriptDebugValue::BOOLEAN:
        DebugWire::writeBool(stream, value.boolean != 0);
        break;
    case ScriptDebugValue::STRING:
        debug_record_wire_detail::writeText(stream, value.string);
        break;
    case ScriptDebugValue::TABLE:
        DebugWire::writeU64(stream, value.table.address);
        debug_record_wire_detail::writeText(stream, value.table.text);
        debug_record_wire_detail::writeText(stream, value.table.extraText);
        if (value.table.entries != nullptr)
        {
            DebugWire::writeU32(stream, value.table.count);
            for (uint32_t i = 0; i < value.table.count; ++i)
                writeDebugVariable(stream, value.table.entries[i], profilePath);
        }
        else
        {
            DebugWire::writeU32(stream, static_cast<uint32_t>(-static_cast<int32_t>(value.table.count)));
        }
        break;
    case ScriptDebugValue::FUNCTION:
    {
        DebugWire::writeU8(stream, static_cast<uint8_t>(value.function.kind));
        std::string location = value.function.location != nullptr ? value.function.location : "";
        if (value.function.kind == ScriptDebugValue::LOCATION_FILE)
            location = toProfilePath(location, profilePath);
        DebugWire::writeString(stream, location);
        DebugWire::writeU32(stream, value.function.line);
        break;
    }
    case ScriptDebugValue::TABLE_REF:
        DebugWire::writeU32(stream, value.tableIndex);
        break;
    case ScriptDebugValue::CUSTOM:
        debug_record_wire_detail::writeText(stream, value.custom.typeName);
        debug_record_wire_detail::writeText(stream, value.custom.text);
        break;
    case ScriptDebugValue::INTEGER:
        DebugWire::writeU32(stream, static_cast<uint32_t>(value.integer));
        break;
    case ScriptDebugValue::FLOAT:
    {
        uint32_t bits;
        std::memcpy(&bits, &value.real, sizeof(bits));
        DebugWire::writeU32(stream, bits);
        break;
    }
    default:
        break;
    }
}

void writeDebugVariable(BitStream& stream, const ScriptDebugVariable& variable, const std::string& profilePath)
{
    writeDebugKey(stream, variable.key);
    writeDebugValue(stream, variable.value, profilePath);
}

void writeStackFrame(BitStream& stream, const ScriptStackFrame& frame, const std::string& profilePath)
{
    DebugWire::writeU8(stream, static_cast<uint8_t>(frame.kind));
    DebugWire::writeU32(stream, frame.line);
    std::string location = frame.location != nullptr ? frame.location : "";
    if (frame.kind == ScriptDebugValue::LOCATION_FILE)
        location = toProfilePath(location, profilePath);
    DebugWire::writeString(stream, location);
    debug_record_wire_detail::writeText(stream, frame.functionName);
}

void readDebugKey(BitStream& stream, ScriptDebugKey& key)
{
    debug_record_wire_detail::readKey(stream, key, 0);
}

void readDebugValue(BitStream& stream, ScriptDebugValue& value, const std::string& profilePath)
{
    debug_record_wire_detail::readValue(stream, value, profilePath, 0);
}

void readDebugVariable(BitStream& stream, ScriptDebugVariable& variable, const std::string& profilePath)
{
    readDebugKey(stream, variable.key);
    readDebugValue(stream, variable.value, profilePath);
}

void readBreakpointRequest(BitStream& stream, ScriptBreakpointRequest& request, const std::string& profilePath)
{
    request = ScriptBreakpointRequest();
    request.id = DebugWire::readU32(stream);
    request.isWatch = DebugWire::readBool(stream) ? 1 : 0;
    if (request.isWatch)
    {
        readDebugKey(stream, request.watchPath);
    }
    else
    {
        request.file = fromProfilePath(DebugWire::readString(stream), profilePath);
        request.line = DebugWire::readU32(stream);
        request.checksum = DebugWire::readU32(stream);
    }
    request.conditionKind = DebugWire::readU8(stream);
    if (request.conditionKind != 0)
    {
        readDebugKey(stream, request.conditionPath);
        readDebugValue(stream, request.conditionValue, profilePath);
    }
    request.hitKind = DebugWire::readU8(stream);
    if (request.hitKind != 0)
        request.hitTarget = static_cast<int32_t>(DebugWire::readU32(stream));
}

void freeBreakpointRequest(ScriptBreakpointRequest& request)
{
    ScriptDebugKey::free(request.watchPath);
    ScriptDebugKey::free(request.conditionPath);
    ScriptDebugValue::free(request.conditionValue, true);
}
