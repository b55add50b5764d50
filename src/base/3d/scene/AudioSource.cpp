#include "base/3d/scene/AudioSource.h"

#include <vector>

#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/StreamingManager.h"

namespace audio_source_detail
{
void applyAudioSourceChange(ScenegraphNode* node)
{
    static_cast<AudioSource*>(node)->processUpdate();
}
} // namespace audio_source_detail

AudioSource::AudioSource(const char* name, const char* fileName, float range, float innerRange, float volume,
                         uint32_t loops, uint32_t audioGroup)
    : TransformGroup(name), mSample(std::make_unique<AudioSourceSample>(this, name))
{
    const char* names[1] = {fileName};
    init(names, 1, range, innerRange, volume, loops, nullptr, 0.0f, 0.0f, audioGroup, Streamable::MODE_SYNCHRONOUS);
}

AudioSource::AudioSource(const char* name, const char* const* fileNames, uint32_t count, float range,
                         float innerRange, float volume, uint32_t loops, const float* probabilities,
                         float retriggerMinDelay, float retriggerMaxDelay, uint32_t audioGroup, int32_t streamingMode)
    : TransformGroup(name), mSample(std::make_unique<AudioSourceSample>(this, name))
{
    init(fileNames, count, range, innerRange, volume, loops, probabilities, retriggerMinDelay, retriggerMaxDelay,
         audioGroup, streamingMode);
}

void AudioSource::init(const char* const* fileNames, uint32_t count, float range, float innerRange, float volume,
                       uint32_t loops, const float* probabilities, float retriggerMinDelay, float retriggerMaxDelay,
                       uint32_t audioGroup, int32_t streamingMode)
{
    addTypeBits(EntityType::AudioSource);
    SceneChangeQueues::getInstance().setApplyFunction(SceneChangeQueues::AUDIO_SOURCES,
                                                      &audio_source_detail::applyAudioSourceChange);
    mFlags |= FLAG_HAS_SAMPLE;
    AudioSourceSample& sample = *mSample;
    sample.setStateFlags(sample.getStateFlags() | AudioSourceSample::FLAG_ENABLED);
    sample.setMinRetriggerDelay(retriggerMinDelay);
    if (retriggerMaxDelay != sample.getMaxRetriggerDelay())
        sample.setMaxRetriggerDelay(retriggerMaxDelay);
    uint32_t flags = sample.getStateFlags() & ~AudioSourceSample::FLAG_PROBABILITIES;
    if (probabilities != nullptr)
        flags |= AudioSourceSample::FLAG_PROBABILITIES;
    sample.setStateFlags(flags);
    for (uint32_t i = 0; i < count; ++i)
        sample.addSampleElement(fileNames != nullptr ? fileNames[i] : nullptr,
                                probabilities != nullptr ? probabilities[i] : 1.0f);
    if (range != mRange)
    {
        mFlags |= FLAG_BOUNDS_DIRTY;
        queueUpdate();
        sample.setRange(innerRange, range);
        mRange = range;
    }
    if (innerRange != mInnerRange)
    {
        sample.setRange(innerRange, range);
        mInnerRange = innerRange;
    }
    mVolume = volume;
    sample.setVolume(volume);
    sample.setGroup(audioGroup);
    mAudioGroup = audioGroup;
    if (sample.isLoaded())
    {
        Log::getInstance().printError("Error: Sample file already loaded, unload before loading another file.\n");
    }
    else if (sample.load(true, streamingMode))
    {
        sample.setLoaded(true);
        StreamingManager::getInstance().addStreamable(&sample, streamingMode);
    }
    mFlags |= FLAG_BOUNDS_DIRTY;
    mLoops = loops;
    sample.setLoopCount(loops);
    mLODGroup = nullptr;
    mPriority = 2;
    mColor = Vector3(1.0f, 0.0f, 0.0f);
    queueUpdate();
}

AudioSource::~AudioSource()
{
    SceneChangeQueues::getInstance().remove(SceneChangeQueues::AUDIO_SOURCES, this);
    if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        CullingWorld::getAudioWorld().remove(&mCullingHandle);
    }
    if (mSample->isLoaded())
    {
        mSample->releaseVoice();
        mSample->setLoaded(false);
    }
    mSample.reset();
}

AudioSource* AudioSource::clone()
{
    const std::vector<AudioSourceSample::SampleElement>& elements = mSample->getElements();
    std::vector<const char*> names;
    std::vector<float> probabilities;
    for (const AudioSourceSample::SampleElement& element : elements)
    {
        names.push_back(element.fileName.c_str());
        probabilities.push_back(element.probability);
    }
    bool withProbabilities = (mSample->getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES) != 0;
    AudioSource* copy = new AudioSource(getName(), names.data(), static_cast<uint32_t>(names.size()), mRange,
                                        mInnerRange, mVolume, mLoops, withProbabilities ? probabilities.data() : nullptr,
                                        mSample->getMinRetriggerDelay(), mSample->getMaxRetriggerDelay(), mAudioGroup,
                                        Streamable::MODE_SYNCHRONOUS);
    copy->copyStateFrom(this);
    return copy;
}

