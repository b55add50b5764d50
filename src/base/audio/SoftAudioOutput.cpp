#include "base/audio/SoftAudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/audio/SoftMixer.h"
#include "base/misc/CriticalSection.h"

namespace
{
class SdlRecordingDevice : public IAudioRecordingDevice
{
public:
    SdlRecordingDevice(SDL_AudioDeviceID device, uint32_t captureRate, uint32_t sampleFormat, uint32_t sampleRate)
        : mDevice(device), mFloat(sampleFormat == 1),
          mStep(static_cast<uint64_t>(static_cast<double>(captureRate) / std::max<uint32_t>(1, sampleRate) * (1 << 20)))
    {
        SDL_PauseAudioDevice(mDevice, 0);
    }
    ~SdlRecordingDevice() override { SDL_CloseAudioDevice(mDevice); }

    uint32_t readSamples(void* buffer, uint32_t maxFrames) override
    {
        if (SDL_GetAudioDeviceStatus(mDevice) == SDL_AUDIO_STOPPED)
            return DEVICE_GONE;
        uint32_t written = 0;
        while (written < maxFrames)
        {
            uint64_t index = mPosition >> 20;
            // Interpolation needs the sample after this one.
            while (index + 1 >= mPacket.size())
            {
                if (!fetch())
                    return written;
                index = mPosition >> 20;
            }
            float f = static_cast<float>(mPosition & ((1 << 20) - 1)) / static_cast<float>(1 << 20);
            float sample = mPacket[index] + (mPacket[index + 1] - mPacket[index]) * f;
            if (mFloat)
                static_cast<float*>(buffer)[written] = sample;
            else
                static_cast<int16_t*>(buffer)[written] =
                    static_cast<int16_t>(std::clamp(std::floor(sample * 32767.0f + 0.5f), -32768.0f, 32767.0f));
            ++written;
            mPosition += mStep;
        }
        return written;
    }

private:
    bool fetch()
    {
        float incoming[1024];
        uint32_t bytes = SDL_DequeueAudio(mDevice, incoming, sizeof(incoming));
        uint32_t count = bytes / sizeof(float);
        if (count == 0)
            return false;
        // Keep the samples the position still needs.
        uint64_t used = mPosition >> 20;
        if (used > 0 && used <= mPacket.size())
        {
            mPacket.erase(mPacket.begin(), mPacket.begin() + static_cast<ptrdiff_t>(used));
            mPosition -= used << 20;
        }
        mPacket.insert(mPacket.end(), incoming, incoming + count);
        return true;
    }

    SDL_AudioDeviceID mDevice;
    bool mFloat;
    uint64_t mStep;
    uint64_t mPosition = 0;
    std::vector<float> mPacket;
};
} // namespace

SoftAudioOutput::SoftAudioOutput(SoftMixer& mixer) : mMixer(mixer) {}

