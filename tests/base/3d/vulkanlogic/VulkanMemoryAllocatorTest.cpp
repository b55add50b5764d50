// Block arithmetic of the video memory allocator against fake device memory: first-fit placement
// with alignment and granularity, range merging, block sizes, retirement and release after 30
// frames, and the largest-free-range cache.
#include <gtest/gtest.h>

#include "FakeVulkanDriver.h"
#include "base/3d/vulkan/FreeRangeList.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"
#include "support/CaptureLogSink.h"

namespace vulkan_memory_allocator_test
{
TEST(FreeRangeList, AlignedPlacementConsumesPaddingAndRoundsToGranularity)
{
    struct Case
    {
        uint32_t start;
        uint32_t expectedConsumed;
    };
    for (const Case& c : {Case{96, 224}, Case{80, 240}})
    {
        FreeRangeList list(4096, 16);
        FreeRangeList::Placement head{};
        ASSERT_TRUE(list.allocate(c.start, 1, head));  // leaves the free range starting at c.start
        FreeRangeList::Placement placement{};
        ASSERT_TRUE(list.allocate(64, 256, placement));
        EXPECT_EQ(placement.offset, c.start);
        EXPECT_EQ(placement.consumed, c.expectedConsumed);
        EXPECT_EQ(placement.aligned, 256u);
        ASSERT_EQ(list.getRanges().size(), 1u);
        EXPECT_EQ(list.getRanges()[0].offset, 320u);
        EXPECT_EQ(list.getRanges()[0].size, 4096u - 320u);
    }
}

TEST(FreeRangeList, ReleasesMergeWithNeighboursUntilOneRangeCoversTheBlock)
{
    FreeRangeList list(48, 16);
    FreeRangeList::Placement a{}, b{}, c{};
    ASSERT_TRUE(list.allocate(16, 1, a));
    ASSERT_TRUE(list.allocate(16, 1, b));
    ASSERT_TRUE(list.allocate(16, 1, c));
    EXPECT_TRUE(list.getRanges().empty());
    FreeRangeList::Placement none{};
    EXPECT_FALSE(list.allocate(1, 1, none));
    list.release(b.offset, b.consumed);
    list.release(a.offset, a.consumed);
    EXPECT_EQ(list.getRanges().size(), 1u);
    list.release(c.offset, c.consumed);
    EXPECT_TRUE(list.isEntirelyFree());
    EXPECT_EQ(list.getLargestFree(), 48u);
}

TEST(FreeRangeList, TailOfAnOddSizedBlockIsNotOverConsumed)
{
    // A block of an exact, odd request size: rounding the last piece up to the granularity must
    // not take more than the range holds, or the block could never be whole again.
    FreeRangeList list(100, 16);
    FreeRangeList::Placement placement{};
    ASSERT_TRUE(list.allocate(100, 1, placement));
    EXPECT_EQ(placement.consumed, 100u);
    list.release(placement.offset, placement.consumed);
    EXPECT_TRUE(list.isEntirelyFree());
}

// A device that only carries the handles and frame number the allocator reads.
class FakeMemoryDevice : public WxVulkanRenderDevice
{
public:
    FakeMemoryDevice() : WxVulkanRenderDevice(nullptr, 0)
    {
        mDevice = reinterpret_cast<VkDevice>(uintptr_t(0x2000));
    }
    ~FakeMemoryDevice() override { mDevice = VK_NULL_HANDLE; }
    void setFrameNumber(uint32_t frame) { mFrameNumber = frame; }
};

class MemoryAllocatorTest : public ::testing::Test
{
protected:
    static constexpr VkMemoryPropertyFlags LOCAL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    static constexpr VkMemoryPropertyFlags HOST =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

    void SetUp() override
    {
        mDriver = &fakevk::installFakeDriver();
        // 1 GiB local heap: 128 MiB blocks; 16 GiB host heap: blocks capped at 256 MiB.
        fakevk::installFakeMemory({HOST, LOCAL}, {16ull << 30, 1ull << 30});
        mAllocator = std::make_unique<VulkanMemoryAllocator>(&mDevice);
    }
    void TearDown() override
    {
        mAllocator.reset();
        EXPECT_EQ(mDriver->liveAllocations, 0u);
        fakevk::uninstallFakeDriver();
    }

