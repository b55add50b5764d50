#pragma once
// The process-wide registry of entities: hands out entity ids through an atomic counter and maps
// the ids of registered entities back to them under its critical section. A pointer it returns is
// not protected once the lock is released; callers on other threads must know by other means that
// the entity outlives their use.
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/misc/CriticalSection.h"

class Entity;

class EntityManager
{
public:
    static EntityManager& getInstance();

    // Null for 0 (without taking the lock) and for ids that are not registered.
    Entity* getEntity(uint32_t id);
    // Erases the entry of the entity's id; nothing when there is none.
    void removeEntity(Entity* entity);
    // Enters a registered entity under its id again after removeEntity (the editor's undo of a
    // delete); an entity constructed without an id, or an id already taken, is left alone.
    void restoreEntity(Entity* entity);
    // Appends every registered entity; the vector is not cleared.
    void getEntities(std::vector<Entity*>& out);
    // Appends the registered entities whose class mask shares a bit with mask.
    void getEntitiesByType(uint64_t mask, std::vector<Entity*>& out);

private:
    friend class Entity;

    EntityManager() = default;
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    uint32_t allocateId() { return static_cast<uint32_t>(mNextId.fetch_add(1)); }
    // Keeps an existing entry of the same id.
    void addEntity(uint32_t id, Entity* entity);

    std::unordered_map<uint32_t, Entity*> mEntities;
    std::atomic<int32_t> mNextId{1};
    CriticalSection mLock;
};