SoftAudioOutput::~SoftAudioOutput()
{
    close();
    if (mSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint32_t SoftAudioOutput::speakerModeForChannels(uint32_t channels)
{
    switch (channels)
    {
    case 1: return 1;
    case 4: return 4;
    case 6: return 5;
    case 8: return 6;
    default: return 2;
    }
}

uint32_t SoftAudioOutput::channelsForSpeakerMode(uint32_t mode)
{
    switch (mode)
    {
    case 1: return 1;
    case 4: return 4;
    case 5: return 6;
    case 6: return 8;
    default: return 2;
    }
}

uint64_t SoftAudioOutput::hashDeviceId(const char* utf8)
{
    uint64_t h = 5381;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0)
    {
        uint32_t code = *p;
        int extra = 0;
        if (code >= 0xF0)
            code &= 0x07, extra = 3;
        else if (code >= 0xE0)
            code &= 0x0F, extra = 2;
        else if (code >= 0xC0)
            code &= 0x1F, extra = 1;
        ++p;
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
            code = (code << 6) | (*p & 0x3F);
        if (code >= 0x10000)
        {
            code -= 0x10000;
            h = h * 33 + (0xD800 + (code >> 10));
            h = h * 33 + (0xDC00 + (code & 0x3FF));
        }
        else
        {
            h = h * 33 + code;
        }
    }
    return h;
}

std::string SoftAudioOutput::truncateUtf8(const char* text, size_t maxBytes)
{
    std::string s(text != nullptr ? text : "");
    if (s.size() <= maxBytes)
        return s;
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return s.substr(0, cut);
}

void SoftAudioOutput::callback(void* user, uint8_t* stream, int length)
{
    auto* self = static_cast<SoftAudioOutput*>(user);
    uint32_t frames = static_cast<uint32_t>(length) / (sizeof(float) * self->mChannels);
    self->mMixer.mix(reinterpret_cast<float*>(stream), frames);
}

bool SoftAudioOutput::open(uint32_t speakerMode, uint32_t role, uint32_t sampleRate)
{
    mRequestedMode = speakerMode;
    mRole = role;
    mRequestedRate = sampleRate;
    if (!mSubsystem)
    {
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, role == 0 ? "game" : "phone");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        mSubsystem = true;
        refreshCaptureDevices();
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    mDriverName = driver != nullptr ? driver : "Default";

    SDL_AudioSpec own;
    SDL_zero(own);
    bool haveOwn = SDL_GetDefaultAudioInfo(nullptr, &own, 0) == 0;
    uint32_t channels = channelsForSpeakerMode(speakerMode);
    if (speakerMode == 0)
        channels = haveOwn ? channelsForSpeakerMode(speakerModeForChannels(own.channels)) : 2;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = sampleRate != 0 ? static_cast<int>(sampleRate) : (haveOwn && own.freq > 0 ? own.freq : 48000);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &SoftAudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have;
    SDL_zero(have);
    // The rate and layout may be the device's own; SDL converts any other sample format to floats.
    mChannels = channels;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0)
        return false;
    {
        ScopedLock lock(mMixer.getLock());
        mDevice = device;
        mSampleRate = static_cast<uint32_t>(have.freq);
        mChannels = have.channels;
        if (mChannels == 2 && speakerMode == 3)
            mSpeakerMode = 3;
        else
            mSpeakerMode = speakerModeForChannels(mChannels);
        mMixer.configure(mSampleRate, mChannels, mSpeakerMode);
    }
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
}

void SoftAudioOutput::close()
{
    if (mDevice != 0)
    {
        SDL_CloseAudioDevice(mDevice);
        mDevice = 0;
    }
}

bool SoftAudioOutput::isLost()
{
    return mDevice == 0 || SDL_GetAudioDeviceStatus(mDevice) == SDL_AUDIO_STOPPED;
}

bool SoftAudioOutput::reopen()
{
    close();
    return open(mRequestedMode, mRole, mRequestedRate != 0 ? mRequestedRate : mSampleRate);
}

int SoftAudioOutput::refreshCaptureDevices()
{
    if (!mSubsystem)
        return 0;
    int count = SDL_GetNumAudioDevices(1);
    if (count < 0)
        return 0;
    std::vector<CaptureDevice> found;
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        CaptureDevice device;
        device.name = truncateUtf8(name, 63);
        device.id = hashDeviceId(name != nullptr ? name : "");
        SDL_AudioSpec format;
        SDL_zero(format);
        if (SDL_GetAudioDeviceSpec(i, 1, &format) == 0)
            device.sampleRate = static_cast<uint32_t>(format.freq);
        found.push_back(device);
    }
    // Records whose id is unchanged keep their index; new ones take the free places or go last.
    std::vector<CaptureDevice> ordered;
    std::vector<bool> taken(found.size(), false);
    for (const CaptureDevice& old : mCaptureDevices)
        for (size_t i = 0; i < found.size(); ++i)
            if (!taken[i] && found[i].id == old.id)
            {
                ordered.push_back(found[i]);
                taken[i] = true;
                break;
            }
    for (size_t i = 0; i < found.size(); ++i)
        if (!taken[i])
            ordered.push_back(found[i]);
    mCaptureDevices.swap(ordered);
    return 1;
}

IAudioRecordingDevice* SoftAudioOutput::openCapture(uint32_t index, uint32_t sampleFormat, uint32_t sampleRate)
{
    if (!mSubsystem || index >= mCaptureDevices.size())
        return nullptr;
    const std::string& wanted = mCaptureDevices[index].name;
    int count = SDL_GetNumAudioDevices(1);
    const char* name = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const char* candidate = SDL_GetAudioDeviceName(i, 1);
        if (candidate != nullptr && hashDeviceId(candidate) == mCaptureDevices[index].id)
            name = candidate;
    }
    if (name == nullptr && wanted.empty())
        return nullptr;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = mCaptureDevices[index].sampleRate != 0 ? static_cast<int>(mCaptureDevices[index].sampleRate) : 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have;
    SDL_zero(have);
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0)
        return nullptr;
    return new SdlRecordingDevice(device, static_cast<uint32_t>(have.freq), sampleFormat,
                                  sampleRate != 0 ? sampleRate : static_cast<uint32_t>(have.freq));
}
