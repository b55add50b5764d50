// The software mixer at full load: 256 playing 3D mono voices (half of them low-pass filtered, 64 of
// them on two reverb buses, loudness metering on) mixed to 48 kHz stereo on the pull back end.
// "realtime" is seconds of sound mixed per second of work; the target is at least 20 on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/ReverbProperties.h"
#include "base/audio/SoftAudioDevice.h"

namespace soft_mixer_bench
{
void BM_SoftMixer256Voices(benchmark::State& state)
{
    SoftAudioDevice device(SoftAudioDevice::BACKEND_PULL);
    AudioDeviceInitParams params;
    params.sampleRate = 48000;
    params.speakerMode = 2;
    params.deviceRole = 1;
    device.init(params);
    device.setLoudnessMeteringEnabled(state.range(0) != 0);
    ReverbProperties hall, tunnel;
    device.getReverbPreset(9, hall);
    device.getReverbPreset(15, tunnel);
    device.setReverbEffect(0, hall, hall, 0.0f, 1.0f);
    device.setReverbEffect(1, tunnel, hall, 0.5f, 1.0f);

    // Sounds at 44.1 kHz, so every voice resamples.
    std::vector<std::unique_ptr<IAudioBuffer>> buffers;
    for (int b = 0; b < 8; ++b)
    {
        AudioBufferDesc desc;
        desc.format = AudioBufferDesc::FORMAT_MONO16;
        desc.sampleRate = 44100;
        desc.dataSize = 44100 * 2;
        desc.data.reset(new uint8_t[desc.dataSize]);
        auto* samples = reinterpret_cast<int16_t*>(desc.data.get());
        for (uint32_t i = 0; i < 44100; ++i)
            samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * (200.0 + 50.0 * b) * i / 44100.0));
        buffers.emplace_back(device.createBuffer(desc));
    }
    std::vector<std::unique_ptr<IAudioSource>> sources;
    for (uint32_t v = 0; v < 256; ++v)
    {
        AudioSourceDesc desc;
        desc.buffer = buffers[v % buffers.size()].get();
        desc.is3D = true;
        sources.emplace_back(device.createSource(desc));
        IAudioSource& source = *sources.back();
        source.set3dRange(2.0f, 200.0f);
        source.set3dPosition(Vector3(std::cos(v * 0.1f) * (5.0f + v * 0.3f), 0.0f, std::sin(v * 0.1f) * (5.0f + v * 0.3f)));
        source.setGroup(1 + v % 7);
        if (v % 2 == 1)
            source.setFrequencyFilter(1.0f, 0.5f, -1.0f, 1500.0f, -1.0f, 1.5f);
        if (v < 64)
            source.addEffect(v % 2);
        source.play(0.2f, 0.9f + 0.001f * v, 0, 0.0f, 0.0f, nullptr);
    }
    device.update();

    const uint32_t frames = 1024;
    std::vector<float> out(frames * 2);
    for (auto _ : state)
    {
        device.pullMix(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / 48000.0 * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    state.counters["audible"] = static_cast<double>(device.getMixer().getAudibleVoiceCount());
}
// Argument: metering on (1) or off (0).
BENCHMARK(BM_SoftMixer256Voices)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace soft_mixer_bench
