#pragma once
// The environmental reverb of an effect slot and the bus that carries it. Sources that name a slot
// play into its bus; the bus mixes them dry and feeds their mono send to two reverb processors,
// cross-faded with an equal-power law by the slot's mix value.
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/audio/SoftMixer.h"

class SoftAudioReverb
{
public:
    // gain, gainHF, gainLF, decayTime, decayHFRatio, reflectionsGain, reflectionsDelay,
    // lateReverbGain, lateReverbDelay, hfReference, lfReference.
    enum Parameter : uint32_t
    {
        GAIN,
        GAIN_HF,
        GAIN_LF,
        DECAY_TIME,
        DECAY_HF_RATIO,
        REFLECTIONS_GAIN,
        REFLECTIONS_DELAY,
        LATE_REVERB_GAIN,
        LATE_REVERB_DELAY,
        HF_REFERENCE,
        LF_REFERENCE,
        PARAMETER_COUNT
    };

    explicit SoftAudioReverb(uint32_t sampleRate);

    // Written by the caller under the mixer lock; taken over at the next block.
    float pending[PARAMETER_COUNT] = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.1f, 0.005f, 1.0f, 0.01f, 5000.0f, 250.0f};
    bool dirty = true;

    const float* getCurrent() const { return mCurrent; }
    // Moves the pending values to the processor when they changed.
    void applyPending();
    void setParameters(const float (&values)[PARAMETER_COUNT]);
    // Interleaved 4-channel result of count mono samples.
    void process(const float* input, float* output4, uint32_t count);

private:
    struct Line
    {
        std::vector<float> data;
        uint32_t mask = 0;
        uint32_t length = 0;
        void create(double seconds, uint32_t rate);
        float read(uint32_t counter, uint32_t delay) const { return data[(counter - delay) & mask]; }
        float& at(uint32_t counter, uint32_t delay) { return data[(counter - delay) & mask]; }
    };
    struct Shelf
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        void design(bool high, double frequency, double gain, uint32_t rate);
        float run(float x);
    };
    void computeDecay();
    uint32_t clampTap(double samples, const Line& line) const;

    uint32_t mRate;
    uint32_t mCounter = 0;
    float mCurrent[PARAMETER_COUNT];
    Line mMain, mEarly, mLate[4], mDeco;
    uint32_t mT0 = 0, mT1 = 0;
    uint32_t mEarlyTaps[18] = {};
    uint32_t mDecoTaps[3] = {};
    double mLateInputGain = 0.0;
    double mDecay[4] = {};
    double mDamping[4] = {};
    double mState[4] = {};
    Shelf mHighShelf, mLowShelf;
};

// The bus of one effect slot. Only one instance of it exists at a time.
class SoftAudioEffectBus
{
public:
    SoftAudioEffectBus(SoftMixer& mixer, SoftAudioReverb* a, SoftAudioReverb* b, float mix);

    // Null when an instance exists already.
    SoftMixerInstance* createInstance();
    void setReverbs(SoftAudioReverb* a, SoftAudioReverb* b) { mA = a, mB = b; }
    void setMix(float mix) { mMix = mix; }
    float getMix() const { return mMix; }
    uint32_t getHandle() const { return mHandle; }
    void setHandle(uint32_t handle) { mHandle = handle; }

    class SoftAudioEffectBusInstance;

private:
    friend class SoftAudioEffectBusInstance;
    SoftMixer& mMixer;
    SoftAudioReverb* mA;
    SoftAudioReverb* mB;
    float mMix;
    uint32_t mHandle = 0;
    bool mHasInstance = false;
};
