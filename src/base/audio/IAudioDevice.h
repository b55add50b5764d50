#pragma once
// The engine's single door to sound output. Everything that plays sound asks the device for buffers
// and sources; scripts and the editor change device-wide settings through it (volume and pause, the
// listener, audio groups, reverb slots, loudness metering, statistics, recording devices).
// Operations a device has no use for keep the defaults below (nothing, 0, false, null).
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

struct AudioBufferDesc;
struct AudioFileFormatEntry;
struct AudioSourceDesc;
struct ReverbProperties;
class IAudioBuffer;
class IAudioSource;
class IAudioRecordingDevice;

struct AudioDeviceInitParams
{
    // 0 the output's own layout, 1 mono, 2 stereo, 3 stereo headphones, 4 quadraphonic, 5 5.1,
    // 6 7.1.
    uint32_t speakerMode = 0;
    // 0 the main output; 1 and 2 (voice chat) secondary devices, which print no banner.
    uint32_t deviceRole = 0;
    // 0 lets the output choose.
    uint32_t sampleRate = 0;
};

class IAudioDevice
{
public:
    static constexpr uint32_t GROUP_COUNT = 128;
    // Level records: 0 the whole output, g + 1 group g.
    static constexpr uint32_t METER_COUNT = GROUP_COUNT + 1;
    static constexpr float SILENCE_LEVEL = -300.0f;

    virtual ~IAudioDevice() = default;

    virtual bool init(AudioDeviceInitParams params) = 0;
    // The sound file formats this device plays, preferred formats first; the table ends with a row
    // whose extension is null. The table lives as long as the device.
    virtual const AudioFileFormatEntry* getSupportedFileFormats() = 0;
    virtual uint32_t getSpeakerMode() { return 2; }
    virtual uint32_t getSampleRate() = 0;
    // A buffer of the described sound, owned by the caller, or null when the device cannot make one.
    // A description with streamedData gives a streamed buffer. The description keeps its data: the
    // caller frees it once the buffer exists.
    virtual IAudioBuffer* createBuffer(const AudioBufferDesc& desc) = 0;
    // Owned by the caller, destroyed before the device and before the buffer it plays.
    virtual IAudioSource* createSource(const AudioSourceDesc& /*desc*/) { return nullptr; }
    virtual void setListenerPosition(const Vector3& /*position*/) {}
    // Metres per millisecond.
    virtual void setListenerVelocity(const Vector3& /*velocity*/) {}
    virtual void setListenerOrientation(const Vector3& /*forward*/, const Vector3& /*up*/) {}
    virtual uint32_t getMaxEffectSlotIndex() { return 0; }
    // Presets 0 to 15; other indices are ignored.
    virtual void setReverbPreset(uint32_t /*index*/, const ReverbProperties& /*properties*/) {}
    virtual void getReverbPreset(uint32_t /*index*/, ReverbProperties& /*out*/) {}
    virtual void setReverbEffect(uint32_t /*slot*/, const ReverbProperties& /*a*/, const ReverbProperties& /*b*/,
                                 float /*mix*/, float /*gain*/)
    {
    }
    virtual void getReverbEffect(uint32_t /*slot*/, ReverbProperties& /*out*/) {}
    virtual void setReverbGain(uint32_t /*slot*/, float /*factor*/) {}
    virtual void setReverbDecayTime(uint32_t /*slot*/, float /*factor*/) {}
    virtual void setReverbReflectionsGain(uint32_t /*slot*/, float /*factor*/) {}
    virtual void setReverbLateReverbGain(uint32_t /*slot*/, float /*factor*/) {}
    virtual void setAudioGroupVolume(uint32_t /*group*/, float /*volume*/) {}
    virtual void setAudioGroupFrequencyFilter(uint32_t /*group*/, float /*lowGain*/, float /*highGain*/,
                                              float /*lowCutoff*/, float /*highCutoff*/, float /*lowResonance*/,
                                              float /*highResonance*/)
    {
    }
    virtual const char* getVendorName() = 0;
    virtual const char* getName() = 0;
    virtual uint32_t getReserved(uint32_t& first, uint32_t& second)
    {
        first = 0;
        second = 0;
        return 0;
    }

