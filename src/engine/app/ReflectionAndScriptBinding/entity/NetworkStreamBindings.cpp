// The serialisation methods of network messages: values written bit by bit into a stream's write
// stream and read back from its read stream. The bit layout is a wire format that peers and saved
// messages depend on: bits fill each byte from the most significant down, and a value of n bits
// goes as the bytes of its little-endian image (whole bytes first, then the low bits of the next).
// A stream made by "createStream" reads from the buffer it writes to.
//
// Messages are small; offsets and write ends above MAX_MESSAGE_BITS are refused with a script error,
// so that no call can make a stream allocate without bound or wrap its 32-bit bit count.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/io/net/NetworkClock.h"
#include "base/io/net/NetworkStream.h"
#include "base/misc/BitStream.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/NetworkStreamAdapters.h"
#include "engine/app/ReflectionAndScriptBinding/entity/TransformFunctions.h"

namespace network_stream_bindings_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration NO_ARGUMENTS_UINT({}, {U});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_FLOAT({}, {F});
const MethodDeclaration NO_ARGUMENTS_STRING({}, {S});
const MethodDeclaration INT_ARGUMENT({I}, {});
const MethodDeclaration UINT_ARGUMENT({U}, {});
const MethodDeclaration FLOAT_ARGUMENT({F}, {});
const MethodDeclaration STRING_ARGUMENT({S}, {});
const MethodDeclaration WRITE_BOOL({B}, {B});
const MethodDeclaration WRITE_INT_N({I, I}, {});
const MethodDeclaration WRITE_UINT_N({U, I}, {});
const MethodDeclaration INT_TO_INT({I}, {I});
const MethodDeclaration INT_TO_UINT({I}, {U});
const MethodDeclaration WRITE_STREAM({I, I, B}, {});

// 32 MiB: far above any message, far below where a bit count wraps.
constexpr uint32_t MAX_MESSAGE_BITS = 1u << 28;
// The first byte of a timestamped message; the network time and the application id byte follow.
constexpr uint8_t TIMESTAMP_ID = 25;
// A timestamp goes in front of the application id byte and nothing else.
constexpr uint32_t APPLICATION_ID_BITS = 8;

void scriptError(const char* functionName, const char* message)
{
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError(functionName, "%s", message);
}

// The read stream, or null with a script error: a connection's stream has one only while the
// script's network callback delivers a packet.
BitStream* readStream(NetworkStream* stream, const char* functionName)
{
    BitStream* bits = stream->getReadStream();
    if (bits == nullptr)
        scriptError(functionName, "Stream has no received data");
    return bits;
}

// The write stream when numBits more fit below the message limit (aligned writes first round the
// offset up to a byte); else null with a script error, nothing written.
BitStream* writeStream(NetworkStream* stream, const char* functionName, uint32_t numBits, bool aligned = false)
{
    BitStream* bits = stream->getWriteStream();
    if (bits == nullptr)
        return nullptr;
    uint64_t start = bits->getWriteOffset();
    if (aligned)
        start = (start + 7) & ~uint64_t(7);
    if (start + numBits > MAX_MESSAGE_BITS)
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError(functionName,
                                     "A write of %u bits at bit %u would pass the largest message size of %u bits",
                                     unsigned(numBits), unsigned(bits->getWriteOffset()), unsigned(MAX_MESSAGE_BITS));
        return nullptr;
    }
    return bits;
}

// An offset that a script sets, refused above the message limit.
bool checkOffset(uint32_t offset, const char* functionName)
{
    if (offset <= MAX_MESSAGE_BITS)
        return true;
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError(functionName, "Offset %u is beyond the largest message size of %u bits",
                                 unsigned(offset), unsigned(MAX_MESSAGE_BITS));
    return false;
}

// Writes the low numBits of the value's little-endian image.
void writeValue(NetworkStream* stream, const char* functionName, uint32_t value, uint32_t numBits)
{
    if (BitStream* bits = writeStream(stream, functionName, numBits))
        bits->writeBits(&value, numBits, true);
}

// Reads numBits into the low bits of a zeroed value; false (nothing read) when fewer remain.
bool readValue(NetworkStream* stream, const char* functionName, uint32_t numBits, uint32_t& value)
{
    value = 0;
    BitStream* bits = readStream(stream, functionName);
    return bits != nullptr && bits->readBits(&value, numBits, true);
}

