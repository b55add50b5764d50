// Slot layout, best-fit placement and the usage rules of transient heaps, on textures of the null
// device whose memory ranges the tests choose.
#include <gtest/gtest.h>

#include <memory>

#include "base/3d/renderer/TransientHeap.h"
#include "base/3d/vulkan/NullRenderDevice.h"

namespace transient_heap_test
{
constexpr uint64_t ALL = ~uint64_t(0);

// A heap whose base texture lies at offset in memory of the given size.
std::unique_ptr<TransientHeap> makeHeap(uint32_t offset, uint32_t size)
{
    TextureObjectDesc desc;
    desc.width = desc.height = 4;
    desc.format = PF_BYTE_RGBA32;
    desc.name = "base";
    auto* texture = new NullTextureObject(desc, std::make_unique<NullResourceAllocation>(1, offset, size),
                                          std::make_shared<uint32_t>(0));
    return std::make_unique<TransientHeap>(texture);
}

TEST(TransientHeap, SlotLayoutFollowsTheAllocation)
{
    struct Case
    {
        uint32_t offset;
        uint32_t size;
        uint32_t slotCount;
        uint32_t slotSize;
    };
    const Case cases[] = {
        {0, 64 * 4096, 64, 4096},             // 64 slots of 4096 bytes
        {0, 10 * 4096 + 100, 11, 4096},       // small: still 4096-byte slots, the last one short
        {100, 64 * 4096, 64, 4096},           // unaligned start: slots from the next 4096 boundary
        {0, 128 * 4096, 64, 8192},            // large: 64 slots of a multiple of 4096
        {0, 64 * 4096 + 16, 64, 4096},        // the 16 bytes past 64 slots stay unused
        {5000, 3000, 1, 0},                   // nothing left after aligning the start
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<TransientHeap> heap = makeHeap(c.offset, c.size);
        EXPECT_EQ(heap->getSlotCount(), c.slotCount) << c.offset << " " << c.size;
        EXPECT_EQ(heap->getSlotSize(), c.slotSize) << c.offset << " " << c.size;
    }
    EXPECT_EQ(makeHeap(0, 64 * 4096)->getAllSlotsMask(), ALL);
    EXPECT_EQ(makeHeap(0, 10 * 4096 + 100)->getAllSlotsMask(), 0x7FFull);
}

TEST(TransientHeap, SlotRunMasks)
{
    EXPECT_EQ(TransientHeap::slotRunMask(0, 64), ALL);
    EXPECT_EQ(TransientHeap::slotRunMask(2, 3), 0x1Cull);
    EXPECT_EQ(TransientHeap::slotRunMask(63, 1), 1ull << 63);
    EXPECT_EQ(TransientHeap::slotRunMask(5, 0), 0ull);
}

TEST(TransientHeap, BestFitTakesTheSmallestRunThatHoldsTheTexture)
{
    std::unique_ptr<TransientHeap> heap = makeHeap(0, 64 * 4096);
    // Free: slots 2-4 (3 slots) and 10-14 (5 slots).
    const uint64_t occupied = ~(TransientHeap::slotRunMask(2, 3) | TransientHeap::slotRunMask(10, 5));
    HeapPlacement placement;
    ASSERT_TRUE(heap->findFreeRange({2 * 4096, 256}, occupied, placement));
    EXPECT_EQ(placement.firstSlot, 2u);
    EXPECT_EQ(placement.slotCount, 2u);
    EXPECT_EQ(placement.offset, 2u * 4096);
    EXPECT_EQ(placement.runBytes, 3u * 4096);

    // Too large for the 3-slot run: the 5-slot run.
    ASSERT_TRUE(heap->findFreeRange({4 * 4096 + 1, 256}, occupied, placement));
    EXPECT_EQ(placement.firstSlot, 10u);
    EXPECT_EQ(placement.slotCount, 5u);
    EXPECT_FALSE(heap->findFreeRange({5 * 4096 + 1, 256}, occupied, placement));
    EXPECT_FALSE(heap->findFreeRange({256, 256}, ALL, placement));
}

TEST(TransientHeap, RunThatFitsOnlyBeforeAligningIsRejected)
{
    std::unique_ptr<TransientHeap> heap = makeHeap(0, 64 * 4096);
    const uint64_t occupied = ~TransientHeap::slotRunMask(5, 1);  // slot 5 at 20480 is free
    HeapPlacement placement;
    EXPECT_FALSE(heap->findFreeRange({4096, 8192}, occupied, placement));  // would start at 24576
    ASSERT_TRUE(heap->findFreeRange({4096, 4096}, occupied, placement));
    EXPECT_EQ(placement.firstSlot, 5u);
}

TEST(TransientHeap, PlacementOffsetCountsFromTheAllocationStart)
{
    // The allocation starts 100 bytes into its memory; the slots start at 4096.
    std::unique_ptr<TransientHeap> heap = makeHeap(100, 64 * 4096);
    HeapPlacement placement;
    ASSERT_TRUE(heap->findFreeRange({4096, 256}, ~TransientHeap::slotRunMask(1, 1), placement));
    EXPECT_EQ(placement.offset, 4096u + 4096u - 100u);
}

TEST(TransientHeap, OccupiedSlotsByLifetimeAndCommandBuffer)
{
    std::unique_ptr<TransientHeap> heap = makeHeap(0, 64 * 4096);
    NullCommandBuffer primary(false);
    NullCommandBuffer secondaryA(true);
    NullCommandBuffer secondaryB(true);
    heap->markUsage(0x1, &primary, RenderTargetLifetime::Transient);
    heap->markUsage(0x2, &primary, RenderTargetLifetime::TransientPrimary);
    heap->markUsage(0x4, &secondaryA, RenderTargetLifetime::Transient);
    heap->markUsage(0x8, &secondaryB, RenderTargetLifetime::Transient);
    heap->markUsage(0x10, &secondaryA, RenderTargetLifetime::Persistent);

    // Persistent requests avoid the primary bits only; a secondary buffer avoids them and its own
    // held slots, but may use what only TransientPrimary or another secondary buffer marks.
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::Persistent), 0x11ull);
    EXPECT_EQ(heap->occupiedSlots(&secondaryA, RenderTargetLifetime::Transient), 0x15ull);
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::TransientPrimary), 0x13ull);
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::Transient), 0x1Full);

    // After its release the secondary buffer may reuse the slots at once; a primary Transient request
    // avoids them until the device reports the release.
    heap->releaseHeldBits(0x4, &secondaryA);
    EXPECT_EQ(heap->occupiedSlots(&secondaryA, RenderTargetLifetime::Transient), 0x11ull);
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::Transient), 0x1Full);
    heap->clearUsage(0x4, &secondaryA, RenderTargetLifetime::Transient);
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::Transient), 0x1Bull);

    heap->clearUsage(0x2, &primary, RenderTargetLifetime::TransientPrimary);
    heap->clearUsage(0x10, &primary, RenderTargetLifetime::Persistent);
    EXPECT_EQ(heap->getPrimaryBits(), 0x1ull);
    EXPECT_EQ(heap->getTransientPrimaryBits(), 0ull);

    heap->resetForFrame();
    EXPECT_EQ(heap->occupiedSlots(&primary, RenderTargetLifetime::Transient), 0ull);
    EXPECT_TRUE(heap->getSecondaryUsages().empty());
}

TEST(TransientHeap, ClearingOnAnUnknownSecondaryBufferAddsAnEmptyEntry)
{
    std::unique_ptr<TransientHeap> heap = makeHeap(0, 64 * 4096);
    NullCommandBuffer secondary(true);
    heap->clearUsage(0x1, &secondary, RenderTargetLifetime::Transient);
    ASSERT_EQ(heap->getSecondaryUsages().size(), 1u);
    EXPECT_EQ(heap->getSecondaryUsages()[0].activeBits, 0ull);
    EXPECT_EQ(heap->getSecondaryUsages()[0].heldBits, 0ull);
}
}
