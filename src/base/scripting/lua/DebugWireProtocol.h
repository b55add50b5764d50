#pragma once
// The byte layout of the connection to the remote script debugger: the opening bytes, the frame
// (u32 length including itself, u8 id, bit-packed payload) and the field encodings. Engine
// messages are built into a BitStream whose first 32 bits are a length placeholder that the send
// thread fills in; received frames are handed on whole, length field included.
#include <cstdint>
#include <string>

class BitStream;

namespace DebugWire
{
constexpr uint32_t STREAM_MAGIC = 0x4F8A392Bu;
constexpr uint32_t PROTOCOL_VERSION = 4;
constexpr uint32_t FRAME_HEADER_BYTES = 5;
// Ids 0-45 exist; the receive side's route table has one entry per id.
constexpr uint32_t NUM_MESSAGE_IDS = 46;
// The largest frame accepted from the debugger. File replies carry at most 64 KiB of data plus a
// prefetch; anything far beyond that is a broken or hostile peer, not a message.
constexpr uint32_t MAX_FRAME_BYTES = 16u * 1024u * 1024u;
constexpr uint32_t DEFAULT_MESSAGE_BYTES = 512;
constexpr uint32_t MEMORY_BATCH_BYTES = 131072;

enum MessageId : uint8_t
{
    MSG_KEEP_ALIVE = 0,
    MSG_DEBUGGEE_KIND = 1,
    MSG_MEMORY_BATCH = 10,
    MSG_FILE_OPEN = 11,
    MSG_FILE_OPEN_REPLY = 12,
    MSG_FILE_CLOSE = 13,
    MSG_FILE_READ = 14,
    MSG_FILE_READ_REPLY = 15,
    MSG_DIRECTORY_LIST = 16,
    MSG_DIRECTORY_LIST_REPLY = 17,
    MSG_FILE_EXISTS = 18,
    MSG_FILE_EXISTS_REPLY = 19,
    MSG_DETACH = 24,
    MSG_STOP_DEBUGGING = 25,
    MSG_CONNECT_OPTIONS = 39,
    MSG_LOG_TEXT = 42,
    MSG_LOG_WARNING = 43,
    MSG_LOG_ERROR = 44,
    MSG_FULL_LOG_REQUEST = 45,
};

enum MemoryRecord : uint8_t
{
    RECORD_MEMORY_NAME = 47,
    RECORD_ALLOCATION = 48,
    RECORD_REALLOCATION = 49,
    RECORD_FRAME_END = 50,
};

void writeU8(BitStream& stream, uint8_t value);
void writeU16(BitStream& stream, uint16_t value);
void writeU32(BitStream& stream, uint32_t value);
void writeU64(BitStream& stream, uint64_t value);
void writeF64(BitStream& stream, double value);
void writeBool(BitStream& stream, bool value);
// u16 count, then (only when non-empty) zero bits to the next byte boundary and the bytes. Texts
// longer than 65535 bytes are cut to that length so the count stays true.
void writeString(BitStream& stream, const char* text, uint32_t length);
inline void writeString(BitStream& stream, const std::string& text)
{
    writeString(stream, text.data(), static_cast<uint32_t>(text.size()));
}

// Readers leave the destination zero when the frame ends early; they never read past its end.
uint8_t readU8(BitStream& stream);
uint16_t readU16(BitStream& stream);
uint32_t readU32(BitStream& stream);
uint64_t readU64(BitStream& stream);
double readF64(BitStream& stream);
bool readBool(BitStream& stream);
std::string readString(BitStream& stream);
} // namespace DebugWire

// A new engine message: a 32-bit zero length placeholder and the id.
BitStream* createDebugMessage(uint8_t id, uint32_t initialBytes = DebugWire::DEFAULT_MESSAGE_BYTES);
// Writes the frame length ((bits + 7) / 8) into the placeholder and returns it.
uint32_t finishDebugMessage(BitStream& message);
// A received frame as a message: the bytes copied, read position 0.
BitStream* copyDebugFrame(const uint8_t* frame, uint32_t length);

// "$profile$" in place of a leading profile folder (compared ignoring case), and back.
std::string toProfilePath(const std::string& path, const std::string& profilePath);
std::string fromProfilePath(const std::string& path, const std::string& profilePath);
