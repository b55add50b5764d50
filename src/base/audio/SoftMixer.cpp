#include "base/audio/SoftMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/platform/PerformanceCounter.h"

namespace
{
constexpr uint32_t INDEX_BITS = 10;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t MAX_DEPTH = 3;

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 sub(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
} // namespace

struct SoftMixer::Voice
{
    std::unique_ptr<SoftMixerInstance> instance;
    uint32_t handle = 0;
    VoiceSettings s;
    uint32_t bus = 0;
    uint32_t targetChannels = 2;
    bool paused = false;
    bool ended = false;
    bool audible = true;
    // Output frames this voice has been mixed for (delay included).
    uint64_t time = 0;
    uint64_t delay = 0;

    bool fading = false;
    float fadeFrom = 0.0f;
    float fadeTo = 0.0f;
    float fadeClamp = -1.0f;
    uint64_t fadeStart = 0;
    double fadeFrames = 0.0;
    bool stopScheduled = false;
    uint64_t stopAt = 0;

    // Resampler: planar frames fetched from the instance, plane stride srcCapacity.
    std::vector<float> src;
    uint32_t srcCapacity = 0;
    uint32_t srcValid = 0;
    double position = 0.0;
    bool srcEnded = false;
    uint32_t srcEnd = 0;

    float distanceGain = 1.0f;
    float dopplerSpeed = 1.0f;
    float speakerGain[MAX_CHANNELS] = {1, 1, 1, 1, 1, 1, 1, 1};
    bool hasChannelVolume = false;
    float channelVolume[MAX_CHANNELS] = {};
    float outGain[MAX_CHANNELS] = {};
    // Source channel per output channel; -1 for the mono downmix.
    int srcChannel[MAX_CHANNELS] = {};

    double filterCoefficients[5] = {1, 0, 0, 0, 0};
    float filterHistory[MAX_CHANNELS][4] = {};

