#include "base/audio/SoftAudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioSource.h"
#include "base/misc/Log.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
#undef STB_VORBIS_HEADER_ONLY

namespace
{
constexpr uint32_t OGG_DECODE_FRAMES = 4096;
constexpr uint32_t OGG_POOL_SIZE = 4;
constexpr int64_t NO_SEEK = -1;

// Decoded PCM: the buffer's planes, no copy.
class SoftAudioStaticReader : public ISoftAudioReader
{
public:
    SoftAudioStaticReader(const float* data, uint32_t frames, uint32_t channels, uint32_t rate)
        : mData(data), mFrames(frames), mChannels(channels), mRate(rate)
    {
    }
    uint32_t getChannels() override { return mChannels; }
    uint64_t getTotalFrames() override { return mFrames; }
    bool read(SoftAudioBlock& block, uint32_t& loopsDone, uint32_t loopCount) override
    {
        int64_t seek = mPendingSeek.exchange(NO_SEEK);
        if (seek != NO_SEEK)
        {
            mPosition = static_cast<uint32_t>(std::min<int64_t>(seek, mFrames));
            mEnded = false;
        }
        if (mEnded)
            return false;
        if (produce(block))
            return true;
        ++loopsDone;
        if (loopCount != 0 && loopCount == loopsDone)
        {
            mEnded = true;
            return false;
        }
        mPosition = 0;
        if (produce(block))
            return true;
        mEnded = true;
        return false;
    }
    void releaseBlock(SoftAudioBlock&) override {}
    void rewind() override { mPendingSeek.store(0); }
    void seekSeconds(float seconds) override
    {
        mPendingSeek.store(static_cast<int64_t>(std::max(0.0, static_cast<double>(seconds) * mRate)));
    }

private:
    bool produce(SoftAudioBlock& block)
    {
        block.data = mData + mPosition;
        block.stride = mFrames;
        block.frames = mFrames - mPosition;
        block.start = mPosition;
        mPosition = mFrames;
        return block.frames > 0;
    }

    const float* mData;
    uint32_t mFrames;
    uint32_t mChannels;
    uint32_t mRate;
    uint32_t mPosition = 0;
    bool mEnded = false;
    std::atomic<int64_t> mPendingSeek{NO_SEEK};
};

// Compressed Ogg Vorbis, decoded 4096 frames at a time with a decoder from the buffer's pool.
class SoftAudioStaticOggReader : public ISoftAudioReader
{
public:
    explicit SoftAudioStaticOggReader(SoftAudioBuffer& buffer)
        : mBuffer(buffer), mChannels(buffer.getChannels()),
          mArea(static_cast<size_t>(buffer.getChannels()) * OGG_DECODE_FRAMES)
    {
        mDecoder = buffer.takeDecoder();
        if (mDecoder != nullptr)
            stb_vorbis_seek_start(mDecoder);
        buffer.getDevice().getDecodedMemoryCounter().add(static_cast<uint64_t>(mChannels) * OGG_DECODE_FRAMES * 4);
    }
    ~SoftAudioStaticOggReader() override
    {
        if (mDecoder != nullptr)
            mBuffer.returnDecoder(mDecoder);
        mBuffer.getDevice().getDecodedMemoryCounter().subtract(static_cast<uint64_t>(mChannels) * OGG_DECODE_FRAMES *
                                                               4);
    }
    uint32_t getChannels() override { return mChannels; }
    uint64_t getTotalFrames() override { return mBuffer.getFrameCount(); }
    bool read(SoftAudioBlock& block, uint32_t& loopsDone, uint32_t loopCount) override
    {
        int64_t seek = mPendingSeek.exchange(NO_SEEK);
        if (seek != NO_SEEK && mDecoder != nullptr)
        {
            uint32_t frame = static_cast<uint32_t>(std::min<int64_t>(seek, mBuffer.getFrameCount()));
            if (frame == 0)
                stb_vorbis_seek_start(mDecoder);
            else
                stb_vorbis_seek(mDecoder, frame);
            mPosition = frame;
            mEnded = false;
        }
        if (mEnded || mDecoder == nullptr)
            return false;
        if (produce(block))
            return true;
        ++loopsDone;
        if (loopCount != 0 && loopCount == loopsDone)
        {
            mEnded = true;
            return false;
        }
        stb_vorbis_seek_start(mDecoder);
        mPosition = 0;
        if (produce(block))
            return true;
        mEnded = true;
        return false;
    }
    void releaseBlock(SoftAudioBlock&) override {}
    void rewind() override { mPendingSeek.store(0); }
    void seekSeconds(float seconds) override
    {
        mPendingSeek.store(static_cast<int64_t>(std::max(0.0, static_cast<double>(seconds) * mBuffer.getSampleRate())));
    }

private:
    bool produce(SoftAudioBlock& block)
    {
        float* planes[2] = {mArea.data(), mArea.data() + OGG_DECODE_FRAMES};
        int got = stb_vorbis_get_samples_float(mDecoder, static_cast<int>(mChannels), planes, OGG_DECODE_FRAMES);
        block.data = mArea.data();
        block.stride = OGG_DECODE_FRAMES;
        block.frames = got > 0 ? static_cast<uint32_t>(got) : 0;
        block.start = mPosition;
        mPosition += block.frames;
        return block.frames > 0;
    }

