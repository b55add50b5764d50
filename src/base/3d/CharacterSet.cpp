#include "base/3d/CharacterSet.h"

#include "base/3d/EntityManager.h"
#include "base/3d/RawTransformGroup.h"
#include "base/misc/Log.h"

CharacterSet::CharacterSet(const char* name) : Entity(name, true)
{
    addTypeBits(EntityType::CharacterSet);
}

CharacterSet::~CharacterSet() = default;

void CharacterSet::bindNodes(ScenegraphNode* const* nodes, uint32_t count)
{
    mBoundNodeIds.clear();
    mBoundNodeIds.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScenegraphNode* node = nodes[i];
        mBoundNodeIds.push_back(node ? node->getId() : 0);
        if (node && node->isOfType(EntityType::RawTransformGroup))
            static_cast<RawTransformGroup*>(node)->setCharacterSet(this);
    }
}

ScenegraphNode* CharacterSet::getFirstBoundNode() const
{
    if (mBoundNodeIds.empty() || mBoundNodeIds[0] == 0)
        return nullptr;
    Entity* entity = EntityManager::getInstance().getEntity(mBoundNodeIds[0]);
    return entity && entity->isOfType(EntityType::ScenegraphNode) ? static_cast<ScenegraphNode*>(entity) : nullptr;
}

bool CharacterSet::cloneForNodes(CharacterSet* set, const std::map<ScenegraphNode*, ScenegraphNode*>& nodeMap)
{
    EntityManager& entities = EntityManager::getInstance();
    std::vector<ScenegraphNode*> copies;
    copies.reserve(set->mBoundNodeIds.size());
    for (uint32_t id : set->mBoundNodeIds)
    {
        Entity* entity = id != 0 ? entities.getEntity(id) : nullptr;
        ScenegraphNode* node =
            entity && entity->isOfType(EntityType::ScenegraphNode) ? static_cast<ScenegraphNode*>(entity) : nullptr;
        auto it = node ? nodeMap.find(node) : nodeMap.end();
        if (it == nodeMap.end() || !it->second)
        {
            Log::getInstance().printWarning(
                "Warning: CharacterSet cloning failed. Could not find Transformgroup '%s' in Characterset '%s'\n",
                entity && entity->getName() ? entity->getName() : "unknown", set->getName() ? set->getName() : "");
            return false;
        }
        copies.push_back(it->second);
    }
    CharacterSet* copy = new CharacterSet(set->getName());
    // Held while binding, so that the set survives even when no node takes a reference.
    copy->addRef();
    copy->bindNodes(copies.data(), static_cast<uint32_t>(copies.size()));
    copy->release();
    return true;
}
