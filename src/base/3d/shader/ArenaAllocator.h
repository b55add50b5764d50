#pragma once
// Memory of the shading-language tool chain. One compilation step creates very many small objects
// and short strings and drops all of them at its end, so they come from an arena that hands out
// 16-byte aligned pieces from large blocks and releases everything at once. Each thread keeps a
// stack of arenas; the step that owns an arena pushes it (`ArenaScope`) and every arena-policy
// allocation below it on that thread comes from the arena on top.
#include <cstddef>
#include <cstdint>

class QislCompiler;

class ArenaAllocator
{
public:
    // Block size: usable bytes of an ordinary block. Search depth: how many ordinary blocks an
    // allocation may try before a new block is made.
    explicit ArenaAllocator(uint32_t blockSize, int32_t searchDepth = 4, uint32_t blockAlignment = 16,
                            uint32_t headerSize = 16);
    // Frees whatever the owner did not free, so an early return of the owner cannot leak blocks.
    ~ArenaAllocator();
    ArenaAllocator(const ArenaAllocator&) = delete;
    ArenaAllocator& operator=(const ArenaAllocator&) = delete;

    // At least byteCount bytes, aligned to 16. Never null: running out of memory ends the process.
    void* allocate(size_t byteCount);
    // Releases every block; pieces handed out before are invalid afterwards.
    void freeAll();

    QislCompiler* getOwner() const { return mOwner; }
    void setOwner(QislCompiler* owner) { mOwner = owner; }

    uint32_t getBlockSize() const { return mBlockSize; }
    // Counts for diagnostics and tests.
    uint32_t getNumBlocks() const;
    uint32_t getNumLargeBlocks() const;

private:
    struct BlockHeader
    {
        BlockHeader* next;
        uint32_t end;  // header plus usable size
        uint32_t used; // offset of the first free byte, from the block start
    };

    BlockHeader* newBlock(size_t totalBytes);

    uint32_t mBlockSize;
    uint32_t mBlockAlignment;
    uint32_t mHeaderSize;
    int32_t mSearchDepth;
    BlockHeader* mBlocks = nullptr;      // newest first
    BlockHeader* mLargeBlocks = nullptr; // single requests of at least the block size
    QislCompiler* mOwner = nullptr;
};

// A per-thread stack of values with a bottom node that holds a default value. The instance for a
// thread is created on first use and freed with every node still pushed when the thread ends; the
// values themselves are not touched.
template <typename T, int Id>
class DynamicVariable
{
public:
    struct Node
    {
        T value;
        Node* next;
    };

    DynamicVariable() : mTop(&mBottom), mBottom{T(), nullptr} {}
    ~DynamicVariable()
    {
        while (mTop != &mBottom)
            pop();
    }
    DynamicVariable(const DynamicVariable&) = delete;
    DynamicVariable& operator=(const DynamicVariable&) = delete;

    void push(T value) { mTop = new Node{value, mTop}; }
    // Popping the bottom node does nothing.
    void pop()
    {
        if (mTop == &mBottom)
            return;
        Node* node = mTop;
        mTop = node->next;
        delete node;
    }
    T get() const { return mTop->value; }
    bool isEmpty() const { return mTop == &mBottom; }

    // The calling thread's instance, created on first use.
    static DynamicVariable& getInstance();

private:
    Node* mTop;
    Node mBottom;
};

using ArenaStack = DynamicVariable<ArenaAllocator*, 0>;
template <>
ArenaStack& ArenaStack::getInstance();

// The calling thread's current arena; null when none is pushed.
ArenaAllocator* getCurrentArena();

// Makes an arena the thread's current arena for the scope's lifetime. Scopes nest strictly.
class ArenaScope
{
public:
    explicit ArenaScope(ArenaAllocator* arena);
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    ArenaStack& mStack;
};

// Copy of a zero-terminated text, terminator included, in the current arena.
char* arenaStrdup(const char* text);

// Storage policy of arena-backed small vectors and buffers: growth comes from the thread's current
// arena, old storage is abandoned. Growing with no arena pushed is a programming error and ends
// the process with a report.
struct SmallVectorArenaAllocator
{
    static void* allocate(size_t bytes);
    static void deallocate(void*) {}
};