    SoftAudioBuffer& mBuffer;
    stb_vorbis* mDecoder = nullptr;
    uint32_t mChannels;
    std::vector<float> mArea;
    uint64_t mPosition = 0;
    bool mEnded = false;
    std::atomic<int64_t> mPendingSeek{NO_SEEK};
};

// A stream: four blocks recycled through a queue of free ones.
class SoftAudioStreamedReader : public ISoftAudioReader
{
public:
    explicit SoftAudioStreamedReader(SoftAudioBuffer& buffer)
        : mBuffer(buffer), mStream(buffer.getStreamedData()), mChannels(buffer.getChannels()),
          mBytesPerFrame(buffer.getBytesPerFrame())
    {
        mChunkSize = mStream->getChunkSize();
        mChunkFrames = mChunkSize / std::max<uint32_t>(1, mBytesPerFrame);
        mBlocks.assign(4 * static_cast<size_t>(mChannels) * std::max<uint32_t>(1, mChunkFrames), 0.0f);
        for (uint32_t i = 0; i < 4; ++i)
            mFree.push_back(mBlocks.data() + static_cast<size_t>(i) * mChannels * std::max<uint32_t>(1, mChunkFrames));
        mConversion.assign(std::max<uint32_t>(1, mChunkSize), 0);
        mAccounted = 4ull * mChannels * mChunkFrames * 4 + mChunkSize;
        buffer.getDevice().getDecodedMemoryCounter().add(mAccounted);
        mStream->startStreaming();
    }
    ~SoftAudioStreamedReader() override
    {
        mStream->stopStreaming();
        mBuffer.getDevice().getDecodedMemoryCounter().subtract(mAccounted);
    }
    uint32_t getChannels() override { return mChannels; }
    uint64_t getTotalFrames() override { return 0; }
    bool read(SoftAudioBlock& block, uint32_t& loopsDone, uint32_t loopCount) override
    {
        if (mRestart.exchange(false))
        {
            mDelivered = 0;
            mStream->rewind();
            mEnded = false;
        }
        if (mEnded)
            return false;
        block = SoftAudioBlock();
        if (mFree.empty())
            return true;
        float* target = mFree.front();
        mFree.pop_front();
        bool end = false;
        if (fill(target, block, end))
            return true;
        if (end)
        {
            ++loopsDone;
            if (loopCount != 0 && loopCount == loopsDone)
            {
                mEnded = true;
                mFree.push_back(target);
                block = SoftAudioBlock();
                return false;
            }
            mStream->rewind();
            mDelivered = 0;
            end = false;
            if (fill(target, block, end))
                return true;
            if (end)
            {
                mEnded = true;
                mFree.push_back(target);
                block = SoftAudioBlock();
                return false;
            }
        }
        // Nothing there yet: the voice plays silence and asks again.
        mFree.push_back(target);
        block = SoftAudioBlock();
        return true;
    }
    void releaseBlock(SoftAudioBlock& block) override
    {
        if (block.data != nullptr)
            mFree.push_back(const_cast<float*>(block.data));
        block = SoftAudioBlock();
    }
    void rewind() override { mRestart.store(true); }
    void seekSeconds(float) override { mRestart.store(true); }

private:
    bool fill(float* target, SoftAudioBlock& block, bool& end)
    {
        const uint32_t format = mBuffer.getFormat();
        const bool isFloat = format == AudioBufferDesc::FORMAT_MONO_FLOAT || format == AudioBufferDesc::FORMAT_STEREO_FLOAT;
        const bool direct = isFloat && !mBuffer.isInterleaved();
        uint32_t bytes = mStream->readData(mChunkSize, direct ? static_cast<void*>(target) : mConversion.data(), &end);
        bytes = std::min(bytes, mChunkSize);
        uint32_t frames = bytes / std::max<uint32_t>(1, mBytesPerFrame);
        if (!direct && frames > 0)
        {
            const uint8_t* in = mConversion.data();
            for (uint32_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < mChannels; ++c)
                {
                    float value = 0.0f;
                    switch (format)
                    {
                    case AudioBufferDesc::FORMAT_MONO8:
                    case AudioBufferDesc::FORMAT_STEREO8:
                        value = (static_cast<float>(in[i * mChannels + c]) - 128.0f) / 128.0f;
                        break;
                    case AudioBufferDesc::FORMAT_MONO16:
                    case AudioBufferDesc::FORMAT_STEREO16:
                    {
                        int16_t s;
                        std::memcpy(&s, in + 2 * (static_cast<size_t>(i) * mChannels + c), 2);
                        value = s / 32768.0f;
                        break;
                    }
                    case AudioBufferDesc::FORMAT_MONO_FLOAT:
                    case AudioBufferDesc::FORMAT_STEREO_FLOAT:
                        std::memcpy(&value, in + 4 * (static_cast<size_t>(i) * mChannels + c), 4);
                        break;
                    default: break;
                    }
                    target[static_cast<size_t>(c) * mChunkFrames + i] = value;
                }
        }
        block.data = target;
        block.stride = mChunkFrames;
        block.frames = frames;
        block.start = mDelivered;
        mDelivered += frames;
        return frames > 0;
    }

