#include "base/audio/Mp3StreamDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace mp3_stream_decoder_detail
{
uint32_t readBe32(const uint8_t* b)
{
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

Mp3FrameInfo infoOfHeader(const uint8_t* header, int frameSize)
{
    Mp3FrameInfo info;
    info.frameBytes = frameSize;
    info.channels = Mp3FrameDecoder::channels(header);
    info.sampleRate = Mp3FrameDecoder::sampleRate(header);
    info.layer = Mp3FrameDecoder::layer(header);
    info.bitrateKbps = Mp3FrameDecoder::bitrateKbps(header);
    return info;
}
} // namespace mp3_stream_decoder_detail
using namespace mp3_stream_decoder_detail;

uint64_t Mp3StreamDecoder::getId3v2Size(const uint8_t* data, uint64_t size)
{
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0 || (data[5] & 0x0F) != 0 || (data[6] | data[7] | data[8] | data[9]) & 0x80)
        return 0;
    uint64_t tag = ((static_cast<uint64_t>(data[6]) << 21) | (data[7] << 14) | (data[8] << 7) | data[9]) + 10;
    if ((data[5] & 0x10) != 0)
        tag += 10;
    return std::min(tag, size);
}

void Mp3StreamDecoder::trimTrailingTags(const uint8_t* data, uint64_t& size)
{
    if (size >= 128 && std::memcmp(data + size - 128, "TAG", 3) == 0)
        size -= 128;
    if (size >= 227 && std::memcmp(data + size - 227, "TAG+", 4) == 0)
        size -= 227;
    if (size > 32 && std::memcmp(data + size - 32, "APETAGEX", 8) == 0)
    {
        const uint8_t* footer = data + size - 32;
        uint32_t tagSize = static_cast<uint32_t>(footer[12]) | (static_cast<uint32_t>(footer[13]) << 8) |
                           (static_cast<uint32_t>(footer[14]) << 16) | (static_cast<uint32_t>(footer[15]) << 24);
        size -= 32;
        if (size >= tagSize)
            size -= tagSize;
    }
}

int Mp3StreamDecoder::checkVbrTag(const uint8_t* frame, int size, uint32_t& frames, int& delay, int& padding)
{
    Mp3GranuleInfo granules[4];
    if (Mp3FrameDecoder::readSideInfo(frame, size, granules) < 0)
        return 0;
    int tag = 4 + ((frame[1] & 1) == 0 ? 2 : 0) + Mp3FrameDecoder::sideInfoBytes(frame);
    if (tag + 8 > size || (std::memcmp(frame + tag, "Xing", 4) != 0 && std::memcmp(frame + tag, "Info", 4) != 0))
        return 0;
    uint8_t flags = frame[tag + 7];
    if ((flags & 1) == 0)
        return -1;
    if (tag + 12 > size)
        return 0;
    frames = readBe32(frame + tag + 8);
    int position = tag + 12;
    if ((flags & 2) != 0)
        position += 4;
    if ((flags & 4) != 0)
        position += 100;
    if ((flags & 8) != 0)
        position += 4;
    if (position >= size)
        return 0;
    if (frame[position] == 0)
    {
        delay = padding = 0;
        return 1;
    }
    position += 21;
    if (position + 14 > size)
        return 0;
    uint8_t x = frame[position], y = frame[position + 1], z = frame[position + 2];
    delay = ((x << 4) | (y >> 4)) + 529;
    padding = (((y & 0x0F) << 8) | z) - 529;
    return 1;
}

void Mp3StreamDecoder::clear()
{
    mFrameDecoder.reset();
    mBufferSamples = mBufferConsumed = 0;
    mInfo = Mp3FrameInfo();
    mSamplesPerFrame = 0;
    mSamples = mDetectedSamples = mStartDelay = mToSkip = mCurSample = 0;
    mStartOffset = mOffset = mEndOffset = 0;
    mFreeFormatBytes = 0;
    mFirstFrameYielded = false;
    mIndex.clear();
    mIndex.shrink_to_fit();
    mImage = nullptr;
    mImageSize = 0;
    mInput.reset();
    mInputFilled = mInputConsumed = 0;
    mEndOfFile = false;
    mCallbacks = Callbacks();
    mVbrTagFound = mIndexBuilt = false;
    mLastError = 0;
}

