#include "base/3d/scene/SceneNodeMemory.h"

#include <cstdint>
#include <cstring>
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
// Blocks move between a thread's own stacks and the shared ones in batches, so that the shared
// lock is taken once per batch; a thread keeps at most two batches of a size.
constexpr uint32_t BATCH = 32;
constexpr size_t CACHE_LINE = 64;

// Free blocks are kept as pointers in arrays rather than linked through the blocks themselves:
// taking one then reads no cold memory of the block, which the new object is about to overwrite.
struct SharedStore
{
    std::mutex lock;
    std::vector<void*> freeBlocks[CLASS_COUNT];
    uint8_t* slabCursor = nullptr;
    uint8_t* slabEnd = nullptr;
    // Kept so that the slabs stay reachable; they are never freed.
    std::vector<void*> slabs;
};

SharedStore& sharedStore()
{
    // Never destroyed: nodes held by static objects may be released after main returns.
    static SharedStore* instance = new SharedStore();
    return *instance;
}

struct ThreadStacks
{
    void* blocks[CLASS_COUNT][2 * BATCH];
    uint32_t counts[CLASS_COUNT];
};

// Trivially destructible, so that they stay usable while the thread's other thread-local objects
// are destroyed; the flusher below hands the blocks back when the thread ends and sets closed.
// Initial-exec: the libraries are linked into the programs, and the access stays a plain load.
thread_local ThreadStacks* threadStacks __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local bool threadClosed __attribute__((tls_model("initial-exec"))) = false;

struct ThreadStacksFlusher
{
    bool armed = false;
    ~ThreadStacksFlusher()
    {
        ThreadStacks* stacks = threadStacks;
        threadStacks = nullptr;
        threadClosed = true;
        if (stacks == nullptr)
            return;
        SharedStore& store = sharedStore();
        {
            std::lock_guard<std::mutex> guard(store.lock);
            for (size_t index = 0; index < CLASS_COUNT; ++index)
                store.freeBlocks[index].insert(store.freeBlocks[index].end(), stacks->blocks[index],
                                               stacks->blocks[index] + stacks->counts[index]);
        }
        ::operator delete(stacks);
    }
};
thread_local ThreadStacksFlusher threadStacksFlusher;

inline size_t classOf(size_t size)
{
    return size == 0 ? 0 : (size - 1) / GRANULE;
}

// One block of a size from the shared stack or a slab; the caller holds the shared lock.
void* takeSharedLocked(SharedStore& store, size_t index)
{
    std::vector<void*>& free = store.freeBlocks[index];
    if (!free.empty())
    {
        void* block = free.back();
        free.pop_back();
        return block;
    }
    const size_t blockSize = (index + 1) * GRANULE;
    if (static_cast<size_t>(store.slabEnd - store.slabCursor) < blockSize)
    {
        // The rest of the old slab is left unused: less than one block of the largest size.
        uint8_t* slab = static_cast<uint8_t*>(::operator new(SLAB_SIZE));
        store.slabs.push_back(slab);
        store.slabCursor = slab;
        store.slabEnd = slab + SLAB_SIZE;
    }
    void* block = store.slabCursor;
    store.slabCursor += blockSize;
    return block;
}

ThreadStacks* makeStacks();

// The calling thread's stacks, made on first use; null once the thread is ending.
inline ThreadStacks* currentStacks()
{
    if (threadStacks != nullptr || threadClosed)
        return threadStacks;
    return makeStacks();
}

ThreadStacks* makeStacks()
{
    ThreadStacks* stacks = static_cast<ThreadStacks*>(::operator new(sizeof(ThreadStacks)));
    std::memset(stacks->counts, 0, sizeof(stacks->counts));
    threadStacks = stacks;
    // Touching the flusher registers its destructor for this thread.
    threadStacksFlusher.armed = true;
    return stacks;
}

// Fills the thread's empty stack of a size with a batch from the shared stack or slabs.
void refill(ThreadStacks* stacks, size_t index)
{
    SharedStore& store = sharedStore();
    std::lock_guard<std::mutex> guard(store.lock);
    std::vector<void*>& free = store.freeBlocks[index];
    uint32_t count = 0;
    const size_t fromShared = free.size() < BATCH ? free.size() : BATCH;
    if (fromShared != 0)
    {
        std::memcpy(stacks->blocks[index], free.data() + free.size() - fromShared, fromShared * sizeof(void*));
        free.resize(free.size() - fromShared);
        count = static_cast<uint32_t>(fromShared);
    }
    // Carved in reverse, so that the stack hands out a fresh slab front to back.
    const uint32_t carved = BATCH - count;
    for (uint32_t i = carved; i > 0; --i)
        stacks->blocks[index][count + i - 1] = takeSharedLocked(store, index);
    stacks->counts[index] = BATCH;
}

// Hands the older batch of the thread's full stack of a size back to the shared stack.
void spill(ThreadStacks* stacks, size_t index)
{
    void** blocks = stacks->blocks[index];
    {
        SharedStore& store = sharedStore();
        std::lock_guard<std::mutex> guard(store.lock);
        store.freeBlocks[index].insert(store.freeBlocks[index].end(), blocks, blocks + BATCH);
    }
    std::memmove(blocks, blocks + BATCH, BATCH * sizeof(void*));
    stacks->counts[index] -= BATCH;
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
    ThreadStacks* stacks = currentStacks();
    if (stacks == nullptr)
    {
        SharedStore& store = sharedStore();
        std::lock_guard<std::mutex> guard(store.lock);
        return takeSharedLocked(store, index);
    }
    if (stacks->counts[index] == 0)
        refill(stacks, index);
    void* block = stacks->blocks[index][--stacks->counts[index]];
    // A freed block is mostly out of the cache when it is reused, and building a node stalls at
    // every atomic operation (its id, its registration) until the writes to it have reached the
    // cache. The next block of the size is requested now, while this one is being built.
    if (stacks->counts[index] != 0)
    {
        const char* next = static_cast<const char*>(stacks->blocks[index][stacks->counts[index] - 1]);
        for (size_t offset = 0; offset < size; offset += CACHE_LINE)
            __builtin_prefetch(next + offset, 1);
    }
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
    ThreadStacks* stacks = currentStacks();
    if (stacks == nullptr)
    {
        SharedStore& store = sharedStore();
        std::lock_guard<std::mutex> guard(store.lock);
        store.freeBlocks[index].push_back(block);
        return;
    }
    if (stacks->counts[index] == 2 * BATCH)
        spill(stacks, index);
    stacks->blocks[index][stacks->counts[index]++] = block;
#endif
}