    SoftAudioBuffer& mBuffer;
    IStreamedAudioData* mStream;
    uint32_t mChannels;
    uint32_t mBytesPerFrame;
    uint32_t mChunkSize = 0;
    uint32_t mChunkFrames = 0;
    std::vector<float> mBlocks;
    std::deque<float*> mFree;
    std::vector<uint8_t> mConversion;
    uint64_t mDelivered = 0;
    uint64_t mAccounted = 0;
    bool mEnded = false;
    std::atomic<bool> mRestart{false};
};
} // namespace

void SoftAudioBuffer::getFormatSizes(uint32_t format, uint32_t& bytesPerFrame, uint32_t& channels)
{
    switch (format)
    {
    case AudioBufferDesc::FORMAT_MONO8: bytesPerFrame = 1; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO8: bytesPerFrame = 2; channels = 2; break;
    case AudioBufferDesc::FORMAT_MONO16: bytesPerFrame = 2; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO16: bytesPerFrame = 4; channels = 2; break;
    case AudioBufferDesc::FORMAT_MONO_FLOAT: bytesPerFrame = 4; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO_FLOAT: bytesPerFrame = 8; channels = 2; break;
    default: bytesPerFrame = 2; channels = 1; break;
    }
}

SoftAudioBuffer::SoftAudioBuffer(SoftAudioDevice& device) : mDevice(device) {}

