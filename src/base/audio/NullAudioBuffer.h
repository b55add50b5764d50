#pragma once
// The buffers of the silent device: they hold no samples, only the sizes that sources need to keep
// time (frame count, rate, bytes per frame). A streamed buffer also keeps its producer, which the
// streamed source drains in real time.
#include <cstdint>
#include <string>

#include "base/audio/IAudioBuffer.h"

struct AudioBufferDesc;
class IStreamedAudioData;

class NullAudioBuffer : public IAudioBuffer
{
public:
    // Sizes by the description's format; the frame count is the description's.
    explicit NullAudioBuffer(const AudioBufferDesc& desc);

    uint32_t getFormat() override { return mFormat; }
    bool isInterleaved() override { return mInterleaved; }
    uint32_t getBytesPerFrame() override { return mBytesPerFrame; }
    uint32_t getSampleRate() override { return mSampleRate; }
    // 0 for a rate of 0.
    float getDurationMs() override;
    uint32_t getDataSize() override { return mDataSize; }
    const char* getName() override { return mName.c_str(); }

    uint32_t getFrameCount() const { return mFrameCount; }
    uint32_t getChannels() const { return mChannels; }
    bool isStreamed() const { return mStreamed; }

    // Bytes per frame and channel count of a format code. Compressed Ogg Vorbis counts as 16-bit
    // PCM of the description's channel count (stereo for 2, else mono), the format it decodes to.
    static void getFormatSizes(uint32_t format, uint32_t descChannels, uint32_t& bytesPerFrame, uint32_t& channels);

protected:
    uint32_t mFormat = 0;
    bool mInterleaved = false;
    uint32_t mSampleRate = 0;
    uint32_t mFrameCount = 0;
    uint32_t mChannels = 1;
    uint32_t mBytesPerFrame = 2;
    uint32_t mDataSize = 0;
    bool mStreamed = false;
    std::string mName;
};

// One block of the stream: data size = the stream's chunk size, frames = the frames of one chunk.
class NullAudioStreamedBuffer : public NullAudioBuffer
{
public:
    explicit NullAudioStreamedBuffer(const AudioBufferDesc& desc);

    IStreamedAudioData* getStreamedData() const { return mStreamedData; }

private:
    IStreamedAudioData* mStreamedData;
};
