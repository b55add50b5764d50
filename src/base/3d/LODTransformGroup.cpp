#include "base/3d/LODTransformGroup.h"

LODTransformGroup::LODTransformGroup(const char* name) : TransformGroup(name)
{
    addTypeBits(EntityType::LODTransformGroup);
    mFlags |= FLAG_IN_LOD_GROUP;
}

void LODTransformGroup::setLODDistance(uint32_t index, float distance)
{
    if (index == 0 || index >= NUM_LEVELS)
        return;
    mLODDistances[index] = distance;
}

void LODTransformGroup::setBlendingEnabled(bool enabled)
{
    if (enabled)
        mFlags |= FLAG_BOUNDS_DIRTY;
    else
        mFlags &= ~FLAG_BOUNDS_DIRTY;
}
