#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/audio/AudioFileFormatEntry.h"
#include "base/audio/AudioGroups.h"
#include "base/audio/ReverbProperties.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioSource.h"
#include "base/audio/SoftMixer.h"
#include "base/audio/AudioTestFiles.h"
#include "base/audio/SoftAudioTestSupport.h"

using soft_audio_test::PullDevice;
using soft_audio_test::sine;

namespace
{
SoftAudioSource* soft(const std::unique_ptr<IAudioSource>& source)
{
    return static_cast<SoftAudioSource*>(source.get());
}
} // namespace

TEST(SoftAudioDevice, PitchTwoPlaysASecondOfSoundInHalfTheFrames)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 48000, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 2.0f, 1, 0.0f, 0.0f, nullptr);
    EXPECT_TRUE(source->isPlaying());
    std::vector<float> left = pull.mixLeft(30000);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(left[23999], 0.5f);
    EXPECT_EQ(left[24000], 0.0f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(pull.device.getMixer().getVoiceCount(), 0u);
    EXPECT_EQ(pull.device.getPlayingSourceCount(), 0u);
}

TEST(SoftAudioDevice, DelayedFadingStopHoldsThenFallsLinearly)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    source->stop(1000.0f, 500.0f);
    std::vector<IAudioSource*> playing;
    pull.device.getPlayingSources(playing);
    EXPECT_TRUE(playing.empty());
    EXPECT_EQ(pull.device.getStoppingCount(), 1u);

    std::vector<float> left = pull.mixLeft(80000);
    for (uint32_t i : {0u, 24000u, 47999u})
        EXPECT_NEAR(left[i], 0.5f, 1e-5f) << i;
    for (uint32_t j : {0u, 6000u, 12000u, 18000u, 23999u})
        EXPECT_NEAR(left[48000 + j], 0.5f * (1.0f - j / 24000.0f), 1e-4f) << j;
    EXPECT_EQ(left[72000], 0.0f);
    EXPECT_EQ(left[79999], 0.0f);
    // The fading voice is gone; the device's update drops the source from the stopping set.
    EXPECT_EQ(pull.device.getMixer().getVoiceCount(), 0u);
    pull.device.update();
    EXPECT_EQ(pull.device.getStoppingCount(), 0u);
}

TEST(SoftAudioDevice, StopWithoutDelayOrFadeEndsAtOnce)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    source->stop(0.0f, 0.0f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(pull.device.getMixer().getVoiceCount(), 0u);
    EXPECT_EQ(pull.device.getStoppingCount(), 0u);
    EXPECT_EQ(pull.mixLeft(10)[0], 0.0f);
}

TEST(SoftAudioDevice, PlayAfterStartsWhenTheOtherSourceEnds)
{
    PullDevice pull;
    auto first = pull.constantBuffer(48000, 96000, 0.5f);
    auto second = pull.constantBuffer(48000, 4800, 0.5f);
    auto a = pull.source(first.get());
    auto b = pull.source(second.get());
    a->play(0.25f, 1.0f, 1, 0.0f, 0.0f, nullptr);
    b->play(1.0f, 1.0f, 1, 0.0f, 0.0f, a.get());
    EXPECT_EQ(b->getPendingDelay(), 96000u);
    EXPECT_EQ(b->getRemainingFrames(), 96000u + 4800u);
    std::vector<float> left = pull.mixLeft(96010);
    EXPECT_NEAR(left[95999], 0.125f, 1e-6f);
    EXPECT_NEAR(left[96000], 0.5f, 1e-6f);

    // With an endless source to wait for, only the own delay counts.
    auto c = pull.source(first.get());
    auto d = pull.source(second.get());
    c->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    d->play(1.0f, 1.0f, 1, 0.0f, 10.0f, c.get());
    EXPECT_EQ(d->getPendingDelay(), 480u);
}

TEST(SoftAudioDevice, PlayingTwiceLeavesOneVoice)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(pull.device.getMixer().getVoiceCount(), 1u);
    EXPECT_EQ(pull.device.getPlayingSourceCount(), 1u);
    EXPECT_NEAR(pull.mixLeft(4)[3], 0.5f, 1e-6f);
}

