#pragma once
// A software audio device on the pull back end (no sound card, no thread) and sounds to play on it.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "support/CaptureLogSink.h"

namespace soft_audio_test
{
struct PullDevice
{
    explicit PullDevice(uint32_t rate = 48000, uint32_t speakerMode = 2)
    {
        AudioDeviceInitParams params;
        params.sampleRate = rate;
        params.speakerMode = speakerMode;
        params.deviceRole = 1;
        device.init(params);
    }
    // Interleaved output frames.
    std::vector<float> mix(uint32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * device.getMixer().getChannels());
        device.pullMix(out.data(), frames);
        return out;
    }
    // Channel 0 of frames output frames.
    std::vector<float> mixLeft(uint32_t frames)
    {
        std::vector<float> all = mix(frames);
        const uint32_t channels = device.getMixer().getChannels();
        std::vector<float> left(frames);
        for (uint32_t i = 0; i < frames; ++i)
            left[i] = all[static_cast<size_t>(i) * channels];
        return left;
    }
    std::unique_ptr<IAudioBuffer> monoBuffer(uint32_t rate, uint32_t frames, const std::function<float(uint32_t)>& fn,
                                             const char* name = "sounds/test.wav")
    {
        AudioBufferDesc desc;
        desc.format = AudioBufferDesc::FORMAT_MONO_FLOAT;
        desc.sampleRate = rate;
        desc.channels = 1;
        desc.frameCount = static_cast<int32_t>(frames);
        desc.name = name;
        desc.dataSize = frames * 4;
        desc.data.reset(new uint8_t[desc.dataSize > 0 ? desc.dataSize : 1]);
        for (uint32_t i = 0; i < frames; ++i)
        {
            float value = fn(i);
            std::memcpy(desc.data.get() + 4 * i, &value, 4);
        }
        return std::unique_ptr<IAudioBuffer>(device.createBuffer(desc));
    }
    std::unique_ptr<IAudioBuffer> constantBuffer(uint32_t rate, uint32_t frames, float value)
    {
        return monoBuffer(rate, frames, [value](uint32_t) { return value; });
    }
    std::unique_ptr<IAudioSource> source(IAudioBuffer* buffer, bool is3D = false)
    {
        AudioSourceDesc desc;
        desc.buffer = buffer;
        desc.is3D = is3D;
        return std::unique_ptr<IAudioSource>(device.createSource(desc));
    }

    testutil::CaptureLogSink log;
    SoftAudioDevice device{SoftAudioDevice::BACKEND_PULL};
};

inline float sine(uint32_t i, float amplitude, float frequency, uint32_t rate)
{
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate));
}
} // namespace soft_audio_test