    LevelRecord level;
    bool meterActive = false;
    bool meterFirst = true;
};

SoftMixer::SoftMixer() : mVoices(MAX_VOICES), mGenerations(MAX_VOICES, 1), mLevels(GROUP_COUNT + 1)
{
    configure(48000, 2, 2);
}

SoftMixer::~SoftMixer()
{
    ScopedLock lock(mLock);
    for (uint32_t i = 0; i < MAX_VOICES; ++i)
        if (mVoices[i])
            destroyVoice(i);
}

void SoftMixer::configure(uint32_t sampleRate, uint32_t channels, uint32_t speakerMode)
{
    ScopedLock lock(mLock);
    mSampleRate = sampleRate == 0 ? 48000 : sampleRate;
    mChannels = std::clamp<uint32_t>(channels, 1, MAX_CHANNELS);
    mSpeakerMode = speakerMode;
    // Planes for the output and, per nesting depth (output, bus), the voice's channels and a mono
    // plane plus a volume ramp.
    mPlanes.assign(static_cast<size_t>(mChannels) * MAX_BLOCK_FRAMES, 0.0f);
    mScratch.assign(static_cast<size_t>(MAX_DEPTH) * (MAX_CHANNELS + 2) * MAX_BLOCK_FRAMES, 0.0f);
    for (auto& voice : mVoices)
        if (voice)
        {
            if (voice->bus == 0)
                voice->targetChannels = mChannels;
            refreshGains(*voice);
        }
}

uint64_t SoftMixer::getMixPosition()
{
    ScopedLock lock(mLock);
    return mMixPosition;
}

float SoftMixer::getLoad()
{
    ScopedLock lock(mLock);
    if (mLoadCount == 0)
        return 0.0f;
    double sum = 0.0;
    for (uint32_t i = 0; i < mLoadCount; ++i)
        sum += mLoadHistory[i];
    return static_cast<float>(sum / mLoadCount);
}

void SoftMixer::recordLoad(double microseconds, uint32_t frames)
{
    if (frames == 0)
        return;
    double seconds = static_cast<double>(frames) / mSampleRate;
    mLoadHistory[mLoadIndex] = microseconds / seconds;
    mLoadIndex = (mLoadIndex + 1) % 64;
    mLoadCount = std::min<uint32_t>(mLoadCount + 1, 64);
}

void SoftMixer::setGlobalVolume(float volume)
{
    ScopedLock lock(mLock);
    mGlobalVolume = volume;
}

float SoftMixer::getGlobalVolume()
{
    ScopedLock lock(mLock);
    return mGlobalVolume;
}

void SoftMixer::setMaxActiveVoices(uint32_t count)
{
    ScopedLock lock(mLock);
    mMaxActive = std::max<uint32_t>(1, count);
}

SoftMixer::Voice* SoftMixer::find(uint32_t handle)
{
    if (handle == 0)
        return nullptr;
    Voice* voice = mVoices[handle & INDEX_MASK].get();
    return voice != nullptr && voice->handle == handle ? voice : nullptr;
}

uint32_t SoftMixer::play(SoftMixerInstance* instance, const VoiceSettings& settings, bool paused, uint32_t bus)
{
    std::unique_ptr<SoftMixerInstance> owned(instance);
    ScopedLock lock(mLock);
    Voice* busVoice = nullptr;
    if (bus != 0)
    {
        busVoice = find(bus);
        if (busVoice == nullptr || !busVoice->instance->isBus())
            return 0;
    }
    uint32_t index = 0;
    while (index < MAX_VOICES && mVoices[index])
        ++index;
    if (index == MAX_VOICES)
        return 0;
    auto voice = std::make_unique<Voice>();
    voice->instance = std::move(owned);
    voice->s = settings;
    voice->s.channels = std::clamp<uint32_t>(settings.channels, 1, MAX_CHANNELS);
    voice->bus = bus;
    voice->targetChannels = bus != 0 ? 2 : mChannels;
    voice->paused = paused;
    uint32_t generation = mGenerations[index];
    voice->handle = (generation << INDEX_BITS) | index;
    mGenerations[index] = (generation + 1) & ((1u << (32 - INDEX_BITS)) - 1);
    if (mGenerations[index] == 0)
        mGenerations[index] = 1;
    if (mMetering)
        voice->level.meter.initialise(44100);
    mVoices[index] = std::move(voice);
    Voice& v = *mVoices[index];
    setFilter(v.handle, settings.filterWet, settings.filterFrequency, settings.filterResonance);
    if (v.s.is3D)
        update3d();
    refreshGains(v);
    return v.handle;
}

bool SoftMixer::isValid(uint32_t handle)
{
    ScopedLock lock(mLock);
    return find(handle) != nullptr;
}

void SoftMixer::destroyVoice(uint32_t index)
{
    std::unique_ptr<Voice> voice = std::move(mVoices[index]);
    if (!voice)
        return;
    // Voices routed to a bus cannot be heard without it.
    if (voice->instance->isBus())
        for (uint32_t i = 0; i < MAX_VOICES; ++i)
            if (mVoices[i] && mVoices[i]->bus == voice->handle)
                destroyVoice(i);
    // The instance's destructor may call back into the mixer; the slot is already free.
    voice->instance.reset();
}

void SoftMixer::stop(uint32_t handle)
{
    ScopedLock lock(mLock);
    if (find(handle) != nullptr)
        destroyVoice(handle & INDEX_MASK);
}

void SoftMixer::setPause(uint32_t handle, bool paused)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
        v->paused = paused;
}

bool SoftMixer::getPause(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr && v->paused;
}

void SoftMixer::setVolume(uint32_t handle, float volume)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
    {
        v->s.volume = volume;
        v->fading = false;
    }
}

float SoftMixer::getVolume(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? fadedVolume(*v, v->time) : 0.0f;
}

float SoftMixer::getOverallVolume(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? overallVolume(*v, fadedVolume(*v, v->time)) : 0.0f;
}

void SoftMixer::setPan(uint32_t handle, float pan)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
    {
        v->s.pan = std::clamp(pan, -1.0f, 1.0f);
        refreshGains(*v);
    }
}

void SoftMixer::setRelativeSpeed(uint32_t handle, float speed)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
        v->s.speed = std::max(speed, 0.0f);
}

float SoftMixer::getRelativeSpeed(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? v->s.speed : 1.0f;
}

float SoftMixer::getBaseRate(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? v->s.baseRate : 0.0f;
}

void SoftMixer::fadeVolume(uint32_t handle, float from, float to, double seconds, float clampTo)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    if (v == nullptr)
        return;
    if (!(seconds > 0.0))
    {
        v->s.volume = clampTo >= 0.0f ? std::min(to, clampTo) : to;
        v->fading = false;
        return;
    }
    v->fading = true;
    v->fadeFrom = from;
    v->fadeTo = to;
    v->fadeClamp = clampTo;
    v->fadeStart = v->time;
    v->fadeFrames = seconds * mSampleRate;
}

bool SoftMixer::isFading(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr && v->fading;
}

