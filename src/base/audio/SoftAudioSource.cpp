#include "base/audio/SoftAudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioReverb.h"
#include "base/misc/Log.h"

SoftAudioSource::SoftAudioSource(SoftAudioDevice& device, SoftAudioBuffer* buffer, bool is3D)
    : mDevice(device), mMixer(device.getMixer()), mBuffer(buffer), mIs3D(is3D)
{
    mDevice.getSourceCounter().add();
}

SoftAudioSource::~SoftAudioSource()
{
    {
        ScopedLock lock(mMixer.getLock());
        stopVoices();
        unregisterPlaying();
    }
    mDevice.removeStopping(this);
    mDevice.getSourceCounter().subtract();
}

void SoftAudioSource::registerPlaying()
{
    if (mPlayingFlag.exchange(1) == 0)
        mDevice.registerPlaying(this);
}

void SoftAudioSource::unregisterPlaying()
{
    if (mPlayingFlag.exchange(0) == 1)
        mDevice.unregisterPlaying(this);
}

void SoftAudioSource::stopVoices()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle != 0)
        mMixer.stop(mVoiceHandle);
    if (mStoppingHandle != 0)
        mMixer.stop(mStoppingHandle);
    mVoiceHandle = 0;
    mVoice = nullptr;
    mStoppingHandle = 0;
    mStoppingVoice = nullptr;
}

void SoftAudioSource::onVoiceDestroyed(SoftAudioVoice* voice)
{
    if (voice == mVoice)
    {
        mVoice = nullptr;
        mVoiceHandle = 0;
        unregisterPlaying();
    }
    if (voice == mStoppingVoice)
        mStoppingVoice = nullptr;
}

float SoftAudioSource::getEffectiveVolume()
{
    float factor = 1.0f;
    if (!mDevice.getGroupVolumeFactor(mGroup, factor))
        return mVolume;
    return mVolume * factor;
}

double SoftAudioSource::getRemainingOutputFrames()
{
    if (mVoice == nullptr)
        return 0.0;
    const uint32_t rate = mMixer.getSampleRate();
    const float baseRate = mMixer.getBaseRate(mVoiceHandle);
    const float speed = mMixer.getRelativeSpeed(mVoiceHandle);
    const uint64_t delay = mMixer.getPendingDelay(mVoiceHandle);
    double frames = 0.0;
    uint64_t left = mVoice->getInfo(2, delay, rate, baseRate);
    if (speed * baseRate > 0.0f)
        frames = static_cast<double>(left) / (static_cast<double>(speed) * baseRate) * rate;
    return frames + static_cast<double>(delay);
}

void SoftAudioSource::play(float volume, float pitch, uint32_t loops, float startOffsetMs, float delayMs,
                           IAudioSource* after)
{
    ScopedLock lock(mMixer.getLock());
    stopVoices();
    mDevice.removeStopping(this);
    mVolume = volume;
    mLoopCount = loops;
    const float effective = getEffectiveVolume();

    uint32_t bus = 0;
    if (mEffectSlot >= 0)
        if (SoftAudioEffectBus* effectBus = mDevice.getEffectBus(static_cast<uint32_t>(mEffectSlot)))
            bus = effectBus->getHandle();

    SoftMixer::VoiceSettings settings;
    settings.channels = mBuffer->getChannels();
    settings.baseRate = static_cast<float>(mBuffer->getSampleRate());
    settings.volume = effective;
    settings.speed = pitch;
    settings.is3D = mIs3D;
    settings.position = mPosition;
    settings.velocity = mVelocity;
    settings.minDistance = mMinDistance;
    settings.maxDistance = mMaxDistance;
    settings.rolloff = DEFAULT_ROLLOFF;
    settings.attenuation = mAttenuation;
    settings.dopplerFactor = DEFAULT_DOPPLER;
    settings.stopWhenInaudible = true;
    settings.filterWet = mDefaultWet;
    settings.filterFrequency = mFilterFrequency;
    settings.filterResonance = mFilterResonance;
    auto* voice = new SoftAudioVoice(this, mBuffer->createReader(), loops);
    // Registered before the mixer may destroy it (a bus that is not playing destroys it at once).
    mVoice = voice;
    uint32_t handle = mMixer.play(voice, settings, true, bus);
    if (handle == 0)
    {
        mVoice = nullptr;
        return;
    }
    mVoiceHandle = handle;

    const uint32_t rate = mMixer.getSampleRate();
    double delayFrames = delayMs > 0.0f ? static_cast<double>(rate) * delayMs / 1000.0 : 0.0;
    mMixer.setRelativeSpeed(handle, pitch);
    applyFilter(false);

    if (startOffsetMs > 0.0f)
        voice->getReader()->seekSeconds(startOffsetMs / 1000.0f);
    if (auto* previous = dynamic_cast<SoftAudioSource*>(after); previous != nullptr && previous->mVoice != nullptr)
        delayFrames += previous->getRemainingOutputFrames();
    mMixer.addPendingDelay(handle, static_cast<uint64_t>(std::llround(delayFrames)));
    mMixer.setPause(handle, false);
    mMixer.setGroup(handle, mGroup);
    registerPlaying();
}