SoftAudioBuffer* SoftAudioBuffer::create(SoftAudioDevice& device, const AudioBufferDesc& desc)
{
    std::unique_ptr<SoftAudioBuffer> buffer(new SoftAudioBuffer(device));
    SoftAudioBuffer& b = *buffer;
    b.mName = desc.name;
    b.mInterleaved = desc.interleaved;
    b.mSampleRate = desc.sampleRate;
    b.mFormat = desc.format;
    getFormatSizes(desc.format, b.mBytesPerFrame, b.mChannels);
    const uint8_t* data = desc.data.get();
    const uint32_t dataSize = data != nullptr ? desc.dataSize : 0;
    if (desc.streamedData != nullptr)
    {
        b.mStreamed = desc.streamedData;
        device.getStreamedBufferCounter().add();
        return buffer.release();
    }
    if (desc.format == AudioBufferDesc::FORMAT_OGG_VORBIS)
    {
        // stb_vorbis may free memory it does not own on damaged headers: only data whose headers
        // vorbisfile accepted reaches it.
        if (dataSize > 0 && AudioUtil::isOggVorbisImageValid(data, dataSize))
            b.mCompressed.assign(data, data + dataSize);
        for (uint32_t i = 0; i < OGG_POOL_SIZE && !b.mCompressed.empty(); ++i)
        {
            stb_vorbis* decoder = b.openDecoder();
            if (decoder == nullptr)
                break;
            b.mPool.push_back(decoder);
        }
        if (b.mPool.size() < OGG_POOL_SIZE)
        {
            Log::getInstance().printError(
                "SoftAudioBuffer: Ogg Vorbis decoder failed to initialize (is the ogg data broken?)");
            device.getStaticBufferCounter().add();
            return nullptr; // the unique_ptr destroys the buffer and its decoders
        }
        stb_vorbis* first = b.mPool.front();
        stb_vorbis_info info = stb_vorbis_get_info(first);
        b.mFrameCount = stb_vorbis_stream_length_in_samples(first);
        b.mSampleRate = info.sample_rate;
        b.mChannels = info.channels >= 2 ? 2 : 1;
        b.mFormat = b.mChannels == 2 ? AudioBufferDesc::FORMAT_STEREO16 : AudioBufferDesc::FORMAT_MONO16;
        b.mBytesPerFrame = 2 * b.mChannels;
        b.mAccountedMemory = dataSize;
    }
    else
    {
        b.mFrameCount = dataSize / b.mBytesPerFrame;
        const size_t frames = b.mFrameCount;
        b.mSamples.assign(frames * b.mChannels, 0.0f);
        float* out = b.mSamples.data();
        switch (desc.format)
        {
        case AudioBufferDesc::FORMAT_MONO8:
        case AudioBufferDesc::FORMAT_STEREO8:
            for (size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < b.mChannels; ++c)
                    out[c * frames + i] = (static_cast<float>(data[i * b.mChannels + c]) - 128.0f) / 128.0f;
            break;
        case AudioBufferDesc::FORMAT_MONO16:
        case AudioBufferDesc::FORMAT_STEREO16:
            for (size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < b.mChannels; ++c)
                {
                    int16_t s;
                    std::memcpy(&s, data + 2 * (i * b.mChannels + c), 2);
                    out[c * frames + i] = s / 32768.0f;
                }
            break;
        case AudioBufferDesc::FORMAT_MONO_FLOAT:
        case AudioBufferDesc::FORMAT_STEREO_FLOAT:
            if (desc.interleaved)
            {
                for (size_t i = 0; i < frames; ++i)
                    for (uint32_t c = 0; c < b.mChannels; ++c)
                        std::memcpy(&out[c * frames + i], data + 4 * (i * b.mChannels + c), 4);
            }
            else if (frames > 0)
            {
                std::memcpy(out, data, frames * b.mChannels * 4);
            }
            break;
        default:
            // XMA2 is not decoded here: silence of the data's length.
            break;
        }
        b.mAccountedMemory = static_cast<uint64_t>(frames) * b.mChannels * 4;
    }
    device.getStaticBufferCounter().add();
    device.getDecodedMemoryCounter().add(b.mAccountedMemory);
    return buffer.release();
}

SoftAudioBuffer::~SoftAudioBuffer()
{
    for (stb_vorbis* decoder : mPool)
        stb_vorbis_close(decoder);
    mDevice.getDecodedMemoryCounter().subtract(mAccountedMemory);
    if (mStreamed != nullptr)
        mDevice.getStreamedBufferCounter().subtract();
    else
        mDevice.getStaticBufferCounter().subtract();
}