void Mp3StreamDecoder::close()
{
    clear();
}

int Mp3StreamDecoder::indexFrame(const uint8_t* frame, int frameSize, uint64_t remaining, uint64_t byteOffset,
                                 const Mp3FrameInfo& info)
{
    if (mIndex.empty() && mStartOffset == 0)
    {
        mInfo = info;
        mSamplesPerFrame = Mp3FrameDecoder::samplesPerFrame(frame);
        mStartOffset = mOffset = byteOffset;
        mEndOffset = byteOffset + remaining;
        if (info.layer == 3)
        {
            uint32_t frames = 0;
            int delay = 0;
            int padding = 0;
            int tag = checkVbrTag(frame, frameSize, frames, delay, padding);
            if (tag != 0)
                mStartOffset = mOffset = byteOffset + static_cast<uint64_t>(frameSize);
            if (tag == 1)
            {
                uint64_t channels = static_cast<uint64_t>(info.channels);
                mStartDelay = mToSkip = static_cast<uint64_t>(delay) * channels;
                uint64_t samples = static_cast<uint64_t>(mSamplesPerFrame) * channels * frames;
                if (samples >= mStartDelay)
                    samples -= mStartDelay;
                uint64_t paddingSamples = padding > 0 ? static_cast<uint64_t>(padding) * channels : 0;
                if (padding > 0 && samples >= paddingSamples)
                    samples -= paddingSamples;
                mSamples = mDetectedSamples = samples;
                mVbrTagFound = true;
                return RESULT_TAG_FOUND;
            }
            if (tag == -1)
                return RESULT_OK;
        }
    }
    if (mIndex.size() == mIndex.capacity())
    {
        try
        {
            mIndex.reserve(mIndex.empty() ? 4096 : mIndex.capacity() * 2);
        }
        catch (const std::bad_alloc&)
        {
            return RESULT_OUT_OF_MEMORY;
        }
    }
    mIndex.push_back({mSamples, byteOffset});
    if (!mFirstFrameYielded && mIndex.size() < 256)
    {
        // The bit reservoir can keep the first frames silent: their real count is what they decode.
        Mp3FrameInfo decoded;
        int samples = mFrameDecoder.decodeFrame(frame, frameSize, mBuffer, decoded);
        mSamples += static_cast<uint64_t>(samples) * info.channels;
        mFirstFrameYielded = samples > 0;
    }
    else
    {
        mSamples += static_cast<uint64_t>(Mp3FrameDecoder::samplesPerFrame(frame)) * info.channels;
    }
    return RESULT_OK;
}

int Mp3StreamDecoder::scanMemory()
{
    uint64_t position = getId3v2Size(mImage, mImageSize);
    uint64_t end = mImageSize;
    trimTrailingTags(mImage, end);
    while (position < end)
    {
        int count = static_cast<int>(std::min<uint64_t>(end - position, INT_MAX));
        int frameSize = 0;
        int skip = Mp3FrameDecoder::findFrame(mImage + position, count, mFreeFormatBytes, frameSize);
        if (frameSize == 0)
            break;
        position += static_cast<uint64_t>(skip);
        Mp3FrameInfo info = infoOfHeader(mImage + position, frameSize);
        int result = indexFrame(mImage + position, frameSize, end - position, position, info);
        if (result != RESULT_OK)
            return result;
        position += static_cast<uint64_t>(frameSize);
    }
    return RESULT_OK;
}

int Mp3StreamDecoder::openMemory(const uint8_t* image, uint64_t size)
{
    if (image == nullptr || size == UINT64_MAX)
        return RESULT_BAD_PARAMETER;
    clear();
    mImage = image;
    mImageSize = size;
    int result = scanMemory();
    if (result != RESULT_OK && result != RESULT_TAG_FOUND)
        return result;
    mFrameDecoder.reset();
    mBufferSamples = 0;
    mIndexBuilt = !mVbrTagFound;
    return RESULT_OK;
}