void SoftMixer::scheduleStop(uint32_t handle, double seconds)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
    {
        v->stopScheduled = true;
        v->stopAt = v->time + static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * mSampleRate));
    }
}

double SoftMixer::getStreamTime(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? static_cast<double>(v->time) / mSampleRate : 0.0;
}

void SoftMixer::addPendingDelay(uint32_t handle, uint64_t frames)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
        v->delay += frames;
}

uint64_t SoftMixer::getPendingDelay(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? v->delay : 0;
}

void SoftMixer::setChannelVolume(uint32_t handle, uint32_t channel, float volume)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    if (v == nullptr || channel >= MAX_CHANNELS)
        return;
    if (!v->hasChannelVolume)
    {
        std::fill(std::begin(v->channelVolume), std::end(v->channelVolume), 0.0f);
        v->channelVolume[0] = v->channelVolume[1] = 1.0f;
        v->hasChannelVolume = true;
    }
    v->channelVolume[channel] = volume;
    refreshGains(*v);
}

void SoftMixer::setFilter(uint32_t handle, float wet, float frequency, float resonance)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    if (v == nullptr)
        return;
    v->s.filterWet = std::clamp(wet, 0.0f, 1.0f);
    v->s.filterFrequency = frequency;
    v->s.filterResonance = resonance;
    // Audio EQ Cookbook low-pass; the resonance is its Q.
    double f = std::clamp(static_cast<double>(frequency), 10.0, 0.49 * mSampleRate);
    double q = std::max(static_cast<double>(resonance), 0.1);
    double w0 = 2.0 * M_PI * f / mSampleRate;
    double cosW = std::cos(w0);
    double alpha = std::sin(w0) / (2.0 * q);
    double a0 = 1.0 + alpha;
    v->filterCoefficients[0] = (1.0 - cosW) * 0.5 / a0;
    v->filterCoefficients[1] = (1.0 - cosW) / a0;
    v->filterCoefficients[2] = (1.0 - cosW) * 0.5 / a0;
    v->filterCoefficients[3] = -2.0 * cosW / a0;
    v->filterCoefficients[4] = (1.0 - alpha) / a0;
}

void SoftMixer::setFilterWet(uint32_t handle, float wet)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
        v->s.filterWet = std::clamp(wet, 0.0f, 1.0f);
}

float SoftMixer::getFilterWet(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? v->s.filterWet : 0.0f;
}

void SoftMixer::setGroup(uint32_t handle, uint32_t group)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
        v->s.group = group;
}

SoftMixerInstance* SoftMixer::getInstance(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? v->instance.get() : nullptr;
}

uint32_t SoftMixer::getVoiceCount()
{
    ScopedLock lock(mLock);
    uint32_t count = 0;
    for (auto& v : mVoices)
        count += v ? 1 : 0;
    return count;
}

uint32_t SoftMixer::getAudibleVoiceCount()
{
    ScopedLock lock(mLock);
    return mAudibleCount;
}

uint32_t SoftMixer::findHandle(const SoftMixerInstance* instance)
{
    ScopedLock lock(mLock);
    for (auto& v : mVoices)
        if (v && v->instance.get() == instance)
            return v->handle;
    return 0;
}

void SoftMixer::set3dListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                              const Vector3& up)
{
    ScopedLock lock(mLock);
    mListenerPosition = position;
    mListenerVelocity = velocity;
    mListenerForward = forward;
    mListenerUp = up;
}

void SoftMixer::set3dSource(uint32_t handle, const Vector3& position, const Vector3& velocity)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
    {
        v->s.position = position;
        v->s.velocity = velocity;
    }
}

void SoftMixer::set3dRange(uint32_t handle, float minDistance, float maxDistance, uint32_t attenuation)
{
    ScopedLock lock(mLock);
    if (Voice* v = find(handle))
    {
        v->s.minDistance = minDistance;
        v->s.maxDistance = maxDistance;
        v->s.attenuation = attenuation;
    }
}

float SoftMixer::computeAttenuation(uint32_t model, float distance, float minDistance, float maxDistance,
                                    float rolloff)
{
    if (model == ATTENUATION_NONE || !(maxDistance > minDistance))
        return 1.0f;
    float d = std::clamp(distance, minDistance, maxDistance);
    switch (model)
    {
    case ATTENUATION_INVERSE:
        return minDistance / (minDistance + rolloff * (d - minDistance));
    case ATTENUATION_LINEAR:
        return std::clamp(1.0f - rolloff * (d - minDistance) / (maxDistance - minDistance), 0.0f, 1.0f);
    case ATTENUATION_EXPONENTIAL:
        return minDistance > 0.0f ? std::pow(d / minDistance, -rolloff) : 1.0f;
    case ATTENUATION_LOG_FADE:
    {
        float t = (d - minDistance) / (maxDistance - minDistance);
        float gain = std::pow(10.0f, -rolloff * t);
        if (t > 0.92f)
            gain *= 12.5f - 12.5f * t;
        return std::max(gain, 0.0f);
    }
    default:
        return 1.0f;
    }
}

