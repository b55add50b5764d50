#pragma once
// The sound data of the software device and the readers that feed it to the mixer. A buffer holds
// decoded planar floats, or a compressed Ogg Vorbis image decoded while it plays (with a pool of
// decoders), or the producer of a streamed sound. Every playing voice owns one reader made by its
// buffer; the reader hands out blocks of planar floats and does the looping and seeking.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/audio/IAudioBuffer.h"
#include "base/audio/SoftMixer.h"
#include "base/misc/CriticalSection.h"

struct AudioBufferDesc;
class IStreamedAudioData;
class SoftAudioDevice;
class SoftAudioSource;
struct stb_vorbis;

// Planar floats: channel c at data + c * stride; start is the block's first frame in the sound.
struct SoftAudioBlock
{
    const float* data = nullptr;
    uint32_t stride = 0;
    uint32_t frames = 0;
    uint64_t start = 0;
};

class ISoftAudioReader
{
public:
    virtual ~ISoftAudioReader() = default;
    virtual uint32_t getChannels() = 0;
    // 0 for a streamed sound.
    virtual uint64_t getTotalFrames() = 0;
    // False once the sound has ended (loopCount 0 loops endlessly). An empty block with true means
    // that no data is there yet.
    virtual bool read(SoftAudioBlock& block, uint32_t& loopsDone, uint32_t loopCount) = 0;
    virtual void releaseBlock(SoftAudioBlock& block) = 0;
    // These two may be called from any thread; the reader moves at its next read.
    virtual void rewind() = 0;
    virtual void seekSeconds(float seconds) = 0;
};

class SoftAudioBuffer : public IAudioBuffer
{
public:
    // Null (after the error message) for Ogg data the decoder cannot open.
    static SoftAudioBuffer* create(SoftAudioDevice& device, const AudioBufferDesc& desc);
    ~SoftAudioBuffer() override;

    uint32_t getFormat() override { return mFormat; }
    bool isInterleaved() override { return mInterleaved; }
    uint32_t getBytesPerFrame() override { return mBytesPerFrame; }
    uint32_t getSampleRate() override { return mSampleRate; }
    float getDurationMs() override;
    uint32_t getDataSize() override;
    const char* getName() override { return mName.c_str(); }

    uint32_t getChannels() const { return mChannels; }
    uint32_t getFrameCount() const { return mFrameCount; }
    bool isStreamed() const { return mStreamed != nullptr; }
    bool isOgg() const { return !mCompressed.empty(); }
    SoftAudioDevice& getDevice() { return mDevice; }
    ISoftAudioReader* createReader();

    // The Ogg decoder pool: a reader takes one (a new one when the pool is empty) and gives it back.
    stb_vorbis* takeDecoder();
    void returnDecoder(stb_vorbis* decoder);
    size_t getPooledDecoderCount();
    uint32_t getOpenedDecoderCount() const { return mOpenedDecoders; }

    const float* getSamples() const { return mSamples.data(); }
    IStreamedAudioData* getStreamedData() const { return mStreamed; }

    static void getFormatSizes(uint32_t format, uint32_t& bytesPerFrame, uint32_t& channels);

private:
    explicit SoftAudioBuffer(SoftAudioDevice& device);
    stb_vorbis* openDecoder();

    SoftAudioDevice& mDevice;
    uint32_t mFormat = 0;
    bool mInterleaved = false;
    uint32_t mSampleRate = 0;
    uint32_t mBytesPerFrame = 2;
    uint32_t mFrameCount = 0;
    uint32_t mChannels = 1;
    uint64_t mAccountedMemory = 0;
    std::string mName;
    std::vector<float> mSamples;
    std::vector<uint8_t> mCompressed;
    CriticalSection mPoolLock;
    std::vector<stb_vorbis*> mPool;
    uint32_t mOpenedDecoders = 0;
    IStreamedAudioData* mStreamed = nullptr;
};

// A mixer voice of a source: reads blocks from its reader and copies them into the mixer's planes.
class SoftAudioVoice : public SoftMixerInstance
{
public:
    SoftAudioVoice(SoftAudioSource* source, ISoftAudioReader* reader, uint32_t loopCount);
    ~SoftAudioVoice() override;

    uint32_t getAudio(float* buffer, uint32_t frames, uint32_t stride) override;
    bool hasEnded() override { return mEnded; }
    void rewind();
    ISoftAudioReader* getReader() { return mReader.get(); }
    uint32_t getLoopsDone() const { return mLoopsDone; }
    uint32_t getLoopCount() const { return mLoopCount; }

    // 0 played frames, 1 frames until the last loop ends plus the delay, 2 the same without the
    // delay, 3 the delay; in frames of the sound. delayFrames is the voice's pending delay in output
    // frames.
    uint64_t getInfo(uint32_t kind, uint64_t delayFrames, uint32_t mixRate, float voiceRate);

private:
    SoftAudioSource* mSource;
    std::unique_ptr<ISoftAudioReader> mReader;
    uint32_t mLoopCount;
    uint32_t mLoopsDone = 0;
    SoftAudioBlock mBlock;
    uint32_t mBlockPosition = 0;
    bool mEnded = false;
};
