#pragma once
// The scene node of a positional sound: a transform group that owns an AudioSourceSample (the sound
// files it plays with volume, ranges, loops and retrigger delays) and keeps a world bounding sphere
// whose radius is the audible range. Like a light it registers in a culling world of its own (the
// audio one), fed through the scene's audio change queue.
#include <cstdint>
#include <memory>

#include "base/3d/scene/TransformGroup.h"
#include "base/audio/AudioSourceSample.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Vector3.h"

class LODTransformGroup;

class AudioSource : public TransformGroup
{
public:
    // Node flag: the node has a sample (set by init).
    static constexpr uint32_t FLAG_HAS_SAMPLE = 0x40000;

    AudioSource(const char* name, const char* fileName, float range, float innerRange, float volume, uint32_t loops,
                uint32_t audioGroup);
    // probabilities may be null; fileNames holds count names.
    AudioSource(const char* name, const char* const* fileNames, uint32_t count, float range, float innerRange,
                float volume, uint32_t loops, const float* probabilities, float retriggerMinDelay,
                float retriggerMaxDelay, uint32_t audioGroup, int32_t streamingMode);
    // Leaves the change queue and the audio culling world; unloads and destroys the sample.
    ~AudioSource() override;

    void updateInherited(uint32_t flags, uint32_t source) override;

    // A new audio source with the same sample list and settings, then the transform-group state.
    AudioSource* clone();
    TransformGroup* createNodeCopy(int32_t streamingMode) override;
    // Empty text for an index out of range.
    const char* getSampleFileName(uint32_t index) const;

    // Queues the node once while it has a sample and is effectively visible, or while registered.
    void queueUpdate();
    void processUpdate();
    void updateWorldBoundingVolume();
    void updateLODGroup();
    // Clears a stale playing mark, else records the device time and play offset in the sample.
    void updatePlayState();

    AudioSourceSample& getSample() { return *mSample; }
    const BoundingSphere& getWorldBoundingSphere() const { return mWorldBoundingSphere; }
    uint32_t getPriority() const { return mPriority; }
    void setPriority(uint32_t priority) { mPriority = priority < 4 ? priority : 4; }
    const Vector3& getColor() const { return mColor; }
    void setColor(const Vector3& color) { mColor = color; }
    // Each writes the node's value and its sample's. A new outer range marks the bounds dirty and
    // queues the node.
    void setRanges(float innerRange, float range);
    void setVolume(float volume);
    void setLoops(uint32_t loops);
    void setAudioGroup(uint32_t group);
    float getRange() const { return mRange; }
    float getInnerRange() const { return mInnerRange; }
    float getVolume() const { return mVolume; }
    uint32_t getLoops() const { return mLoops; }
    uint32_t getAudioGroup() const { return mAudioGroup; }
    LODTransformGroup* getLODGroup() const { return mLODGroup; }
    uint32_t getLODIndex() const { return mLODIndex; }
    const uint32_t* getCullingHandle() const { return &mCullingHandle; }

private:
    void init(const char* const* fileNames, uint32_t count, float range, float innerRange, float volume,
              uint32_t loops, const float* probabilities, float retriggerMinDelay, float retriggerMaxDelay,
              uint32_t audioGroup, int32_t streamingMode);

    uint32_t mCullingHandle = 0;
    std::unique_ptr<AudioSourceSample> mSample;
    BoundingSphere mWorldBoundingSphere;
    uint32_t mPriority = 2;
    Vector3 mColor{1.0f, 0.0f, 0.0f};
    uint32_t mLODIndex = 0;
    LODTransformGroup* mLODGroup = nullptr;
    float mRange = 0.0f;
    float mInnerRange = 0.0f;
    float mVolume = 0.0f;
    uint32_t mLoops = 0;
    uint32_t mAudioGroup = 0;
};