bool SoftAudioSource::isPlaying()
{
    return mPlayingFlag.load() != 0;
}

uint64_t SoftAudioSource::getPlayPosition()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoice == nullptr)
        return 0;
    return mVoice->getInfo(0, mMixer.getPendingDelay(mVoiceHandle), mMixer.getSampleRate(),
                           mMixer.getBaseRate(mVoiceHandle));
}

uint64_t SoftAudioSource::getRemainingFrames()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoice == nullptr)
        return 0;
    return mVoice->getInfo(1, mMixer.getPendingDelay(mVoiceHandle), mMixer.getSampleRate(),
                           mMixer.getBaseRate(mVoiceHandle));
}

uint64_t SoftAudioSource::getPendingDelay()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoice == nullptr)
        return 0;
    return mVoice->getInfo(3, mMixer.getPendingDelay(mVoiceHandle), mMixer.getSampleRate(),
                           mMixer.getBaseRate(mVoiceHandle));
}

void SoftAudioSource::pause()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle == 0)
        return;
    mMixer.setPause(mVoiceHandle, true);
    unregisterPlaying();
}

void SoftAudioSource::resume()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle == 0)
        return;
    mMixer.setVolume(mVoiceHandle, getEffectiveVolume());
    mMixer.setPause(mVoiceHandle, false);
    registerPlaying();
}

void SoftAudioSource::stop(float delayMs, float fadeMs)
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle == 0)
        return;
    uint32_t handle = mVoiceHandle;
    if (delayMs > 0.0f || fadeMs > 0.0f)
    {
        const double seconds = (std::max(delayMs, 0.0f) + std::max(fadeMs, 0.0f)) / 1000.0;
        mMixer.scheduleStop(handle, seconds);
        if (fadeMs > 0.0f)
        {
            float current = mMixer.getVolume(handle);
            float start = static_cast<float>(current * (std::max(delayMs, 0.0f) + fadeMs) / fadeMs);
            mMixer.fadeVolume(handle, start, 0.0f, seconds, current);
        }
        // A voice that was already fading out is replaced by this one.
        if (mStoppingHandle != 0 && mStoppingHandle != handle)
            mMixer.stop(mStoppingHandle);
        mStoppingHandle = handle;
        mStoppingVoice = mVoice;
        mStoppingSeconds = seconds;
        mVoiceHandle = 0;
        mVoice = nullptr;
        mDevice.addStopping(this);
    }
    else
    {
        mVoiceHandle = 0;
        mVoice = nullptr;
        mMixer.stop(handle);
    }
    unregisterPlaying();
}