// Unread bits of a buffer: 0 when the read offset is at or past the write offset.
uint32_t unreadBits(const BitStream* bits)
{
    return bits->getReadOffset() < bits->getWriteOffset() ? bits->getWriteOffset() - bits->getReadOffset() : 0;
}

// Width of the UIntN encoding: 1 to 32.
uint32_t unsignedWidth(int32_t requested)
{
    return requested <= 0 ? 1u : requested > 32 ? 32u : uint32_t(requested);
}

// --- Create ---

Entity* createStream(MethodInvocation&)
{
    return NetworkStream::createStandalone();
}

// --- Timestamps ---

// Only while the write stream holds just its application id byte: the header (the byte 25 and the
// network time) goes in front of it.
void streamWriteTimestamp(NetworkStream* stream, MethodInvocation*)
{
    BitStream* bits = stream->getWriteStream();
    if (bits == nullptr)
        return;
    if (bits->getWriteOffset() != APPLICATION_ID_BITS)
    {
        Log::getInstance().printWarning(
            "Warning: StreamWriteTimestamp only is allowed to be called before any other write calls.\n");
        return;
    }
    uint32_t time = NetworkClock::now();
    bits->setReadOffset(0);
    uint8_t applicationId = 0;
    bits->readUInt8(&applicationId);
    bits->setWriteOffset(0);
    bits->writeBits(&TIMESTAMP_ID, 8, true);
    bits->writeBits(&time, 32, true);
    bits->writeBits(&applicationId, 8, true);
}

void streamWriteManualTimestamp(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteManualTimestamp", pArgs->arguments[0].data.u32, 32);
}

// A peer's network time as local network time; the raw value, with a warning, for a connection the
// network manager does not know (every stream made by "createStream").
void streamReadManualTimestamp(NetworkStream* stream, MethodInvocation* pArgs)
{
    NetworkClock::start();
    uint32_t remote = 0;
    if (!readValue(stream, "streamReadManualTimestamp", 32, remote))
        return;
    uint32_t local = remote;
    if (!NetworkClock::toLocalTime(stream->getConnectionId(), remote, local))
        Log::getInstance().printWarning("Warning: Convert to local time called with unknown connection.\n");
    pArgs->results[0].setInt(int32_t(local));
}

// --- Writes ---

// Returns the value written, so that the call can stand in a condition.
void streamWriteBool(NetworkStream* stream, MethodInvocation* pArgs)
{
    bool value = pArgs->arguments[0].data.boolean != 0;
    BitStream* bits = writeStream(stream, "streamWriteBool", 1);
    if (bits == nullptr)
        return;
    uint8_t bit = value ? 1 : 0;
    bits->writeBits(&bit, 1, true);
    pArgs->results[0].setBool(value);
}

// Integers go as the low 8, 16 or 32 bits of the value; signed and unsigned alike.
void streamWriteInt8(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteInt8", pArgs->arguments[0].data.u32, 8);
}

void streamWriteUInt8(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteUInt8", pArgs->arguments[0].data.u32, 8);
}

void streamWriteInt16(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteInt16", pArgs->arguments[0].data.u32, 16);
}

void streamWriteUInt16(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteUInt16", pArgs->arguments[0].data.u32, 16);
}

void streamWriteInt32(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteInt32", pArgs->arguments[0].data.u32, 32);
}

void streamWriteUInt32(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteUInt32", pArgs->arguments[0].data.u32, 32);
}

// A sign bit, then the magnitude in width - 1 bits (1 bit for widths below 2); a magnitude that does
// not fit keeps its low bits.
void streamWriteIntN(NetworkStream* stream, MethodInvocation* pArgs)
{
    int32_t value = pArgs->arguments[0].data.i32;
    int32_t requested = pArgs->arguments[1].data.i32;
    uint32_t width = requested <= 32 ? uint32_t(requested < 0 ? 0 : requested) : 32u;
    uint32_t magnitudeBits = width < 2 ? 1u : width - 1;
    BitStream* bits = writeStream(stream, "streamWriteIntN", 1 + magnitudeBits);
    if (bits == nullptr)
        return;
    uint8_t sign = value < 0 ? 1 : 0;
    // Negated in unsigned arithmetic: the most negative value keeps its magnitude 2^31.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    bits->writeBits(&sign, 1, true);
    bits->writeBits(&magnitude, magnitudeBits, true);
}

