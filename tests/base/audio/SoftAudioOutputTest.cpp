#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioRecordingDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioOutput.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace soft_audio_output_test
{
// SDL's file driver in a temporary folder: output written to a file as fast as it is mixed, capture
// read from another file.
class DiskAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outPath().c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", inPath().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        std::ofstream in(inPath(), std::ios::binary);
        std::vector<float> samples(48000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
        in.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    void TearDown() override
    {
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN", "SDL_DISKAUDIODELAY"})
            unsetenv(name);
    }
    std::string outPath() const { return dir.file("out.raw"); }
    std::string inPath() const { return dir.file("in.raw"); }

    testutil::TempDir dir;
    testutil::CaptureLogSink log;
};
} // namespace soft_audio_output_test

using soft_audio_output_test::DiskAudio;

TEST_F(DiskAudio, DeviceWritesASineAtItsAmplitude)
{
    std::unique_ptr<IAudioDevice> device(createAudioDevice(2, false, false, 0));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->getName(), "SoftAudioDevice");
    std::string banner = log.all();
    EXPECT_EQ(banner.rfind("Audio System\n  Driver: SoftMixer disk Stereo\n", 0), 0u) << banner;
    EXPECT_NE(banner.find("  Version: 2018.11\n"), std::string::npos);
    EXPECT_NE(banner.find("  Max. active sources: 256\n"), std::string::npos);
    const uint32_t rate = device->getSampleRate();
    ASSERT_GT(rate, 0u);
    EXPECT_NE(banner.find("  Frequency: " + std::to_string(rate) + "\n"), std::string::npos);

    AudioBufferDesc desc;
    desc.format = AudioBufferDesc::FORMAT_MONO_FLOAT;
    desc.sampleRate = rate;
    desc.dataSize = rate * 4;
    desc.data.reset(new uint8_t[desc.dataSize]);
    float* samples = reinterpret_cast<float*>(desc.data.get());
    const float amplitude = 0.6f;
    for (uint32_t i = 0; i < rate; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / rate));
    std::unique_ptr<IAudioBuffer> buffer(device->createBuffer(desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> source(device->createSource(sourceDesc));
    source->play(1.0f, 1.0f, 1, 0.0f, 0.0f, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source->isPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(source->isPlaying());
    source.reset();
    buffer.reset();
    device.reset();

    std::ifstream in(outPath(), std::ios::binary);
    std::vector<char> bytes;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<float> written(bytes.size() / 4);
    std::memcpy(written.data(), bytes.data(), written.size() * 4);
    ASSERT_GE(written.size(), static_cast<size_t>(rate) * 2);
    size_t loudInSound = 0;
    for (uint32_t i = 0; i < rate; ++i)
        loudInSound += std::fabs(amplitude * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / rate))) > 0.5f * amplitude;
    float peak = 0.0f;
    size_t loud = 0;
    for (float s : written)
    {
        peak = std::max(peak, std::fabs(s));
        loud += std::fabs(s) > 0.5f * amplitude ? 1 : 0;
    }
    EXPECT_NEAR(peak, amplitude, 0.01f * amplitude);
    // Both channels carry the whole second of the sine.
    EXPECT_NEAR(static_cast<double>(loud), 2.0 * loudInSound, 4.0);
}

TEST_F(DiskAudio, CaptureDevicesReadTheInputFile)
{
    std::unique_ptr<IAudioDevice> device(createAudioDevice(2, true, true, 22050));
    ASSERT_STREQ(device->getName(), "SoftAudioDevice");
    EXPECT_TRUE(log.all().empty()) << log.all();
    ASSERT_GT(device->getNumRecordingDevices(), 0u);
    char name[64];
    EXPECT_TRUE(device->getRecordingDeviceName(0, name));
    EXPECT_FALSE(device->getRecordingDeviceName(device->getNumRecordingDevices(), name));
    EXPECT_EQ(device->getRecordingDeviceId(0), SoftAudioOutput::hashDeviceId(name));
    EXPECT_EQ(device->getRecordingDeviceId(99), 0u);
    EXPECT_EQ(device->createRecordingDevice(99, 1, 16000), nullptr);
    std::unique_ptr<IAudioRecordingDevice> capture(device->createRecordingDevice(0, 1, 16000));
    ASSERT_NE(capture, nullptr);
    std::vector<float> samples(4000);
    uint32_t total = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (total < samples.size() && std::chrono::steady_clock::now() < deadline)
    {
        uint32_t got = capture->readSamples(samples.data() + total, static_cast<uint32_t>(samples.size()) - total);
        ASSERT_NE(got, IAudioRecordingDevice::DEVICE_GONE);
        total += got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(total, samples.size());
}

TEST_F(DiskAudio, UnknownDriverFallsBackToTheNullDevice)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<IAudioDevice> device(createAudioDevice(2, false, false, 0));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->getName(), "NullAudioDevice");
    EXPECT_EQ(log.all(),
              "Warning: Failed to initialize sound system. Defaulting to NULL device.\nSound System\n  Driver: NULL\n");
    log.clear();
    std::unique_ptr<IAudioDevice> null(createAudioDevice(1, false, false, 0));
    EXPECT_STREQ(null->getName(), "NullAudioDevice");
    EXPECT_EQ(log.all(), "Sound System\n  Driver: NULL\n");
}

TEST(SoftAudioOutput, DeviceNamesAndIds)
{
    EXPECT_EQ(SoftAudioOutput::hashDeviceId(""), 5381u);
    EXPECT_EQ(SoftAudioOutput::hashDeviceId("a"), 5381u * 33 + 'a');
    // One code point outside the basic plane counts as its two UTF-16 units.
    EXPECT_EQ(SoftAudioOutput::hashDeviceId("\xF0\x9F\x8E\xA4"), (5381u * 33 + 0xD83C) * 33 + 0xDFA4);
    EXPECT_EQ(SoftAudioOutput::hashDeviceId("\xC3\xA9"), 5381u * 33 + 0xE9);
    std::string longName(62, 'x');
    EXPECT_EQ(SoftAudioOutput::truncateUtf8((longName + "\xC3\xA9").c_str(), 63), longName);
    EXPECT_EQ(SoftAudioOutput::truncateUtf8((longName + "y\xC3\xA9").c_str(), 63), longName + "y");
    EXPECT_EQ(SoftAudioOutput::truncateUtf8("short", 63), "short");
    struct Case
    {
        uint32_t channels, mode;
    };
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 4}, Case{6, 5}, Case{8, 6}})
        EXPECT_EQ(SoftAudioOutput::speakerModeForChannels(c.channels), c.mode) << c.channels;
}
