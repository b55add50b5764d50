#include "base/misc/PagedBitArray.h"

#include <cstring>

// Every page block has 4 slack bytes beyond its length, so a 32-bit window that starts inside the
// last page never reads or writes outside the block even when the array is not padded.
static constexpr uint32_t PAGE_SLACK = 4;

PagedBitArray::PagedBitArray(uint32_t numBits, bool padded, bool fill)
    : mNumBits(numBits), mPadded(padded), mByteLength(0)
{
    mByteLength = static_cast<uint32_t>((uint64_t(numBits) + 7) / 8) + (padded ? 3u : 0u);
    allocatePages(fill ? 0xFF : 0x00);
}

PagedBitArray::PagedBitArray(const PagedBitArray& other)
    : mNumBits(other.mNumBits), mPadded(other.mPadded), mByteLength(other.mByteLength)
{
    allocatePages(0);
    for (uint32_t i = 0; i < mPages.size(); ++i)
        std::memcpy(mPages[i], other.mPages[i], getPageLength(i));
}

PagedBitArray::~PagedBitArray()
{
    for (uint8_t* page : mPages)
        delete[] page;
}

void PagedBitArray::allocatePages(uint8_t fillByte)
{
    uint32_t numPages = (mByteLength + PAGE_SIZE - 1) / PAGE_SIZE;
    mPages.reserve(numPages);
    for (uint32_t i = 0; i < numPages; ++i)
    {
        mPages.push_back(new uint8_t[PAGE_SIZE + PAGE_SLACK]);
        // The slack stays zero so that windows at the array's end read 0 beyond it.
        std::memset(mPages[i], 0, PAGE_SIZE + PAGE_SLACK);
        std::memset(mPages[i], fillByte, getPageLength(i));
    }
}

uint32_t PagedBitArray::getPageLength(uint32_t index) const
{
    uint32_t remaining = mByteLength - index * PAGE_SIZE;
    return remaining < PAGE_SIZE ? remaining : PAGE_SIZE;
}

uint8_t PagedBitArray::readByte(uint32_t byteIndex) const
{
    if (byteIndex >= mByteLength)
        return 0;
    return mPages[byteIndex / PAGE_SIZE][byteIndex % PAGE_SIZE];
}

void PagedBitArray::writeByte(uint32_t byteIndex, uint8_t value)
{
    if (byteIndex < mByteLength)
        mPages[byteIndex / PAGE_SIZE][byteIndex % PAGE_SIZE] = value;
}

uint32_t PagedBitArray::readWindow(uint32_t byteIndex) const
{
    if (byteIndex >= mByteLength)
        return 0;
    uint32_t offset = byteIndex % PAGE_SIZE;
    if (offset > PAGE_SIZE - 4)
        return uint32_t(readByte(byteIndex)) | (uint32_t(readByte(byteIndex + 1)) << 8) |
               (uint32_t(readByte(byteIndex + 2)) << 16);
    // Inside one page; bytes past the array's end are the block's slack (zero, never kept).
    const uint8_t* bytes = mPages[byteIndex / PAGE_SIZE] + offset;
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void PagedBitArray::writeBits(uint32_t bitOffset, uint32_t count, uint32_t value)
{
    uint32_t byteIndex = bitOffset / 8;
    if (byteIndex >= mByteLength || count == 0)
        return;
    uint32_t shift = bitOffset % 8;
    uint64_t fieldMask = ((count >= 32 ? 0xFFFFFFFFull : ((1ull << count) - 1)) << shift) & 0xFFFFFFFFull;
    uint32_t window = readWindow(byteIndex);
    window = (window & ~static_cast<uint32_t>(fieldMask)) | static_cast<uint32_t>((uint64_t(value) << shift) & fieldMask);
    uint32_t offset = byteIndex % PAGE_SIZE;
    if (offset > PAGE_SIZE - 4)
    {
        writeByte(byteIndex, static_cast<uint8_t>(window));
        writeByte(byteIndex + 1, static_cast<uint8_t>(window >> 8));
        writeByte(byteIndex + 2, static_cast<uint8_t>(window >> 16));
        return;
    }
    uint8_t* bytes = mPages[byteIndex / PAGE_SIZE] + offset;
    bytes[0] = static_cast<uint8_t>(window);
    bytes[1] = static_cast<uint8_t>(window >> 8);
    bytes[2] = static_cast<uint8_t>(window >> 16);
    bytes[3] = static_cast<uint8_t>(window >> 24);
    // Keep the slack beyond the array zero: a write whose window crosses the end must not leave
    // bits there for later windows to read.
    if (byteIndex + 4 > mByteLength)
        for (uint32_t i = mByteLength; i < byteIndex + 4; ++i)
            bytes[i - byteIndex] = 0;
}

uint32_t PagedBitArray::readBits(uint32_t bitOffset, uint32_t count) const
{
    uint32_t window = readWindow(bitOffset / 8) >> (bitOffset % 8);
    return count >= 32 ? window : window & ((1u << count) - 1);
}

void PagedBitArray::clear()
{
    for (uint32_t i = 0; i < mPages.size(); ++i)
        std::memset(mPages[i], 0, getPageLength(i));
}
