#include "base/3d/animation/AnimationTrack.h"

#include <cstddef>
#include <cstring>

#include "base/3d/animation/AnimationKeyframe.h"
#include "base/misc/Log.h"

namespace animation_track_detail
{
// Smoothstep of the share w, for eased channels.
float easeWeight(float w)
{
    return (3.0f - 2.0f * w) * w * w;
}
} // namespace animation_track_detail

AnimationTrack::~AnimationTrack()
{
    if (!mBlock)
    {
        for (AnimationKeyframe* keyframe : mKeyframes)
            AnimationKeyframe::destroy(keyframe);
    }
}

bool AnimationTrack::addKeyframe(AnimationKeyframe* keyframe)
{
    if (!mKeyframes.empty())
    {
        const AnimationKeyframe* last = mKeyframes.back();
        if (!(keyframe->time > last->time))
        {
            Log::getInstance().printError("Error: Can't add keyframe. Time is not strictly monotonic increasing.\n");
            return false;
        }
        if ((keyframe->flags & AnimationKeyframe::CHANNEL_MASK) != (last->flags & AnimationKeyframe::CHANNEL_MASK))
        {
            Log::getInstance().printError("Error: Can't add keyframe. Keyframe controls not the same attributes.\n");
            return false;
        }
    }
    else
    {
        mChannelMask = keyframe->flags & AnimationKeyframe::CHANNEL_MASK;
    }
    mKeyframes.push_back(keyframe);
    mEndTime = keyframe->time;
    if (mBlock && reinterpret_cast<uint8_t*>(keyframe) == mBlock.get() + mBlockUsed)
        mBlockUsed += keyframe->getSize();
    return true;
}

void AnimationTrack::beginKeyframeBlock(uint32_t maxCount)
{
    mBlockCapacity = maxCount * AnimationKeyframe::MAX_SIZE;
    mBlock.reset(new uint8_t[mBlockCapacity > 0 ? mBlockCapacity : 1]);
    mBlockUsed = 0;
    mKeyframes.reserve(maxCount);
}

void AnimationTrack::endKeyframeBlock()
{
    if (!mBlock || mBlockUsed == mBlockCapacity)
    {
        mBlockCapacity = 0;
        return;
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[mBlockUsed > 0 ? mBlockUsed : 1]);
    std::memcpy(exact.get(), mBlock.get(), mBlockUsed);
    for (AnimationKeyframe*& keyframe : mKeyframes)
    {
        const ptrdiff_t offset = reinterpret_cast<uint8_t*>(keyframe) - mBlock.get();
        keyframe = reinterpret_cast<AnimationKeyframe*>(exact.get() + offset);
    }
    mBlock = std::move(exact);
    mBlockCapacity = 0;
    mKeyframes.shrink_to_fit();
}

void AnimationTrack::buildTimeIndex()
{
    mTimeIndex[0] = 0;
    mIndexScale = 0.0f;
    if (mKeyframes.empty())
        return;
    const float first = mKeyframes.front()->time;
    const float range = mKeyframes.back()->time - first;
    if (!(range > 0.0f))
        return;
    const float step = range / static_cast<float>(TIME_INDEX_SIZE);
    mIndexScale = static_cast<float>(TIME_INDEX_SIZE) / range;
    // Counts are monotonic in the bucket, so one walk over the keyframes fills every entry. Tracks
    // longer than an entry can count start their search at the entry's limit and walk on from there.
    const size_t count = mKeyframes.size();
    size_t position = 0;
    for (uint32_t k = 0; k < TIME_INDEX_SIZE; ++k)
    {
        const float limit = first + static_cast<float>(k) * step;
        while (position < count && mKeyframes[position]->time <= limit)
            ++position;
        mTimeIndex[k] = static_cast<int16_t>(position < 32767 ? position : 32767);
    }
}

void AnimationTrack::sample(float time, bool looping, float clipDuration)
{
    const size_t count = mKeyframes.size();
    if (count == 0)
    {
        mPrevious = nullptr;
        mNext = nullptr;
        mWeights[0] = mWeights[1] = mWeights[2] = 1.0f;
        return;
    }
    const AnimationKeyframe* first = mKeyframes.front();
    if (count < 2 || time < first->time)
    {
        mPrevious = first;
        mNext = first;
        mWeights[0] = mWeights[1] = mWeights[2] = 1.0f;
    }
    else
    {
        float nextTime;
        if (time >= mEndTime)
        {
            mPrevious = mKeyframes.back();
            mNext = looping ? first : mKeyframes.back();
            nextTime = looping ? first->time + clipDuration : mNext->time;
        }
        else
        {
            float bucketValue = (time - first->time) * mIndexScale;
            uint32_t bucket = bucketValue >= static_cast<float>(TIME_INDEX_SIZE - 1)
                                  ? TIME_INDEX_SIZE - 1
                                  : static_cast<uint32_t>(bucketValue > 0.0f ? bucketValue : 0.0f);
            // Every entry is at least 1 (the first keyframe lies at or before every bucket start);
            // clamping keeps a damaged or saturated entry inside the track.
            size_t position = static_cast<size_t>(mTimeIndex[bucket] > 1 ? mTimeIndex[bucket] : 1);
            if (position > count - 1)
                position = count - 1;
            // A bucket start that rounding put past the time must not skip the keyframe at it.
            while (position > 1 && mKeyframes[position - 1]->time >= time)
                --position;
            while (position < count - 1 && mKeyframes[position]->time < time)
                ++position;
            mNext = mKeyframes[position];
            mPrevious = mKeyframes[position - 1];
            nextTime = mNext->time;
        }
        const float previousTime = mPrevious->time;
        if (previousTime >= nextTime)
        {
            mWeights[0] = mWeights[1] = mWeights[2] = 1.0f;
        }
        else
        {
            const float w = (nextTime - time) / (nextTime - previousTime);
            mWeights[0] = mWeights[1] = mWeights[2] = w;
            if (!(w > 0.5f))
            {
                const uint16_t flags = mNext->flags;
                const float eased = animation_track_detail::easeWeight(w);
                if (flags & AnimationKeyframe::FLAG_TRANSLATION_EASE_IN)
                    mWeights[0] = eased;
                if (flags & AnimationKeyframe::FLAG_ROTATION_EASE_IN)
                    mWeights[1] = eased;
                if (flags & AnimationKeyframe::FLAG_SCALE_EASE_IN)
                    mWeights[2] = eased;
                return;
            }
        }
    }
    const uint16_t flags = mPrevious->flags;
    const float eased = animation_track_detail::easeWeight(mWeights[0]);
    if (flags & AnimationKeyframe::FLAG_TRANSLATION_EASE_OUT)
        mWeights[0] = eased;
    if (flags & AnimationKeyframe::FLAG_ROTATION_EASE_OUT)
        mWeights[1] = eased;
    if (flags & AnimationKeyframe::FLAG_SCALE_EASE_OUT)
        mWeights[2] = eased;
}
