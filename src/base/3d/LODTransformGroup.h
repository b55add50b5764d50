#pragma once
// A level-of-detail group: children 0 to 3 are its levels, switched by distance. It marks itself
// (flag 0x8) so that every node below knows it is inside a level-of-detail group; its flag 0x4000
// means level blending is on.
#include "base/3d/TransformGroup.h"

class LODTransformGroup : public TransformGroup
{
public:
    static constexpr uint32_t NUM_LEVELS = 4;

    // Fewer than two distances give 0, 100, 0, 0; otherwise the first (at most four) are taken and
    // the rest are 0. distances may be null when count is below 2.
    LODTransformGroup(const char* name, const float* distances, uint32_t count, bool blending);

    // The distance from which level index is shown (level 0's is normally 0). Out-of-range indices
    // read 0 and are not stored.
    float getLODDistance(uint32_t index) const { return index < NUM_LEVELS ? mLODDistances[index] : 0.0f; }
    void setLODDistance(uint32_t index, float distance);

    bool isBlendingEnabled() const { return (mFlags & FLAG_BOUNDS_DIRTY) != 0; }
    void setBlendingEnabled(bool enabled);

private:
    float mLODDistances[NUM_LEVELS] = {0.0f, 0.0f, 0.0f, 0.0f};
};
