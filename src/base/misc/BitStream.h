#pragma once
// The growable bit buffer in which binary messages (script debugger, network packets, media and
// animation data) are built and parsed. Offsets count bits; within a byte the stream runs from the
// most significant bit down, so fields need not be byte-aligned. Integers travel as the bytes of
// their little-endian in-memory form. One thread uses a stream at a time.
#include <cstdint>

#include <emmintrin.h>

class BitStream
{
public:
    // A zero-filled buffer of the given size in bytes that the stream owns.
    explicit BitStream(uint32_t initialBytes);
    // Reads bytes the stream does not own (a received packet, without a copy): capacity and write
    // offset cover them, read offset 0. The first write copies them into a buffer of its own, so
    // the caller's bytes are never changed or freed.
    BitStream(const void* data, uint32_t numBytes);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Makes room for n more bits after the write offset; grows with 512 bytes to spare.
    void reserveBits(uint32_t numBits);

    // Appends n bits of the source in stream order. A final partial byte of k bits is taken from
    // the low k bits of its source byte when rightAligned is set, from its high k bits otherwise.
    void writeBits(const void* source, uint32_t numBits, bool rightAligned);
    // Moves the write offset to the next byte boundary, then appends whole bytes.
    void writeAlignedBytes(const void* source, uint32_t numBytes);

    // Copies n bits into the destination, 8 per byte; a final partial byte of k bits lands in the
    // low k bits when rightAligned is set, else in the high k bits. False, with nothing read, when
    // fewer than n bits remain.
    bool readBits(void* destination, uint32_t numBits, bool rightAligned);
    // Moves the read offset to the next byte boundary (even when the read then fails), then copies
    // whole bytes; false when fewer remain.
    bool readAlignedBytes(void* destination, uint32_t numBytes);
    bool readUInt8(uint8_t* destination);
    bool readUInt16(uint16_t* destination);
    bool readUInt32(uint32_t* destination);
    // Sets the destination to 0, then reads one bit into it.
    bool readBool(uint8_t* destination);

    // Moves the read offset; reads past the write offset fail, so any value is safe.
    void setReadOffset(uint32_t bits) { mReadOffset = bits; }
    // Moves the write offset. Beyond the capacity the buffer grows to cover it at once (the gap
    // zero), so that every bit below the write offset exists and may be read.
    void setWriteOffset(uint32_t bits);

    const uint8_t* getData() const { return mData; }
    uint32_t getCapacityBits() const { return mCapacityBits; }
    uint32_t getReadOffset() const { return mReadOffset; }
    uint32_t getWriteOffset() const { return mWriteOffset; }
    // Number of bytes that hold written bits (the last one may be partial).
    uint32_t getNumBytesWritten() const { return (mWriteOffset + 7) / 8; }

private:
    bool mOwnsBuffer = true;
    uint8_t* mData = nullptr;
    uint32_t mCapacityBits = 0;
    uint32_t mReadOffset = 0;
    uint32_t mWriteOffset = 0;
};

// Packs sixteen values of w bits each (1 to 8), one per source byte, into the low 16 x w bits of
// the result; value i lies at bit i x w, counted from the least significant bit of the first byte.
// Bits of a value above w are dropped. Other widths give zero.
__m128i packBitFields(const uint8_t* values, uint32_t width);
// The inverse: reads 2 x w bytes of packed fields and gives byte i = field i.
__m128i unpackBitFields(const uint8_t* packed, uint32_t width);
