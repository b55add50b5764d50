#include "base/3d/shader/ArenaAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>

#include "base/misc/SourceError.h"
#include "base/misc/ThreadLocalUtil.h"

namespace arena_allocator_detail
{
[[noreturn]] void outOfArenaMemory(size_t bytes)
{
    char detail[64];
    std::snprintf(detail, sizeof(detail), "%zu bytes", bytes);
    logSourceError("Out of memory", "Error: compiler arena could not allocate a block", detail, __FILE__, __LINE__);
    fatalAbort();
}

size_t alignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

thread_local ArenaStack* tArenaStack = nullptr;

// Threads without a per-thread deleter list (threads not started through Thread, such as those of
// tests and tools) still get their stack freed at exit, through this owner.
struct ArenaStackOwner
{
    std::unique_ptr<ArenaStack> stack;
};
thread_local ArenaStackOwner tArenaStackOwner;
}

ArenaAllocator::ArenaAllocator(uint32_t blockSize, int32_t searchDepth, uint32_t blockAlignment, uint32_t headerSize)
    : mBlockSize(blockSize)
    , mBlockAlignment(blockAlignment < 16 ? 16 : blockAlignment)
    , mHeaderSize(headerSize < sizeof(BlockHeader) ? uint32_t(sizeof(BlockHeader)) : headerSize)
    , mSearchDepth(searchDepth)
{
}

ArenaAllocator::~ArenaAllocator()
{
    freeAll();
}

ArenaAllocator::BlockHeader* ArenaAllocator::newBlock(size_t totalBytes)
{
    size_t rounded = arena_allocator_detail::alignUp(totalBytes, mBlockAlignment);
    void* memory = std::aligned_alloc(mBlockAlignment, rounded);
    if (memory == nullptr)
        arena_allocator_detail::outOfArenaMemory(totalBytes);
    return static_cast<BlockHeader*>(memory);
}

void* ArenaAllocator::allocate(size_t byteCount)
{
    // Block offsets are 32-bit; a request that cannot be described in them is out of memory.
    if (byteCount > UINT32_MAX - 2 * size_t(mHeaderSize) - mBlockAlignment)
        arena_allocator_detail::outOfArenaMemory(byteCount);
    uint32_t n = uint32_t(byteCount);

    BlockHeader* newest = mBlocks;
    if (newest != nullptr && (newest->used & 15u) == 0 && uint64_t(newest->used) + n <= newest->end)
    {
        char* piece = reinterpret_cast<char*>(newest) + newest->used;
        newest->used += n;
        return piece;
    }

    BlockHeader* block = mBlocks;
    for (int32_t tried = 0; block != nullptr && tried < mSearchDepth; ++tried, block = block->next)
    {
        uint64_t start = (uint64_t(block->used) + 15u) & ~uint64_t(15);
        if (start + n <= block->end)
        {
            block->used = uint32_t(start + n);
            return reinterpret_cast<char*>(block) + start;
        }
    }

    if (n < mBlockSize)
    {
        BlockHeader* fresh = newBlock(size_t(mHeaderSize) + mBlockSize);
        fresh->next = mBlocks;
        fresh->end = mHeaderSize + mBlockSize;
        fresh->used = mHeaderSize + n;
        mBlocks = fresh;
        return reinterpret_cast<char*>(fresh) + mHeaderSize;
    }

    BlockHeader* large = newBlock(size_t(mHeaderSize) + n);
    large->next = mLargeBlocks;
    large->end = mHeaderSize + n;
    large->used = large->end;
    mLargeBlocks = large;
    return reinterpret_cast<char*>(large) + mHeaderSize;
}

void ArenaAllocator::freeAll()
{
    for (BlockHeader** list : {&mBlocks, &mLargeBlocks})
    {
        BlockHeader* block = *list;
        while (block != nullptr)
        {
            BlockHeader* next = block->next;
            std::free(block);
            block = next;
        }
        *list = nullptr;
    }
}

uint32_t ArenaAllocator::getNumBlocks() const
{
    uint32_t count = 0;
    for (BlockHeader* b = mBlocks; b != nullptr; b = b->next)
        ++count;
    return count;
}

uint32_t ArenaAllocator::getNumLargeBlocks() const
{
    uint32_t count = 0;
    for (BlockHeader* b = mLargeBlocks; b != nullptr; b = b->next)
        ++count;
    return count;
}

template <>
ArenaStack& ArenaStack::getInstance()
{
    ArenaStack*& stack = arena_allocator_detail::tArenaStack;
    if (stack == nullptr)
    {
        stack = new ArenaStack();
        if (ThreadLocalUtil::hasThreadCell())
            ThreadLocalUtil::addDeleter(stack);
        else
            arena_allocator_detail::tArenaStackOwner.stack.reset(stack);
    }
    return *stack;
}

ArenaAllocator* getCurrentArena()
{
    return ArenaStack::getInstance().get();
}

ArenaScope::ArenaScope(ArenaAllocator* arena) : mStack(ArenaStack::getInstance())
{
    mStack.push(arena);
}

ArenaScope::~ArenaScope()
{
    mStack.pop();
}

char* arenaStrdup(const char* text)
{
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(SmallVectorArenaAllocator::allocate(length));
    std::memcpy(copy, text, length);
    return copy;
}

void* SmallVectorArenaAllocator::allocate(size_t bytes)
{
    ArenaAllocator* arena = getCurrentArena();
    if (arena == nullptr)
    {
        logSourceError("Compiler arena", "Error: arena allocation without a current arena", nullptr, __FILE__,
                       __LINE__);
        fatalAbort();
    }
    return arena->allocate(bytes);
}