bool Mp3StreamDecoder::refill()
{
    uint32_t left = mInputFilled - mInputConsumed;
    std::memmove(mInput.get(), mInput.get() + mInputConsumed, left);
    mInputFilled = left;
    mInputConsumed = 0;
    uint32_t wanted = INPUT_BUFFER_BYTES - left;
    uint32_t got = mCallbacks.read(mInput.get() + left, wanted, mCallbacks.data);
    if (got > wanted)
    {
        mLastError = RESULT_IO_ERROR;
        return false;
    }
    mInputFilled += got;
    if (got < wanted)
    {
        mEndOfFile = true;
        uint64_t filled = mInputFilled;
        trimTrailingTags(mInput.get(), filled);
        mInputFilled = static_cast<uint32_t>(filled);
    }
    return true;
}

int Mp3StreamDecoder::scanStream()
{
    uint8_t* input = mInput.get();
    uint32_t got = mCallbacks.read(input, 10, mCallbacks.data);
    if (got > 10)
        return RESULT_IO_ERROR;
    if (got < 10)
        return RESULT_OK;
    uint64_t base = 0;
    uint64_t tag = getId3v2Size(input, 10);
    if (tag > 0)
    {
        // The size byte check above only saw the header; the tag itself may run past the file.
        uint64_t id3Size = ((static_cast<uint64_t>(input[6]) << 21) | (input[7] << 14) | (input[8] << 7) | input[9]) +
                           10 + ((input[5] & 0x10) != 0 ? 10 : 0);
        if (mCallbacks.seek(id3Size, mCallbacks.data) != 0)
            return RESULT_IO_ERROR;
        base = id3Size;
        got = mCallbacks.read(input, INPUT_BUFFER_BYTES, mCallbacks.data);
        if (got > INPUT_BUFFER_BYTES)
            return RESULT_IO_ERROR;
        mInputFilled = got;
        mEndOfFile = got < INPUT_BUFFER_BYTES;
    }
    else
    {
        uint32_t wanted = INPUT_BUFFER_BYTES - 10;
        got = mCallbacks.read(input + 10, wanted, mCallbacks.data);
        if (got > wanted)
            return RESULT_IO_ERROR;
        mInputFilled = 10 + got;
        mEndOfFile = got < wanted;
    }
    if (mInputFilled < REFILL_BYTES || mEndOfFile)
    {
        uint64_t filled = mInputFilled;
        trimTrailingTags(input, filled);
        mInputFilled = static_cast<uint32_t>(filled);
        mEndOfFile = true;
    }
    // base + mInputConsumed is the file position of the unconsumed input.
    for (;;)
    {
        uint32_t left = mInputFilled - mInputConsumed;
        if (left == 0)
            break;
        int frameSize = 0;
        int skip = Mp3FrameDecoder::findFrame(input + mInputConsumed, static_cast<int>(left), mFreeFormatBytes,
                                              frameSize);
        if (frameSize == 0)
        {
            // Nothing in this buffer; only more of the file can hold a frame.
            if (mEndOfFile)
                break;
            mInputConsumed += static_cast<uint32_t>(std::max(0, skip));
        }
        else
        {
            mInputConsumed += static_cast<uint32_t>(skip);
            const uint8_t* frame = input + mInputConsumed;
            Mp3FrameInfo info = infoOfHeader(frame, frameSize);
            int result = indexFrame(frame, frameSize, mInputFilled - mInputConsumed, base + mInputConsumed, info);
            if (result != RESULT_OK)
                return result;
            mInputConsumed += static_cast<uint32_t>(frameSize);
        }
        if (!mEndOfFile && mInputFilled - mInputConsumed < REFILL_BYTES)
        {
            base += mInputConsumed;
            if (!refill())
                return RESULT_IO_ERROR;
        }
    }
    return RESULT_OK;
}