float SoftMixer::computeSpeakerGain(const Vector3& u, const Vector3& speaker, float distance, float minDistance,
                                    bool headphones)
{
    if (speaker.x == 0.0f && speaker.y == 0.0f && speaker.z == 0.0f)
        return 1.0f;
    float b = headphones ? 0.65f : 1.0f;
    float w = b;
    if (minDistance > 0.001f)
        w = b - (b - 0.5f) * std::exp(-1.7f * distance / minDistance);
    return 0.5f * (1.0f + w * dot(u, speaker));
}

void SoftMixer::getSpeakerDirections(uint32_t channels, Vector3 (&out)[MAX_CHANNELS])
{
    for (Vector3& v : out)
        v = Vector3();
    const float s2 = 0.70710678f;
    const float sx = 0.89442719f, sz = 0.44721360f;
    switch (channels)
    {
    case 2:
        out[0] = Vector3(-sx, 0, sz);
        out[1] = Vector3(sx, 0, sz);
        break;
    case 4:
        out[0] = Vector3(-s2, 0, s2);
        out[1] = Vector3(s2, 0, s2);
        out[2] = Vector3(-s2, 0, -s2);
        out[3] = Vector3(s2, 0, -s2);
        break;
    case 6:
        out[0] = Vector3(-s2, 0, s2);
        out[1] = Vector3(s2, 0, s2);
        out[2] = Vector3(0, 0, 1);
        out[4] = Vector3(-s2, 0, -s2);
        out[5] = Vector3(s2, 0, -s2);
        break;
    case 8:
        out[0] = Vector3(-s2, 0, s2);
        out[1] = Vector3(s2, 0, s2);
        out[2] = Vector3(0, 0, 1);
        out[4] = Vector3(-s2, 0, -s2);
        out[5] = Vector3(s2, 0, -s2);
        out[6] = Vector3(-1, 0, 0);
        out[7] = Vector3(1, 0, 0);
        break;
    default: break;
    }
}

float SoftMixer::computeDopplerSpeed(const Vector3& listenerPosition, const Vector3& listenerVelocity,
                                     const Vector3& sourcePosition, const Vector3& sourceVelocity, float factor)
{
    if (!(factor > 0.0f))
        return 1.0f;
    // Along the way the sound travels, from the source to the listener.
    Vector3 direction = sub(listenerPosition, sourcePosition);
    direction.normalize();
    float limit = 0.99f * SPEED_OF_SOUND / factor;
    float listener = std::min(dot(listenerVelocity, direction), limit);
    float source = std::min(dot(sourceVelocity, direction), limit);
    return (SPEED_OF_SOUND - factor * listener) / (SPEED_OF_SOUND - factor * source);
}

void SoftMixer::update3d()
{
    ScopedLock lock(mLock);
    Vector3 forward = mListenerForward;
    forward.normalize();
    // Right-handed: with the camera looking down -z and y up, right is +x.
    Vector3 right = cross(forward, mListenerUp);
    right.normalize();
    Vector3 up = cross(right, forward);
    for (auto& voicePtr : mVoices)
    {
        if (!voicePtr || !voicePtr->s.is3D)
            continue;
        Voice& v = *voicePtr;
        Vector3 relative = sub(v.s.position, mListenerPosition);
        float distance = relative.length();
        v.distanceGain =
            computeAttenuation(v.s.attenuation, distance, v.s.minDistance, v.s.maxDistance, v.s.rolloff);
        Vector3 u(dot(relative, right), dot(relative, up), dot(relative, forward));
        if (distance > 0.0f)
            u = Vector3(u.x / distance, u.y / distance, u.z / distance);
        else
            u = Vector3();
        Vector3 speakers[MAX_CHANNELS];
        getSpeakerDirections(v.targetChannels, speakers);
        bool headphones = mSpeakerMode == 3 && v.bus == 0;
        for (uint32_t c = 0; c < MAX_CHANNELS; ++c)
            v.speakerGain[c] = computeSpeakerGain(u, speakers[c], distance, v.s.minDistance, headphones);
        v.dopplerSpeed =
            computeDopplerSpeed(mListenerPosition, mListenerVelocity, v.s.position, v.s.velocity, v.s.dopplerFactor);
        refreshGains(v);
    }
}

