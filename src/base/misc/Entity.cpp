#include "base/misc/Entity.h"

#include <cstring>

#include "base/misc/EntityManager.h"

namespace entity_detail
{
char* copyEntityName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    size_t length = std::strlen(name) + 1;
    char* copy = new char[length];
    std::memcpy(copy, name, length);
    return copy;
}
}

Entity::Entity(const char* name, bool registerId)
{
    EntityManager& manager = EntityManager::getInstance();
    mId = manager.allocateId();
    mName = entity_detail::copyEntityName(name);
    mIsRegistered = registerId ? 1 : 0;
    if (registerId)
        manager.addEntity(mId, this);
}

Entity::~Entity()
{
    if (mIsRegistered != 0)
        EntityManager::getInstance().removeEntity(this);
    delete[] mName;
}

void Entity::setName(const char* name)
{
    char* copy = entity_detail::copyEntityName(name);
    delete[] mName;
    mName = copy;
}

EntityManager& EntityManager::getInstance()
{
    // Every entity reaches the manager in its constructor, so the manager is constructed before any
    // static entity and destroyed after it.
    static EntityManager instance;
    return instance;
}

Entity* EntityManager::getEntity(uint32_t id)
{
    if (id == 0)
        return nullptr;
    ScopedLock lock(mLock);
    auto it = mEntities.find(id);
    return it != mEntities.end() ? it->second : nullptr;
}

void EntityManager::addEntity(uint32_t id, Entity* entity)
{
    ScopedLock lock(mLock);
    mEntities.emplace(id, entity);
}

void EntityManager::removeEntity(Entity* entity)
{
    ScopedLock lock(mLock);
    mEntities.erase(entity->getId());
}

void EntityManager::restoreEntity(Entity* entity)
{
    if (entity == nullptr || !entity->isRegistered())
        return;
    addEntity(entity->getId(), entity);
}

void EntityManager::getEntities(std::vector<Entity*>& out)
{
    ScopedLock lock(mLock);
    out.reserve(out.size() + mEntities.size());
    for (const auto& entry : mEntities)
        out.push_back(entry.second);
}

void EntityManager::getEntitiesByType(uint64_t mask, std::vector<Entity*>& out)
{
    ScopedLock lock(mLock);
    out.reserve(out.size() + mEntities.size());
    for (const auto& entry : mEntities)
    {
        if ((entry.second->getTypeMask() & mask) != 0)
            out.push_back(entry.second);
    }
}
