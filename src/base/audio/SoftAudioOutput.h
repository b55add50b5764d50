#pragma once
// SDL's audio output and capture under the software device. The output callback runs on SDL's audio
// thread, which is the mixer thread: it mixes under the mixer lock. Capture devices are SDL's
// recording devices, read through SDL's queue.
#include <cstdint>
#include <string>
#include <vector>

#include "base/audio/IAudioRecordingDevice.h"

class SoftMixer;

class SoftAudioOutput
{
public:
    struct CaptureDevice
    {
        // UTF-8, at most 63 bytes, cut at a character boundary.
        std::string name;
        uint32_t sampleRate = 0;
        uint64_t id = 0;
    };

    explicit SoftAudioOutput(SoftMixer& mixer);
    ~SoftAudioOutput();

    // Opens the default output for the speaker mode (0 the device's own layout), role (0 game,
    // others voice chat) and rate (0 the device's own). False when no audio driver opens.
    bool open(uint32_t speakerMode, uint32_t role, uint32_t sampleRate);
    void close();
    // True when the output device has been lost; reopen tries the default device again.
    bool isLost();
    bool reopen();

    uint32_t getSampleRate() const { return mSampleRate; }
    uint32_t getChannels() const { return mChannels; }
    uint32_t getSpeakerMode() const { return mSpeakerMode; }
    // SDL's audio driver ("pulseaudio", "alsa", "disk", ...).
    const char* getDriverName() const { return mDriverName.c_str(); }

    const std::vector<CaptureDevice>& getCaptureDevices() const { return mCaptureDevices; }
    // Enumerates SDL's recording devices again; records whose id is unchanged keep their index.
    int refreshCaptureDevices();
    // sampleFormat 1 floats, else 16-bit integers. Null when the device does not open.
    IAudioRecordingDevice* openCapture(uint32_t index, uint32_t sampleFormat, uint32_t sampleRate);

    // The layout of a channel count: 1 mono, 4 quadraphonic, 6 5.1, 8 7.1, anything else stereo.
    static uint32_t speakerModeForChannels(uint32_t channels);
    static uint32_t channelsForSpeakerMode(uint32_t mode);
    // h = 5381, h = h * 33 + c over the UTF-16 code units of the UTF-8 text.
    static uint64_t hashDeviceId(const char* utf8);
    // At most maxBytes bytes of UTF-8, cut before an incomplete character.
    static std::string truncateUtf8(const char* text, size_t maxBytes);

private:
    static void callback(void* user, uint8_t* stream, int length);

    SoftMixer& mMixer;
    bool mSubsystem = false;
    uint32_t mDevice = 0;
    uint32_t mRequestedMode = 0;
    uint32_t mRole = 0;
    uint32_t mRequestedRate = 0;
    uint32_t mSampleRate = 0;
    uint32_t mChannels = 2;
    uint32_t mSpeakerMode = 2;
    std::string mDriverName;
    std::vector<CaptureDevice> mCaptureDevices;
};
