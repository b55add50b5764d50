#pragma once
// The process-wide registry of entities: hands out entity ids through an atomic counter and maps
// the ids of registered entities back to them under its lock. A pointer it returns is
// not protected once the lock is released; callers on other threads must know by other means that
// the entity outlives their use.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class Entity;

class EntityManager
{
public:
    static EntityManager& getInstance();

    // Null for 0 (without taking the lock) and for ids that are not registered.
    Entity* getEntity(uint32_t id);
    // Erases the entry of the entity's id; nothing when there is none.
    void removeEntity(Entity* entity);
    // Appends every registered entity; the vector is not cleared.
    void getEntities(std::vector<Entity*>& out);
    // Appends the registered entities whose class mask shares a bit with mask.
    void getEntitiesByType(uint64_t mask, std::vector<Entity*>& out);

    // While one lives, the entities its thread makes take their ids from blocks of the shared
    // counter reserved a batch at a time, rather than one atomic step each (a scene copy makes its
    // nodes inside one). Ids stay unique and rise on the thread; ids of the last block left unused
    // are handed back unless another thread took an id meanwhile. Nested scopes use the outer one.
    class IdBatchScope
    {
    public:
        IdBatchScope();
        ~IdBatchScope();
        IdBatchScope(const IdBatchScope&) = delete;
        IdBatchScope& operator=(const IdBatchScope&) = delete;

    private:
        bool mOuter = false;
    };

private:
    friend class Entity;

    EntityManager() = default;
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    uint32_t allocateId();
    // Keeps an existing entry of the same id.
    void addEntity(uint32_t id, Entity* entity);

    // Ids are handed out in order and never reused, so the registry is a table indexed by id,
    // cut into pages; a page goes once its last entity is removed.
    static constexpr uint32_t PAGE_BITS = 10;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    struct Page
    {
        Entity* entries[PAGE_SIZE] = {};
        uint32_t count = 0;
    };

    // Every registered entity takes the lock when it is made and when it goes, for a few
    // instructions each time; a spin lock that yields while another thread holds it costs a
    // fraction of a mutex there. Nothing is called while it is held.
    class RegistryLock
    {
    public:
        void lock()
        {
            while (mLocked.exchange(true, std::memory_order_acquire))
            {
                while (mLocked.load(std::memory_order_relaxed))
                    std::this_thread::yield();
            }
        }
        void unlock() { mLocked.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> mLocked{false};
    };

    std::vector<std::unique_ptr<Page>> mPages;
    std::atomic<int32_t> mNextId{1};
    RegistryLock mLock;
};