void streamWriteUIntN(NetworkStream* stream, MethodInvocation* pArgs)
{
    writeValue(stream, "streamWriteUIntN", pArgs->arguments[0].data.u32,
               unsignedWidth(pArgs->arguments[1].data.i32));
}

void streamWriteFloat32(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t image = 0;
    std::memcpy(&image, &pArgs->arguments[0].data.f32, sizeof(image));
    writeValue(stream, "streamWriteFloat32", image, 32);
}

// The byte length in 16 bits (only its low 16 bits count, and that many bytes go), then, unless it
// is 0, the bytes from the next byte boundary on.
void streamWriteString(NetworkStream* stream, MethodInvocation* pArgs)
{
    const Value& text = pArgs->arguments[0];
    const char* bytes = text.data.text != nullptr ? text.data.text : "";
    uint16_t length = uint16_t(std::strlen(bytes));
    BitStream* bits = stream->getWriteStream();
    if (bits == nullptr)
        return;
    // The length and the aligned block must fit together, or neither is written.
    uint64_t start = bits->getWriteOffset();
    uint64_t end = length != 0 ? ((start + 16 + 7) & ~uint64_t(7)) + uint64_t(length) * 8 : start + 16;
    if (writeStream(stream, "streamWriteString", uint32_t(end - start)) == nullptr)
        return;
    bits->writeBits(&length, 16, true);
    if (length != 0)
        bits->writeAlignedBytes(bytes, length);
}

// --- Reads ---

void streamReadBool(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadBool", 1, value))
        pArgs->results[0].setBool(value != 0);
}

void streamReadInt8(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadInt8", 8, value))
        pArgs->results[0].setInt(int8_t(uint8_t(value)));
}

void streamReadUInt8(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadUInt8", 8, value))
        pArgs->results[0].setInt(int32_t(value));
}

void streamReadInt16(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadInt16", 16, value))
        pArgs->results[0].setInt(int16_t(uint16_t(value)));
}

void streamReadUInt16(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadUInt16", 16, value))
        pArgs->results[0].setInt(int32_t(value));
}

void streamReadInt32(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadInt32", 32, value))
        pArgs->results[0].setInt(int32_t(value));
}

void streamReadUInt32(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadUInt32", 32, value))
        pArgs->results[0].setUInt(value);
}

void streamReadUIntN(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t value = 0;
    if (readValue(stream, "streamReadUIntN", unsignedWidth(pArgs->arguments[0].data.i32), value))
        pArgs->results[0].setUInt(value);
}

void streamReadFloat32(NetworkStream* stream, MethodInvocation* pArgs)
{
    uint32_t image = 0;
    if (!readValue(stream, "streamReadFloat32", 32, image))
        return;
    float value = 0.0f;
    std::memcpy(&value, &image, sizeof(value));
    pArgs->results[0].setFloat(value);
}

// The 16-bit length is consumed even when the bytes after it are missing. The bytes come back as
// they were sent, zero bytes included.
void streamReadString(NetworkStream* stream, MethodInvocation* pArgs)
{
    BitStream* bits = readStream(stream, "streamReadString");
    uint16_t length = 0;
    if (bits == nullptr || !bits->readBits(&length, 16, true))
        return;
    if (length == 0)
    {
        pArgs->results[0].setString("");
        return;
    }
    auto* bytes = new uint8_t[length];
    if (!bits->readAlignedBytes(bytes, length))
    {
        delete[] bytes;
        return;
    }
    pArgs->results[0].setArray(Value::ByteArrayType, bytes, length, true);
}

// --- Offsets ---

void streamGetNumOfUnreadBits(NetworkStream* stream, MethodInvocation* pArgs)
{
    if (BitStream* bits = readStream(stream, "streamGetNumOfUnreadBits"))
        pArgs->results[0].setInt(int32_t(unreadBits(bits)));
}

void streamGetReadOffset(NetworkStream* stream, MethodInvocation* pArgs)
{
    if (BitStream* bits = readStream(stream, "streamGetReadOffset"))
        pArgs->results[0].setInt(int32_t(bits->getReadOffset()));
}

void streamSetReadOffset(NetworkStream* stream, MethodInvocation* pArgs)
{
    BitStream* bits = readStream(stream, "streamSetReadOffset");
    uint32_t offset = pArgs->arguments[0].data.u32;
    if (bits != nullptr && checkOffset(offset, "streamSetReadOffset"))
        bits->setReadOffset(offset);
}

