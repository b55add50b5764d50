// Block arithmetic of the video memory allocator against fake device memory: first-fit placement
// with alignment and granularity, range merging, block sizes, retirement and release after 30
// frames, and the largest-free-range cache.
#include <gtest/gtest.h>

#include "FakeVulkanDriver.h"
#include "base/3d/vulkan/FreeRangeList.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/vulkan/VulkanFormat.h"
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

// A device that only carries the handles, limits, frame number and memory allocator the allocator
// and its probes read.
class FakeMemoryDevice : public WxVulkanRenderDevice
{
public:
    FakeMemoryDevice() : WxVulkanRenderDevice(nullptr, 0)
    {
        mDevice = reinterpret_cast<VkDevice>(uintptr_t(0x2000));
    }
    ~FakeMemoryDevice() override { mDevice = VK_NULL_HANDLE; }
    void setFrameNumber(uint32_t frame) { mFrameNumber = frame; }
    void setSampleCounts(VkSampleCountFlags counts)
    {
        mProperties.limits.framebufferColorSampleCounts = counts;
        mProperties.limits.framebufferDepthSampleCounts = counts;
    }
    VulkanMemoryAllocator* createMemoryAllocator()
    {
        mMemoryAllocator = std::make_unique<VulkanMemoryAllocator>(this);
        return mMemoryAllocator.get();
    }
    void destroyMemoryAllocator() { mMemoryAllocator.reset(); }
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
        mAllocator = mDevice.createMemoryAllocator();
    }
    void TearDown() override
    {
        mDevice.destroyMemoryAllocator();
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
    VulkanMemoryAllocator* mAllocator = nullptr;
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
// A 16-byte allocation first, so that the probed one starts at 16, off the images' 256-byte
// alignment: 240 bytes of padding then 64 x 64 texels of 4 bytes fit exactly.
class CanHoldTest : public MemoryAllocatorTest
{
protected:
    static constexpr uint32_t SLOT = 240 + 64 * 64 * 4;

    void SetUp() override
    {
        MemoryAllocatorTest::SetUp();
        mPad = mAllocator->allocateImageMemory(requirements(16), MemoryKind::DeviceLocal, nullptr);
        mSlot = mAllocator->allocateImageMemory(requirements(SLOT), MemoryKind::DeviceLocal, nullptr);
        ASSERT_NE(mSlot, nullptr);
        ASSERT_EQ(mSlot->getOffset(), 16u);
        ASSERT_EQ(mSlot->getSize(), SLOT);
    }
    void TearDown() override
    {
        mAllocator->free(mSlot);
        mAllocator->free(mPad);
        EXPECT_EQ(mDriver->liveImages, 0u);
        MemoryAllocatorTest::TearDown();
    }

    static TextureObjectDesc texture(uint32_t width, uint32_t height, int32_t numMipmaps, uint32_t flags = 0)
    {
        TextureObjectDesc desc;
        desc.format = PF_BYTE_BGRA32;
        desc.width = width;
        desc.height = height;
        desc.numMipmaps = numMipmaps;
        desc.flags = flags;
        return desc;
    }

    VulkanMemoryAllocator::Allocation* mPad = nullptr;
    VulkanMemoryAllocator::Allocation* mSlot = nullptr;
};

TEST_F(CanHoldTest, FitsWhenTheAlignedImageEndsInsideTheAllocation)
{
    struct Case
    {
        const char* what;
        TextureObjectDesc desc;
        uint64_t alignment;
        uint32_t typeBits;
        uint32_t expectedSize;
        bool fits;
    };
    const Case cases[] = {
        {"exact fit after the padding", texture(64, 64, 0), 256, ~0u, 16384, true},
        {"smaller", texture(32, 32, 0), 256, ~0u, 4096, true},
        {"one more mip level", texture(64, 64, 1), 256, ~0u, 16384 + 4096, false},
        {"one more column", texture(65, 64, 0), 256, ~0u, 65 * 64 * 4, false},
        {"a coarser alignment leaves too little", texture(64, 64, 0), 512, ~0u, 16384, false},
        {"only the host-visible type permitted", texture(32, 32, 0), 256, 0x1, 4096, false},
        {"the device-local type permitted", texture(32, 32, 0), 256, 0x2, 4096, true},
    };
    for (const Case& c : cases)
    {
        mDriver->imageAlignment = c.alignment;
        mDriver->imageMemoryTypeBits = c.typeBits;
        TextureObjectDesc desc = c.desc;
        uint32_t size = 0;
        uint32_t alignment = 0;
        EXPECT_EQ(mSlot->canHold(&mDevice, desc, size, alignment), c.fits) << c.what;
        EXPECT_EQ(size, c.expectedSize) << c.what;
        EXPECT_EQ(alignment, c.alignment) << c.what;
        EXPECT_EQ(mDriver->liveImages, 0u) << c.what;
    }
}

TEST_F(CanHoldTest, ProbeImageIsTheImageTheTextureWouldGet)
{
    mDevice.setSampleCounts(VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT);
    struct Case
    {
        const char* what;
        TextureObjectDesc desc;
        VkImageType type;
        VkExtent3D extent;
        uint32_t mipLevels;
        uint32_t layers;
        uint32_t samples;
        VkImageCreateFlags flags;
        VkImageUsageFlags usage;
    };
    const VkImageUsageFlags sampled =
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    const VkImageUsageFlags colourTarget = sampled | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    auto with = [](TextureObjectDesc desc, auto change) {
        change(desc);
        return desc;
    };
    const Case cases[] = {
        // The full chain stops at 4 texels, for render targets at 1.
        {"full chain", texture(256, 128, -1), VK_IMAGE_TYPE_2D, {256, 128, 1}, 6, 1, 1, 0, sampled},
        {"full chain of a render target", texture(256, 128, -1, TEXTURE_FLAG_RENDER_TARGET), VK_IMAGE_TYPE_2D,
         {256, 128, 1}, 8, 1, 1, 0, colourTarget},
        // Sizes of 0 and a depth of -1 are taken as 1, as texture creation takes them.
        {"zero sizes", with(texture(0, 0, 0), [](TextureObjectDesc& d) { d.depth = 0xFFFFFFFFu; d.arraySize = 0; }),
         VK_IMAGE_TYPE_2D, {1, 1, 1}, 1, 1, 1, 0, sampled},
        {"cube", with(texture(16, 16, 0), [](TextureObjectDesc& d) { d.type = TEXTURE_CUBE; }), VK_IMAGE_TYPE_2D,
         {16, 16, 1}, 1, 6, 1, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, sampled},
        {"3D with slice views",
         with(texture(16, 16, 0, TEXTURE_FLAG_SLICE_VIEWS), [](TextureObjectDesc& d) { d.type = TEXTURE_3D; d.depth = 8; }),
         VK_IMAGE_TYPE_3D, {16, 16, 8}, 1, 1, 1, VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT, sampled},
        {"storage, not sampled", texture(8, 8, 0, TEXTURE_FLAG_STORAGE | TEXTURE_FLAG_NOT_SAMPLED), VK_IMAGE_TYPE_2D,
         {8, 8, 1}, 1, 1, 1, 0,
         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_STORAGE_BIT},
        // Probed as an ordinary image: the one placed into shared memory is never transient.
        {"transient", texture(8, 8, 0, TEXTURE_FLAG_RENDER_TARGET | TEXTURE_FLAG_TRANSIENT), VK_IMAGE_TYPE_2D,
         {8, 8, 1}, 1, 1, 1, 0, colourTarget},
        {"samples capped to the device", with(texture(8, 8, 0, TEXTURE_FLAG_RENDER_TARGET),
                                              [](TextureObjectDesc& d) { d.samples = 8; }),
         VK_IMAGE_TYPE_2D, {8, 8, 1}, 1, 1, 4, 0, colourTarget},
    };
    for (const Case& c : cases)
    {
        TextureObjectDesc desc = c.desc;
        uint32_t size = 0;
        uint32_t alignment = 0;
        mSlot->canHold(&mDevice, desc, size, alignment);
        const VkImageCreateInfo& info = mDriver->lastImageInfo;
        EXPECT_EQ(info.imageType, c.type) << c.what;
        EXPECT_EQ(info.extent.width, c.extent.width) << c.what;
        EXPECT_EQ(info.extent.height, c.extent.height) << c.what;
        EXPECT_EQ(info.extent.depth, c.extent.depth) << c.what;
        EXPECT_EQ(info.mipLevels, c.mipLevels) << c.what;
        EXPECT_EQ(info.arrayLayers, c.layers) << c.what;
        EXPECT_EQ(uint32_t(info.samples), c.samples) << c.what;
        EXPECT_EQ(info.flags, c.flags) << c.what;
        EXPECT_EQ(info.usage, c.usage) << c.what;
        EXPECT_EQ(info.tiling, VK_IMAGE_TILING_OPTIMAL) << c.what;
    }

    // A three-channel format the device lacks is probed in the four-channel format the texture gets.
    TextureObjectDesc bgr = texture(8, 8, 0);
    bgr.format = PF_BYTE_BGR24;
    uint32_t size = 0;
    uint32_t alignment = 0;
    mSlot->canHold(&mDevice, bgr, size, alignment);
    EXPECT_EQ(mDriver->lastImageInfo.format,
              getVulkanFormat(VK_NULL_HANDLE, PF_BYTE_BGRA32, FormatUse::SampledLinear, false, true));
}

TEST_F(CanHoldTest, TexelBuffersAndMissingDevicesHoldNothing)
{
    TextureObjectDesc buffer = texture(16, 1, 0);
    buffer.type = TEXTURE_BUFFER;
    uint32_t size = 7;
    uint32_t alignment = 7;
    EXPECT_FALSE(mSlot->canHold(&mDevice, buffer, size, alignment));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(alignment, 0u);
    TextureObjectDesc small = texture(4, 4, 0);
    EXPECT_FALSE(mSlot->canHold(nullptr, small, size, alignment));
    EXPECT_EQ(mDriver->lastImageInfo.sType, VkStructureType(0));
}
}