void SoftMixer::refreshGains(Voice& v)
{
    const uint32_t out = v.targetChannels;
    for (uint32_t o = 0; o < MAX_CHANNELS; ++o)
    {
        v.outGain[o] = 0.0f;
        v.srcChannel[o] = -1;
    }
    if (v.s.is3D)
    {
        for (uint32_t o = 0; o < out; ++o)
            v.outGain[o] = v.speakerGain[o];
    }
    else if (out == 1)
    {
        v.outGain[0] = 1.0f;
        v.srcChannel[0] = v.s.channels == 1 ? 0 : -1;
    }
    else
    {
        float left = std::min(1.0f, 1.0f - v.s.pan);
        float right = std::min(1.0f, 1.0f + v.s.pan);
        for (uint32_t o = 0; o < out; ++o)
        {
            bool isRight = (o % 2) == 1;
            float base = v.hasChannelVolume ? v.channelVolume[o] : (o < 2 ? 1.0f : 0.0f);
            v.outGain[o] = base * (isRight ? right : left);
            v.srcChannel[o] = v.s.channels == 1 ? 0 : static_cast<int>(std::min<uint32_t>(o % 2, v.s.channels - 1));
        }
    }
}

float SoftMixer::fadedVolume(Voice& v, uint64_t time) const
{
    if (!v.fading)
        return v.s.volume;
    double t = (static_cast<double>(time) - static_cast<double>(v.fadeStart)) / v.fadeFrames;
    t = std::clamp(t, 0.0, 1.0);
    float value = static_cast<float>(v.fadeFrom + (v.fadeTo - v.fadeFrom) * t);
    return v.fadeClamp >= 0.0f ? std::min(value, v.fadeClamp) : value;
}

float SoftMixer::overallVolume(const Voice& v, float faded) const
{
    return v.s.is3D ? faded * v.distanceGain : faded;
}

void SoftMixer::selectAudible()
{
    uint32_t candidates = 0;
    for (auto& v : mVoices)
        if (v && !v->paused && !v->instance->isBus())
            ++candidates;
    if (candidates <= mMaxActive)
    {
        for (auto& v : mVoices)
            if (v)
                v->audible = true;
        return;
    }
    mSort.clear();
    for (auto& v : mVoices)
        if (v && !v->paused && !v->instance->isBus())
            mSort.push_back(overallVolume(*v, fadedVolume(*v, v->time)));
    std::nth_element(mSort.begin(), mSort.begin() + (mMaxActive - 1), mSort.end(), std::greater<float>());
    float threshold = mSort[mMaxActive - 1];
    uint32_t kept = 0;
    // Voices louder than the threshold first, then those at it in slot order, up to the limit.
    for (auto& v : mVoices)
        if (v && !v->instance->isBus())
        {
            float volume = overallVolume(*v, fadedVolume(*v, v->time));
            v->audible = !v->paused && volume > threshold;
            kept += v->audible ? 1 : 0;
        }
    for (auto& v : mVoices)
        if (v && !v->instance->isBus() && !v->paused && !v->audible && kept < mMaxActive &&
            overallVolume(*v, fadedVolume(*v, v->time)) == threshold)
        {
            v->audible = true;
            ++kept;
        }
    for (auto& v : mVoices)
        if (v && v->instance->isBus())
            v->audible = true;
}

void SoftMixer::mix(float* interleaved, uint32_t frames)
{
    uint64_t start = queryPerformanceCounter();
    ScopedLock lock(mLock);
    uint32_t total = frames;
    while (frames > 0)
    {
        uint32_t n = std::min(frames, MAX_BLOCK_FRAMES);
        mixBlock(interleaved, n);
        interleaved += static_cast<size_t>(n) * mChannels;
        frames -= n;
    }
    recordLoad(static_cast<double>(queryPerformanceCounter() - start) / 1000.0, total);
}

