#include "base/3d/scene/SceneNodeMemory.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SCENE_NODE_MEMORY_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCENE_NODE_MEMORY_FROM_HEAP 1
#endif
#endif

namespace scene_node_memory_detail
{
constexpr size_t GRANULE = 16;
// Nodes of every kind and their physics records fit; anything larger goes to the general heap.
constexpr size_t LARGEST = 2048;
constexpr size_t CLASS_COUNT = LARGEST / GRANULE;
constexpr size_t SLAB_SIZE = 256 * 1024;

struct FreeBlock
{
    FreeBlock* next;
};

struct Store
{
    std::mutex lock;
    FreeBlock* freeLists[CLASS_COUNT] = {};
    uint8_t* slabCursor = nullptr;
    uint8_t* slabEnd = nullptr;
    // Kept so that the slabs stay reachable; they are never freed (nodes may outlive the store's
    // static lifetime at exit).
    std::vector<void*> slabs;
};

Store& store()
{
    // Deliberately never destroyed: static objects holding nodes may release them after main.
    static Store* instance = new Store();
    return *instance;
}

size_t classOf(size_t size)
{
    return size == 0 ? 0 : (size - 1) / GRANULE;
}
} // namespace scene_node_memory_detail

void* SceneNodeMemory::allocate(size_t size)
{
    using namespace scene_node_memory_detail;
#ifdef SCENE_NODE_MEMORY_FROM_HEAP
    return ::operator new(size);
#else
    if (size > LARGEST)
        return ::operator new(size);
    const size_t index = classOf(size);
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (FreeBlock* block = s.freeLists[index])
    {
        s.freeLists[index] = block->next;
        return block;
    }
    const size_t blockSize = (index + 1) * GRANULE;
    if (static_cast<size_t>(s.slabEnd - s.slabCursor) < blockSize)
    {
        // The rest of the old slab is left unused: at most one block of the largest class.
        uint8_t* slab = static_cast<uint8_t*>(::operator new(SLAB_SIZE));
        s.slabs.push_back(slab);
        s.slabCursor = slab;
        s.slabEnd = slab + SLAB_SIZE;
    }
    void* block = s.slabCursor;
    s.slabCursor += blockSize;
    return block;
#endif
}

void SceneNodeMemory::release(void* block, size_t size)
{
    using namespace scene_node_memory_detail;
    if (block == nullptr)
        return;
#ifdef SCENE_NODE_MEMORY_FROM_HEAP
    ::operator delete(block, size);
#else
    if (size > LARGEST)
    {
        ::operator delete(block, size);
        return;
    }
    const size_t index = classOf(size);
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = s.freeLists[index];
    s.freeLists[index] = freed;
#endif
}
