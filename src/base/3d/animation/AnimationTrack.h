#pragma once
// The keyframes of one animated node in one clip, in strictly increasing time, all keying the same
// channels. A 64-entry time index over the track's time range lets sampling start near the wanted
// keyframe instead of searching the whole track. Sampling leaves its result in the track (the two
// surrounding keyframes and how much of the earlier one to take per channel); the animation player
// reads it and blends the keyframe values itself.
#include <cstdint>
#include <memory>
#include <vector>

struct AnimationKeyframe;

class AnimationTrack
{
public:
    static constexpr uint32_t TIME_INDEX_SIZE = 64;

    AnimationTrack() = default;
    // Frees the keyframes: the block when they live in one, else one by one.
    ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // Takes the keyframe when its time comes strictly after the last one and it keys the same
    // channels; otherwise logs why and returns false, and the keyframe stays the caller's.
    bool addKeyframe(AnimationKeyframe* keyframe);

    // Bulk reading keeps a track's keyframes in one block: begin reserves room for maxCount
    // records of the largest size; each record is built at getBlockCursor and offered to
    // addKeyframe, which moves the cursor past the records it takes (refused ones take no room);
    // end shrinks the block to the room used. Only for a track without keyframes.
    void beginKeyframeBlock(uint32_t maxCount);
    void* getBlockCursor() { return mBlock.get() + mBlockUsed; }
    void endKeyframeBlock();
    // After the last keyframe.
    void buildTimeIndex();

    // Finds the keyframes around time (seconds) and the share of the earlier one per channel.
    // looping: past the last keyframe the track runs on to the first keyframe of the next pass,
    // which comes clipDuration later.
    void sample(float time, bool looping, float clipDuration);

    int16_t getNodeIndex() const { return mNodeIndex; }
    void setNodeIndex(int16_t index) { mNodeIndex = index; }
    uint16_t getChannelMask() const { return mChannelMask; }
    uint32_t getNumKeyframes() const { return static_cast<uint32_t>(mKeyframes.size()); }
    const AnimationKeyframe* getKeyframe(uint32_t index) const { return mKeyframes[index]; }
    const int16_t* getTimeIndex() const { return mTimeIndex; }
    float getIndexScale() const { return mIndexScale; }
    float getEndTime() const { return mEndTime; }

    // The last sample.
    const AnimationKeyframe* getPreviousKeyframe() const { return mPrevious; }
    const AnimationKeyframe* getNextKeyframe() const { return mNext; }
    float getTranslationWeight() const { return mWeights[0]; }
    float getRotationWeight() const { return mWeights[1]; }
    float getScaleWeight() const { return mWeights[2]; }

private:
    int16_t mNodeIndex = 0;
    uint16_t mChannelMask = 0;
    std::vector<AnimationKeyframe*> mKeyframes;
    // When set, every keyframe lives in it.
    std::unique_ptr<uint8_t[]> mBlock;
    uint32_t mBlockUsed = 0;
    // Only while a block is being filled.
    uint32_t mBlockCapacity = 0;
    int16_t mTimeIndex[TIME_INDEX_SIZE] = {};
    float mIndexScale = 0.0f;
    float mEndTime = 0.0f;

    const AnimationKeyframe* mPrevious = nullptr;
    const AnimationKeyframe* mNext = nullptr;
    // Translation, rotation, scale: the share of the previous keyframe.
    float mWeights[3] = {1.0f, 1.0f, 1.0f};
};