void SoftMixer::mixBlock(float* interleaved, uint32_t frames)
{
    const uint32_t stride = MAX_BLOCK_FRAMES;
    for (uint32_t c = 0; c < mChannels; ++c)
        std::fill_n(mPlanes.data() + static_cast<size_t>(c) * stride, frames, 0.0f);
    selectAudible();
    mAudibleCount = 0;
    for (uint32_t i = 0; i < MAX_VOICES; ++i)
    {
        Voice* v = mVoices[i].get();
        if (v != nullptr && v->bus == 0 && !v->ended)
            mixVoice(*v, mPlanes.data(), mChannels, frames, stride, false, nullptr, v->audible);
    }
    for (uint32_t i = 0; i < MAX_VOICES; ++i)
        if (mVoices[i] && mVoices[i]->ended)
            destroyVoice(i);
    if (!mMetering)
        mLevels[0].reset();
    const float global = mGlobalVolume;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < mChannels; ++c)
        {
            float sample = mPlanes[static_cast<size_t>(c) * stride + i] * global;
            interleaved[static_cast<size_t>(i) * mChannels + c] = std::clamp(sample, -1.0f, 1.0f);
        }
    mMixPosition += frames;
}

void SoftMixer::mixBus(uint32_t busHandle, float* planes, uint32_t frames, uint32_t stride)
{
    ScopedLock lock(mLock);
    for (uint32_t c = 0; c < 3; ++c)
        std::fill_n(planes + static_cast<size_t>(c) * stride, frames, 0.0f);
    for (uint32_t i = 0; i < MAX_VOICES; ++i)
    {
        Voice* v = mVoices[i].get();
        if (v != nullptr && v->bus == busHandle && !v->ended)
            mixVoice(*v, planes, 2, frames, stride, true, planes + 2 * static_cast<size_t>(stride), v->audible);
    }
}

namespace
{
// Planar work area of one nesting depth: MAX_CHANNELS planes, a mono plane and a volume plane.
thread_local uint32_t gMixDepth = 0;
} // namespace

