#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/foliage/BuddyAllocator.h"
#include "support/CaptureLogSink.h"

TEST(BuddyAllocator, LevelZeroSplitsDownFromTheTopAndTakesTheHighestOffsets)
{
    BuddyAllocator allocator(128, 128);
    EXPECT_EQ(allocator.getUnit(), 1u);
    EXPECT_EQ(allocator.getTopCount(), 1u);

    BuddyAllocator::Node* first = allocator.allocate(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->offset, 127u);
    EXPECT_EQ(first->state, BuddyAllocator::STATE_ALLOCATED);
    BuddyAllocator::Node* second = allocator.allocate(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->offset, 126u);
    // The lower halves of every split stay free, one per level.
    EXPECT_EQ(allocator.getFreeOffsets(1), std::vector<uint32_t>{124u});
    EXPECT_EQ(allocator.getFreeOffsets(6), std::vector<uint32_t>{0u});
    EXPECT_TRUE(allocator.getFreeOffsets(7).empty());
}

TEST(BuddyAllocator, ReleasingBothHalvesMergesBackIntoAFreeTop)
{
    BuddyAllocator allocator(128, 128);
    BuddyAllocator::Node* a = allocator.allocate(0);
    BuddyAllocator::Node* b = allocator.allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint32_t offsetA = a->offset;
    const uint32_t offsetB = b->offset;

    EXPECT_TRUE(allocator.release(offsetA));
    EXPECT_EQ(allocator.getFreeOffsets(0), std::vector<uint32_t>{127u});
    EXPECT_TRUE(allocator.getFreeOffsets(7).empty());
    EXPECT_TRUE(allocator.release(offsetB));
    for (uint32_t level = 0; level < 7; ++level)
        EXPECT_TRUE(allocator.getFreeOffsets(level).empty()) << level;
    EXPECT_EQ(allocator.getFreeOffsets(7), std::vector<uint32_t>{0u});

    // The whole top can be handed out again.
    BuddyAllocator::Node* top = allocator.allocate(7);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->offset, 0u);
}

TEST(BuddyAllocator, RequestsTheAllocatorCannotServeChangeNothing)
{
    BuddyAllocator allocator(128, 128);
    EXPECT_EQ(allocator.allocate(8), nullptr);
    EXPECT_EQ(allocator.allocate(100), nullptr);
    EXPECT_EQ(allocator.getFreeOffsets(7), std::vector<uint32_t>{0u});

    ASSERT_NE(allocator.allocate(7), nullptr);
    EXPECT_EQ(allocator.allocate(0), nullptr); // nothing free at any level
    EXPECT_TRUE(allocator.getFreeOffsets(0).empty());
}

TEST(BuddyAllocator, StrayAndRepeatedReleasesAreRefused)
{
    testutil::CaptureLogSink log;
    BuddyAllocator allocator(128, 256);
    BuddyAllocator::Node* block = allocator.allocate(3);
    ASSERT_NE(block, nullptr);
    const uint32_t offset = block->offset;

    // Not the start of a block, past the buffer, a free block: each would hand a range out twice.
    for (uint32_t stray : {offset + 1, 256u, 10000u, 0u})
    {
        EXPECT_FALSE(allocator.release(stray)) << stray;
    }
    EXPECT_TRUE(log.contains("Error: BuddyAllocator: no allocated block at offset " + std::to_string(offset + 1) +
                             "\n"));
    EXPECT_TRUE(allocator.release(offset));
    EXPECT_FALSE(allocator.release(offset));
    EXPECT_EQ(allocator.getFreeOffsets(7), (std::vector<uint32_t>{0u, 128u}));
}

TEST(BuddyAllocator, SizesUnitsTopsAndLevels)
{
    // maxBlock 1000: unit ceil(1000 / 128) = 8, tops of 1024, ceil(5000 / 1024) = 5 tops.
    BuddyAllocator allocator(1000, 5000);
    EXPECT_EQ(allocator.getUnit(), 8u);
    EXPECT_EQ(allocator.getTopSize(), 1024u);
    EXPECT_EQ(allocator.getTopCount(), 5u);
    EXPECT_EQ(allocator.getBufferSize(), 5120u);

    struct Case
    {
        uint32_t count;
        uint32_t level;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {8, 0}, {9, 1}, {16, 1}, {17, 2}, {1000, 7}, {1024, 7}, {1025, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(allocator.getLevelForCount(c.count), c.level) << c.count;

    // The largest block requests keep a top that fits 32 bits.
    BuddyAllocator huge(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_GT(huge.getTopSize(), 0u);
    EXPECT_EQ(huge.getTopSize() % 128u, 0u);

    // Blocks of every level start at multiples of their own size and never overlap.
    std::vector<bool> used(allocator.getBufferSize(), false);
    for (uint32_t level : {3u, 0u, 5u, 1u, 7u, 2u})
    {
        BuddyAllocator::Node* node = allocator.allocate(level);
        ASSERT_NE(node, nullptr);
        const uint32_t size = allocator.getUnit() << level;
        EXPECT_EQ(node->offset % size, 0u);
        for (uint32_t i = node->offset; i < node->offset + size; ++i)
        {
            ASSERT_FALSE(used[i]) << level;
            used[i] = true;
        }
    }
}
