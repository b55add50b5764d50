#include "base/3d/LODTransformGroup.h"

LODTransformGroup::LODTransformGroup(const char* name, const float* distances, uint32_t count, bool blending)
    : TransformGroup(name)
{
    addTypeBits(EntityType::LODTransformGroup);
    if (count < 2 || distances == nullptr)
    {
        mLODDistances[1] = 100.0f;
    }
    else
    {
        for (uint32_t i = 0; i < count && i < NUM_LEVELS; ++i)
            mLODDistances[i] = distances[i];
    }
    if (blending)
        mFlags |= FLAG_BOUNDS_DIRTY;
    mFlags |= FLAG_IN_LOD_GROUP;
}

void LODTransformGroup::setLODDistance(uint32_t index, float distance)
{
    if (index >= NUM_LEVELS)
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