    // Statistics: current values and the largest they have been.
    virtual uint32_t getSourceCount() { return 0; }
    virtual uint32_t getMaxSourceCount() { return 0; }
    virtual uint32_t getPlayingSourceCount() { return 0; }
    virtual uint32_t getMaxPlayingSourceCount() { return 0; }
    virtual uint32_t getStaticBufferCount() { return 0; }
    virtual uint32_t getMaxStaticBufferCount() { return 0; }
    virtual uint32_t getStreamedBufferCount() { return 0; }
    virtual uint32_t getMaxStreamedBufferCount() { return 0; }
    virtual uint32_t getDecodedMemory() { return 0; }
    virtual uint32_t getMaxDecodedMemory() { return 0; }
    // Microseconds of mixing per second of sound.
    virtual float getMixerLoad() { return 0.0f; }
    // True for a device that cannot play.
    virtual bool isUnavailable() { return false; }

    virtual void setMasterVolume(float /*volume*/) {}
    virtual float getMasterVolume() { return 0.0f; }
    // Applied at the next pause change.
    virtual void setPausedVolume(float /*volume*/) {}
    virtual float getPausedVolume() { return 0.0f; }
    virtual void setPaused(bool /*paused*/) {}
    virtual bool isPaused() { return false; }

    // Once per engine frame, after the listener has been set.
    virtual void update() = 0;

    virtual uint32_t getNumRecordingDevices() { return 0; }
    // Copies at most 63 bytes and a terminator; false for an index out of range.
    virtual bool getRecordingDeviceName(uint32_t /*index*/, char (&/*name*/)[64]) { return false; }
    virtual uint32_t getRecordingDeviceSampleRate(uint32_t /*index*/) { return 0; }
    virtual bool supportsRecording() { return false; }
    virtual uint32_t getDefaultRecordingDevice() { return 0; }
    virtual uint64_t getRecordingDeviceId(uint32_t /*index*/) { return 0; }
    virtual int refreshRecordingDevices() { return 0; }
    // sampleFormat: 0 16-bit integers, 1 floats (other values mean 0).
    virtual IAudioRecordingDevice* createRecordingDevice(uint32_t /*index*/, uint32_t /*sampleFormat*/,
                                                         uint32_t /*sampleRate*/)
    {
        return nullptr;
    }

    // The device's current time, in the device's own units (mixed sample frames); audio sources
    // record it while their sample plays.
    virtual uint64_t getMixPosition() = 0;
    virtual double samplesToMilliseconds(uint64_t samples) = 0;
    virtual uint64_t millisecondsToSamples(double milliseconds) = 0;
    // Appends the sources playing now.
    virtual void getPlayingSources(std::vector<IAudioSource*>& /*out*/) {}
    virtual void getStatisticsText(char (&out)[1024]) { out[0] = '\0'; }

    virtual bool isLoudnessMeteringEnabled() { return false; }
    virtual void setLoudnessMeteringEnabled(bool /*enabled*/) {}
    // 0 every meter, g + 1 group g.
    virtual void resetLoudness(uint32_t /*meterIndex*/) {}
    virtual void setAudioGroupMuted(uint32_t /*group*/, bool /*muted*/) {}
    virtual float getOutputLevelRmsDbfs(uint32_t /*meterIndex*/) { return 0.0f; }
    virtual float getOutputLevelIntegratedLufs(uint32_t /*meterIndex*/) { return 0.0f; }
    virtual float getOutputLevelMomentaryLufs(uint32_t /*meterIndex*/) { return 0.0f; }
    virtual float getOutputLevelMomentaryMaxLufs(uint32_t /*meterIndex*/) { return 0.0f; }
};

// The device kinds of createAudioDevice.
enum AudioDeviceKind : uint32_t
{
    AUDIO_DEVICE_SOFT = 0,
    AUDIO_DEVICE_NULL = 1,
    AUDIO_DEVICE_DEFAULT = 2,
};

// Kinds 0 and 2 make the software mixer, kind 1 the silent device. A secondary device is a voice-chat
// device when voice is set. When the software device cannot start, the silent device takes its place.
IAudioDevice* createAudioDevice(uint32_t kind, bool secondary, bool voice, uint32_t sampleRate);
