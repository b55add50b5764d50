#include "base/audio/NullAudioBuffer.h"

#include <algorithm>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/IStreamedAudioData.h"

void NullAudioBuffer::getFormatSizes(uint32_t format, uint32_t descChannels, uint32_t& bytesPerFrame,
                                     uint32_t& channels)
{
    switch (format)
    {
    case AudioBufferDesc::FORMAT_MONO8: bytesPerFrame = 1; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO8: bytesPerFrame = 2; channels = 2; break;
    case AudioBufferDesc::FORMAT_MONO16: bytesPerFrame = 2; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO16: bytesPerFrame = 4; channels = 2; break;
    case AudioBufferDesc::FORMAT_MONO_FLOAT: bytesPerFrame = 4; channels = 1; break;
    case AudioBufferDesc::FORMAT_STEREO_FLOAT: bytesPerFrame = 8; channels = 2; break;
    case AudioBufferDesc::FORMAT_OGG_VORBIS:
        channels = descChannels == 2 ? 2 : 1;
        bytesPerFrame = 2 * channels;
        break;
    default: bytesPerFrame = 2; channels = 1; break;
    }
}

NullAudioBuffer::NullAudioBuffer(const AudioBufferDesc& desc)
    : mFormat(desc.format), mInterleaved(desc.interleaved), mSampleRate(desc.sampleRate), mName(desc.name)
{
    getFormatSizes(desc.format, desc.channels, mBytesPerFrame, mChannels);
    if (mFormat == AudioBufferDesc::FORMAT_OGG_VORBIS)
        mFormat = mChannels == 2 ? AudioBufferDesc::FORMAT_STEREO16 : AudioBufferDesc::FORMAT_MONO16;
    mFrameCount = static_cast<uint32_t>(std::max(desc.frameCount, 0));
    // A frame count near the 32-bit limit times 8 bytes does not fit the size; it saturates.
    uint64_t size = static_cast<uint64_t>(mFrameCount) * mBytesPerFrame;
    mDataSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

float NullAudioBuffer::getDurationMs()
{
    if (mSampleRate == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(mFrameCount) / mSampleRate * 1000.0);
}

NullAudioStreamedBuffer::NullAudioStreamedBuffer(const AudioBufferDesc& desc)
    : NullAudioBuffer(desc), mStreamedData(desc.streamedData)
{
    mStreamed = true;
    mDataSize = mStreamedData->getChunkSize();
    mFrameCount = mDataSize / mBytesPerFrame;
}