const char* AudioSource::getSampleFileName(uint32_t index) const
{
    const std::vector<AudioSourceSample::SampleElement>& elements = mSample->getElements();
    return index < elements.size() ? elements[index].fileName.c_str() : "";
}

void AudioSource::updateInherited(uint32_t flags, uint32_t source)
{
    RawTransformGroup::updateInherited(flags, source);
    if ((flags & (INHERIT_LOD | INHERIT_CLIP_DISTANCES)) != 0)
    {
        // The cached group may be gone once level-of-detail membership changed.
        if ((flags & INHERIT_LOD) != 0)
        {
            mLODGroup = nullptr;
            mLODIndex = 0;
        }
        queueUpdate();
    }
    if ((flags & (INHERIT_WORLD_DIRTY | INHERIT_VISIBILITY)) != 0)
    {
        mFlags |= FLAG_BOUNDS_DIRTY;
        queueUpdate();
    }
}

void AudioSource::setRanges(float innerRange, float range)
{
    if (range != mRange)
    {
        mFlags |= FLAG_BOUNDS_DIRTY;
        queueUpdate();
    }
    mSample->setRange(innerRange, range);
    mRange = range;
    mInnerRange = innerRange;
}

void AudioSource::setVolume(float volume)
{
    mVolume = volume;
    mSample->setVolume(volume);
}

void AudioSource::setLoops(uint32_t loops)
{
    mLoops = loops;
    mSample->setLoopCount(loops);
}

void AudioSource::setAudioGroup(uint32_t group)
{
    mSample->setGroup(group);
    mAudioGroup = group;
}

void AudioSource::queueUpdate()
{
    mFlags |= FLAG_CHANGED;
    if ((mFlags & FLAG_QUEUED) != 0)
        return;
    bool audible = (mFlags & (FLAG_HAS_SAMPLE | FLAG_EFFECTIVELY_VISIBLE)) == (FLAG_HAS_SAMPLE | FLAG_EFFECTIVELY_VISIBLE);
    if (!audible && (mFlags & FLAG_IN_CULLING_WORLD) == 0)
        return;
    SceneChangeQueues::getInstance().queueUpdate(SceneChangeQueues::AUDIO_SOURCES, this);
}

void AudioSource::updateWorldBoundingVolume()
{
    if ((mFlags & FLAG_BOUNDS_DIRTY) == 0)
        return;
    mFlags &= ~FLAG_BOUNDS_DIRTY;
    mWorldBoundingSphere = BoundingSphere(ScenegraphNode::getWorldMatrix(this).getTranslation(), mRange);
}

void AudioSource::updateLODGroup()
{
    if ((mFlags & FLAG_IN_LOD_GROUP) == 0 || mLODGroup != nullptr)
        return;
    LODTransformGroup* group = nullptr;
    uint32_t level = 0;
    if (!LODTransformGroup::findEnclosingGroup(this, group, level))
        return;
    if (group->isLevelUsed(level))
    {
        mLODGroup = group;
        mLODIndex = level;
    }
    else
    {
        mFlags &= ~FLAG_IN_LOD_GROUP;
    }
}

void AudioSource::processUpdate()
{
    mFlags &= ~FLAG_QUEUED;
    if ((mFlags & FLAG_CHANGED) == 0)
        return;
    mFlags &= ~FLAG_CHANGED;
    CullingWorld& world = CullingWorld::getAudioWorld();
    if ((mFlags & (FLAG_HAS_SAMPLE | FLAG_EFFECTIVELY_VISIBLE)) == (FLAG_HAS_SAMPLE | FLAG_EFFECTIVELY_VISIBLE))
    {
        updateWorldBoundingVolume();
        updateLODGroup();
        const BoundingSphere* sphere = (mFlags & FLAG_UNBOUNDED) != 0 ? nullptr : &mWorldBoundingSphere;
        bool inWorld = (mFlags & FLAG_IN_CULLING_WORLD) != 0;
        world.placeNodeEntry(&mCullingHandle, inWorld, sphere, mWorldBoundingSphere, mLODGroup, mLODIndex,
                             mEffectiveClipDistance, mEffectiveMinClipDistance);
        mFlags |= FLAG_IN_CULLING_WORLD;
    }
    else if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        world.remove(&mCullingHandle);
    }
}

void AudioSource::updatePlayState()
{
    AudioSourceSample& sample = *mSample;
    const AudioSourceSample::SampleElement* element = sample.getCurrentElement();
    uint32_t flags = sample.getStateFlags();
    if ((flags & AudioSourceSample::FLAG_PLAYING) != 0 &&
        (element == nullptr || element->voice == nullptr || !element->voice->isPlaying()))
    {
        flags &= ~AudioSourceSample::FLAG_PLAYING;
    }
    else if ((flags & AudioSourceSample::FLAG_ENABLED) != 0)
    {
        IAudioDevice* device = EngineServices::getInstance().audioDevice;
        uint64_t offset = element != nullptr && element->voice != nullptr ? element->voice->getPlayPosition() : 0;
        if (device != nullptr)
            sample.recordPlayTime(device->getMixPosition(), offset);
    }
    flags &= ~AudioSourceSample::FLAG_PLAYBACK_STARTED;
    sample.setStateFlags(flags);
}