void SoftAudioSource::setVolume(float volume)
{
    ScopedLock lock(mMixer.getLock());
    mVolume = volume;
    if (mVoiceHandle != 0)
        mMixer.setVolume(mVoiceHandle, getEffectiveVolume());
}

void SoftAudioSource::set3dPosition(const Vector3& position)
{
    ScopedLock lock(mMixer.getLock());
    mPosition = position;
    if (mVoiceHandle != 0)
        mMixer.set3dSource(mVoiceHandle, mPosition, mVelocity);
}

void SoftAudioSource::set3dVelocity(const Vector3& velocity)
{
    ScopedLock lock(mMixer.getLock());
    mVelocity = Vector3(velocity.x * 1000.0f, velocity.y * 1000.0f, velocity.z * 1000.0f);
    if (mVoiceHandle != 0)
        mMixer.set3dSource(mVoiceHandle, mPosition, mVelocity);
}

void SoftAudioSource::set3dRange(float minDistance, float maxDistance)
{
    ScopedLock lock(mMixer.getLock());
    mMinDistance = minDistance;
    mMaxDistance = maxDistance;
    mAttenuation = minDistance < maxDistance ? SoftMixer::ATTENUATION_LOG_FADE : SoftMixer::ATTENUATION_NONE;
    if (mVoiceHandle != 0)
        mMixer.set3dRange(mVoiceHandle, mMinDistance, mMaxDistance, mAttenuation);
}

void SoftAudioSource::setPitch(float pitch)
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle != 0)
        mMixer.setRelativeSpeed(mVoiceHandle, pitch);
}

void SoftAudioSource::setFrequencyFilter(float lowGain, float highGain, float lowCutoff, float highCutoff,
                                         float lowResonance, float highResonance)
{
    ScopedLock lock(mMixer.getLock());
    const float values[6] = {lowGain, highGain, lowCutoff, highCutoff, lowResonance, highResonance};
    std::copy(values, values + 6, mFilter);
    applyFilter(false);
}

void SoftAudioSource::applyFilter(bool includeStopping)
{
    ScopedLock lock(mMixer.getLock());
    AudioGroupFilter group;
    if (!mDevice.getGroupFilter(mGroup, group))
    {
        group = AudioGroupFilter();
        group.highCutoff = 5000.0f;
        group.highResonance = 2.0f;
    }
    const float low = group.lowGain * mFilter[0];
    const float high = group.highGain * mFilter[1];
    const float cutoff = mFilter[3] > 0.0f ? mFilter[3] : group.highCutoff;
    const float resonance = mFilter[5] > 0.0f ? mFilter[5] : group.highResonance;
    if (low < 1.0f)
    {
        if (high >= 1.0f)
            Log::getInstance().printWarning("SoftAudioSource: High Pass filter is currently not supported.\n");
        else
            Log::getInstance().printWarning("SoftAudioSource: Band Pass filter is currently not supported.\n");
        return;
    }
    float wet = 0.0f;
    bool lowPassSet = false;
    if (high < 1.0f)
    {
        wet = 1.0f - high;
        mFilterFrequency = cutoff;
        mFilterResonance = resonance;
        lowPassSet = true;
    }
    const bool changed = wet != mDefaultWet || lowPassSet;
    mDefaultWet = wet;
    if (!changed)
        return;
    uint32_t handles[2] = {mVoiceHandle, includeStopping ? mStoppingHandle : 0u};
    for (uint32_t handle : handles)
    {
        if (handle == 0 || !mMixer.isValid(handle))
            continue;
        if (lowPassSet)
            mMixer.setFilter(handle, wet, mFilterFrequency, mFilterResonance);
        else
            mMixer.setFilterWet(handle, wet);
    }
}

bool SoftAudioSource::addEffect(uint32_t slot)
{
    if (isPlaying())
    {
        Log::getInstance().printError("SoftAudioSource: Attempted to add effect while audio source is playing.\n");
        return false;
    }
    if (mEffectSlot < 0)
    {
        mEffectSlot = static_cast<int32_t>(slot);
        return true;
    }
    Log::getInstance().printError("SoftAudioSource: Attempted to add more than one effect to audio source.\n");
    return false;
}

