#pragma once
// The silent audio device: used when sound is switched off or the real device cannot start. It
// produces nothing but keeps time with the performance counter, so game logic that waits on sound
// time still runs; its "samples" are counter ticks. Its buffers keep only the sizes of their sound,
// its sources only a play position that update advances; streamed sources drain their stream in
// real time.
#include <vector>

#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"

class NullAudioBuffer;
class NullAudioSource;
class IStreamedAudioData;

class NullAudioDevice : public IAudioDevice
{
public:
    // Prints "Sound System\n" and "  Driver: NULL\n".
    NullAudioDevice();
    ~NullAudioDevice() override;

    // Stores the current counter value.
    bool init(AudioDeviceInitParams params = AudioDeviceInitParams()) override;
    // ".ogg" and ".oga" (kept compressed, preferred) and ".wav"; no raw-format warning.
    const AudioFileFormatEntry* getSupportedFileFormats() override;
    uint32_t getSpeakerMode() override { return 2; }
    const char* getVendorName() override { return "Vantor"; }
    const char* getName() override { return "NullAudioDevice"; }
    uint32_t getSampleRate() override { return 44100; }
    // A NullAudioStreamedBuffer when the description names a stream, else a NullAudioBuffer.
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override;
    // A NullAudioStreamedSource for a streamed buffer, else a NullAudioSource.
    IAudioSource* createSource(const AudioSourceDesc& desc) override;
    // Every source advances by the milliseconds since the last update.
    void update() override;
    // The counter value of the last update (or of init).
    uint64_t getMixPosition() override { return mLastUpdate; }
    double samplesToMilliseconds(uint64_t samples) override;
    uint64_t millisecondsToSamples(double milliseconds) override;

    // Advances every source by milliseconds (update does this with the time since the last one).
    void advanceSources(double milliseconds);
    void removeSource(NullAudioSource* source);

private:
    uint64_t mLastUpdate = 0;
    std::vector<NullAudioSource*> mSources;
};

class NullAudioSource : public IAudioSource
{
public:
    NullAudioSource(NullAudioDevice& device, NullAudioBuffer& buffer);
    ~NullAudioSource() override;

    void play(float volume, float pitch, uint32_t loops, float startOffsetMs, float delayMs,
              IAudioSource* after) override;
    bool isPlaying() override { return mPlaying; }
    uint64_t getPlayPosition() override { return mPosition; }
    uint64_t getRemainingFrames() override { return mLength > mPosition ? mLength - mPosition : 0; }
    uint64_t getPendingDelay() override { return mPendingDelay; }
    void pause() override { mPlaying = false; }
    void stop(float, float) override { mPlaying = false; }
    void resume() override { mPlaying = !mPlaying; }
    void setPitch(float pitch) override;
    bool addEffect(uint32_t) override { return true; }

    // Returns whether the position wrapped to 0.
    virtual bool advance(double milliseconds);
    float getPitch() const { return mPitch; }

protected:
    // Frames of a step of milliseconds, after the pending delay took its part.
    uint64_t takeStep(double milliseconds);

    NullAudioDevice& mDevice;
    bool mPlaying = false;
    float mPitch = 1.0f;
    uint64_t mPosition = 0;
    uint64_t mPendingDelay = 0;
    uint64_t mLength = 0;
    uint32_t mSampleRate = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mDataSize = 0;
};

class NullAudioStreamedSource : public NullAudioSource
{
public:
    NullAudioStreamedSource(NullAudioDevice& device, NullAudioBuffer& buffer, IStreamedAudioData* stream);

    // Stores the play count; returns whether it loops endlessly.
    void play(float volume, float pitch, uint32_t loops, float startOffsetMs, float delayMs,
              IAudioSource* after) override;
    uint64_t getPlayPosition() override { return mDelivered + mPosition; }
    void stop(float delayMs, float fadeMs) override;
    bool advance(double milliseconds) override;
    bool isEndless() const { return mEndless; }

private:
    void readBlock();

    uint64_t mDelivered = 0;
    uint32_t mRemainingPlays = 0;
    bool mEndless = false;
    IStreamedAudioData* mStream;
    std::vector<uint8_t> mBlock;
};
