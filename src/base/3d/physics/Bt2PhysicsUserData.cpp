#include "base/3d/physics/Bt2PhysicsUserData.h"

#include "base/3d/scene/ScenegraphNode.h"

Bt2PhysicsUtil::TransformUserData::TransformUserData(ScenegraphNode* node, uint32_t flags)
    : PhysicsUserData(node != nullptr ? node->getName() : "", flags | FLAG_NODE_BOUND), node(node),
      entityId(node != nullptr ? node->getId() : 0)
{
}

Bt2PhysicsUtil::CompoundUserData::CompoundUserData(uint32_t flags, uint32_t childCount, ScenegraphNode* node)
    : TransformUserData(node, flags | FLAG_COMPOUND), entries(new ChildEntry[childCount])
{
}

void Bt2PhysicsUtil::CompoundUserData::freeEntries()
{
    delete[] entries;
    entries = nullptr;
}
