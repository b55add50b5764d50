#pragma once
// A named animation of a character set: one keyframe track per animated node, in the order of the
// set's node list. The clip owns its tracks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/animation/AnimationTrack.h"

class AnimationClip
{
public:
    // duration: seconds.
    AnimationClip(const char* name, float duration) : mName(name ? name : ""), mDuration(duration) {}

    const std::string& getName() const { return mName; }
    float getDuration() const { return mDuration; }
    void addTrack(std::unique_ptr<AnimationTrack> track) { mTracks.push_back(std::move(track)); }
    uint32_t getNumTracks() const { return static_cast<uint32_t>(mTracks.size()); }
    AnimationTrack* getTrack(uint32_t index) const { return mTracks[index].get(); }
    // The channels any track keys.
    uint16_t getChannelMask() const
    {
        uint16_t mask = 0;
        for (const std::unique_ptr<AnimationTrack>& track : mTracks)
            mask |= track->getChannelMask();
        return mask;
    }

private:
    std::string mName;
    float mDuration;
    std::vector<std::unique_ptr<AnimationTrack>> mTracks;
};
