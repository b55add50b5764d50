#pragma once
// The software mixer under the audio device: voices with handles that play mixer instances, with
// volume, pan, relative play speed (linear resampling), pause, clamped volume fades, scheduled stops,
// start delays in output frames, a resonant low-pass per voice, 3D listener and sources, buses that
// deliver a dry mix and a mono send plane, a group tag per voice and loudness metering. At most
// MAX_ACTIVE_VOICES voices are heard at once; quieter ones run on silently.
//
// Every operation takes the mixer lock, which the output thread holds while it mixes; callers may
// hold it around several operations. mix() is the only place that produces sound: the output back
// end calls it on its thread, tests and benchmarks call it directly.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/audio/LoudnessMeter.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/Vector3.h"

class SoftMixer;

// What a voice plays. Destroyed by the mixer (under its lock) when the voice ends or is stopped.
class SoftMixerInstance
{
public:
    virtual ~SoftMixerInstance() = default;
    // Writes frames frames into channel planes (plane c at buffer + c * stride) and returns how many
    // of them are sound; the rest is zeroed. Fewer than frames only once the sound has ended.
    virtual uint32_t getAudio(float* buffer, uint32_t frames, uint32_t stride) = 0;
    virtual bool hasEnded() = 0;
    // A bus instance mixes the voices routed to it inside its getAudio.
    virtual bool isBus() const { return false; }
};

class SoftMixer
{
public:
    static constexpr uint32_t MAX_BLOCK_FRAMES = 4096;
    static constexpr uint32_t MAX_VOICES = 1024;
    static constexpr uint32_t MAX_CHANNELS = 8;
    static constexpr uint32_t MAX_ACTIVE_VOICES = 256;
    static constexpr uint32_t GROUP_COUNT = 128;
    static constexpr uint32_t NO_GROUP = 0xFFFFFFFFu;
    static constexpr float SPEED_OF_SOUND = 343.3f;
    // A voice counts as active for metering above this overall volume.
    static constexpr float ACTIVE_VOLUME = 0.00001f;

    enum Attenuation : uint32_t
    {
        ATTENUATION_NONE = 0,
        ATTENUATION_INVERSE = 1,
        ATTENUATION_LINEAR = 2,
        ATTENUATION_EXPONENTIAL = 3,
        // 10^(-rolloff t) over the range, faded to silence over its last 8 %.
        ATTENUATION_LOG_FADE = 4,
    };

    struct VoiceSettings
    {
        uint32_t channels = 1;
        float baseRate = 44100.0f;
        float volume = 1.0f;
        float pan = 0.0f;
        float speed = 1.0f;
        bool is3D = false;
        Vector3 position;
        // Metres per second.
        Vector3 velocity;
        float minDistance = 1.0f;
        float maxDistance = 10.0f;
        float rolloff = 1.0f;
        uint32_t attenuation = ATTENUATION_NONE;
        float dopplerFactor = 1.0f;
        // Stops a 3D voice once its distance leaves it silent.
        bool stopWhenInaudible = false;
        // The low-pass a new voice starts with.
        float filterWet = 0.0f;
        float filterFrequency = 5000.0f;
        float filterResonance = 2.0f;
        uint32_t group = NO_GROUP;
    };

    SoftMixer();
    ~SoftMixer();
    SoftMixer(const SoftMixer&) = delete;
    SoftMixer& operator=(const SoftMixer&) = delete;

    // speakerMode picks the speaker directions of 3D voices; 3 (headphones) narrows the image.
    void configure(uint32_t sampleRate, uint32_t channels, uint32_t speakerMode);
    uint32_t getSampleRate() const { return mSampleRate; }
    uint32_t getChannels() const { return mChannels; }
    CriticalSection& getLock() { return mLock; }

    // Mixes frames interleaved float frames of the output's channel count.
    void mix(float* interleaved, uint32_t frames);
    uint64_t getMixPosition();
    // Microseconds of mixing per second of sound over the last 64 passes.
    float getLoad();
    void recordLoad(double microseconds, uint32_t frames);

    void setGlobalVolume(float volume);
    float getGlobalVolume();
    void setMaxActiveVoices(uint32_t count);

