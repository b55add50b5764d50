#include "base/audio/SoftAudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/audio/AudioFileFormatEntry.h"
#include "base/audio/AudioGroups.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioOutput.h"
#include "base/audio/SoftAudioReverb.h"
#include "base/audio/SoftAudioSource.h"
#include "base/misc/Log.h"

namespace
{
// density, diffusion, gain, gainHF, gainLF, decayTime, decayHFRatio, decayLFRatio, reflectionsGain,
// reflectionsDelay, lateReverbGain, lateReverbDelay, echoTime, echoDepth, hfReference, lfReference,
// decayHFLimit.
constexpr float PRESET_VALUES[16][17] = {
    {1, 1, 0.3162f, 0.8913f, 1, 1.49f, 0.83f, 1, 0.05f, 0.007f, 1.2589f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {1, 1, 0.3162f, 0.3162f, 0, 10.05f, 0.23f, 1, 0.5f, 0.02f, 1.256f, 0.03f, 0.25f, 0, 5000, 250, 1},
    {1, 0.3f, 0.3162f, 0.0224f, 1, 1.49f, 0.54f, 1, 0.0525f, 0.162f, 0.7682f, 0.088f, 0.125f, 1, 5000, 250, 1},
    {1, 1, 0.3162f, 1, 1, 1.65f, 1.5f, 1, 0.2082f, 0.008f, 0.2652f, 0.012f, 0.25f, 0, 5000, 250, 0},
    {1, 0.5f, 0.3162f, 0.3981f, 1, 1.49f, 0.67f, 1, 0.073f, 0.007f, 0.1427f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {1, 1, 0.3162f, 0.8913f, 1, 1.49f, 0.83f, 1, 0.05f, 0.007f, 1.2589f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {0.4287f, 0.82f, 0.2512f, 0.7943f, 0.5012f, 2.76f, 0.65f, 1.31f, 0.2818f, 0.022f, 1.4125f, 0.023f, 0.174f, 0.07f,
     3762.6001f, 362.5f, 1},
    {0.4287f, 0.75f, 0.2512f, 0.7079f, 0.631f, 4.24f, 0.51f, 1.31f, 0.1778f, 0.039f, 1.122f, 0.023f, 0.231f, 0.07f,
     3762.6001f, 362.5f, 1},
    {0.4287f, 0.75f, 0.3162f, 0.7079f, 0.631f, 7.43f, 0.51f, 1.31f, 0.0631f, 0.073f, 0.8913f, 0.027f, 0.25f, 0.07f,
     3762.6001f, 362.5f, 1},
    {0.3645f, 0.82f, 0.3162f, 0.7943f, 0.5012f, 1.72f, 0.65f, 1.31f, 0.7079f, 0.01f, 1.7783f, 0.024f, 0.119f, 0.07f,
     3762.6001f, 362.5f, 1},
    {1, 1, 0.7f, 0.675f, 1, 1.49f, 0.8f, 1, 0.05f, 0.005f, 1.27f, 0.011f, 0.25f, 0, 1320, 250, 1},
    {1, 1, 0.2908f, 0.8608f, 0.3623f, 0.7877f, 4.5347f, 1, 0.0931f, 0.0982f, 1.2504f, 0.0199f, 0.25f, 0, 6173.8682f,
     313.7258f, 1},
    {1, 1, 0.1958f, 0.0465f, 0.5135f, 0.0898f, 0.2044f, 1, 0.0878f, 0.0633f, 0.0582f, 0.113f, 0.25f, 0, 3029.2439f,
     273.0145f, 1},
    {1, 1, 1.2911f, 0.9422f, 2, 0.7295f, 5, 1, 0.001f, 0, 2.2098f, 0.0116f, 0.25f, 0, 5650.4375f, 261.3817f, 1},
    {1, 1, 0.2423f, 0.0465f, 0.5135f, 0, 0, 1, 0.018f, 0.0894f, 0.2036f, 0.2526f, 0.25f, 0, 3552.6741f, 203.2235f, 1},
    {1, 1, 0.5444f, 0.6165f, 0.5949f, 1.0203f, 3.6042f, 1, 0.8769f, 0.0226f, 1.2213f, 0.0374f, 0.25f, 0, 5534.1191f,
     203.224f, 1},
};

ReverbProperties makePreset(const float (&v)[17])
{
    ReverbProperties p;
    p.density = v[0];
    p.diffusion = v[1];
    p.gain = v[2];
    p.gainHF = v[3];
    p.gainLF = v[4];
    p.decayTime = v[5];
    p.decayHFRatio = v[6];
    p.decayLFRatio = v[7];
    p.reflectionsGain = v[8];
    p.reflectionsDelay = v[9];
    p.lateReverbGain = v[10];
    p.lateReverbDelay = v[11];
    p.echoTime = v[12];
    p.echoDepth = v[13];
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.airAbsorptionGainHF = 0.9943f;
    p.hfReference = v[14];
    p.lfReference = v[15];
    p.roomRolloffFactor = 0.0f;
    p.decayHFLimit = static_cast<int32_t>(v[16]);
    return p;
}

void loadReverb(SoftAudioReverb& reverb, const ReverbProperties& p, float gain)
{
    const float values[SoftAudioReverb::PARAMETER_COUNT] = {
        gain * p.gain,       p.gainHF,           p.gainLF,         p.decayTime,       p.decayHFRatio, p.reflectionsGain,
        p.reflectionsDelay, p.lateReverbGain, p.lateReverbDelay, p.hfReference, p.lfReference};
    std::copy(values, values + SoftAudioReverb::PARAMETER_COUNT, reverb.pending);
    reverb.dirty = true;
}
} // namespace

void SoftAudioDevice::Counter::add(uint64_t amount)
{
    uint64_t now = std::min<uint64_t>(static_cast<uint64_t>(value.load()) + amount, UINT32_MAX);
    value.store(static_cast<uint32_t>(now));
    if (now > max.load())
        max.store(static_cast<uint32_t>(now));
}

void SoftAudioDevice::Counter::subtract(uint64_t amount)
{
    uint32_t current = value.load();
    value.store(amount >= current ? 0u : static_cast<uint32_t>(current - amount));
}

SoftAudioDevice::SoftAudioDevice(Backend backend) : mBackend(backend)
{
    for (uint32_t g = 0; g < GROUP_COUNT; ++g)
    {
        mGroupVolume[g] = 1.0f;
        mGroupMuted[g] = false;
    }
    for (uint32_t i = 0; i < PRESET_COUNT; ++i)
        mPresets[i] = makePreset(PRESET_VALUES[i]);
    mCurrentA = mPresets[0];
    mCurrentB = mPresets[0];
}

SoftAudioDevice::~SoftAudioDevice()
{
    // The output thread stops before anything it mixes goes away.
    mOutput.reset();
    ScopedLock lock(mMixer.getLock());
    for (EffectSlot& slot : mSlots)
    {
        if (slot.bus && slot.bus->getHandle() != 0)
            mMixer.stop(slot.bus->getHandle());
        slot.bus.reset();
        slot.a.reset();
        slot.b.reset();
    }
}

const char* SoftAudioDevice::getSpeakerModeName(uint32_t mode)
{
    switch (mode)
    {
    case 1: return "Mono";
    case 3: return "Stereo Headphones";
    case 4: return "Quadraphonic";
    case 5: return "5.1 Surround";
    case 6: return "7.1 Surround";
    default: return "Stereo";
    }
}

void SoftAudioDevice::printGroupWarning()
{
    Log::getInstance().printWarning("SoftAudioDevice groupId must be less than %u.", GROUP_COUNT);
}

bool SoftAudioDevice::init(AudioDeviceInitParams params)
{
    uint32_t mode = params.speakerMode >= 1 && params.speakerMode <= 6 ? params.speakerMode : 0;
    mParams = params;
    mDeviceRole = params.deviceRole;
    if (mBackend == BACKEND_SDL)
    {
        mOutput = std::make_unique<SoftAudioOutput>(mMixer);
        if (!mOutput->open(mode, params.deviceRole, params.sampleRate))
        {
            mOutput.reset();
            return false;
        }
        mSpeakerMode = mOutput->getSpeakerMode();
        mSampleRate = mOutput->getSampleRate();
        mBackendName = mOutput->getDriverName();
    }
    else
    {
        mSampleRate = params.sampleRate != 0 ? params.sampleRate : 48000;
        mSpeakerMode = mode == 0 ? 2 : mode;
        mMixer.configure(mSampleRate, SoftAudioOutput::channelsForSpeakerMode(mSpeakerMode), mSpeakerMode);
        mBackendName = "pull";
    }
    mMixer.setMaxActiveVoices(SoftMixer::MAX_ACTIVE_VOICES);
    applyGlobalVolume();
    if (mDeviceRole == 0)
    {
        Log& log = Log::getInstance();
        log.print("Audio System\n");
        log.print("  Driver: SoftMixer %s %s\n", mBackendName.empty() ? "Default" : mBackendName.c_str(),
                  getSpeakerModeName(mSpeakerMode));
        log.print("  Version: %d.%d\n", 2018, 11);
        log.print("  Frequency: %u\n", mSampleRate);
        log.print("  Max. active sources: %u\n", SoftMixer::MAX_ACTIVE_VOICES);
    }
    return true;
}

const AudioFileFormatEntry* SoftAudioDevice::getSupportedFileFormats()
{
    static const AudioFileFormatEntry formats[] = {
        {".ogg", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
        {".oga", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
        {".wav", AUDIO_LOADER_WAV, AudioFileFormatEntry::FLAG_RAW},
        {".xma", AUDIO_LOADER_WAV, AudioFileFormatEntry::FLAG_RAW},
        {".mp3", AUDIO_LOADER_MP3, 0},
        {".flac", AUDIO_LOADER_FLAC, 0},
        {nullptr, AUDIO_LOADER_NONE, 0},
    };
    return formats;
}

IAudioBuffer* SoftAudioDevice::createBuffer(const AudioBufferDesc& desc)
{
    return SoftAudioBuffer::create(*this, desc);
}

IAudioSource* SoftAudioDevice::createSource(const AudioSourceDesc& desc)
{
    auto* buffer = dynamic_cast<SoftAudioBuffer*>(desc.buffer);
    if (buffer == nullptr)
        return nullptr;
    return new SoftAudioSource(*this, buffer, desc.is3D);
}

void SoftAudioDevice::setListenerPosition(const Vector3& position)
{
    mListenerPosition = position;
}

void SoftAudioDevice::setListenerVelocity(const Vector3& velocity)
{
    mListenerVelocity = Vector3(velocity.x * 1000.0f, velocity.y * 1000.0f, velocity.z * 1000.0f);
}

void SoftAudioDevice::setListenerOrientation(const Vector3& forward, const Vector3& up)
{
    mListenerForward = forward;
    mListenerUp = up;
}

void SoftAudioDevice::setReverbPreset(uint32_t index, const ReverbProperties& properties)
{
    if (index < PRESET_COUNT)
        mPresets[index] = properties;
}

void SoftAudioDevice::getReverbPreset(uint32_t index, ReverbProperties& out)
{
    if (index < PRESET_COUNT)
        out = mPresets[index];
}

void SoftAudioDevice::setReverbEffect(uint32_t slotIndex, const ReverbProperties& a, const ReverbProperties& b,
                                      float mix, float gain)
{
    if (slotIndex >= EFFECT_SLOT_COUNT)
        return;
    EffectSlot& slot = mSlots[slotIndex];
    bool created = false;
    if (!slot.bus)
    {
        slot.a = std::make_unique<SoftAudioReverb>(mSampleRate);
        slot.b = std::make_unique<SoftAudioReverb>(mSampleRate);
        slot.bus = std::make_unique<SoftAudioEffectBus>(mMixer, slot.a.get(), slot.b.get(), mix);
        created = true;
    }
    mCurrentA = a;
    mCurrentB = b;
    ScopedLock lock(mMixer.getLock());
    slot.bus->setReverbs(slot.a.get(), slot.b.get());
    slot.bus->setMix(mix);
    loadReverb(*slot.a, a, gain);
    loadReverb(*slot.b, b, gain);
    if (created)
    {
        SoftMixer::VoiceSettings settings;
        settings.channels = 2;
        settings.baseRate = static_cast<float>(mSampleRate);
        uint32_t handle = mMixer.play(slot.bus->createInstance(), settings, false);
        slot.bus->setHandle(handle);
        const uint32_t outputs = mMixer.getChannels();
        for (uint32_t c = 0; c < outputs; ++c)
        {
            float volume = c < 2 ? 1.0f : ((outputs == 8 && (c == 4 || c == 5)) ? 0.5f : 0.0f);
            mMixer.setChannelVolume(handle, c, volume);
        }
    }
}

void SoftAudioDevice::getReverbEffect(uint32_t slotIndex, ReverbProperties& out)
{
    if (slotIndex >= EFFECT_SLOT_COUNT || !mSlots[slotIndex].bus)
        return;
    ScopedLock lock(mMixer.getLock());
    const float* v = mSlots[slotIndex].a->pending;
    out.gain = v[SoftAudioReverb::GAIN];
    out.gainHF = v[SoftAudioReverb::GAIN_HF];
    out.gainLF = v[SoftAudioReverb::GAIN_LF];
    out.decayTime = v[SoftAudioReverb::DECAY_TIME];
    out.decayHFRatio = v[SoftAudioReverb::DECAY_HF_RATIO];
    out.reflectionsGain = v[SoftAudioReverb::REFLECTIONS_GAIN];
    out.reflectionsDelay = v[SoftAudioReverb::REFLECTIONS_DELAY];
    out.lateReverbGain = v[SoftAudioReverb::LATE_REVERB_GAIN];
    out.lateReverbDelay = v[SoftAudioReverb::LATE_REVERB_DELAY];
    out.hfReference = v[SoftAudioReverb::HF_REFERENCE];
    out.lfReference = v[SoftAudioReverb::LF_REFERENCE];
}

namespace
{
void scaleReverbs(SoftMixer& mixer, SoftAudioReverb* a, SoftAudioReverb* b, uint32_t parameter, float factor,
                  float valueA, float valueB)
{
    ScopedLock lock(mixer.getLock());
    a->pending[parameter] = factor * valueA;
    b->pending[parameter] = factor * valueB;
    a->dirty = true;
    b->dirty = true;
}
} // namespace

void SoftAudioDevice::setReverbGain(uint32_t slot, float factor)
{
    if (slot < EFFECT_SLOT_COUNT && mSlots[slot].bus)
        scaleReverbs(mMixer, mSlots[slot].a.get(), mSlots[slot].b.get(), SoftAudioReverb::GAIN, factor,
                     mCurrentA.gain, mCurrentB.gain);
}

void SoftAudioDevice::setReverbDecayTime(uint32_t slot, float factor)
{
    if (slot < EFFECT_SLOT_COUNT && mSlots[slot].bus)
        scaleReverbs(mMixer, mSlots[slot].a.get(), mSlots[slot].b.get(), SoftAudioReverb::DECAY_TIME, factor,
                     mCurrentA.decayTime, mCurrentB.decayTime);
}

void SoftAudioDevice::setReverbReflectionsGain(uint32_t slot, float factor)
{
    if (slot < EFFECT_SLOT_COUNT && mSlots[slot].bus)
        scaleReverbs(mMixer, mSlots[slot].a.get(), mSlots[slot].b.get(), SoftAudioReverb::REFLECTIONS_GAIN, factor,
                     mCurrentA.reflectionsGain, mCurrentB.reflectionsGain);
}

void SoftAudioDevice::setReverbLateReverbGain(uint32_t slot, float factor)
{
    if (slot < EFFECT_SLOT_COUNT && mSlots[slot].bus)
        scaleReverbs(mMixer, mSlots[slot].a.get(), mSlots[slot].b.get(), SoftAudioReverb::LATE_REVERB_GAIN, factor,
                     mCurrentA.lateReverbGain, mCurrentB.lateReverbGain);
}

SoftAudioEffectBus* SoftAudioDevice::getEffectBus(uint32_t slot)
{
    return slot < EFFECT_SLOT_COUNT ? mSlots[slot].bus.get() : nullptr;
}

bool SoftAudioDevice::getGroupVolumeFactor(uint32_t group, float& factor)
{
    if (group >= GROUP_COUNT)
    {
        printGroupWarning();
        factor = 1.0f;
        return false;
    }
    factor = mGroupMuted[group] ? 0.0f : mGroupVolume[group];
    return true;
}

bool SoftAudioDevice::getGroupFilter(uint32_t group, AudioGroupFilter& out)
{
    if (group >= GROUP_COUNT)
    {
        printGroupWarning();
        return false;
    }
    out = mGroupFilter[group];
    return true;
}

void SoftAudioDevice::collectGroupSources(uint32_t group, std::vector<SoftAudioSource*>& playing,
                                          std::vector<SoftAudioSource*>& stopping)
{
    {
        ScopedLock lock(mDeviceLock);
        for (SoftAudioSource* source : mPlayingSources)
            if (source->getGroup() == group)
                playing.push_back(source);
    }
    std::lock_guard<std::mutex> lock(mStoppingMutex);
    for (SoftAudioSource* source : mStoppingSources)
        if (source->getGroup() == group)
            stopping.push_back(source);
}

void SoftAudioDevice::refreshGroupVolumes(uint32_t group)
{
    ScopedLock lock(mMixer.getLock());
    std::vector<SoftAudioSource*> playing, stopping;
    collectGroupSources(group, playing, stopping);
    for (SoftAudioSource* source : playing)
        source->refreshVolume();
    for (SoftAudioSource* source : stopping)
        source->refreshVolume();
}

void SoftAudioDevice::setAudioGroupVolume(uint32_t group, float volume)
{
    if (group >= GROUP_COUNT)
    {
        printGroupWarning();
        return;
    }
    if (volume == mGroupVolume[group])
        return;
    mGroupVolume[group] = volume;
    refreshGroupVolumes(group);
}

void SoftAudioDevice::setAudioGroupMuted(uint32_t group, bool muted)
{
    if (group == 0 || group >= GROUP_COUNT)
    {
        printGroupWarning();
        return;
    }
    if (muted == mGroupMuted[group])
        return;
    mGroupMuted[group] = muted;
    refreshGroupVolumes(group);
}

void SoftAudioDevice::setAudioGroupFrequencyFilter(uint32_t group, float lowGain, float highGain, float lowCutoff,
                                                   float highCutoff, float lowResonance, float highResonance)
{
    if (group >= GROUP_COUNT)
    {
        printGroupWarning();
        return;
    }
    AudioGroupFilter filter{lowGain,
                            highGain,
                            lowCutoff <= 0.0f ? 5000.0f : lowCutoff,
                            highCutoff <= 0.0f ? 5000.0f : highCutoff,
                            lowResonance <= 0.0f ? 2.0f : lowResonance,
                            highResonance <= 0.0f ? 2.0f : highResonance};
    AudioGroupFilter& stored = mGroupFilter[group];
    if (filter.lowGain == stored.lowGain && filter.highGain == stored.highGain && filter.lowCutoff == stored.lowCutoff &&
        filter.highCutoff == stored.highCutoff && filter.lowResonance == stored.lowResonance &&
        filter.highResonance == stored.highResonance)
        return;
    stored = filter;
    ScopedLock lock(mMixer.getLock());
    std::vector<SoftAudioSource*> playing, stopping;
    collectGroupSources(group, playing, stopping);
    for (SoftAudioSource* source : playing)
        source->applyFilter(true);
    for (SoftAudioSource* source : stopping)
        source->applyFilter(true);
}

void SoftAudioDevice::applyGlobalVolume()
{
    mMixer.setGlobalVolume(mMasterVolume * (mPaused ? mPausedVolume : 1.0f));
}

void SoftAudioDevice::setMasterVolume(float volume)
{
    mMasterVolume = volume;
    if (!mPaused)
        applyGlobalVolume();
}

void SoftAudioDevice::setPaused(bool paused)
{
    if (paused == mPaused)
        return;
    mPaused = paused;
    applyGlobalVolume();
}

void SoftAudioDevice::update()
{
    // A lost output is opened again on the default device, every frame until that succeeds.
    if (mOutput && mOutput->isLost())
    {
        if (mOutput->reopen())
            mSampleRate = mOutput->getSampleRate();
    }
    mMixer.set3dListener(mListenerPosition, mListenerVelocity, mListenerForward, mListenerUp);
    mMixer.update3d();
    if (mStoppingCount.load() == 0)
        return;
    ScopedLock lock(mMixer.getLock());
    std::lock_guard<std::mutex> stoppingLock(mStoppingMutex);
    for (auto it = mStoppingSources.begin(); it != mStoppingSources.end();)
    {
        if ((*it)->checkStoppingVoice())
            ++it;
        else
            it = mStoppingSources.erase(it);
    }
    mStoppingCount.store(static_cast<uint32_t>(mStoppingSources.size()));
}

void SoftAudioDevice::registerPlaying(SoftAudioSource* source)
{
    ScopedLock lock(mDeviceLock);
    mPlayingSources.push_back(source);
    mPlaying.add();
}

void SoftAudioDevice::unregisterPlaying(SoftAudioSource* source)
{
    ScopedLock lock(mDeviceLock);
    auto it = std::find(mPlayingSources.begin(), mPlayingSources.end(), source);
    if (it != mPlayingSources.end())
    {
        mPlayingSources.erase(it);
        mPlaying.subtract();
    }
}

void SoftAudioDevice::addStopping(SoftAudioSource* source)
{
    std::lock_guard<std::mutex> lock(mStoppingMutex);
    mStoppingSources.insert(source);
    mStoppingCount.store(static_cast<uint32_t>(mStoppingSources.size()));
}

void SoftAudioDevice::removeStopping(SoftAudioSource* source)
{
    std::lock_guard<std::mutex> lock(mStoppingMutex);
    mStoppingSources.erase(source);
    mStoppingCount.store(static_cast<uint32_t>(mStoppingSources.size()));
}

uint32_t SoftAudioDevice::getStoppingCount()
{
    return mStoppingCount.load();
}

uint32_t SoftAudioDevice::getNumRecordingDevices()
{
    return mOutput ? static_cast<uint32_t>(mOutput->getCaptureDevices().size()) : 0;
}

bool SoftAudioDevice::getRecordingDeviceName(uint32_t index, char (&name)[64])
{
    if (index >= getNumRecordingDevices())
        return false;
    std::snprintf(name, sizeof(name), "%s", mOutput->getCaptureDevices()[index].name.c_str());
    return true;
}

uint32_t SoftAudioDevice::getRecordingDeviceSampleRate(uint32_t index)
{
    return index < getNumRecordingDevices() ? mOutput->getCaptureDevices()[index].sampleRate : 0;
}

uint32_t SoftAudioDevice::getDefaultRecordingDevice()
{
    // SDL lists the default capture device first.
    return 0;
}

uint64_t SoftAudioDevice::getRecordingDeviceId(uint32_t index)
{
    return index < getNumRecordingDevices() ? mOutput->getCaptureDevices()[index].id : 0;
}

int SoftAudioDevice::refreshRecordingDevices()
{
    return mOutput ? mOutput->refreshCaptureDevices() : 0;
}

IAudioRecordingDevice* SoftAudioDevice::createRecordingDevice(uint32_t index, uint32_t sampleFormat,
                                                              uint32_t sampleRate)
{
    if (index >= getNumRecordingDevices())
        return nullptr;
    return mOutput->openCapture(index, sampleFormat == 1 ? 1 : 0, sampleRate);
}

double SoftAudioDevice::samplesToMilliseconds(uint64_t samples)
{
    return static_cast<double>(samples) / mSampleRate * 1000.0;
}

uint64_t SoftAudioDevice::millisecondsToSamples(double milliseconds)
{
    double samples = static_cast<double>(mSampleRate) * milliseconds * 0.001 + 0.5;
    if (!(samples > 0.0))
        return 0;
    if (samples >= 18446744073709551615.0)
        return ~0ull;
    return static_cast<uint64_t>(samples);
}

void SoftAudioDevice::getPlayingSources(std::vector<IAudioSource*>& out)
{
    ScopedLock lock(mDeviceLock);
    out.insert(out.end(), mPlayingSources.begin(), mPlayingSources.end());
}

void SoftAudioDevice::getStatisticsText(char (&out)[1024])
{
    std::vector<SoftAudioSource*> playing;
    {
        ScopedLock lock(mDeviceLock);
        playing = mPlayingSources;
    }
    ScopedLock lock(mMixer.getLock());
    size_t used = 0;
    out[0] = '\0';
    auto append = [&](const char* name, uint32_t index) {
        if (used >= sizeof(out) - 1)
            return;
        LevelRecord& record = mMixer.getLevelRecord(index);
        int written = std::snprintf(out + used, sizeof(out) - used, "%-11s %-7.2f %-7.2f %-7.2f %-7.2f\n", name,
                                    record.getRmsDbfs(), record.meter.getMomentary(), record.meter.getShortTerm(),
                                    record.meter.getIntegrated());
        if (written > 0)
            used = std::min(sizeof(out) - 1, used + static_cast<size_t>(written));
    };
    append("OVERALL", 0);
    std::vector<uint32_t> seen;
    for (SoftAudioSource* source : playing)
    {
        uint32_t group = source->getGroup();
        if (group >= GROUP_COUNT || std::find(seen.begin(), seen.end(), group) != seen.end())
            continue;
        seen.push_back(group);
        const char* name = AudioGroups::getGroupName(group);
        char number[16];
        if (std::strcmp(name, "UNKNOWN") == 0 && group != AudioGroups::getDefaultGroupId())
        {
            std::snprintf(number, sizeof(number), "%u", group);
            name = number;
        }
        append(name, group + 1);
    }
}

bool SoftAudioDevice::isLoudnessMeteringEnabled()
{
    return mMixer.isMeteringEnabled();
}

void SoftAudioDevice::setLoudnessMeteringEnabled(bool enabled)
{
    mMixer.setMeteringEnabled(enabled);
}

void SoftAudioDevice::resetLoudness(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    if (meterIndex == 0)
    {
        for (uint32_t i = 0; i < METER_COUNT; ++i)
            mMixer.getLevelRecord(i).reset();
        mMixer.resetVoiceLevels(SoftMixer::NO_GROUP);
    }
    else if (meterIndex < METER_COUNT)
    {
        mMixer.getLevelRecord(meterIndex).reset();
        mMixer.resetVoiceLevels(meterIndex - 1);
    }
}

LevelRecord* SoftAudioDevice::getLevel(uint32_t meterIndex)
{
    if (meterIndex >= METER_COUNT)
    {
        printGroupWarning();
        return nullptr;
    }
    return &mMixer.getLevelRecord(meterIndex);
}

float SoftAudioDevice::getOutputLevelRmsDbfs(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    LevelRecord* record = getLevel(meterIndex);
    return record != nullptr ? record->getRmsDbfs() : SILENCE_LEVEL;
}

float SoftAudioDevice::getOutputLevelIntegratedLufs(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    LevelRecord* record = getLevel(meterIndex);
    return record != nullptr ? record->meter.getIntegrated() : SILENCE_LEVEL;
}

float SoftAudioDevice::getOutputLevelMomentaryLufs(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    LevelRecord* record = getLevel(meterIndex);
    return record != nullptr ? record->meter.getMomentary() : SILENCE_LEVEL;
}

float SoftAudioDevice::getOutputLevelMomentaryMaxLufs(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    LevelRecord* record = getLevel(meterIndex);
    return record != nullptr ? record->meter.getMomentaryMax() : SILENCE_LEVEL;
}

float SoftAudioDevice::getOutputLevelShortTermLufs(uint32_t meterIndex)
{
    ScopedLock lock(mMixer.getLock());
    LevelRecord* record = getLevel(meterIndex);
    return record != nullptr ? record->meter.getShortTerm() : SILENCE_LEVEL;
}

void SoftAudioDevice::pullMix(float* interleaved, uint32_t frames)
{
    mMixer.mix(interleaved, frames);
}

IAudioDevice* createAudioDevice(uint32_t kind, bool secondary, bool voice, uint32_t sampleRate)
{
    AudioDeviceInitParams params;
    params.speakerMode = 0;
    params.sampleRate = sampleRate;
    params.deviceRole = !secondary ? 0u : (voice ? 2u : 1u);
    if (kind != AUDIO_DEVICE_NULL)
    {
        auto* device = new SoftAudioDevice(SoftAudioDevice::BACKEND_SDL);
        if (device->init(params) && !device->isUnavailable())
            return device;
        Log::getInstance().print("Warning: Failed to initialize sound system. Defaulting to NULL device.\n");
        delete device;
    }
    auto* device = new NullAudioDevice();
    device->init(params);
    return device;
}
