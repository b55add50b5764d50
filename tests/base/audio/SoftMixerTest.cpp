#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/audio/LoudnessMeter.h"
#include "base/audio/SoftAudioReverb.h"
#include "base/audio/SoftMixer.h"

namespace
{
// A constant signal that counts the frames handed out.
class ConstantInstance : public SoftMixerInstance
{
public:
    ConstantInstance(float value, uint32_t frames, uint64_t* served = nullptr)
        : mValue(value), mFrames(frames), mServed(served)
    {
    }
    uint32_t getAudio(float* buffer, uint32_t frames, uint32_t) override
    {
        uint32_t count = std::min(frames, mFrames - mPosition);
        std::fill(buffer, buffer + count, mValue);
        std::fill(buffer + count, buffer + frames, 0.0f);
        mPosition += count;
        if (mServed != nullptr)
            *mServed = mPosition;
        return mPosition == mFrames ? count : frames;
    }
    bool hasEnded() override { return mPosition >= mFrames; }

private:
    float mValue;
    uint32_t mFrames;
    uint32_t mPosition = 0;
    uint64_t* mServed;
};
} // namespace

TEST(SoftMixer, AttenuationModels)
{
    struct Case
    {
        uint32_t model;
        float distance, minDistance, maxDistance, rolloff, gain;
    };
    const Case cases[] = {
        {SoftMixer::ATTENUATION_LOG_FADE, 7.5f, 5, 10, 1.5f, 0.17783f},
        {SoftMixer::ATTENUATION_LOG_FADE, 9.8f, 5, 10, 1.5f, 0.018154f},
        {SoftMixer::ATTENUATION_LOG_FADE, 2.0f, 5, 10, 1.5f, 1.0f},
        {SoftMixer::ATTENUATION_LOG_FADE, 50.0f, 5, 10, 1.5f, 0.0f},
        {SoftMixer::ATTENUATION_LOG_FADE, 7.0f, 5, 5, 1.5f, 1.0f},
        {SoftMixer::ATTENUATION_NONE, 7.0f, 1, 10, 1.5f, 1.0f},
        {SoftMixer::ATTENUATION_INVERSE, 3.0f, 1, 10, 1.0f, 1.0f / 3.0f},
        {SoftMixer::ATTENUATION_LINEAR, 5.5f, 1, 10, 1.0f, 0.5f},
        {SoftMixer::ATTENUATION_EXPONENTIAL, 4.0f, 1, 10, 1.0f, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SoftMixer::computeAttenuation(c.model, c.distance, c.minDistance, c.maxDistance, c.rolloff), c.gain,
                    1e-5f)
            << c.model << " " << c.distance;
}

TEST(SoftMixer, SpeakerGainsAndDoppler)
{
    Vector3 right(1, 0, 0);
    // Far away the full width: a source on the speaker's side fills it, the other side is silent.
    EXPECT_NEAR(SoftMixer::computeSpeakerGain(right, right, 1000.0f, 1.0f, false), 1.0f, 1e-6f);
    EXPECT_NEAR(SoftMixer::computeSpeakerGain(Vector3(-1, 0, 0), right, 1000.0f, 1.0f, false), 0.0f, 1e-6f);
    // At the source the image narrows to w = 0.5; headphones stay narrower far away.
    EXPECT_NEAR(SoftMixer::computeSpeakerGain(right, right, 0.0f, 1.0f, false), 0.75f, 1e-6f);
    EXPECT_NEAR(SoftMixer::computeSpeakerGain(right, right, 1000.0f, 1.0f, true), 0.825f, 1e-6f);
    EXPECT_NEAR(SoftMixer::computeSpeakerGain(right, right, 0.0f, 0.0f, false), 1.0f, 1e-6f);
    EXPECT_EQ(SoftMixer::computeSpeakerGain(right, Vector3(), 3.0f, 1.0f, false), 1.0f);

    const Vector3 origin;
    const Vector3 ahead(0, 0, 10);
    // A source coming towards the listener at 10 m/s sounds higher, one going away lower.
    EXPECT_NEAR(SoftMixer::computeDopplerSpeed(origin, origin, ahead, Vector3(0, 0, -10), 1.0f),
                343.3f / (343.3f - 10.0f), 1e-5f);
    EXPECT_NEAR(SoftMixer::computeDopplerSpeed(origin, origin, ahead, Vector3(0, 0, 10), 1.0f),
                343.3f / (343.3f + 10.0f), 1e-5f);
    // Components are limited to 0.99 c / f.
    EXPECT_NEAR(SoftMixer::computeDopplerSpeed(origin, origin, ahead, Vector3(0, 0, -1e6f), 1.0f), 100.0f, 0.01f);
}

TEST(SoftMixer, QuietestVoicesBeyondTheLimitRunOnSilently)
{
    SoftMixer mixer;
    mixer.configure(48000, 1, 1);
    mixer.setMaxActiveVoices(2);
    uint64_t quietServed = 0;
    SoftMixer::VoiceSettings settings;
    settings.baseRate = 48000.0f;
    settings.volume = 0.5f;
    mixer.play(new ConstantInstance(1.0f, 100000), settings, false);
    settings.volume = 0.3f;
    mixer.play(new ConstantInstance(0.25f, 100000), settings, false);
    settings.volume = 0.1f;
    uint32_t quiet = mixer.play(new ConstantInstance(0.5f, 100000, &quietServed), settings, false);
    std::vector<float> out(1000);
    mixer.mix(out.data(), 1000);
    EXPECT_FLOAT_EQ(out[10], 0.5f + 0.075f);
    EXPECT_EQ(mixer.getAudibleVoiceCount(), 2u);
    EXPECT_EQ(quietServed, 1000u);
    // Louder now than the second: mixed again, and the second is left out.
    mixer.setVolume(quiet, 0.9f);
    mixer.mix(out.data(), 1000);
    EXPECT_FLOAT_EQ(out[10], 0.5f + 0.45f);
    EXPECT_EQ(quietServed, 2000u);
}

TEST(SoftMixer, ScheduledStopsDelaysAndEnds)
{
    SoftMixer mixer;
    mixer.configure(48000, 1, 1);
    SoftMixer::VoiceSettings settings;
    settings.baseRate = 48000.0f;
    uint32_t handle = mixer.play(new ConstantInstance(0.5f, 100000), settings, false);
    mixer.addPendingDelay(handle, 100);
    mixer.scheduleStop(handle, 300 / 48000.0);
    std::vector<float> out(1000);
    mixer.mix(out.data(), 1000);
    EXPECT_EQ(out[99], 0.0f);
    EXPECT_EQ(out[100], 0.5f);
    EXPECT_EQ(out[299], 0.5f);
    EXPECT_EQ(out[300], 0.0f);
    EXPECT_FALSE(mixer.isValid(handle));

    // Half speed of a 10-frame sound: 20 output frames, interpolated between the frames.
    handle = mixer.play(new ConstantInstance(0.5f, 10), settings, false);
    mixer.setRelativeSpeed(handle, 0.5f);
    mixer.mix(out.data(), 40);
    EXPECT_EQ(out[19], 0.5f);
    EXPECT_EQ(out[20], 0.0f);
}

TEST(LoudnessMeter, KWeightingAndWindows)
{
    double s1[5], s2[5];
    LoudnessMeter::computeStages(48000, s1, s2);
    EXPECT_DOUBLE_EQ(s1[0], 1.53512486);
    EXPECT_DOUBLE_EQ(s2[4], 0.99007225);
    // Re-derived for 48 kHz from the same formulas, the coefficients come back.
    double d1[5], d2[5];
    LoudnessMeter::computeStages(48001, d1, d2);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(d1[i], s1[i], 1e-3) << i;
        EXPECT_NEAR(d2[i], s2[i], 1e-3) << i;
    }

    LoudnessMeter meter;
    meter.initialise(44100);
    EXPECT_EQ(meter.getSubBlockRate(), 20u);
    std::vector<float> tone(44100);
    for (uint32_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    for (int s = 0; s < 4; ++s)
        meter.process(tone.data(), static_cast<uint32_t>(tone.size()));
    // The gated blocks of the first 400 ms are partly empty and pull the integrated value a little down.
    EXPECT_NEAR(meter.getMomentary(), meter.getIntegrated(), 0.25f);
    EXPECT_NEAR(meter.getShortTerm(), meter.getMomentary(), 0.01f);
    EXPECT_NEAR(meter.getMomentaryMax(), meter.getMomentary(), 0.05f);
    // -20 dBFS peak sine: -23 dB of mean square, K-weighting adds about 0.7 dB at 1 kHz.
    EXPECT_NEAR(meter.getIntegrated(), -23.0f + 0.7f - 0.691f, 0.3f);

    // Blocks below -70 LUFS do not count.
    LoudnessMeter quiet;
    quiet.initialise(44100);
    std::vector<float> whisper(44100, 0.0f);
    for (uint32_t i = 0; i < whisper.size(); ++i)
        whisper[i] = 1e-5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    quiet.process(whisper.data(), static_cast<uint32_t>(whisper.size()));
    EXPECT_EQ(quiet.getHistogramSize(), 0u);
    EXPECT_EQ(quiet.getRelativeThreshold(), -70.0);
    EXPECT_EQ(quiet.getIntegrated(), -300.0f);

    meter.reset();
    EXPECT_EQ(meter.getIntegrated(), -300.0f);
    EXPECT_EQ(meter.getRelativeThreshold(), -70.0);
}

TEST(SoftAudioReverb, ReflectionsOnlyWithoutDecayAndClampedDelays)
{
    SoftAudioReverb reverb(48000);
    // Preset 14's processed values: decay time 0 and decay ratio 0.
    const float values[SoftAudioReverb::PARAMETER_COUNT] = {0.2423f, 0.0465f, 0.5135f, 0.0f,       0.0f,     0.018f,
                                                            0.0894f, 0.2036f, 0.2526f, 3552.6741f, 203.2235f};
    reverb.setParameters(values);
    std::vector<float> input(48000, 0.0f);
    input[0] = 1.0f;
    std::vector<float> output(4 * input.size());
    reverb.process(input.data(), output.data(), static_cast<uint32_t>(input.size()));
    float late = 0.0f;
    float any = 0.0f;
    for (size_t i = 0; i < output.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(output[i])) << i;
        any = std::max(any, std::fabs(output[i]));
        if (i >= 4 * 24000)
            late = std::max(late, std::fabs(output[i]));
    }
    EXPECT_GT(any, 0.0f);
    EXPECT_EQ(late, 0.0f);
}