void SoftAudioSource::removeEffect(uint32_t slot)
{
    if (isPlaying())
    {
        Log::getInstance().printError("SoftAudioSource: Attempted to remove effect while audio source is playing.\n");
        return;
    }
    if (mEffectSlot == static_cast<int32_t>(slot))
        mEffectSlot = -1;
}

void SoftAudioSource::setGroup(uint32_t group)
{
    ScopedLock lock(mMixer.getLock());
    if (group == mGroup)
        return;
    mGroup = group;
    if (mVoiceHandle != 0)
    {
        mMixer.setVolume(mVoiceHandle, getEffectiveVolume());
        mMixer.setGroup(mVoiceHandle, group);
    }
}

void SoftAudioSource::refreshVolume()
{
    ScopedLock lock(mMixer.getLock());
    if (mVoiceHandle != 0)
    {
        mMixer.setVolume(mVoiceHandle, getEffectiveVolume());
        return;
    }
    if (mStoppingHandle == 0)
        return;
    if (mMixer.isValid(mStoppingHandle))
    {
        // The fade starts again from the new volume; the scheduled stop stays where it was.
        float volume = getEffectiveVolume();
        mMixer.fadeVolume(mStoppingHandle, volume, 0.0f, mStoppingSeconds, volume);
    }
    else
    {
        mStoppingHandle = 0;
        mStoppingVoice = nullptr;
    }
}

bool SoftAudioSource::checkStoppingVoice()
{
    if (mStoppingHandle != 0 && mMixer.isValid(mStoppingHandle))
        return true;
    mStoppingHandle = 0;
    mStoppingVoice = nullptr;
    return false;
}

bool SoftAudioSource::getDebugHeader(char (&out)[256])
{
    if (mDevice.isLoudnessMeteringEnabled())
        std::snprintf(out, sizeof(out), "%s",
                      "name                                 offset  loop/max  volume  pitch  grp  rms      lufsM    "
                      "lufsS    lufsI   ");
    else
        std::snprintf(out, sizeof(out), "%s",
                      "name                                 offset  loop/max  volume  pitch  group");
    return true;
}

bool SoftAudioSource::getDebugLine(char (&out)[256])
{
    ScopedLock lock(mMixer.getLock());
    if (mVoice == nullptr)
        return false;
    const char* name = mBuffer->getName();
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    const uint64_t delayOut = mMixer.getPendingDelay(mVoiceHandle);
    const uint32_t rate = mMixer.getSampleRate();
    const float baseRate = mMixer.getBaseRate(mVoiceHandle);
    const int position = static_cast<int>(static_cast<int64_t>(mVoice->getInfo(0, delayOut, rate, baseRate)) -
                                          static_cast<int64_t>(mVoice->getInfo(3, delayOut, rate, baseRate)));
    const float volume = mMixer.getVolume(mVoiceHandle);
    const float speed = mMixer.getRelativeSpeed(mVoiceHandle);
    if (mMixer.isMeteringEnabled())
    {
        const LevelRecord* level = mMixer.getVoiceLevel(mVoiceHandle);
        std::snprintf(out, sizeof(out), "%-32.32s  %9d  %4u/%3u  %6.4f  %1.3f  %3u  %-7.2f  %-7.2f  %-7.2f  %-7.2f",
                      name, position, mVoice->getLoopsDone(), mVoice->getLoopCount(), volume, speed, mGroup,
                      level->getRmsDbfs(), level->meter.getMomentary(), level->meter.getShortTerm(),
                      level->meter.getIntegrated());
    }
    else
    {
        std::snprintf(out, sizeof(out), "%-32.32s  %9d  %4u/%3u  %1.4f  %1.3f  %5u", name, position,
                      mVoice->getLoopsDone(), mVoice->getLoopCount(), volume, speed, mGroup);
    }
    return true;
}