TEST(SoftAudioDevice, PauseAndResumeKeepThePosition)
{
    PullDevice pull;
    auto buffer = pull.monoBuffer(48000, 48000, [](uint32_t i) { return i / 48000.0f; });
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 1, 0.0f, 0.0f, nullptr);
    pull.mix(1000);
    source->pause();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(pull.mixLeft(100)[50], 0.0f);
    EXPECT_EQ(source->getPlayPosition(), 1000u);
    source->resume();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(pull.mixLeft(1)[0], 1000 / 48000.0f, 1e-6f);
}

TEST(SoftAudioDevice, LoopsAndStartOffsets)
{
    PullDevice pull(44100);
    auto buffer = pull.constantBuffer(44100, 1000, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 3, 0.0f, 0.0f, nullptr);
    pull.mix(1000);
    EXPECT_EQ(source->getRemainingFrames(), 2000u);
    std::vector<float> left = pull.mixLeft(2100);
    EXPECT_NEAR(left[1999], 0.5f, 1e-6f);
    EXPECT_EQ(left[2000], 0.0f);
    EXPECT_FALSE(source->isPlaying());

    auto second = pull.constantBuffer(44100, 44100, 0.25f);
    auto offset = pull.source(second.get());
    offset->play(1.0f, 1.0f, 1, 500.0f, 0.0f, nullptr);
    pull.mix(100);
    EXPECT_EQ(offset->getPlayPosition(), 22050u + 100u);
}

TEST(SoftAudioDevice, MasterVolumeAndPause)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    pull.device.setPaused(true);
    EXPECT_EQ(pull.mixLeft(10)[5], 0.0f);
    pull.device.setMasterVolume(0.5f);
    EXPECT_EQ(pull.mixLeft(10)[5], 0.0f);
    pull.device.setPausedVolume(0.5f);
    // Applied only at the next change of the pause state.
    EXPECT_EQ(pull.mixLeft(10)[5], 0.0f);
    pull.device.setPaused(false);
    EXPECT_NEAR(pull.mixLeft(10)[5], 0.25f, 1e-6f);
    pull.device.setPaused(true);
    EXPECT_NEAR(pull.mixLeft(10)[5], 0.125f, 1e-6f);
}

TEST(SoftAudioDevice, TimeConversionsUseTheMixingRate)
{
    PullDevice pull48;
    EXPECT_EQ(pull48.device.millisecondsToSamples(1000.0), 48000u);
    EXPECT_EQ(pull48.device.millisecondsToSamples(-5.0), 0u);
    PullDevice pull44(44100);
    EXPECT_DOUBLE_EQ(pull44.device.samplesToMilliseconds(44100), 1000.0);
    pull44.mix(441);
    EXPECT_EQ(pull44.device.getMixPosition(), 441u);
}

TEST(SoftAudioDevice, DistanceAttenuationOfSources)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get(), true);
    SoftMixer& mixer = pull.device.getMixer();
    source->set3dRange(5.0f, 10.0f);
    source->set3dPosition(Vector3(0.0f, 0.0f, 7.5f));
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    pull.device.update();
    uint32_t handle = soft(source)->getVoiceHandle();
    EXPECT_NEAR(mixer.getOverallVolume(handle), 0.17783f, 1e-5f);
    // Mixed: the distance gain times the gain of the left speaker for a sound straight ahead.
    Vector3 speakers[SoftMixer::MAX_CHANNELS];
    SoftMixer::getSpeakerDirections(2, speakers);
    float speaker = SoftMixer::computeSpeakerGain(Vector3(0, 0, 1), speakers[0], 7.5f, 5.0f, false);
    EXPECT_NEAR(pull.mixLeft(10)[5], 0.5f * 0.17783f * speaker, 1e-5f);

    source->set3dPosition(Vector3(0.0f, 0.0f, 9.8f));
    pull.device.update();
    EXPECT_NEAR(mixer.getOverallVolume(handle), 0.018154f, 1e-5f);
    source->set3dRange(5.0f, 5.0f);
    EXPECT_EQ(soft(source)->getAttenuationModel(), SoftMixer::ATTENUATION_NONE);
    pull.device.update();
    EXPECT_FLOAT_EQ(mixer.getOverallVolume(handle), 1.0f);

    // Beyond the range a source is inaudible and its voice stops.
    source->set3dRange(5.0f, 10.0f);
    source->set3dPosition(Vector3(0.0f, 0.0f, 20.0f));
    pull.device.update();
    pull.mix(10);
    EXPECT_FALSE(source->isPlaying());
}

