#include "base/3d/scene/LODTransformGroup.h"

#include "base/misc/Entity.h"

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

bool LODTransformGroup::findEnclosingGroup(Node* node, LODTransformGroup*& group, uint32_t& level)
{
    Node* child = node;
    Node* parent = node->getParent();
    while (parent != nullptr && !parent->isOfType(EntityType::LODTransformGroup))
    {
        child = parent;
        parent = parent->getParent();
    }
    if (parent == nullptr)
        return false;
    group = static_cast<LODTransformGroup*>(parent);
    int32_t index = group->getChildIndex(child);
    level = index < 0 ? group->getNumChildren() : static_cast<uint32_t>(index);
    return true;
}
