#pragma once
// Encoders and decoders of the engine's run-length format, shared by the density-map files and the terrain
// info-layer undo snapshots. Elements are bytes or 16-bit little-endian words. Every element is a
// value and is output once; when a value repeats the one before it (and that one was not itself the
// second value of a run) the next element is a count of further copies, where the maximum element
// (255 or 0xFFFF) means "that many and read another count". So a run of n >= 2 equal values is
// stored as the value twice and then n - 2.
#include <cstdint>
#include <cstring>
#include <memory>

class PagedBitArray;

// Growing output of the encoders, in units of T (bytes or 16-bit values). The capacity grows in
// steps that stay small for the short codes of undo records and large for whole maps.
template <typename T>
class RunLengthBuffer
{
public:
    RunLengthBuffer() = default;
    RunLengthBuffer(const RunLengthBuffer&) = delete;
    RunLengthBuffer& operator=(const RunLengthBuffer&) = delete;

    void push(T value)
    {
        if (mLength == mCapacity)
            grow();
        mData[mLength++] = value;
    }
    const T* getData() const { return mData.get(); }
    // In units.
    uint32_t getLength() const { return mLength; }
    uint32_t getCapacity() const { return mCapacity; }
    uint32_t getByteLength() const { return mLength * uint32_t(sizeof(T)); }
    void clear() { mLength = 0; }

private:
    void grow()
    {
        uint32_t step = mCapacity < 1024 ? 64 : (mCapacity < 16384 ? 1024 : 16384);
        std::unique_ptr<T[]> data(new T[mCapacity + step]);
        if (mLength != 0)
            std::memcpy(data.get(), mData.get(), mLength * sizeof(T));
        mData = std::move(data);
        mCapacity += step;
    }

    std::unique_ptr<T[]> mData;
    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
};

namespace RLEUtil
{
// Expands the byte form into output, stopping when outputSize bytes are written. Returns the number
// of bytes written.
uint32_t decode(const uint8_t* data, uint32_t length, uint8_t* output, uint32_t outputSize);

// Expands the 8-bit (elementWidth 1) or 16-bit (elementWidth 2) form; value i is written with
// bitWidth bits at bit stride * i. Decoding stops at the first value that would not fit into the
// array, so a damaged or hostile stream cannot write past it. Returns the number of values written;
// another element width writes nothing and reports an internal error.
uint32_t decodeToBitVector(const uint8_t* data, uint32_t length, uint32_t elementWidth, uint32_t stride,
                           uint32_t bitWidth, PagedBitArray& output);

// Codes count bytes.
void encodeRunLength8(const uint8_t* bytes, uint32_t count, RunLengthBuffer<uint8_t>& out);
// Codes count values read from the array, value n at bit n * stride, masked to bits (up to 8).
void encodeRunLengthBits(const PagedBitArray& array, uint32_t count, uint32_t stride, uint32_t bits,
                         RunLengthBuffer<uint8_t>& out);
// The 16-bit code of the same (bits up to 16): values and counts are u16 units.
void encodeRunLengthBits16(const PagedBitArray& array, uint32_t count, uint32_t stride, uint32_t bits,
                           RunLengthBuffer<uint16_t>& out);
}