TEST(SoftAudioDevice, GroupVolumeAndMuteReachPlayingSources)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->setGroup(3);
    source->play(0.8f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    SoftMixer& mixer = pull.device.getMixer();
    uint32_t handle = soft(source)->getVoiceHandle();
    EXPECT_FLOAT_EQ(mixer.getVolume(handle), 0.8f);
    pull.device.setAudioGroupVolume(3, 0.25f);
    EXPECT_FLOAT_EQ(mixer.getVolume(handle), 0.2f);
    pull.device.setAudioGroupMuted(3, true);
    EXPECT_FLOAT_EQ(mixer.getVolume(handle), 0.0f);
    pull.device.setAudioGroupMuted(3, false);
    EXPECT_FLOAT_EQ(mixer.getVolume(handle), 0.2f);
    EXPECT_TRUE(pull.log.all().empty());

    // Out of range: the warning, and nothing changes.
    for (auto call : {+[](SoftAudioDevice& d) { d.setAudioGroupVolume(128, 0.5f); },
                      +[](SoftAudioDevice& d) { d.setAudioGroupMuted(128, true); },
                      +[](SoftAudioDevice& d) { d.setAudioGroupMuted(0, true); },
                      +[](SoftAudioDevice& d) { d.setAudioGroupFrequencyFilter(128, 1, 0.5f, 0, 0, 0, 0); }})
    {
        pull.log.clear();
        call(pull.device);
        ASSERT_EQ(pull.log.entries().size(), 1u);
        EXPECT_EQ(pull.log.entries()[0].channel, testutil::CaptureLogSink::Channel::Warning);
        EXPECT_EQ(pull.log.entries()[0].text, "SoftAudioDevice groupId must be less than 128.");
    }
    EXPECT_FALSE(pull.device.isGroupMuted(0));
    EXPECT_FLOAT_EQ(mixer.getVolume(handle), 0.2f);

    // A stopping source follows its group too: its fade restarts at the new volume.
    source->stop(0.0f, 1000.0f);
    pull.device.setAudioGroupVolume(3, 0.5f);
    EXPECT_NEAR(mixer.getVolume(soft(source)->getStoppingHandle()), 0.4f, 1e-6f);
}

