#include "base/misc/BitStream.h"

#include <cstdlib>
#include <cstring>

BitStream::BitStream(uint32_t initialBytes)
{
    mData = static_cast<uint8_t*>(std::calloc(initialBytes ? initialBytes : 1, 1));
    mCapacityBits = initialBytes * 8;
}

BitStream::BitStream(const void* data, uint32_t numBytes)
    : mOwnsBuffer(false)
    , mData(static_cast<uint8_t*>(const_cast<void*>(data)))
    , mCapacityBits(numBytes * 8)
    , mWriteOffset(numBytes * 8)
{
}

BitStream::~BitStream()
{
    if (mOwnsBuffer)
        std::free(mData);
}

void BitStream::reserveBits(uint32_t numBits)
{
    if (numBits == 0)
        return;
    uint32_t needed = mWriteOffset + numBits;
    if (!mOwnsBuffer)
    {
        uint32_t oldBytes = (mCapacityBits + 7) / 8;
        uint32_t newBytes = (needed > mCapacityBits ? (needed + 7) / 8 : oldBytes) + 512;
        uint8_t* owned = static_cast<uint8_t*>(std::calloc(newBytes, 1));
        if (oldBytes > 0)
            std::memcpy(owned, mData, oldBytes);
        mData = owned;
        mCapacityBits = newBytes * 8;
        mOwnsBuffer = true;
        return;
    }
    if (mCapacityBits >= needed)
        return;
    // Writing ORs bits into place, so everything past the old end must start out zero.
    uint32_t oldBytes = (mCapacityBits + 7) / 8;
    uint32_t newBytes = (needed + 7) / 8 + 512;
    mData = static_cast<uint8_t*>(std::realloc(mData, newBytes));
    std::memset(mData + oldBytes, 0, newBytes - oldBytes);
    mCapacityBits = newBytes * 8;
}

void BitStream::setWriteOffset(uint32_t bits)
{
    if (bits > mCapacityBits)
    {
        mWriteOffset = mCapacityBits;
        reserveBits(bits - mCapacityBits);
    }
    mWriteOffset = bits;
}

void BitStream::writeAlignedBytes(const void* source, uint32_t numBytes)
{
    mWriteOffset = (mWriteOffset + 7) & ~7u;
    reserveBits(numBytes * 8);
    if (numBytes > 0)
        std::memcpy(mData + mWriteOffset / 8, source, numBytes);
    mWriteOffset += numBytes * 8;
}

void BitStream::writeBits(const void* source, uint32_t numBits, bool rightAligned)
{
    if ((numBits & 7) == 0 && (mWriteOffset & 7) == 0)
    {
        writeAlignedBytes(source, numBits / 8);
        return;
    }
    reserveBits(numBits);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const uint32_t shift = mWriteOffset & 7;
    for (uint32_t whole = numBits / 8; whole > 0; --whole)
    {
        uint8_t c = *src++;
        uint8_t* dst = mData + mWriteOffset / 8;
        dst[0] |= static_cast<uint8_t>(c >> shift);
        if (shift > 0)
            dst[1] |= static_cast<uint8_t>(c << (8 - shift));
        mWriteOffset += 8;
    }
    const uint32_t rest = numBits & 7;
    if (rest == 0)
        return;
    // Only the k wanted bits may reach the buffer: stray bits below them would land past the write
    // offset, where the next write expects zeros.
    uint8_t c = rightAligned ? static_cast<uint8_t>(*src << (8 - rest))
                             : static_cast<uint8_t>(*src & (0xFF00u >> rest));
    uint8_t* dst = mData + mWriteOffset / 8;
    dst[0] |= static_cast<uint8_t>(c >> shift);
    if (shift > 0 && rest > 8 - shift)
        dst[1] |= static_cast<uint8_t>(c << (8 - shift));
    mWriteOffset += rest;
}

bool BitStream::readAlignedBytes(void* destination, uint32_t numBytes)
{
    mReadOffset = (mReadOffset + 7) & ~7u;
    if (mReadOffset > mWriteOffset || mWriteOffset - mReadOffset < numBytes * 8)
        return false;
    if (numBytes > 0)
        std::memcpy(destination, mData + mReadOffset / 8, numBytes);
    mReadOffset += numBytes * 8;
    return true;
}