void streamGetWriteOffset(NetworkStream* stream, MethodInvocation* pArgs)
{
    if (BitStream* bits = stream->getWriteStream())
        pArgs->results[0].setInt(int32_t(bits->getWriteOffset()));
}

// Past the end of the buffer the gap reads as zero bits.
void streamSetWriteOffset(NetworkStream* stream, MethodInvocation* pArgs)
{
    BitStream* bits = stream->getWriteStream();
    uint32_t offset = pArgs->arguments[0].data.u32;
    if (bits != nullptr && checkOffset(offset, "streamSetWriteOffset"))
        bits->setWriteOffset(offset);
}

// 0 stays 0; the skipped bits stay as they are.
void streamAlignWriteToByteBoundary(NetworkStream* stream, MethodInvocation*)
{
    if (BitStream* bits = stream->getWriteStream())
        if (checkOffset((bits->getWriteOffset() + 7) & ~7u, "streamAlignWriteToByteBoundary"))
            bits->setWriteOffset((bits->getWriteOffset() + 7) & ~7u);
}

void streamAlignReadToByteBoundary(NetworkStream* stream, MethodInvocation*)
{
    if (BitStream* bits = readStream(stream, "streamAlignReadToByteBoundary"))
        bits->setReadOffset((bits->getReadOffset() + 7) & ~7u);
}

template <void (*Adapter)(NetworkStream*, MethodInvocation*)>
void onStream(Entity* entity, MethodInvocation& invocation)
{
    Adapter(static_cast<NetworkStream*>(entity), &invocation);
}

constexpr uint64_t STREAM = EntityType::NetworkStream;

const ScriptFunctionHandler METHODS[] = {
    SCRIPT_CREATE_FUNCTION("createStream", NO_ARGUMENTS, &createStream),
    SCRIPT_ENTITY_METHOD("streamWriteTimestamp", NO_ARGUMENTS, STREAM, &onStream<streamWriteTimestamp>),
    SCRIPT_ENTITY_METHOD("streamWriteManualTimestamp", INT_ARGUMENT, STREAM, &onStream<streamWriteManualTimestamp>),
    SCRIPT_ENTITY_METHOD("streamReadManualTimestamp", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadManualTimestamp>),
    SCRIPT_ENTITY_METHOD("streamWriteBool", WRITE_BOOL, STREAM, &onStream<streamWriteBool>),
    SCRIPT_ENTITY_METHOD("streamWriteInt8", INT_ARGUMENT, STREAM, &onStream<streamWriteInt8>),
    SCRIPT_ENTITY_METHOD("streamWriteUInt8", INT_ARGUMENT, STREAM, &onStream<streamWriteUInt8>),
    SCRIPT_ENTITY_METHOD("streamWriteInt16", INT_ARGUMENT, STREAM, &onStream<streamWriteInt16>),
    SCRIPT_ENTITY_METHOD("streamWriteUInt16", INT_ARGUMENT, STREAM, &onStream<streamWriteUInt16>),
    SCRIPT_ENTITY_METHOD("streamWriteInt32", INT_ARGUMENT, STREAM, &onStream<streamWriteInt32>),
    SCRIPT_ENTITY_METHOD("streamWriteUInt32", UINT_ARGUMENT, STREAM, &onStream<streamWriteUInt32>),
    SCRIPT_ENTITY_METHOD("streamWriteIntN", WRITE_INT_N, STREAM, &onStream<streamWriteIntN>),
    SCRIPT_ENTITY_METHOD("streamWriteUIntN", WRITE_UINT_N, STREAM, &onStream<streamWriteUIntN>),
    SCRIPT_ENTITY_METHOD("streamWriteFloat32", FLOAT_ARGUMENT, STREAM, &onStream<streamWriteFloat32>),
    SCRIPT_ENTITY_METHOD("streamWriteString", STRING_ARGUMENT, STREAM, &onStream<streamWriteString>),
    SCRIPT_ENTITY_METHOD("streamWriteStream", WRITE_STREAM, STREAM, &onStream<Stream_streamWriteStream>),
    SCRIPT_ENTITY_METHOD("streamReadBool", NO_ARGUMENTS_BOOL, STREAM, &onStream<streamReadBool>),
    SCRIPT_ENTITY_METHOD("streamReadInt8", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadInt8>),
    SCRIPT_ENTITY_METHOD("streamReadUInt8", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadUInt8>),
    SCRIPT_ENTITY_METHOD("streamReadInt16", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadInt16>),
    SCRIPT_ENTITY_METHOD("streamReadUInt16", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadUInt16>),
    SCRIPT_ENTITY_METHOD("streamReadInt32", NO_ARGUMENTS_INT, STREAM, &onStream<streamReadInt32>),
    SCRIPT_ENTITY_METHOD("streamReadUInt32", NO_ARGUMENTS_UINT, STREAM, &onStream<streamReadUInt32>),
    SCRIPT_ENTITY_METHOD("streamReadIntN", INT_TO_INT, STREAM, &onStream<Stream_streamReadIntN>),
    SCRIPT_ENTITY_METHOD("streamReadUIntN", INT_TO_UINT, STREAM, &onStream<streamReadUIntN>),
    SCRIPT_ENTITY_METHOD("streamReadFloat32", NO_ARGUMENTS_FLOAT, STREAM, &onStream<streamReadFloat32>),
    SCRIPT_ENTITY_METHOD("streamReadString", NO_ARGUMENTS_STRING, STREAM, &onStream<streamReadString>),
    SCRIPT_ENTITY_METHOD("streamGetNumOfUnreadBits", NO_ARGUMENTS_INT, STREAM, &onStream<streamGetNumOfUnreadBits>),
    SCRIPT_ENTITY_METHOD("streamGetReadOffset", NO_ARGUMENTS_INT, STREAM, &onStream<streamGetReadOffset>),
    SCRIPT_ENTITY_METHOD("streamSetReadOffset", INT_ARGUMENT, STREAM, &onStream<streamSetReadOffset>),
    SCRIPT_ENTITY_METHOD("streamGetWriteOffset", NO_ARGUMENTS_INT, STREAM, &onStream<streamGetWriteOffset>),
    SCRIPT_ENTITY_METHOD("streamSetWriteOffset", INT_ARGUMENT, STREAM, &onStream<streamSetWriteOffset>),
    SCRIPT_ENTITY_METHOD("streamAlignWriteToByteBoundary", NO_ARGUMENTS, STREAM,
                         &onStream<streamAlignWriteToByteBoundary>),
    SCRIPT_ENTITY_METHOD("streamAlignReadToByteBoundary", NO_ARGUMENTS, STREAM,
                         &onStream<streamAlignReadToByteBoundary>),
};
}

