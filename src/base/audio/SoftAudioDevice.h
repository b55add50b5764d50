#pragma once
// The software audio device: our mixer on SDL's audio output (or, for tests and benchmarks, on a
// pull back end that mixes when asked). It owns the audio group settings, the reverb presets and
// effect slots, the loudness meters and the statistics, and keeps the list of playing sources and
// the set of sources whose voices fade out.
//
// Locks, always taken in this order: the mixer lock (every change of mixer state, and the output
// thread while it mixes) -> the device lock (playing list) -> the stopping-set mutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/audio/IAudioDevice.h"
#include "base/audio/ReverbProperties.h"
#include "base/audio/SoftMixer.h"
#include "base/misc/CriticalSection.h"

class SoftAudioSource;
class SoftAudioReverb;
class SoftAudioEffectBus;
class SoftAudioOutput;

struct AudioGroupFilter
{
    float lowGain = 1.0f;
    float highGain = 1.0f;
    float lowCutoff = 5000.0f;
    float highCutoff = 5000.0f;
    float lowResonance = 2.0f;
    float highResonance = 2.0f;
};

class SoftAudioDevice : public IAudioDevice
{
public:
    enum Backend
    {
        // SDL's audio output and capture.
        BACKEND_SDL,
        // No thread: pullMix produces the output.
        BACKEND_PULL,
    };
    static constexpr uint32_t EFFECT_SLOT_COUNT = 8;
    static constexpr uint32_t PRESET_COUNT = 16;
    static constexpr uint32_t BLOCK_FRAMES = 4096;

    explicit SoftAudioDevice(Backend backend = BACKEND_SDL);
    ~SoftAudioDevice() override;

    bool init(AudioDeviceInitParams params) override;
    const AudioFileFormatEntry* getSupportedFileFormats() override;
    uint32_t getSpeakerMode() override { return mSpeakerMode; }
    uint32_t getSampleRate() override { return mSampleRate; }
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override;
    IAudioSource* createSource(const AudioSourceDesc& desc) override;
    void setListenerPosition(const Vector3& position) override;
    void setListenerVelocity(const Vector3& velocity) override;
    void setListenerOrientation(const Vector3& forward, const Vector3& up) override;
    uint32_t getMaxEffectSlotIndex() override { return EFFECT_SLOT_COUNT - 1; }
    void setReverbPreset(uint32_t index, const ReverbProperties& properties) override;
    void getReverbPreset(uint32_t index, ReverbProperties& out) override;
    void setReverbEffect(uint32_t slot, const ReverbProperties& a, const ReverbProperties& b, float mix,
                         float gain) override;
    void getReverbEffect(uint32_t slot, ReverbProperties& out) override;
    void setReverbGain(uint32_t slot, float factor) override;
    void setReverbDecayTime(uint32_t slot, float factor) override;
    void setReverbReflectionsGain(uint32_t slot, float factor) override;
    void setReverbLateReverbGain(uint32_t slot, float factor) override;
    void setAudioGroupVolume(uint32_t group, float volume) override;
    void setAudioGroupFrequencyFilter(uint32_t group, float lowGain, float highGain, float lowCutoff,
                                      float highCutoff, float lowResonance, float highResonance) override;
    const char* getVendorName() override { return "Vantor"; }
    const char* getName() override { return "SoftAudioDevice"; }

    uint32_t getSourceCount() override { return mSources.value; }
    uint32_t getMaxSourceCount() override { return mSources.max; }
    uint32_t getPlayingSourceCount() override { return mPlaying.value; }
    uint32_t getMaxPlayingSourceCount() override { return mPlaying.max; }
    uint32_t getStaticBufferCount() override { return mStaticBuffers.value; }
    uint32_t getMaxStaticBufferCount() override { return mStaticBuffers.max; }
    uint32_t getStreamedBufferCount() override { return mStreamedBuffers.value; }
    uint32_t getMaxStreamedBufferCount() override { return mStreamedBuffers.max; }
    uint32_t getDecodedMemory() override { return mDecodedMemory.value; }
    uint32_t getMaxDecodedMemory() override { return mDecodedMemory.max; }
    float getMixerLoad() override { return mMixer.getLoad(); }

    void setMasterVolume(float volume) override;
    float getMasterVolume() override { return mMasterVolume; }
    void setPausedVolume(float volume) override { mPausedVolume = volume; }
    float getPausedVolume() override { return mPausedVolume; }
    void setPaused(bool paused) override;
    bool isPaused() override { return mPaused; }
    void update() override;

    uint32_t getNumRecordingDevices() override;
    bool getRecordingDeviceName(uint32_t index, char (&name)[64]) override;
    uint32_t getRecordingDeviceSampleRate(uint32_t index) override;
    bool supportsRecording() override { return true; }
    uint32_t getDefaultRecordingDevice() override;
    uint64_t getRecordingDeviceId(uint32_t index) override;
    int refreshRecordingDevices() override;
    IAudioRecordingDevice* createRecordingDevice(uint32_t index, uint32_t sampleFormat, uint32_t sampleRate) override;