bool BitStream::readBits(void* destination, uint32_t numBits, bool rightAligned)
{
    if ((numBits & 7) == 0 && (mReadOffset & 7) == 0)
        return readAlignedBytes(destination, numBits / 8);
    if (mReadOffset > mWriteOffset || mWriteOffset - mReadOffset < numBits)
        return false;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint32_t shift = mReadOffset & 7;
    uint32_t remaining = numBits;
    while (remaining > 0)
    {
        const uint32_t step = remaining < 8 ? remaining : 8;
        const uint8_t* src = mData + mReadOffset / 8;
        uint8_t e = static_cast<uint8_t>(src[0] << shift);
        if (shift > 0 && step > 8 - shift)
            e |= static_cast<uint8_t>(src[1] >> (8 - shift));
        if (step < 8)
        {
            if (rightAligned)
                e = static_cast<uint8_t>(e >> (8 - step));
            else
                e = static_cast<uint8_t>(e & (0xFF00u >> step));
        }
        *dst++ = e;
        mReadOffset += step;
        remaining -= step;
    }
    return true;
}

bool BitStream::readUInt8(uint8_t* destination)
{
    return readBits(destination, 8, true);
}

bool BitStream::readUInt16(uint16_t* destination)
{
    return readBits(destination, 16, true);
}

bool BitStream::readUInt32(uint32_t* destination)
{
    return readBits(destination, 32, true);
}

bool BitStream::readBool(uint8_t* destination)
{
    *destination = 0;
    return readBits(destination, 1, true);
}

__m128i packBitFields(const uint8_t* values, uint32_t width)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    if (width == 8)
        return v;
    if (width < 1 || width > 8)
        return _mm_setzero_si128();
    // Bits above the width would run into the neighbouring field.
    v = _mm_and_si128(v, _mm_set1_epi8(static_cast<char>((1u << width) - 1)));

    // Each step halves the number of lanes: the upper half of a lane moves down next to the
    // lower half, whose fields are already packed.
    __m128i lowByte = _mm_set1_epi16(0x00FF);
    v = _mm_or_si128(_mm_and_si128(v, lowByte),
                     _mm_srl_epi16(_mm_andnot_si128(lowByte, v), _mm_cvtsi32_si128(static_cast<int>(8 - width))));
    __m128i lowWord = _mm_set1_epi32(0x0000FFFF);
    v = _mm_or_si128(_mm_and_si128(v, lowWord),
                     _mm_srl_epi32(_mm_andnot_si128(lowWord, v), _mm_cvtsi32_si128(static_cast<int>(16 - 2 * width))));
    __m128i lowDword = _mm_set1_epi64x(0x00000000FFFFFFFFll);
    v = _mm_or_si128(_mm_and_si128(v, lowDword),
                     _mm_srl_epi64(_mm_andnot_si128(lowDword, v), _mm_cvtsi32_si128(static_cast<int>(32 - 4 * width))));

    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), v);
    const uint32_t lowBits = 8 * width; // 8 to 56
    uint64_t low = halves[0] | (halves[1] << lowBits);
    uint64_t high = halves[1] >> (64 - lowBits);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

__m128i unpackBitFields(const uint8_t* packed, uint32_t width)
{
    if (width < 1 || width > 8)
        return _mm_setzero_si128();
    // Only 2 x w bytes belong to the caller; copying them keeps the load inside that range.
    uint64_t halves[2] = {0, 0};
    std::memcpy(halves, packed, 2 * width);
    if (width == 8)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));

    const uint32_t lowBits = 8 * width;
    const uint64_t lowMask = (uint64_t(1) << lowBits) - 1;
    uint64_t low = halves[0] & lowMask;
    uint64_t high = ((halves[0] >> lowBits) | (halves[1] << (64 - lowBits))) & lowMask;
    __m128i v = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));

    const int w = static_cast<int>(width);
    __m128i mask32 = _mm_set1_epi64x(static_cast<long long>((uint64_t(1) << (4 * w)) - 1));
    v = _mm_or_si128(_mm_and_si128(v, mask32),
                     _mm_slli_epi64(_mm_and_si128(_mm_srl_epi64(v, _mm_cvtsi32_si128(4 * w)), mask32), 32));
    __m128i mask16 = _mm_set1_epi32(static_cast<int>((1u << (2 * w)) - 1));
    v = _mm_or_si128(_mm_and_si128(v, mask16),
                     _mm_slli_epi32(_mm_and_si128(_mm_srl_epi32(v, _mm_cvtsi32_si128(2 * w)), mask16), 16));
    __m128i mask8 = _mm_set1_epi16(static_cast<short>((1u << w) - 1));
    v = _mm_or_si128(_mm_and_si128(v, mask8),
                     _mm_slli_epi16(_mm_and_si128(_mm_srl_epi16(v, _mm_cvtsi32_si128(w)), mask8), 8));
    return _mm_and_si128(v, _mm_set1_epi8(static_cast<char>((1u << w) - 1)));
}