    // Takes the instance; 0 (and the instance destroyed) when no voice is free or the bus is not
    // playing. bus 0 plays into the output.
    uint32_t play(SoftMixerInstance* instance, const VoiceSettings& settings, bool paused, uint32_t bus = 0);
    bool isValid(uint32_t handle);
    // Destroys the voice and its instance now.
    void stop(uint32_t handle);
    void setPause(uint32_t handle, bool paused);
    bool getPause(uint32_t handle);
    void setVolume(uint32_t handle, float volume);
    float getVolume(uint32_t handle);
    // Volume with fade and distance gain: what the voice is heard at (before the global volume).
    float getOverallVolume(uint32_t handle);
    void setPan(uint32_t handle, float pan);
    void setRelativeSpeed(uint32_t handle, float speed);
    float getRelativeSpeed(uint32_t handle);
    float getBaseRate(uint32_t handle);
    // The volume goes from `from` to `to` over seconds, never above clampTo (negative: no clamp).
    void fadeVolume(uint32_t handle, float from, float to, double seconds, float clampTo);
    bool isFading(uint32_t handle);
    // The voice stops seconds from its current time.
    void scheduleStop(uint32_t handle, double seconds);
    // Seconds the voice has been mixed (delay included).
    double getStreamTime(uint32_t handle);
    void addPendingDelay(uint32_t handle, uint64_t frames);
    uint64_t getPendingDelay(uint32_t handle);
    void setChannelVolume(uint32_t handle, uint32_t channel, float volume);
    void setFilter(uint32_t handle, float wet, float frequency, float resonance);
    void setFilterWet(uint32_t handle, float wet);
    float getFilterWet(uint32_t handle);
    void setGroup(uint32_t handle, uint32_t group);
    // Null for an invalid handle; valid only while the caller holds the lock.
    SoftMixerInstance* getInstance(uint32_t handle);
    uint32_t getVoiceCount();
    // Voices mixed audibly in the last block.
    uint32_t getAudibleVoiceCount();

    void set3dListener(const Vector3& position, const Vector3& velocity, const Vector3& forward, const Vector3& up);
    void set3dSource(uint32_t handle, const Vector3& position, const Vector3& velocity);
    void set3dRange(uint32_t handle, float minDistance, float maxDistance, uint32_t attenuation);
    // Distance gain, speaker gains and doppler of every 3D voice.
    void update3d();
    // The distance gain of an attenuation model at distance d.
    static float computeAttenuation(uint32_t model, float distance, float minDistance, float maxDistance, float rolloff);
    // Gain of a speaker direction for a source direction u (unit, in the listener's frame).
    static float computeSpeakerGain(const Vector3& u, const Vector3& speaker, float distance, float minDistance,
                                    bool headphones);
    // Speaker directions of the output layout; zero for a channel without one.
    static void getSpeakerDirections(uint32_t channels, Vector3 (&out)[MAX_CHANNELS]);
    static float computeDopplerSpeed(const Vector3& listenerPosition, const Vector3& listenerVelocity,
                                     const Vector3& sourcePosition, const Vector3& sourceVelocity, float factor);

    // Called by a bus instance from its getAudio: mixes the voices routed to the bus into planes 0
    // and 1 and their mono downmix, scaled by each voice's overall volume, into plane 2.
    void mixBus(uint32_t busHandle, float* planes, uint32_t frames, uint32_t stride);
    uint32_t findHandle(const SoftMixerInstance* instance);

    // Metering: records 0 (output) and g + 1 (group g), one more per voice.
    void setMeteringEnabled(bool enabled);
    bool isMeteringEnabled();
    LevelRecord& getLevelRecord(uint32_t index) { return mLevels[index]; }
    // Resets the record of a voice; false for an invalid handle.
    const LevelRecord* getVoiceLevel(uint32_t handle);
    void resetVoiceLevels(uint32_t group);

private:
    struct Voice;

    Voice* find(uint32_t handle);
    void destroyVoice(uint32_t index);
    void mixVoice(Voice& voice, float* out, uint32_t outChannels, uint32_t frames, uint32_t stride, bool send,
                  float* sendPlane, bool audible);
    void mixBlock(float* interleaved, uint32_t frames);
    void refreshGains(Voice& voice);
    void selectAudible();
    float overallVolume(const Voice& voice, float faded) const;
    float fadedVolume(Voice& voice, uint64_t time) const;
    void feedMeters(Voice& voice, const float* mono, uint32_t frames);

    CriticalSection mLock;
    uint32_t mSampleRate = 48000;
    uint32_t mChannels = 2;
    uint32_t mSpeakerMode = 2;
    float mGlobalVolume = 1.0f;
    uint32_t mMaxActive = MAX_ACTIVE_VOICES;
    uint64_t mMixPosition = 0;
    std::vector<std::unique_ptr<Voice>> mVoices;
    std::vector<uint32_t> mGenerations;
    std::vector<float> mPlanes;
    std::vector<float> mScratch;
    std::vector<float> mSort;
    uint32_t mAudibleCount = 0;
    Vector3 mListenerPosition;
    Vector3 mListenerVelocity;
    Vector3 mListenerForward = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 mListenerUp = Vector3(0.0f, 1.0f, 0.0f);
    bool mMetering = false;
    std::vector<LevelRecord> mLevels;
    double mLoadHistory[64] = {};
    uint32_t mLoadIndex = 0;
    uint32_t mLoadCount = 0;
};