    uint64_t getMixPosition() override { return mMixer.getMixPosition(); }
    double samplesToMilliseconds(uint64_t samples) override;
    uint64_t millisecondsToSamples(double milliseconds) override;
    void getPlayingSources(std::vector<IAudioSource*>& out) override;
    void getStatisticsText(char (&out)[1024]) override;

    bool isLoudnessMeteringEnabled() override;
    void setLoudnessMeteringEnabled(bool enabled) override;
    void resetLoudness(uint32_t meterIndex) override;
    void setAudioGroupMuted(uint32_t group, bool muted) override;
    float getOutputLevelRmsDbfs(uint32_t meterIndex) override;
    float getOutputLevelIntegratedLufs(uint32_t meterIndex) override;
    float getOutputLevelMomentaryLufs(uint32_t meterIndex) override;
    float getOutputLevelMomentaryMaxLufs(uint32_t meterIndex) override;
    // Short-term loudness and its maximum (statistics text).
    float getOutputLevelShortTermLufs(uint32_t meterIndex);

    // The pull back end's output: frames interleaved float frames.
    void pullMix(float* interleaved, uint32_t frames);
    SoftMixer& getMixer() { return mMixer; }
    const char* getBackendName() const { return mBackendName.c_str(); }

    // For sources and buffers.
    struct Counter
    {
        std::atomic<uint32_t> value{0};
        std::atomic<uint32_t> max{0};
        void add(uint64_t amount = 1);
        // Saturates at 0.
        void subtract(uint64_t amount = 1);
    };
    Counter& getSourceCounter() { return mSources; }
    Counter& getPlayingCounter() { return mPlaying; }
    Counter& getStaticBufferCounter() { return mStaticBuffers; }
    Counter& getStreamedBufferCounter() { return mStreamedBuffers; }
    Counter& getDecodedMemoryCounter() { return mDecodedMemory; }
    // Group volume times 0 when muted; false (after the group warning) for an id out of range.
    bool getGroupVolumeFactor(uint32_t group, float& factor);
    bool getGroupFilter(uint32_t group, AudioGroupFilter& out);
    float getGroupVolume(uint32_t group) const { return group < GROUP_COUNT ? mGroupVolume[group] : 1.0f; }
    bool isGroupMuted(uint32_t group) const { return group < GROUP_COUNT && mGroupMuted[group]; }
    // The bus a source of this slot plays into; null while the slot has not been set.
    SoftAudioEffectBus* getEffectBus(uint32_t slot);
    void registerPlaying(SoftAudioSource* source);
    void unregisterPlaying(SoftAudioSource* source);
    void addStopping(SoftAudioSource* source);
    void removeStopping(SoftAudioSource* source);
    uint32_t getStoppingCount();
    static void printGroupWarning();
    static const char* getSpeakerModeName(uint32_t mode);

private:
    void applyGlobalVolume();
    // The playing and stopping sources of a group, after the caller took the mixer lock.
    void collectGroupSources(uint32_t group, std::vector<SoftAudioSource*>& playing,
                             std::vector<SoftAudioSource*>& stopping);
    void refreshGroupVolumes(uint32_t group);
    LevelRecord* getLevel(uint32_t meterIndex);

    Backend mBackend;
    SoftMixer mMixer;
    std::unique_ptr<SoftAudioOutput> mOutput;
    std::string mBackendName;
    uint32_t mSpeakerMode = 2;
    uint32_t mSampleRate = 48000;
    uint32_t mDeviceRole = 0;
    AudioDeviceInitParams mParams;

    CriticalSection mDeviceLock;
    std::vector<SoftAudioSource*> mPlayingSources;
    std::mutex mStoppingMutex;
    std::unordered_set<SoftAudioSource*> mStoppingSources;
    std::atomic<uint32_t> mStoppingCount{0};

    float mGroupVolume[GROUP_COUNT];
    bool mGroupMuted[GROUP_COUNT];
    AudioGroupFilter mGroupFilter[GROUP_COUNT];

    ReverbProperties mPresets[PRESET_COUNT];
    ReverbProperties mCurrentA;
    ReverbProperties mCurrentB;
    struct EffectSlot
    {
        std::unique_ptr<SoftAudioEffectBus> bus;
        std::unique_ptr<SoftAudioReverb> a;
        std::unique_ptr<SoftAudioReverb> b;
    };
    EffectSlot mSlots[EFFECT_SLOT_COUNT];

    float mMasterVolume = 1.0f;
    float mPausedVolume = 0.0f;
    bool mPaused = false;
    Vector3 mListenerPosition;
    Vector3 mListenerVelocity;
    Vector3 mListenerForward = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 mListenerUp = Vector3(0.0f, 1.0f, 0.0f);

    Counter mSources;
    Counter mPlaying;
    Counter mStaticBuffers;
    Counter mStreamedBuffers;
    Counter mDecodedMemory;
};
