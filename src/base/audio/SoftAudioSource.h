#pragma once
// The playable sound of the software device: one buffer with its playback settings. Playing it makes
// one mixer voice (a SoftAudioVoice reading the buffer); playing again first stops that voice. A
// stopped source whose voice still fades out sits in the device's stopping set until the fade ends.
#include <atomic>
#include <cstdint>

#include "base/audio/IAudioSource.h"
#include "base/audio/SoftMixer.h"

class SoftAudioBuffer;
class SoftAudioDevice;
class SoftAudioVoice;

class SoftAudioSource : public IAudioSource
{
public:
    static constexpr float DEFAULT_MIN_DISTANCE = 1.0f;
    static constexpr float DEFAULT_MAX_DISTANCE = 10.0f;
    static constexpr float DEFAULT_ROLLOFF = 1.5f;
    static constexpr float DEFAULT_DOPPLER = 0.01f;

    SoftAudioSource(SoftAudioDevice& device, SoftAudioBuffer* buffer, bool is3D);
    ~SoftAudioSource() override;

    void play(float volume, float pitch, uint32_t loops, float startOffsetMs, float delayMs,
              IAudioSource* after) override;
    bool isPlaying() override;
    uint64_t getPlayPosition() override;
    uint64_t getRemainingFrames() override;
    uint64_t getPendingDelay() override;
    void pause() override;
    void stop(float delayMs, float fadeMs) override;
    void resume() override;
    void setVolume(float volume) override;
    void set3dPosition(const Vector3& position) override;
    void set3dVelocity(const Vector3& velocity) override;
    void set3dRange(float minDistance, float maxDistance) override;
    void setPitch(float pitch) override;
    void setFrequencyFilter(float lowGain, float highGain, float lowCutoff, float highCutoff, float lowResonance,
                            float highResonance) override;
    bool addEffect(uint32_t slot) override;
    void removeEffect(uint32_t slot) override;
    void setGroup(uint32_t group) override;
    bool getDebugHeader(char (&out)[256]) override;
    bool getDebugLine(char (&out)[256]) override;

    // Own volume x group volume x (muted ? 0 : 1).
    float getEffectiveVolume();
    uint32_t getGroup() const { return mGroup; }
    uint32_t getVoiceHandle() const { return mVoiceHandle; }
    uint32_t getStoppingHandle() const { return mStoppingHandle; }
    int32_t getEffectSlot() const { return mEffectSlot; }
    float getFilterWet() const { return mDefaultWet; }
    float getFilterFrequency() const { return mFilterFrequency; }
    float getFilterResonance() const { return mFilterResonance; }
    uint32_t getAttenuationModel() const { return mAttenuation; }

    // Called by the device after a group change.
    void refreshVolume();
    void applyFilter(bool includeStopping);
    // Called by the device's update: false once the fading voice has ended (its handle is cleared).
    bool checkStoppingVoice();
    // The mixer thread destroys a voice that ended or was stopped.
    void onVoiceDestroyed(SoftAudioVoice* voice);
    // Set while the source is in the device's playing list.
    std::atomic<uint32_t>& playingFlag() { return mPlayingFlag; }

private:
    void stopVoices();
    void registerPlaying();
    void unregisterPlaying();
    // Frames until the voice's last loop ends plus its delay, in output frames; 0 when endless.
    double getRemainingOutputFrames();

    SoftAudioDevice& mDevice;
    SoftMixer& mMixer;
    SoftAudioBuffer* mBuffer;
    bool mIs3D;
    uint32_t mLoopCount = 1;
    float mMinDistance = DEFAULT_MIN_DISTANCE;
    float mMaxDistance = DEFAULT_MAX_DISTANCE;
    uint32_t mAttenuation = SoftMixer::ATTENUATION_LOG_FADE;
    uint32_t mVoiceHandle = 0;
    SoftAudioVoice* mVoice = nullptr;
    uint32_t mStoppingHandle = 0;
    SoftAudioVoice* mStoppingVoice = nullptr;
    double mStoppingSeconds = 0.0;
    std::atomic<uint32_t> mPlayingFlag{0};
    uint32_t mGroup = 0;
    Vector3 mPosition;
    Vector3 mVelocity;
    float mFilter[6] = {1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    float mVolume = 1.0f;
    int32_t mEffectSlot = -1;
    // The low-pass new voices start with: wet (0 = off), cutoff and resonance.
    float mDefaultWet = 0.0f;
    float mFilterFrequency = 5000.0f;
    float mFilterResonance = 2.0f;
};