void SoftMixer::mixVoice(Voice& v, float* out, uint32_t outChannels, uint32_t frames, uint32_t stride, bool send,
                         float* sendPlane, bool audible)
{
    if (v.paused)
        return;
    if (v.s.is3D && v.s.stopWhenInaudible && v.distanceGain <= 0.0f)
    {
        v.ended = true;
        return;
    }
    uint32_t start = 0;
    if (v.delay >= frames)
    {
        v.delay -= frames;
        v.time += frames;
        if (v.stopScheduled && v.time >= v.stopAt)
            v.ended = true;
        return;
    }
    start = static_cast<uint32_t>(v.delay);
    v.delay = 0;
    uint32_t count = frames - start;
    bool stopsHere = false;
    if (v.stopScheduled)
    {
        uint64_t now = v.time + start;
        uint64_t remaining = v.stopAt > now ? v.stopAt - now : 0;
        if (remaining <= count)
        {
            count = static_cast<uint32_t>(remaining);
            stopsHere = true;
        }
    }

    const uint32_t depth = std::min(gMixDepth, MAX_DEPTH - 1);
    const uint32_t ws = MAX_BLOCK_FRAMES;
    float* work = mScratch.data() + static_cast<size_t>(depth) * (MAX_CHANNELS + 2) * ws;
    float* mono = work + static_cast<size_t>(MAX_CHANNELS) * ws;
    float* volume = mono + ws;
    const uint32_t channels = v.s.channels;

    // Resample from the instance's frames.
    double step = static_cast<double>(v.s.baseRate) * v.s.speed * (v.s.is3D ? v.dopplerSpeed : 1.0f) / mSampleRate;
    step = std::max(step, 0.0);
    uint32_t produced = 0;
    if (count > 0)
    {
        uint32_t drop = static_cast<uint32_t>(std::min<double>(std::floor(v.position), v.srcValid));
        if (drop > 0)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                float* plane = v.src.data() + static_cast<size_t>(c) * v.srcCapacity;
                std::memmove(plane, plane + drop, (v.srcValid - drop) * sizeof(float));
            }
            v.srcValid -= drop;
            v.position -= drop;
            if (v.srcEnded)
                v.srcEnd = v.srcEnd > drop ? v.srcEnd - drop : 0;
        }
        bool exact = step == 1.0 && v.position == std::floor(v.position);
        double last = v.position + (count - 1) * step;
        uint64_t needIndex = static_cast<uint64_t>(std::floor(last)) + (exact ? 0 : 1);
        if (!v.srcEnded && needIndex >= v.srcValid)
        {
            uint32_t want = static_cast<uint32_t>(needIndex + 1 - v.srcValid);
            uint32_t capacity = v.srcValid + want;
            if (capacity > v.srcCapacity)
            {
                uint32_t newCapacity = std::max(capacity, v.srcCapacity * 2);
                std::vector<float> grown(static_cast<size_t>(newCapacity) * channels, 0.0f);
                for (uint32_t c = 0; c < channels; ++c)
                    std::copy_n(v.src.data() + static_cast<size_t>(c) * v.srcCapacity, v.srcValid,
                                grown.data() + static_cast<size_t>(c) * newCapacity);
                v.src.swap(grown);
                v.srcCapacity = newCapacity;
            }
            ++gMixDepth;
            uint32_t got = v.instance->getAudio(v.src.data() + v.srcValid, want, v.srcCapacity);
            --gMixDepth;
            got = std::min(got, want);
            for (uint32_t c = 0; c < channels; ++c)
                std::fill(v.src.data() + static_cast<size_t>(c) * v.srcCapacity + v.srcValid + got,
                          v.src.data() + static_cast<size_t>(c) * v.srcCapacity + v.srcValid + want, 0.0f);
            if (v.instance->hasEnded() || got < want)
            {
                v.srcEnded = true;
                v.srcEnd = v.srcValid + got;
            }
            v.srcValid += want;
        }
        const double limit = v.srcEnded ? static_cast<double>(v.srcEnd) : 1e300;
        if (exact)
        {
            uint32_t base = static_cast<uint32_t>(v.position);
            uint32_t available = static_cast<uint32_t>(std::max(0.0, std::min<double>(count, limit - base)));
            for (uint32_t c = 0; c < channels; ++c)
                std::copy_n(v.src.data() + static_cast<size_t>(c) * v.srcCapacity + base, available,
                            work + static_cast<size_t>(c) * ws);
            produced = available;
        }
        else
        {
            double p = v.position;
            // Past the last frame of an ended sound there is nothing to interpolate towards.
            const uint32_t lastValid = v.srcEnded ? v.srcEnd : v.srcValid;
            if (channels == 1)
            {
                const float* plane = v.src.data();
                for (; produced < count && p < limit; ++produced, p += step)
                {
                    uint32_t index = static_cast<uint32_t>(p);
                    float f = static_cast<float>(p - index);
                    float a = plane[index];
                    float b = index + 1 < lastValid ? plane[index + 1] : a;
                    work[produced] = a + (b - a) * f;
                }
            }
            for (; channels > 1 && produced < count; ++produced, p += step)
            {
                if (p >= limit)
                    break;
                uint32_t index = static_cast<uint32_t>(p);
                float f = static_cast<float>(p - index);
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float* plane = v.src.data() + static_cast<size_t>(c) * v.srcCapacity;
                    float a = plane[index];
                    float b = index + 1 < lastValid ? plane[index + 1] : a;
                    work[static_cast<size_t>(c) * ws + produced] = a + (b - a) * f;
                }
            }
        }
        v.position += produced * step;
        if (produced < count)
            v.ended = true;
    }
    if (stopsHere)
        v.ended = true;

    // Volume of every frame (the fade is linear in output frames).
    const uint64_t firstTime = v.time + start;
    bool ramp = v.fading;
    float constant = fadedVolume(v, firstTime);
    if (ramp)
        for (uint32_t i = 0; i < produced; ++i)
            volume[i] = fadedVolume(v, firstTime + i);
    float distance = v.s.is3D ? v.distanceGain : 1.0f;
    float blockOverall = overallVolume(v, constant);

    // Resonant low-pass, mixed with the dry signal by the wet value.
    float wet = v.s.filterWet;
    if (wet > 0.0f && produced > 0)
    {
        const double* k = v.filterCoefficients;
        for (uint32_t c = 0; c < channels; ++c)
        {
            float* plane = work + static_cast<size_t>(c) * ws;
            float* h = v.filterHistory[c];
            double x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
            for (uint32_t i = 0; i < produced; ++i)
            {
                double x = plane[i];
                double y = k[0] * x + k[1] * x1 + k[2] * x2 - k[3] * y1 - k[4] * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                plane[i] = static_cast<float>(x + (y - x) * wet);
            }
            h[0] = static_cast<float>(x1);
            h[1] = static_cast<float>(x2);
            h[2] = static_cast<float>(y1);
            h[3] = static_cast<float>(y2);
        }
    }

    bool needMono = (mMetering && v.s.group != NO_GROUP) || send || v.s.is3D || outChannels == 1;
    if (channels == 1)
        mono = work;
    else if (needMono && produced > 0)
    {
        const float scale = 1.0f / channels;
        std::copy_n(work, produced, mono);
        for (uint32_t c = 1; c < channels; ++c)
        {
            const float* plane = work + static_cast<size_t>(c) * ws;
            for (uint32_t i = 0; i < produced; ++i)
                mono[i] += plane[i];
        }
        if (channels > 1)
            for (uint32_t i = 0; i < produced; ++i)
                mono[i] *= scale;
    }

    if (mMetering && v.s.group != NO_GROUP)
    {
        bool active = blockOverall > ACTIVE_VOLUME;
        if (active != v.meterActive || v.meterFirst)
        {
            v.meterActive = active;
            v.meterFirst = false;
            v.level.reset();
            if (v.s.group < GROUP_COUNT)
                mLevels[v.s.group + 1].reset();
        }
        if (produced > 0)
        {
            // The block as heard: the mono signal times the overall volume.
            float* heard = volume + (ramp ? 0 : 0);
            std::vector<float>& tmp = mSort;
            tmp.resize(produced);
            if (ramp)
                for (uint32_t i = 0; i < produced; ++i)
                    tmp[i] = mono[i] * heard[i] * distance;
            else
                for (uint32_t i = 0; i < produced; ++i)
                    tmp[i] = mono[i] * (constant * distance);
            double partial[4] = {0.0, 0.0, 0.0, 0.0};
            uint32_t i = 0;
            for (; i + 4 <= produced; i += 4)
                for (uint32_t j = 0; j < 4; ++j)
                    partial[j] += static_cast<double>(tmp[i + j]) * tmp[i + j];
            for (; i < produced; ++i)
                partial[0] += static_cast<double>(tmp[i]) * tmp[i];
            const double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
            float level = static_cast<float>(20.0 * std::log10(std::sqrt(sum / produced) * M_SQRT2));
            if (!std::isfinite(level))
                level = LoudnessMeter::SILENCE;
            LevelRecord* records[3] = {&v.level, v.s.group < GROUP_COUNT ? &mLevels[v.s.group + 1] : nullptr,
                                       &mLevels[0]};
            LoudnessMeter* meters[3];
            uint32_t meterCount = 0;
            for (LevelRecord* record : records)
                if (record != nullptr)
                {
                    record->rmsSum += level;
                    ++record->rmsCount;
                    meters[meterCount++] = &record->meter;
                }
            // Voice, group and output meter, in that order as each of them sees it.
            LoudnessMeter::processTogether(meters, meterCount, tmp.data(), produced);
        }
    }

    if (audible && produced > 0)
    {
        ++mAudibleCount;
        for (uint32_t o = 0; o < outChannels; ++o)
        {
            float gain = v.outGain[o] * distance;
            if (gain == 0.0f)
                continue;
            float* dst = out + static_cast<size_t>(o) * stride + start;
            const float* srcPlane = v.srcChannel[o] < 0 ? mono : work + static_cast<size_t>(v.srcChannel[o]) * ws;
            if (ramp)
                for (uint32_t i = 0; i < produced; ++i)
                    dst[i] += srcPlane[i] * volume[i] * gain;
            else
            {
                float g = gain * constant;
                for (uint32_t i = 0; i < produced; ++i)
                    dst[i] += srcPlane[i] * g;
            }
        }
        if (send && sendPlane != nullptr)
        {
            float* dst = sendPlane + start;
            if (ramp)
                for (uint32_t i = 0; i < produced; ++i)
                    dst[i] += mono[i] * volume[i] * distance;
            else
            {
                float g = constant * distance;
                for (uint32_t i = 0; i < produced; ++i)
                    dst[i] += mono[i] * g;
            }
        }
    }

    v.time += frames;
    if (v.fading && static_cast<double>(v.time) >= static_cast<double>(v.fadeStart) + v.fadeFrames)
    {
        v.s.volume = fadedVolume(v, v.time);
        v.fading = false;
    }
}

void SoftMixer::setMeteringEnabled(bool enabled)
{
    ScopedLock lock(mLock);
    if (enabled && !mMetering)
    {
        for (LevelRecord& record : mLevels)
            record.meter.initialise(44100);
        for (auto& v : mVoices)
            if (v)
                v->level.meter.initialise(44100);
    }
    mMetering = enabled;
}

bool SoftMixer::isMeteringEnabled()
{
    ScopedLock lock(mLock);
    return mMetering;
}

const LevelRecord* SoftMixer::getVoiceLevel(uint32_t handle)
{
    ScopedLock lock(mLock);
    Voice* v = find(handle);
    return v != nullptr ? &v->level : nullptr;
}

void SoftMixer::resetVoiceLevels(uint32_t group)
{
    ScopedLock lock(mLock);
    for (auto& v : mVoices)
        if (v && (group == NO_GROUP || v->s.group == group))
            v->level.reset();
}
