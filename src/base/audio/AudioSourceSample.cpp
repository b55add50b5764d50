#include "base/audio/AudioSourceSample.h"

#include "base/audio/IAudioSource.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"

AudioSourceSample::AudioSourceSample(AudioSource* owner, const char* name) : Entity(name, false), mOwner(owner)
{
    addTypeBits(EntityType::Sample | EntityType::AudioSourceSample);
}

AudioSourceSample::~AudioSourceSample()
{
    releaseVoice();
    mElements.clear();
}

const AudioSourceSample::SampleElement* AudioSourceSample::getCurrentElement() const
{
    return mCurrentElement < mElements.size() ? &mElements[mCurrentElement] : nullptr;
}

bool AudioSourceSample::loadElement(SampleElement& element, int32_t streamingMode)
{
    if (element.chunk != nullptr)
        return true;
    if (element.fileName.empty())
        return false;
    ScopedLock lock(gResourceManager.getLock());
    element.chunk = gResourceManager.loadResource(element.fileName.c_str(), Resource::TYPE_SAMPLE_CHUNK, nullptr,
                                                  streamingMode, true, true, nullptr);
    return element.chunk != nullptr;
}

void AudioSourceSample::releaseElement(SampleElement& element)
{
    // Voices are created and destroyed by the audio system; the sample only forgets them here.
    element.voice = nullptr;
    if (element.chunk != nullptr)
    {
        element.chunk->release();
        element.chunk = nullptr;
    }
}

void AudioSourceSample::addSampleElement(const char* fileName, float probability)
{
    SampleElement element;
    element.fileName = fileName != nullptr ? fileName : "";
    for (char& c : element.fileName)
        if (c == '\\')
            c = '/';
    element.probability = probability;
    mElements.push_back(std::move(element));
    if (mLoaded)
        loadElement(mElements.back(), MODE_SYNCHRONOUS);
}

void AudioSourceSample::removeSampleElement(uint32_t index)
{
    if (index >= mElements.size())
        return;
    releaseElement(mElements[index]);
    mElements.erase(mElements.begin() + index);
    if (mCurrentElement > index)
        --mCurrentElement;
    else if (mCurrentElement == index)
        mCurrentElement = 0;
}

void AudioSourceSample::setSampleElementFileName(uint32_t index, const char* fileName)
{
    if (index >= mElements.size())
        return;
    SampleElement& element = mElements[index];
    releaseElement(element);
    element.fileName = fileName != nullptr ? fileName : "";
    for (char& c : element.fileName)
        if (c == '\\')
            c = '/';
    if (mLoaded)
        loadElement(element, MODE_SYNCHRONOUS);
}

void AudioSourceSample::swapSampleElements(uint32_t first, uint32_t second)
{
    if (first >= mElements.size() || second >= mElements.size() || first == second)
        return;
    std::swap(mElements[first], mElements[second]);
    if (mCurrentElement == first)
        mCurrentElement = second;
    else if (mCurrentElement == second)
        mCurrentElement = first;
}

void AudioSourceSample::setElementVoice(uint32_t index, IAudioSource* voice)
{
    if (index < mElements.size())
        mElements[index].voice = voice;
}

void AudioSourceSample::setVolume(float volume)
{
    mVolume = volume;
    for (SampleElement& element : mElements)
        if (element.voice != nullptr)
            element.voice->setVolume(volume);
}

void AudioSourceSample::playCurrentElement(float volume)
{
    if (mCurrentElement >= mElements.size())
        return;
    SampleElement& element = mElements[mCurrentElement];
    if (element.voice != nullptr)
    {
        element.voice->stop(0.0f, 0.0f);
        element.voice->setVolume(volume);
    }
    ++mRetriggerRestarts;
}

bool AudioSourceSample::load(bool, int32_t streamingMode)
{
    if (mElements.empty())
        return false;
    for (SampleElement& element : mElements)
    {
        if (!loadElement(element, streamingMode))
        {
            for (SampleElement& other : mElements)
                releaseElement(other);
            return false;
        }
    }
    return true;
}

void AudioSourceSample::releaseVoice()
{
    for (SampleElement& element : mElements)
        releaseElement(element);
    mLoaded = false;
    mStateFlags &= ~(FLAG_PLAYING | FLAG_PLAYBACK_STARTED);
}

bool AudioSourceSample::stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem)
{
    if (getStreamingState() == STATE_LOADED || getStreamingState() == STATE_FAILED)
        return getStreamingState() == STATE_LOADED;
    bool allLoaded = true;
    for (const SampleElement& element : mElements)
    {
        if (element.chunk == nullptr)
        {
            setStreamingState(STATE_FAILED);
            return false;
        }
        // A chunk another request queued is stepped here too: a synchronous load of the sample
        // must not wait on a queue that only this thread steps.
        int32_t state = element.chunk->getStreamingState();
        if (state != STATE_LOADED && state != STATE_FAILED)
        {
            element.chunk->stream(renderDevice, audioDevice, scriptSystem);
            state = element.chunk->getStreamingState();
        }
        if (state == STATE_FAILED)
        {
            setStreamingState(STATE_FAILED);
            return false;
        }
        if (state != STATE_LOADED)
            allLoaded = false;
    }
    setStreamingState(allLoaded ? STATE_LOADED : STATE_YIELDING);
    return allLoaded;
}

void AudioSourceSample::setRange(float innerRange, float range)
{
    mInnerRange = innerRange;
    mRange = range;
}

void AudioSourceSample::setMaxRetriggerDelay(float delay)
{
    if (delay == mMaxRetriggerDelay)
        return;
    mMaxRetriggerDelay = delay;
    if ((mStateFlags & FLAG_PLAYING) != 0)
        ++mRetriggerRestarts;
}

void AudioSourceSample::recordPlayTime(uint64_t deviceTime, uint64_t playOffset)
{
    if ((mStateFlags & FLAG_ENABLED) == 0)
        return;
    mRecordedDeviceTime = deviceTime;
    mRecordedPlayOffset = playOffset;
}
