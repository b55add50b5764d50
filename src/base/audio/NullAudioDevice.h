#pragma once
// The silent audio device: used when sound is switched off or the real device cannot start. It
// produces nothing but keeps time with the performance counter, so game logic that waits on sound
// time still runs; its "samples" are counter ticks. Its buffers keep only the sizes of their sound.
#include "base/audio/IAudioDevice.h"

class NullAudioDevice : public IAudioDevice
{
public:
    // Prints "Sound System\n" and "  Driver: NULL\n".
    NullAudioDevice();

    // Stores the current counter value.
    bool init() override;
    // ".ogg" and ".oga" (kept compressed, preferred) and ".wav"; no raw-format warning.
    const AudioFileFormatEntry* getSupportedFileFormats() override;
    const char* getVendorName() override { return "Vantor"; }
    const char* getName() override { return "NullAudioDevice"; }
    uint32_t getSampleRate() override { return 44100; }
    // A NullAudioStreamedBuffer when the description names a stream, else a NullAudioBuffer.
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override;
    void update() override;
    // The counter value of the last update (or of init).
    uint64_t getMixPosition() override { return mLastUpdate; }
    double samplesToMilliseconds(uint64_t samples) override;
    uint64_t millisecondsToSamples(double milliseconds) override;

private:
    uint64_t mLastUpdate = 0;
};
