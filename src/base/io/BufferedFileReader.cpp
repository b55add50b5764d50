#include "base/io/BufferedFileReader.h"

#include <algorithm>
#include <cstring>

BufferedFileReader::BufferedFileReader(File* inner, uint8_t* buffer, uint32_t capacity, bool ownsInner)
    : mEnabled(!inner->isBuffered()), mInner(inner), mOwnsInner(ownsInner), mBuffer(buffer), mCapacity(capacity)
{
    const int64_t size = inner->getSize();
    const int64_t position = inner->tell();
    mSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    mPosition = position > 0 ? static_cast<uint64_t>(position) : 0;
    mBufferStart = mPosition;
}

BufferedFileReader::~BufferedFileReader()
{
    if (mOwnsInner)
        delete mInner;
}

uint32_t BufferedFileReader::read(void* buffer, uint32_t size)
{
    if (!mEnabled)
        return mInner->read(buffer, size);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t rest = static_cast<uint32_t>(std::min<uint64_t>(size, mSize > mPosition ? mSize - mPosition : 0));
    uint32_t copied = 0;

    const uint64_t windowEnd = mBufferStart + mBufferedLength;
    if (mPosition >= mBufferStart && mPosition < windowEnd)
    {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(rest, windowEnd - mPosition));
        std::memcpy(out, mBuffer + (mPosition - mBufferStart), count);
        mPosition += count;
        out += count;
        copied += count;
        rest -= count;
    }
    if (rest == 0)
        return copied;

    if (static_cast<uint64_t>(rest) * 2 < mCapacity)
    {
        // The inner file stands at the window's end: the next buffer continues from there.
        const uint64_t nextStart = mBufferStart + mBufferedLength;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(mCapacity, mSize > nextStart ? mSize - nextStart : 0));
        const uint32_t got = mInner->read(mBuffer, want);
        if (got == IO_ERROR)
        {
            mBufferedLength = 0;
            return IO_ERROR;
        }
        mBufferStart = nextStart;
        mBufferedLength = got;
        const uint32_t count = std::min(got, rest);
        std::memcpy(out, mBuffer, count);
        mPosition += count;
        return copied + count;
    }

    mBufferedLength = 0;
    const uint32_t got = mInner->read(out, rest);
    if (got == IO_ERROR)
        return IO_ERROR;
    mPosition += got;
    mBufferStart = mPosition;
    return copied + got;
}

bool BufferedFileReader::seek(uint64_t position)
{
    position = std::min(position, mSize);
    if (position >= mBufferStart && position < mBufferStart + mBufferedLength)
    {
        mPosition = position;
        return true;
    }
    mPosition = position;
    mBufferStart = position;
    mBufferedLength = 0;
    return mInner->seek(position);
}
