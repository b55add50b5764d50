#include "base/io/MemoryBufferedFile.h"

#include <algorithm>
#include <cstring>

MemoryBufferedFile::MemoryBufferedFile(uint8_t* data, uint32_t size, uint32_t capacity, bool owned)
    : mData(data), mOwned(owned), mSize(size), mCapacity(std::max(capacity, size))
{
}

MemoryBufferedFile::MemoryBufferedFile(uint32_t initialCapacity)
    : mData(new uint8_t[std::max(initialCapacity, 1u)]), mOwned(true), mCapacity(std::max(initialCapacity, 1u))
{
}

MemoryBufferedFile::~MemoryBufferedFile()
{
    if (mOwned)
        delete[] mData;
}

void MemoryBufferedFile::adoptBuffer(uint8_t* data, uint32_t size)
{
    if (mOwned)
        delete[] mData;
    mData = data;
    mOwned = true;
    mSize = size;
    mCapacity = size;
    mPosition = 0;
}

void MemoryBufferedFile::reserve(uint32_t n)
{
    if (mCapacity >= n)
        return;
    uint8_t* grown = new uint8_t[n];
    if (mData != nullptr && mSize > 0)
        std::memcpy(grown, mData, mSize);
    if (mOwned)
        delete[] mData;
    mData = grown;
    mOwned = true;
    mCapacity = n;
}

uint32_t MemoryBufferedFile::read(void* buffer, uint32_t size)
{
    if (mData == nullptr)
        return IO_ERROR;
    uint32_t count = std::min(size, mSize - mPosition);
    if (count > 0)
        std::memcpy(buffer, mData + mPosition, count);
    mPosition += count;
    return count;
}

uint32_t MemoryBufferedFile::write(const void* buffer, uint32_t size)
{
    if (mData == nullptr)
        return IO_ERROR;
    // The stream is addressed with 32 bits; a write past 4 GiB cannot be stored.
    if (size > UINT32_MAX - mPosition)
        return IO_ERROR;
    const uint32_t end = std::max(mSize, mPosition + size);
    reserve(end);
    if (size > 0)
        std::memcpy(mData + mPosition, buffer, size);
    mPosition += size;
    mSize = end;
    return size;
}

bool MemoryBufferedFile::seek(uint64_t position)
{
    mPosition = static_cast<uint32_t>(std::min<uint64_t>(mSize, position));
    return true;
}