    static VkMemoryRequirements requirements(uint64_t size, uint64_t alignment = 16)
    {
        VkMemoryRequirements r{};
        r.size = size;
        r.alignment = alignment;
        r.memoryTypeBits = 0x3;
        return r;
    }

    fakevk::FakeDriver* mDriver = nullptr;
    FakeMemoryDevice mDevice;
    std::unique_ptr<VulkanMemoryAllocator> mAllocator;
};

TEST_F(MemoryAllocatorTest, BlockSizesFollowTheHeapAndMemoryKindsPickTheirType)
{
    EXPECT_EQ(mAllocator->getPool(0).blockSize, 256u << 20);
    EXPECT_EQ(mAllocator->getPool(1).blockSize, 128u << 20);
    uint32_t index = 99;
    EXPECT_TRUE(mAllocator->findMemoryType(0x3, MemoryKind::DeviceLocal, index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(mAllocator->findMemoryType(0x3, MemoryKind::HostCached, index));  // falls back to host-visible
    EXPECT_EQ(index, 0u);
    index = 99;
    EXPECT_FALSE(mAllocator->findMemoryType(0x1, MemoryKind::DeviceLocal, index));
    EXPECT_FALSE(mAllocator->findMemoryType(0x3, MemoryKind::DeviceLocalHostVisible, index));
    EXPECT_EQ(index, 99u);
}

TEST_F(MemoryAllocatorTest, AllocationsShareABlockAndCountersFollow)
{
    const uint32_t blockSize = 128u << 20;
    auto* a = mAllocator->allocateImageMemory(requirements(1000), MemoryKind::DeviceLocal, nullptr);
    auto* b = mAllocator->allocateImageMemory(requirements(64, 256), MemoryKind::DeviceLocal, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mDriver->allocatedSizes, std::vector<uint64_t>{blockSize});
    EXPECT_EQ(a->getOffset(), 0u);
    EXPECT_EQ(a->getSize(), 1008u);
    EXPECT_EQ(b->getOffset(), 1008u);
    EXPECT_EQ(b->mBindOffset, 1024u);
    EXPECT_EQ(b->getSize(), 80u);
    EXPECT_EQ(mAllocator->getLocalAllocated(), blockSize);
    EXPECT_EQ(mAllocator->getLocalUnoccupied(), blockSize - 1088u);
    EXPECT_EQ(mAllocator->getLargestFreeRange(), blockSize - 1088u);
    mAllocator->free(a);
    EXPECT_EQ(mAllocator->getLargestFreeRange(), blockSize - 1088u);
    mAllocator->free(b);
    EXPECT_EQ(mAllocator->getLocalUnoccupied(), blockSize);
    EXPECT_EQ(mAllocator->getLargestFreeRange(), blockSize);
    EXPECT_EQ(mAllocator->getPool(1).retiredBlocks.size(), 1u);
}

TEST_F(MemoryAllocatorTest, RetiredBlockIsFreedOnThe31stFrameIncrement)
{
    mDevice.setFrameNumber(0xFFFFFFF0u);  // the difference is unsigned, across the wrap too
    auto* allocation = mAllocator->allocateImageMemory(requirements(4096), MemoryKind::DeviceLocal, nullptr);
    mAllocator->free(allocation);
    ASSERT_EQ(mAllocator->getPool(1).retiredBlocks.size(), 1u);
    for (uint32_t increment = 1; increment <= 30; ++increment)
    {
        mDevice.setFrameNumber(0xFFFFFFF0u + increment);
        mAllocator->collectGarbage();
        ASSERT_EQ(mAllocator->getPool(1).retiredBlocks.size(), 1u) << increment;
    }
    mDevice.setFrameNumber(0xFFFFFFF0u + 31);
    mAllocator->collectGarbage();
    EXPECT_TRUE(mAllocator->getPool(1).retiredBlocks.empty());
    EXPECT_EQ(mDriver->liveAllocations, 0u);
    EXPECT_EQ(mAllocator->getLocalAllocated(), 0u);
    EXPECT_EQ(mAllocator->getLargestFreeRange(), 0u);
}

TEST_F(MemoryAllocatorTest, LargeRequestsGetTheirOwnBlockWhichIsReusedWhenRetired)
{
    const uint32_t blockSize = 128u << 20;
    auto* small = mAllocator->allocateImageMemory(requirements(4096), MemoryKind::DeviceLocal, nullptr);
    // Exactly a block: skips the active block even though it has room.
    auto* exact = mAllocator->allocateImageMemory(requirements(blockSize), MemoryKind::DeviceLocal, nullptr);
    auto* large = mAllocator->allocateImageMemory(requirements(blockSize + 4096), MemoryKind::DeviceLocal, nullptr);
    EXPECT_EQ(mDriver->allocatedSizes, (std::vector<uint64_t>{blockSize, blockSize, blockSize + 4096}));
    EXPECT_NE(exact->mDeviceMemory, small->mDeviceMemory);
    mAllocator->free(large);
    auto* again = mAllocator->allocateImageMemory(requirements(blockSize + 4096), MemoryKind::DeviceLocal, nullptr);
    EXPECT_EQ(mDriver->allocatedSizes.size(), 3u);
    EXPECT_EQ(mAllocator->getPool(1).retiredBlocks.size(), 0u);
    mAllocator->free(again);
    mAllocator->free(exact);
    mAllocator->free(small);
}

TEST_F(MemoryAllocatorTest, FailedBlockAllocationRetriesWithTheExactSize)
{
    testutil::CaptureLogSink log;
    mDriver->failAtOrAbove = 1u << 20;
    auto* allocation = mAllocator->allocateImageMemory(requirements(4096), MemoryKind::DeviceLocal, nullptr);
    ASSERT_NE(allocation, nullptr);
    EXPECT_EQ(mDriver->allocatedSizes, std::vector<uint64_t>{4096});
    EXPECT_EQ(log.all(), "Error: failed to allocate video memory\n");
    log.clear();
    EXPECT_EQ(mAllocator->allocateImageMemory(requirements(2u << 20), MemoryKind::DeviceLocal, nullptr), nullptr);
    EXPECT_EQ(log.all(), "Error: failed to allocate video memory\nError: failed to allocate video memory\n");
    mAllocator->free(allocation);
}

TEST_F(MemoryAllocatorTest, GarbageCollectionOrdersActiveBlocksFullestFirst)
{
    const uint32_t blockSize = 128u << 20;
    auto* first = mAllocator->allocateImageMemory(requirements(blockSize - 4096), MemoryKind::DeviceLocal, nullptr);
    auto* second = mAllocator->allocateImageMemory(requirements(blockSize - 1024), MemoryKind::DeviceLocal, nullptr);
    auto* third = mAllocator->allocateImageMemory(requirements(blockSize / 2), MemoryKind::DeviceLocal, nullptr);
    ASSERT_EQ(mAllocator->getPool(1).activeBlocks.size(), 3u);
    mAllocator->collectGarbage();
    const auto& blocks = mAllocator->getPool(1).activeBlocks;
    EXPECT_EQ(blocks[0]->memory, second->mDeviceMemory);
    EXPECT_EQ(blocks[1]->memory, first->mDeviceMemory);
    EXPECT_EQ(blocks[2]->memory, third->mDeviceMemory);
    mAllocator->free(first);
    mAllocator->free(second);
    mAllocator->free(third);
}

TEST_F(MemoryAllocatorTest, DedicatedAndAliasingAllocations)
{
    auto* dedicated = mAllocator->allocateDedicated(12345, 0, false, false);
    ASSERT_NE(dedicated, nullptr);
    EXPECT_EQ(mAllocator->getNonLocalAllocated(), 12345u);
    auto* view = new VulkanMemoryAllocator::Allocation(*dedicated);
    view->mOwnsMemory = false;
    mAllocator->free(view);
    EXPECT_EQ(mAllocator->getNonLocalAllocated(), 12345u);
    EXPECT_EQ(mDriver->liveAllocations, 1u);
    mAllocator->free(dedicated);
    EXPECT_EQ(mAllocator->getNonLocalAllocated(), 0u);
    EXPECT_EQ(mAllocator->getNonLocalUnoccupied(), 0u);
}
}