TEST(SoftAudioDevice, GroupFrequencyFilterDefaultsAndSourceFilters)
{
    PullDevice pull;
    pull.device.setAudioGroupFrequencyFilter(4, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    AudioGroupFilter stored;
    ASSERT_TRUE(pull.device.getGroupFilter(4, stored));
    EXPECT_EQ(stored.lowCutoff, 5000.0f);
    EXPECT_EQ(stored.highCutoff, 5000.0f);
    EXPECT_EQ(stored.lowResonance, 2.0f);
    EXPECT_EQ(stored.highResonance, 2.0f);

    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    SoftMixer& mixer = pull.device.getMixer();
    uint32_t handle = soft(source)->getVoiceHandle();

    source->setFrequencyFilter(0.5f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_EQ(pull.log.all(), "SoftAudioSource: High Pass filter is currently not supported.\n");
    EXPECT_EQ(mixer.getFilterWet(handle), 0.0f);
    pull.log.clear();
    source->setFrequencyFilter(0.5f, 0.5f, -1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_EQ(pull.log.all(), "SoftAudioSource: Band Pass filter is currently not supported.\n");
    EXPECT_EQ(mixer.getFilterWet(handle), 0.0f);

    source->setFrequencyFilter(1.0f, 0.25f, -1.0f, 2000.0f, -1.0f, 3.0f);
    EXPECT_FLOAT_EQ(mixer.getFilterWet(handle), 0.75f);
    EXPECT_EQ(soft(source)->getFilterFrequency(), 2000.0f);
    EXPECT_EQ(soft(source)->getFilterResonance(), 3.0f);

    // The group's cutoff and gains apply where the source leaves them open.
    source->setFrequencyFilter(1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_EQ(mixer.getFilterWet(handle), 0.0f);
    pull.device.setAudioGroupFrequencyFilter(0, 1.0f, 0.5f, 0.0f, 800.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(mixer.getFilterWet(handle), 0.5f);
    EXPECT_EQ(soft(source)->getFilterFrequency(), 800.0f);
    EXPECT_EQ(soft(source)->getFilterResonance(), 2.0f);
    // A steady signal passes a low-pass unchanged once it has settled.
    std::vector<float> left = pull.mixLeft(4800);
    EXPECT_NEAR(left[4700], 0.5f, 1e-3f);
}

TEST(SoftAudioDevice, OneEffectPerSourceAndNoneWhilePlaying)
{
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    auto source = pull.source(buffer.get());
    EXPECT_TRUE(source->addEffect(2));
    EXPECT_FALSE(source->addEffect(3));
    EXPECT_EQ(pull.log.all(), "SoftAudioSource: Attempted to add more than one effect to audio source.\n");
    EXPECT_EQ(soft(source)->getEffectSlot(), 2);
    pull.log.clear();
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    source->removeEffect(2);
    EXPECT_EQ(pull.log.all(), "SoftAudioSource: Attempted to remove effect while audio source is playing.\n");
    EXPECT_FALSE(source->addEffect(2));
    source->stop(0.0f, 0.0f);
    source->removeEffect(3);
    EXPECT_EQ(soft(source)->getEffectSlot(), 2);
    source->removeEffect(2);
    EXPECT_EQ(soft(source)->getEffectSlot(), -1);
}

namespace
{
// The left channel of a 1 kHz tone played for frames, directly or through effect slot 0 set to the
// given presets.
std::vector<float> toneThroughSlot(int presetA, int presetB, float mix, uint32_t frames)
{
    PullDevice pull;
    auto buffer = pull.monoBuffer(48000, 48000, [](uint32_t i) { return sine(i, 0.5f, 1000.0f, 48000); });
    auto source = pull.source(buffer.get());
    if (presetA >= 0)
    {
        ReverbProperties a, b;
        pull.device.getReverbPreset(static_cast<uint32_t>(presetA), a);
        pull.device.getReverbPreset(static_cast<uint32_t>(presetB), b);
        pull.device.setReverbEffect(0, a, b, mix, 1.0f);
        EXPECT_TRUE(source->addEffect(0));
    }
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    return pull.mixLeft(frames);
}
} // namespace

TEST(SoftAudioDevice, ReverbSlots)
{
    const uint32_t frames = 9600;
    std::vector<float> dry = toneThroughSlot(-1, -1, 0.0f, frames);
    // Preset 1 has gainLF 0: the low shelf silences the reverb, only the dry mix remains.
    std::vector<float> preset1 = toneThroughSlot(1, 1, 0.0f, frames);
    for (uint32_t i = 0; i < frames; i += 97)
        ASSERT_NEAR(preset1[i], dry[i], 1e-5f) << i;
    // Preset 14 (decay time 0, decay ratio 0) gives early reflections and nothing undefined.
    std::vector<float> preset14 = toneThroughSlot(14, 14, 0.0f, frames);
    float difference = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
    {
        ASSERT_TRUE(std::isfinite(preset14[i])) << i;
        difference = std::max(difference, std::fabs(preset14[i] - dry[i]));
    }
    EXPECT_GT(difference, 1e-3f);
    // Mix 1 takes only reverb B.
    std::vector<float> onlyB = toneThroughSlot(14, 1, 1.0f, frames);
    for (uint32_t i = 0; i < frames; i += 97)
        ASSERT_NEAR(onlyB[i], dry[i], 1e-5f) << i;
}

TEST(SoftAudioDevice, ReverbSlotSettingsAndFactors)
{
    PullDevice pull;
    EXPECT_EQ(pull.device.getMaxEffectSlotIndex(), 7u);
    ReverbProperties untouched;
    untouched.gain = 123.0f;
    pull.device.getReverbEffect(0, untouched);
    EXPECT_EQ(untouched.gain, 123.0f);

    ReverbProperties p0, p1;
    pull.device.getReverbPreset(0, p0);
    pull.device.getReverbPreset(1, p1);
    EXPECT_FLOAT_EQ(p1.decayTime, 10.05f);
    pull.device.setReverbEffect(0, p0, p0, 0.0f, 2.0f);
    pull.device.setReverbEffect(1, p1, p1, 0.0f, 1.0f);
    ReverbProperties out;
    out.density = 55.0f;
    pull.device.getReverbEffect(0, out);
    EXPECT_FLOAT_EQ(out.gain, 2.0f * p0.gain);
    EXPECT_FLOAT_EQ(out.decayTime, p0.decayTime);
    EXPECT_EQ(out.density, 55.0f);
    // The current descriptions are device-wide: slot 0 now scales with slot 1's preset.
    pull.device.setReverbGain(0, 2.0f);
    pull.device.setReverbDecayTime(0, 0.5f);
    pull.device.getReverbEffect(0, out);
    EXPECT_FLOAT_EQ(out.gain, 2.0f * p1.gain);
    EXPECT_FLOAT_EQ(out.decayTime, 0.5f * p1.decayTime);
    // Out of range: ignored.
    pull.device.setReverbEffect(8, p0, p0, 0.0f, 1.0f);
    EXPECT_EQ(pull.device.getEffectBus(8), nullptr);
    ReverbProperties custom = p0;
    custom.gain = 0.9f;
    pull.device.setReverbPreset(11, custom);
    pull.device.setReverbPreset(16, custom);
    ReverbProperties back;
    pull.device.getReverbPreset(11, back);
    EXPECT_EQ(back.gain, 0.9f);
}

TEST(SoftAudioDevice, LoudnessMeteringOfGroupsAndOutput)
{
    PullDevice pull;
    EXPECT_EQ(pull.device.getOutputLevelIntegratedLufs(129), -300.0f);
    EXPECT_EQ(pull.log.all(), "SoftAudioDevice groupId must be less than 128.");
    pull.log.clear();

    pull.device.setLoudnessMeteringEnabled(true);
    EXPECT_TRUE(pull.device.isLoudnessMeteringEnabled());
    pull.mix(48000);
    for (uint32_t index : {0u, 1u, 4u, 128u})
    {
        EXPECT_EQ(pull.device.getOutputLevelRmsDbfs(index), -300.0f);
        EXPECT_EQ(pull.device.getOutputLevelIntegratedLufs(index), -300.0f);
        EXPECT_EQ(pull.device.getOutputLevelMomentaryLufs(index), -300.0f);
        EXPECT_EQ(pull.device.getOutputLevelMomentaryMaxLufs(index), -300.0f);
    }

    auto buffer = pull.monoBuffer(48000, 48000, [](uint32_t i) { return sine(i, 0.1f, 1000.0f, 48000); });
    auto source = pull.source(buffer.get());
    source->setGroup(3);
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    for (int block = 0; block < 35; ++block)
        pull.mix(4800);
    for (uint32_t index : {0u, 4u})
    {
        EXPECT_NEAR(pull.device.getOutputLevelRmsDbfs(index), -20.0f, 0.01f) << index;
        float integrated = pull.device.getOutputLevelIntegratedLufs(index);
        EXPECT_GT(integrated, -25.0f);
        EXPECT_LT(integrated, -18.0f);
        // The gated blocks of the first 400 ms are partly empty and pull the integrated value a little
        // below the others.
        EXPECT_NEAR(pull.device.getOutputLevelMomentaryLufs(index), integrated, 0.25f);
        EXPECT_NEAR(pull.device.getOutputLevelShortTermLufs(index), integrated, 0.25f);
    }
    EXPECT_EQ(pull.device.getOutputLevelRmsDbfs(5), -300.0f);
    char line[256];
    ASSERT_TRUE(source->getDebugLine(line));
    EXPECT_NE(std::string(line).find("test.wav"), std::string::npos);
    EXPECT_NE(std::string(line).find("-20.0"), std::string::npos) << line;

    pull.device.resetLoudness(0);
    EXPECT_EQ(pull.device.getOutputLevelRmsDbfs(0), -300.0f);
    EXPECT_EQ(pull.device.getOutputLevelIntegratedLufs(4), -300.0f);
    EXPECT_EQ(pull.device.getOutputLevelMomentaryMaxLufs(0), -300.0f);
    EXPECT_TRUE(pull.log.all().empty());
}

TEST(SoftAudioDevice, StatisticsTextListsEachPlayingGroupOnce)
{
    AudioGroups::resetToDefaults();
    PullDevice pull;
    auto buffer = pull.constantBuffer(48000, 4800, 0.5f);
    std::vector<std::unique_ptr<IAudioSource>> sources;
    for (uint32_t group : {3u, 1u, 3u, 42u})
    {
        sources.push_back(pull.source(buffer.get()));
        sources.back()->setGroup(group);
        sources.back()->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    }
    char text[1024];
    pull.device.getStatisticsText(text);
    char overall[128];
    std::snprintf(overall, sizeof(overall), "%-11s %-7.2f %-7.2f %-7.2f %-7.2f\n", "OVERALL", -300.0, -300.0, -300.0,
                  -300.0);
    std::string s(text);
    EXPECT_EQ(s.rfind(overall, 0), 0u) << s;
    auto count = [&s](const std::string& what) {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("CURRENT_VEHICLE "), 1u);
    EXPECT_EQ(count("DEFAULT "), 1u);
    EXPECT_EQ(count("42 "), 1u);
    EXPECT_LT(s.find("CURRENT_VEHICLE"), s.find("DEFAULT"));
    EXPECT_EQ(count("\n"), 4u);

    char header[256];
    EXPECT_TRUE(sources[0]->getDebugHeader(header));
    EXPECT_EQ(std::string(header), "name                                 offset  loop/max  volume  pitch  group");
}

TEST(SoftAudioDevice, BuffersConvertToPlanarFloats)
{
    PullDevice pull;
    AudioBufferDesc desc;
    desc.format = AudioBufferDesc::FORMAT_STEREO16;
    desc.sampleRate = 22050;
    const int16_t samples[8] = {-32768, 16384, 0, -16384, 32767, 1, 2, 3};
    desc.dataSize = sizeof(samples);
    desc.data.reset(new uint8_t[desc.dataSize]);
    std::memcpy(desc.data.get(), samples, desc.dataSize);
    std::unique_ptr<IAudioBuffer> buffer(pull.device.createBuffer(desc));
    auto* soft16 = static_cast<SoftAudioBuffer*>(buffer.get());
    ASSERT_EQ(soft16->getFrameCount(), 4u);
    const float* planes = soft16->getSamples();
    const float expected[8] = {-1.0f, 0.0f, 32767 / 32768.0f, 2 / 32768.0f,
                               0.5f,  -0.5f, 1 / 32768.0f,    3 / 32768.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(planes[i], expected[i]) << i;
    EXPECT_EQ(buffer->getDataSize(), 16u);
    EXPECT_EQ(buffer->getBytesPerFrame(), 4u);
    EXPECT_FLOAT_EQ(buffer->getDurationMs(), 4 / 22050.0f * 1000.0f);
    EXPECT_EQ(pull.device.getDecodedMemory(), 32u);
    EXPECT_EQ(pull.device.getStaticBufferCount(), 1u);

    AudioBufferDesc planar;
    planar.format = AudioBufferDesc::FORMAT_STEREO_FLOAT;
    planar.interleaved = false;
    planar.sampleRate = 48000;
    const float values[6] = {0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f};
    planar.dataSize = sizeof(values);
    planar.data.reset(new uint8_t[planar.dataSize]);
    std::memcpy(planar.data.get(), values, planar.dataSize);
    std::unique_ptr<IAudioBuffer> floats(pull.device.createBuffer(planar));
    EXPECT_EQ(std::memcmp(static_cast<SoftAudioBuffer*>(floats.get())->getSamples(), values, sizeof(values)), 0);

    AudioBufferDesc interleaved;
    interleaved.format = AudioBufferDesc::FORMAT_STEREO_FLOAT;
    interleaved.interleaved = true;
    interleaved.sampleRate = 48000;
    interleaved.dataSize = sizeof(values);
    interleaved.data.reset(new uint8_t[interleaved.dataSize]);
    std::memcpy(interleaved.data.get(), values, interleaved.dataSize);
    std::unique_ptr<IAudioBuffer> fromInterleaved(pull.device.createBuffer(interleaved));
    const float* p = static_cast<SoftAudioBuffer*>(fromInterleaved.get())->getSamples();
    EXPECT_EQ(p[0], 0.1f);
    EXPECT_EQ(p[1], 0.3f);
    EXPECT_EQ(p[3], 0.2f);

    buffer.reset();
    floats.reset();
    fromInterleaved.reset();
    EXPECT_EQ(pull.device.getDecodedMemory(), 0u);
    EXPECT_EQ(pull.device.getStaticBufferCount(), 0u);
    EXPECT_EQ(pull.device.getMaxStaticBufferCount(), 3u);
}

TEST(SoftAudioDevice, CompressedOggBuffersDecodeWhilePlaying)
{
    PullDevice pull(44100);
    std::string file = audio_test_files::oggTone(1, 44100, 44100);
    ASSERT_FALSE(file.empty());
    AudioBufferDesc desc;
    desc.format = AudioBufferDesc::FORMAT_OGG_VORBIS;
    desc.dataSize = static_cast<uint32_t>(file.size());
    desc.data.reset(new uint8_t[desc.dataSize]);
    std::memcpy(desc.data.get(), file.data(), desc.dataSize);
    std::unique_ptr<IAudioBuffer> buffer(pull.device.createBuffer(desc));
    ASSERT_NE(buffer, nullptr);
    auto* ogg = static_cast<SoftAudioBuffer*>(buffer.get());
    EXPECT_EQ(buffer->getFormat(), AudioBufferDesc::FORMAT_MONO16);
    EXPECT_EQ(buffer->getSampleRate(), 44100u);
    EXPECT_EQ(ogg->getFrameCount(), 44100u);
    EXPECT_EQ(ogg->getOpenedDecoderCount(), 4u);

    std::vector<std::unique_ptr<IAudioSource>> sources;
    for (int i = 0; i < 6; ++i)
    {
        sources.push_back(pull.source(buffer.get()));
        sources.back()->play(1.0f / 6, 1.0f, 1, 0.0f, 0.0f, nullptr);
    }
    EXPECT_EQ(ogg->getOpenedDecoderCount(), 6u);
    std::vector<float> left = pull.mixLeft(44100 + 100);
    float peak = 0.0f;
    for (uint32_t i = 1000; i < 40000; ++i)
        peak = std::max(peak, std::fabs(left[i]));
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    EXPECT_EQ(left[44100 + 50], 0.0f);
    sources.clear();
    EXPECT_EQ(ogg->getPooledDecoderCount(), 6u);

    // Damaged data: the error, and no buffer.
    pull.log.clear();
    AudioBufferDesc broken;
    broken.format = AudioBufferDesc::FORMAT_OGG_VORBIS;
    broken.dataSize = 200;
    broken.data.reset(new uint8_t[200]);
    std::memcpy(broken.data.get(), file.data(), 200);
    EXPECT_EQ(pull.device.createBuffer(broken), nullptr);
    EXPECT_EQ(pull.log.all(), "SoftAudioBuffer: Ogg Vorbis decoder failed to initialize (is the ogg data broken?)");
}

TEST(SoftAudioDevice, PublishesItsFileFormats)
{
    PullDevice pull;
    const AudioFileFormatEntry* rows = pull.device.getSupportedFileFormats();
    struct Row
    {
        const char* extension;
        AudioLoaderKind kind;
        uint8_t flags;
    };
    const Row expected[] = {{".ogg", AUDIO_LOADER_OGG_COMPRESSED, 4}, {".oga", AUDIO_LOADER_OGG_COMPRESSED, 4},
                            {".wav", AUDIO_LOADER_WAV, 2},            {".xma", AUDIO_LOADER_WAV, 2},
                            {".mp3", AUDIO_LOADER_MP3, 0},            {".flac", AUDIO_LOADER_FLAC, 0}};
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(rows[i].extension, expected[i].extension);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        EXPECT_EQ(rows[i].flags, expected[i].flags);
    }
    EXPECT_EQ(rows[std::size(expected)].extension, nullptr);
    EXPECT_STREQ(pull.device.getName(), "SoftAudioDevice");
    EXPECT_STREQ(pull.device.getVendorName(), "Vantor");
    EXPECT_FALSE(pull.device.isUnavailable());
    EXPECT_TRUE(pull.device.supportsRecording());
}
