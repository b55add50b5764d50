#include "base/scripting/lua/DebugWireProtocol.h"

#include <cstring>
#include <strings.h>

#include "base/misc/BitStream.h"

namespace DebugWire
{
void writeU8(BitStream& stream, uint8_t value)
{
    stream.writeBits(&value, 8, true);
}

void writeU16(BitStream& stream, uint16_t value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    stream.writeBits(bytes, 16, true);
}

void writeU32(BitStream& stream, uint32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.writeBits(bytes, 32, true);
}

void writeU64(BitStream& stream, uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.writeBits(bytes, 64, true);
}

void writeF64(BitStream& stream, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    writeU64(stream, bits);
}

void writeBool(BitStream& stream, bool value)
{
    uint8_t bit = value ? 1 : 0;
    stream.writeBits(&bit, 1, true);
}

void writeString(BitStream& stream, const char* text, uint32_t length)
{
    if (text == nullptr)
        length = 0;
    if (length > 0xFFFFu)
        length = 0xFFFFu;
    writeU16(stream, static_cast<uint16_t>(length));
    if (length > 0)
        stream.writeAlignedBytes(text, length);
}

uint8_t readU8(BitStream& stream)
{
    uint8_t value = 0;
    stream.readUInt8(&value);
    return value;
}

uint16_t readU16(BitStream& stream)
{
    uint16_t value = 0;
    if (!stream.readUInt16(&value))
        return 0;
    return value;
}

uint32_t readU32(BitStream& stream)
{
    uint32_t value = 0;
    if (!stream.readUInt32(&value))
        return 0;
    return value;
}

uint64_t readU64(BitStream& stream)
{
    uint8_t bytes[8] = {};
    if (!stream.readBits(bytes, 64, true))
        return 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

double readF64(BitStream& stream)
{
    uint64_t bits = readU64(stream);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool readBool(BitStream& stream)
{
    uint8_t value = 0;
    stream.readBool(&value);
    return value != 0;
}

std::string readString(BitStream& stream)
{
    uint16_t length = readU16(stream);
    if (length == 0)
        return std::string();
    std::string text(length, '\0');
    if (!stream.readAlignedBytes(text.data(), length))
        return std::string();
    return text;
}
} // namespace DebugWire

BitStream* createDebugMessage(uint8_t id, uint32_t initialBytes)
{
    BitStream* message = new BitStream(initialBytes);
    DebugWire::writeU32(*message, 0);
    DebugWire::writeU8(*message, id);
    return message;
}

uint32_t finishDebugMessage(BitStream& message)
{
    uint32_t length = message.getNumBytesWritten();
    // The placeholder sits at bit 0, which is byte-aligned, so the length goes in as plain bytes.
    uint8_t* data = const_cast<uint8_t*>(message.getData());
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<uint8_t>(length >> (8 * i));
    return length;
}

BitStream* copyDebugFrame(const uint8_t* frame, uint32_t length)
{
    BitStream* message = new BitStream(length);
    message->writeAlignedBytes(frame, length);
    return message;
}

std::string toProfilePath(const std::string& path, const std::string& profilePath)
{
    if (profilePath.empty() || path.size() < profilePath.size() ||
        strncasecmp(path.c_str(), profilePath.c_str(), profilePath.size()) != 0)
        return path;
    return "$profile$" + path.substr(profilePath.size());
}

std::string fromProfilePath(const std::string& path, const std::string& profilePath)
{
    if (path.size() < 9 || strncasecmp(path.c_str(), "$profile$", 9) != 0)
        return path;
    return profilePath + path.substr(9);
}
