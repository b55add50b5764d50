#include "base/misc/Entity.h"

#include <cstring>
#include <mutex>

#include "base/misc/EntityManager.h"

Entity::Entity(const char* name, bool registerId)
{
    EntityManager& manager = EntityManager::getInstance();
    mId = manager.allocateId();
    storeName(name);
    mIsRegistered = registerId ? 1 : 0;
    if (registerId)
        manager.addEntity(mId, this);
}

Entity::~Entity()
{
    if (mIsRegistered != 0)
        EntityManager::getInstance().removeEntity(this);
    if (mName != mInlineName)
        delete[] mName;
}

void Entity::setName(const char* name)
{
    storeName(name);
}

void Entity::storeName(const char* name)
{
    char* old = mName != mInlineName ? mName : nullptr;
    if (name == nullptr)
    {
        mName = nullptr;
    }
    else
    {
        const size_t length = std::strlen(name) + 1;
        if (length <= INLINE_NAME_SIZE)
        {
            // memmove: name may be the current inline name or a part of it.
            std::memmove(mInlineName, name, length);
            mName = mInlineName;
        }
        else
        {
            char* copy = new char[length];
            std::memcpy(copy, name, length);
            mName = copy;
        }
    }
    delete[] old;
}

EntityManager& EntityManager::getInstance()
{
    // Every entity reaches the manager in its constructor, so the manager is constructed before any
    // static entity and destroyed after it.
    static EntityManager instance;
    return instance;
}

namespace entity_detail
{
constexpr uint32_t ID_BATCH = 64;

// The calling thread's reserved ids [next, end) and whether a batch scope is open.
struct ThreadIdBatch
{
    uint32_t next;
    uint32_t end;
    bool open;
};
// Initial-exec: the libraries are linked into the programs, and the access stays a plain load.
thread_local ThreadIdBatch threadIdBatch __attribute__((tls_model("initial-exec")));
} // namespace entity_detail

uint32_t EntityManager::allocateId()
{
    using namespace entity_detail;
    ThreadIdBatch& batch = threadIdBatch;
    if (!batch.open)
        return static_cast<uint32_t>(mNextId.fetch_add(1));
    if (batch.next == batch.end)
    {
        batch.next = static_cast<uint32_t>(mNextId.fetch_add(static_cast<int32_t>(ID_BATCH)));
        batch.end = batch.next + ID_BATCH;
    }
    return batch.next++;
}

EntityManager::IdBatchScope::IdBatchScope()
{
    using namespace entity_detail;
    ThreadIdBatch& batch = threadIdBatch;
    mOuter = !batch.open;
    if (mOuter)
    {
        batch.open = true;
        batch.next = 0;
        batch.end = 0;
    }
}

EntityManager::IdBatchScope::~IdBatchScope()
{
    using namespace entity_detail;
    if (!mOuter)
        return;
    ThreadIdBatch& batch = threadIdBatch;
    if (batch.next != batch.end)
    {
        // Only while the counter still stands at the end of this block: otherwise later ids are
        // out already and these stay unused.
        int32_t expected = static_cast<int32_t>(batch.end);
        EntityManager::getInstance().mNextId.compare_exchange_strong(expected, static_cast<int32_t>(batch.next));
    }
    batch.open = false;
    batch.next = 0;
    batch.end = 0;
}

Entity* EntityManager::getEntity(uint32_t id)
{
    if (id == 0)
        return nullptr;
    std::lock_guard<RegistryLock> lock(mLock);
    const uint32_t pageIndex = id >> PAGE_BITS;
    if (pageIndex >= mPages.size() || !mPages[pageIndex])
        return nullptr;
    return mPages[pageIndex]->entries[id & (PAGE_SIZE - 1)];
}

void EntityManager::addEntity(uint32_t id, Entity* entity)
{
    std::lock_guard<RegistryLock> lock(mLock);
    const uint32_t pageIndex = id >> PAGE_BITS;
    if (pageIndex >= mPages.size())
        mPages.resize(pageIndex + 1);
    std::unique_ptr<Page>& page = mPages[pageIndex];
    if (!page)
        page = std::make_unique<Page>();
    Entity*& slot = page->entries[id & (PAGE_SIZE - 1)];
    if (slot != nullptr)
        return;
    slot = entity;
    ++page->count;
}

void EntityManager::removeEntity(Entity* entity)
{
    std::lock_guard<RegistryLock> lock(mLock);
    const uint32_t id = entity->getId();
    const uint32_t pageIndex = id >> PAGE_BITS;
    if (pageIndex >= mPages.size() || !mPages[pageIndex])
        return;
    std::unique_ptr<Page>& page = mPages[pageIndex];
    Entity*& slot = page->entries[id & (PAGE_SIZE - 1)];
    if (slot == nullptr)
        return;
    slot = nullptr;
    if (--page->count == 0)
        page.reset();
}

void EntityManager::getEntities(std::vector<Entity*>& out)
{
    std::lock_guard<RegistryLock> lock(mLock);
    for (const std::unique_ptr<Page>& page : mPages)
    {
        if (!page)
            continue;
        for (Entity* entity : page->entries)
        {
            if (entity != nullptr)
                out.push_back(entity);
        }
    }
}

void EntityManager::getEntitiesByType(uint64_t mask, std::vector<Entity*>& out)
{
    std::lock_guard<RegistryLock> lock(mLock);
    for (const std::unique_ptr<Page>& page : mPages)
    {
        if (!page)
            continue;
        for (Entity* entity : page->entries)
        {
            if (entity != nullptr && (entity->getTypeMask() & mask) != 0)
                out.push_back(entity);
        }
    }
}
