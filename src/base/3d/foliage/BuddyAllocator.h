#pragma once
// Sub-ranges of one large linear buffer in power-of-two multiples of a unit, with splitting and
// merging of buddies. The foliage renderer keeps its GPU buffer of instances ("Foliage instances")
// with it: each foliage cell holds one block large enough for its instance count until the cell is
// dropped. Offsets and sizes are in elements; the allocator only describes the buffer.
#include <cstdint>
#include <vector>

class BuddyAllocator
{
public:
    static constexpr uint32_t LEVEL_COUNT = 8; // levels 0 to 7; a top block is 128 units

    enum State : uint8_t
    {
        STATE_FREE = 0,
        STATE_SPLIT = 1,
        STATE_ALLOCATED = 2,
        STATE_LIST_HEAD = 3,
    };

    struct Node
    {
        uint32_t offset = 0;
        uint8_t level = 0;
        uint8_t state = STATE_FREE;
        // In a free list: previous and next member. While split: lower and upper half.
        Node* first = nullptr;
        Node* second = nullptr;
    };

    // maxBlock: the largest block the caller asks for (a top block holds at least that many
    // elements); totalSize: the elements the tops cover together (rounded up to whole tops).
    BuddyAllocator(uint32_t maxBlock, uint32_t totalSize);
    ~BuddyAllocator();
    BuddyAllocator(const BuddyAllocator&) = delete;
    BuddyAllocator& operator=(const BuddyAllocator&) = delete;

    // A block of unit << level elements, marked allocated; the free block with the highest offset
    // of that level, else the upper half of a split larger one. Null for level 8 or more and when
    // no block of the level or above is free; nothing changes then.
    Node* allocate(uint32_t level);
    // Frees the allocated block that starts at offset and merges it with free buddies. False, with
    // an error logged and nothing changed, when no allocated block starts there.
    bool release(uint32_t offset);

    // The level whose blocks are the smallest that hold count elements (count 0 gives level 0);
    // above 7 when even a top block is too small.
    uint32_t getLevelForCount(uint32_t count) const;

    uint32_t getUnit() const { return mUnit; }
    uint32_t getTopSize() const { return mTopSize; }
    uint32_t getTopCount() const { return static_cast<uint32_t>(mTops.size()); }
    // Elements of the buffer the allocator describes: topCount x topSize.
    uint64_t getBufferSize() const { return uint64_t(mTopSize) * mTops.size(); }
    // Free blocks of a level, in ascending offset order.
    std::vector<uint32_t> getFreeOffsets(uint32_t level) const;

private:
    void insertFree(Node* node);
    static void unlink(Node* node);
    static void deleteHalves(Node* node);

    uint32_t mUnit = 1;
    uint32_t mTopSize = 128;
    std::vector<Node*> mTops;
    Node mFreeLists[LEVEL_COUNT];
};