float SoftAudioBuffer::getDurationMs()
{
    if (mSampleRate == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(mFrameCount) / mSampleRate * 1000.0);
}

uint32_t SoftAudioBuffer::getDataSize()
{
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(mFrameCount) * mBytesPerFrame, UINT32_MAX));
}

stb_vorbis* SoftAudioBuffer::openDecoder()
{
    int error = 0;
    stb_vorbis* decoder = stb_vorbis_open_memory(mCompressed.data(), static_cast<int>(mCompressed.size()), &error, nullptr);
    if (decoder != nullptr)
        ++mOpenedDecoders;
    return decoder;
}

stb_vorbis* SoftAudioBuffer::takeDecoder()
{
    ScopedLock lock(mPoolLock);
    if (mPool.empty())
        return openDecoder();
    stb_vorbis* decoder = mPool.back();
    mPool.pop_back();
    return decoder;
}

void SoftAudioBuffer::returnDecoder(stb_vorbis* decoder)
{
    stb_vorbis_seek_start(decoder);
    ScopedLock lock(mPoolLock);
    mPool.push_back(decoder);
}

size_t SoftAudioBuffer::getPooledDecoderCount()
{
    ScopedLock lock(mPoolLock);
    return mPool.size();
}

ISoftAudioReader* SoftAudioBuffer::createReader()
{
    if (mStreamed != nullptr)
        return new SoftAudioStreamedReader(*this);
    if (!mCompressed.empty())
        return new SoftAudioStaticOggReader(*this);
    return new SoftAudioStaticReader(mSamples.data(), mFrameCount, mChannels, mSampleRate);
}

SoftAudioVoice::SoftAudioVoice(SoftAudioSource* source, ISoftAudioReader* reader, uint32_t loopCount)
    : mSource(source), mReader(reader), mLoopCount(loopCount)
{
}

SoftAudioVoice::~SoftAudioVoice()
{
    if (mSource != nullptr)
        mSource->onVoiceDestroyed(this);
    mReader->releaseBlock(mBlock);
}

uint32_t SoftAudioVoice::getAudio(float* buffer, uint32_t frames, uint32_t stride)
{
    const uint32_t channels = mReader->getChannels();
    uint32_t written = 0;
    while (written < frames && !mEnded)
    {
        if (mBlockPosition >= mBlock.frames)
        {
            mReader->releaseBlock(mBlock);
            mBlockPosition = 0;
            if (!mReader->read(mBlock, mLoopsDone, mLoopCount))
            {
                mEnded = true;
                break;
            }
            if (mBlock.frames == 0)
                break;
        }
        uint32_t count = std::min(mBlock.frames - mBlockPosition, frames - written);
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(buffer + static_cast<size_t>(c) * stride + written,
                        mBlock.data + static_cast<size_t>(c) * mBlock.stride + mBlockPosition, count * sizeof(float));
        written += count;
        mBlockPosition += count;
    }
    for (uint32_t c = 0; c < channels; ++c)
        std::fill(buffer + static_cast<size_t>(c) * stride + written, buffer + static_cast<size_t>(c) * stride + frames,
                  0.0f);
    return mEnded ? written : frames;
}

void SoftAudioVoice::rewind()
{
    mReader->releaseBlock(mBlock);
    mBlock = SoftAudioBlock();
    mBlockPosition = 0;
    mReader->rewind();
    mEnded = false;
}

uint64_t SoftAudioVoice::getInfo(uint32_t kind, uint64_t delayFrames, uint32_t mixRate, float voiceRate)
{
    const uint64_t total = mReader->getTotalFrames();
    const uint64_t played = static_cast<uint64_t>(mLoopsDone) * total + mBlock.start + mBlockPosition;
    const uint64_t delay =
        mixRate > 0 ? static_cast<uint64_t>(static_cast<double>(delayFrames) / mixRate * voiceRate) : 0;
    const uint64_t all = total * mLoopCount;
    switch (kind)
    {
    case 0: return played;
    case 1: return (mLoopCount == 0 || all < played) ? 0 : all - played + delay;
    case 2: return (mLoopCount == 0 || all < played) ? 0 : all - played;
    case 3: return delay;
    default: return 0;
    }
}
