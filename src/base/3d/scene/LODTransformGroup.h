#pragma once
// A level-of-detail group: children 0 to 3 are its levels, switched by distance. It marks itself
// (flag 0x8) so that every node below knows it is inside a level-of-detail group; its flag 0x4000
// means level blending is on.
#include "base/3d/scene/TransformGroup.h"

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

    // The nearest level-of-detail group above node and the index of its child that holds node (the
    // child count when node is the group itself). False when no group is above.
    static bool findEnclosingGroup(Node* node, LODTransformGroup*& group, uint32_t& level);
    // Whether level is shown at some distance: level 0 always, the others while their distance is set.
    bool isLevelUsed(uint32_t level) const
    {
        return level == 0 || (level < NUM_LEVELS && getLODDistance(level) != 0.0f);
    }

    bool isBlendingEnabled() const { return (mFlags & FLAG_BOUNDS_DIRTY) != 0; }
    void setBlendingEnabled(bool enabled);
    // The distances up to the first unused level and the blending switch.
    TransformGroup* createNodeCopy(int32_t streamingMode) override;

private:
    float mLODDistances[NUM_LEVELS] = {0.0f, 0.0f, 0.0f, 0.0f};
};