void Stream_streamWriteStream(NetworkStream* stream, MethodInvocation* pArgs)
{
    using namespace network_stream_bindings_detail;
    Entity* entity = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::NetworkStream,
                                                     "streamWriteStream", "streamSrcId");
    if (entity == nullptr)
    {
        TransformFunctions::reportCheckFailure("Stream_streamWriteStream", "", "pStreamSrc != 0",
                                               "Invalid script object", __LINE__);
        return;
    }
    auto* source = static_cast<NetworkStream*>(entity);
    bool fromReceivedPacket = pArgs->arguments[2].data.boolean != 0;
    BitStream* from = fromReceivedPacket ? readStream(source, "streamWriteStream") : source->getWriteStream();
    if (from == nullptr)
        return;
    uint32_t count = std::min(pArgs->arguments[1].data.u32, unreadBits(from));
    BitStream* to = writeStream(stream, "streamWriteStream", count);
    if (to == nullptr)
        return;
    // Through a copy: source and destination may be one buffer.
    std::vector<uint8_t> copied((size_t(count) + 7) / 8);
    if (count > 0 && from->readBits(copied.data(), count, false))
        to->writeBits(copied.data(), count, false);
}

void Stream_streamReadIntN(NetworkStream* stream, MethodInvocation* pArgs)
{
    using namespace network_stream_bindings_detail;
    BitStream* bits = readStream(stream, "streamReadIntN");
    if (bits == nullptr || unreadBits(bits) == 0)
        return;
    int32_t requested = pArgs->arguments[0].data.i32;
    uint32_t width = requested > 32 ? 32u : requested < 2 ? 2u : uint32_t(requested);
    uint8_t sign = 0;
    bits->readBits(&sign, 1, true);
    uint32_t magnitude = 0;
    if (!bits->readBits(&magnitude, width - 1, true))
        return;
    pArgs->results[0].setInt(sign != 0 ? int32_t(0u - magnitude) : int32_t(magnitude));
}

ScriptFamilyHandlers EntityMethods::getNetworkStreamMethods()
{
    using namespace network_stream_bindings_detail;
    return {METHODS, uint32_t(sizeof(METHODS) / sizeof(METHODS[0]))};
}