int Mp3StreamDecoder::openCallbacks(const Callbacks& callbacks)
{
    if (callbacks.read == nullptr || callbacks.seek == nullptr)
        return RESULT_BAD_PARAMETER;
    clear();
    mCallbacks = callbacks;
    mInput.reset(new (std::nothrow) uint8_t[INPUT_BUFFER_BYTES]);
    if (mInput == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (mCallbacks.seek(0, mCallbacks.data) != 0)
        return RESULT_IO_ERROR;
    int result = scanStream();
    if (result != RESULT_OK && result != RESULT_TAG_FOUND)
        return result;
    if (mCallbacks.seek(mStartOffset, mCallbacks.data) != 0)
        return RESULT_IO_ERROR;
    mFrameDecoder.reset();
    mBufferSamples = mBufferConsumed = 0;
    mInputFilled = mInputConsumed = 0;
    mEndOfFile = false;
    mIndexBuilt = !mVbrTagFound;
    return RESULT_OK;
}

void Mp3StreamDecoder::deliver(float* output, uint64_t count, uint64_t& delivered)
{
    uint64_t take = std::min<uint64_t>(mBufferSamples - mBufferConsumed, count - delivered);
    if (mDetectedSamples != 0)
        take = std::min(take, mDetectedSamples > mCurSample ? mDetectedSamples - mCurSample : 0);
    std::memcpy(output + delivered, mBuffer + mBufferConsumed, take * sizeof(float));
    mBufferConsumed += static_cast<uint32_t>(take);
    mCurSample += take;
    delivered += take;
}

uint64_t Mp3StreamDecoder::read(float* output, uint64_t count)
{
    if (output == nullptr || (mImage == nullptr && mInput == nullptr))
        return 0;
    if ((mDetectedSamples != 0 && mCurSample >= mDetectedSamples) || mLastError != 0)
        return 0;
    uint64_t delivered = 0;
    deliver(output, count, delivered);
    while (delivered < count)
    {
        if (mDetectedSamples != 0 && mCurSample >= mDetectedSamples)
            break;
        Mp3FrameInfo info;
        int samples = 0;
        if (mInput != nullptr)
        {
            if (!mEndOfFile && mInputFilled - mInputConsumed < REFILL_BYTES && !refill())
                break;
            if (mInputFilled == mInputConsumed)
                break;
            samples = mFrameDecoder.decodeFrame(mInput.get() + mInputConsumed,
                                                static_cast<int>(mInputFilled - mInputConsumed), mBuffer, info);
            mInputConsumed += static_cast<uint32_t>(info.frameBytes);
        }
        else
        {
            uint64_t end = mEndOffset != 0 ? mEndOffset : mImageSize;
            if (mOffset >= end)
                break;
            samples = mFrameDecoder.decodeFrame(mImage + mOffset, static_cast<int>(std::min<uint64_t>(end - mOffset, INT_MAX)),
                                                mBuffer, info);
        }
        if (info.layer != 0 &&
            (info.sampleRate != mInfo.sampleRate || info.layer != mInfo.layer || info.channels != mInfo.channels))
        {
            mLastError = RESULT_BAD_FRAME;
            break;
        }
        if (samples > 0)
        {
            mBufferSamples = static_cast<uint32_t>(samples * info.channels);
            uint64_t drop = std::min<uint64_t>(mBufferSamples, mToSkip);
            mBufferConsumed = static_cast<uint32_t>(drop);
            mToSkip -= drop;
            deliver(output, count, delivered);
        }
        else if (mToSkip > 0 && info.layer != 0)
        {
            mToSkip -= std::min<uint64_t>(static_cast<uint64_t>(mSamplesPerFrame) * mInfo.channels, mToSkip);
        }
        mOffset += static_cast<uint64_t>(info.frameBytes);
        // Bytes that hold no frame at all end the data.
        if (info.frameBytes == 0)
            break;
    }
    return delivered;
}

int Mp3StreamDecoder::rewind()
{
    // Back to the first frame that plays, with the encoder delay to drop again: a loop then repeats
    // exactly what the first pass gave, without the Info frame's silence or the delay in between.
    mOffset = mStartOffset;
    mCurSample = 0;
    mToSkip = mStartDelay;
    if (mInput != nullptr && mCallbacks.seek(mStartOffset, mCallbacks.data) != 0)
        return RESULT_IO_ERROR;
    mBufferSamples = mBufferConsumed = 0;
    mInputFilled = mInputConsumed = 0;
    mEndOfFile = false;
    mLastError = 0;
    mFrameDecoder.reset();
    return RESULT_OK;
}
