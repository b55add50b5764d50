// The Vulkan device on the real software driver (lavapipe): start-up with its banner, capability
// record, memory and resource allocation, and a clean tear-down (the validation run of this
// program fails on any message of the Khronos validation layer).
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "support/CaptureLogSink.h"
#include "TestXlibWindow.h"
#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"

namespace vulkan_render_device_test
{
class LavapipeDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWindow = std::make_unique<testutil::TestXlibWindow>(320, 240);
        ASSERT_NE(mWindow->getDisplay(), nullptr) << "no X display";
        mDevice = std::make_unique<WxVulkanRenderDevice>(mWindow->getDisplay(), mWindow->getWindow());
        ASSERT_TRUE(mDevice->init(true, 0, 0)) << mLog.all();
    }

    void TearDown() override
    {
        mDevice.reset();
        mWindow.reset();
    }

    testutil::CaptureLogSink mLog;
    std::unique_ptr<testutil::TestXlibWindow> mWindow;
    std::unique_ptr<WxVulkanRenderDevice> mDevice;
};

TEST_F(LavapipeDevice, InitPrintsBannerAndVersions)
{
    EXPECT_TRUE(mDevice->isInitialised());
    EXPECT_EQ(mDevice->getLastCreateStatus(), RENDER_CREATE_OK);
    const std::string log = mLog.all();
    EXPECT_NE(log.find("Render System\n  Driver: Vulkan\n  Device: llvmpipe"), std::string::npos) << log;
    const uint32_t api = mDevice->getDeviceApiVersion();
    char apiLine[64];
    std::snprintf(apiLine, sizeof(apiLine), "  Api version: %u.%u.%u\n", api >> 22, (api >> 12) & 0x3FF, api & 0xFFF);
    EXPECT_NE(log.find(apiLine), std::string::npos) << log;
    // lavapipe reports a 1.2+ device, so the driver line carries its driverInfo text ("Mesa ...").
    EXPECT_NE(log.find("  Driver version: Mesa"), std::string::npos) << log;
    // Mesa's vendor id is none of the three checked vendors.
    EXPECT_NE(log.find("  GPU Vendor not recognized.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST_F(LavapipeDevice, CapabilityRecordIsFilled)
{
    const RenderDeviceCaps* caps = mDevice->getCaps();
    ASSERT_NE(caps, nullptr);
    ASSERT_TRUE(caps->deviceName.has_value());
    EXPECT_EQ(std::strncmp(*caps->deviceName, "llvmpipe", 8), 0);
    EXPECT_EQ(caps->vendorKind, std::optional<uint32_t>(GPU_VENDOR_OTHER));
    EXPECT_EQ(caps->blockCompression, std::optional<bool>(true));
    EXPECT_EQ(caps->topLeftOrigin, std::optional<bool>(true));
    EXPECT_EQ(caps->bufferedFrameCount, std::optional<uint32_t>(2));
    EXPECT_EQ(caps->maxTextureSize, std::optional<uint32_t>(mDevice->getPhysicalDeviceProperties().limits.maxImageDimension2D));
    EXPECT_FALSE(caps->currentVideoMemory.has_value());
    EXPECT_TRUE(caps->waveOperations.has_value());
    EXPECT_EQ(std::string(VulkanRenderDevice::getVendorName(*caps)), "Unknown");
    for (const std::optional<bool>& flag : caps->typedStorageFormat)
        EXPECT_TRUE(flag.has_value());
    EXPECT_EQ(caps->typedStorageFormat[PF_FLOAT_RGBA64], std::optional<bool>(true));
    EXPECT_EQ(caps->typedStorageFormat[PF_BC7], std::optional<bool>(false));
    EXPECT_EQ(caps->typedStorageFormat[PF_ASTC4x4], std::optional<bool>(false));
    EXPECT_NE(mDevice->getMainQueue(), VK_NULL_HANDLE);
    // Core at 1.1: the bit is set and the entry point found under its core name.
    EXPECT_NE(mDevice->getDeviceExtensionFlags() & DEVICE_EXT_MEMORY_REQUIREMENTS2, 0u);
    EXPECT_NE(gVulkan.vkGetImageMemoryRequirements2, nullptr);
    EXPECT_EQ(mDevice->getDeviceExtensionFlags() & DEVICE_EXT_CALIBRATED_TIMESTAMPS, 0u);
    EXPECT_EQ(mDevice->getRenderWindow(), nullptr);
}

TEST_F(LavapipeDevice, ImageMemoryComesFromBlocksAndRetires)
{
    VulkanMemoryAllocator* memory = mDevice->getMemoryAllocator();
    ASSERT_NE(memory, nullptr);
    VkMemoryRequirements requirements{};
    requirements.size = 4096;
    requirements.alignment = 256;
    requirements.memoryTypeBits = 0xFFFFFFFFu;
    VulkanMemoryAllocator::Allocation* first = memory->allocateImageMemory(requirements, MemoryKind::DeviceLocal, nullptr);
    VulkanMemoryAllocator::Allocation* second = memory->allocateImageMemory(requirements, MemoryKind::DeviceLocal, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->mDeviceMemory, second->mDeviceMemory);
    EXPECT_EQ(second->mBindOffset % 256, 0u);
    const uint32_t type = first->mMemoryTypeIndex;
    EXPECT_EQ(memory->getPool(type).activeBlocks.size(), 1u);
    uint64_t localUsage, localUnoccupied, localBudget, otherUsage, otherUnoccupied, otherBudget;
    mDevice->getVideoMemoryInfo(&localUsage, &localUnoccupied, &localBudget, &otherUsage, &otherUnoccupied,
                                &otherBudget);
    EXPECT_EQ(localUnoccupied + first->mSize + second->mSize, memory->getPool(type).blockSize);
    memory->free(first);
    memory->free(second);
    EXPECT_EQ(memory->getPool(type).activeBlocks.size(), 0u);
    EXPECT_EQ(memory->getPool(type).retiredBlocks.size(), 1u);
    EXPECT_EQ(mDevice->getLargestVideoMemoryBlock(), memory->getPool(type).blockSize);
}

TEST_F(LavapipeDevice, BufferAllocationsAreMappedAndRecycled)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    ASSERT_NE(resources, nullptr);
    BufferAllocation* constant = resources->createBufferAllocation(1, ConstantData, CpuWrite, 0, 0, false);
    ASSERT_NE(constant, nullptr);
    ASSERT_NE(constant->mappedBase, nullptr);
    EXPECT_EQ(constant->size, 32u);
    std::memset(constant->mappedBase + constant->bindOffset, 0xAB, constant->size);
    uint64_t localAllocated, otherAllocated, localStats[7], otherStats[7];
    mDevice->getAdapterMemoryInfo(&localAllocated, localStats, &otherAllocated, otherStats);
    EXPECT_EQ(otherStats[4], 1048576u);

    SyncPoint* syncPoint = resources->acquireSyncPoint();
    resources->releaseBufferAllocation(constant, syncPoint);
    resources->processReleases();
    EXPECT_EQ(resources->getPendingBufferCount(), 1u);  // the sync point has not completed
    syncPoint->completed = syncPoint->target;
    resources->processReleases();
    EXPECT_EQ(resources->getPendingBufferCount(), 0u);
    EXPECT_EQ(resources->getRetiredBlocks(0, 1, 0).size(), 1u);
    resources->releaseIdleBufferBlocks(true);
    EXPECT_EQ(resources->getRetiredBlocks(0, 1, 0).size(), 0u);
    mDevice->getAdapterMemoryInfo(&localAllocated, localStats, &otherAllocated, otherStats);
    EXPECT_EQ(otherStats[4], 0u);

    FenceRecord* fence = resources->acquireFence(0);
    ASSERT_NE(fence->fence, VK_NULL_HANDLE);
    fence->syncPoints.push_back(syncPoint);
    resources->retireFence(fence);
    resources->processReleases();  // never submitted, so the fence stays unsignalled and completed
    EXPECT_EQ(resources->acquireSyncPoint(), syncPoint);  // completed, so recycled with a new target
    EXPECT_EQ(syncPoint->target, 2u);
    delete syncPoint;
}

TEST_F(LavapipeDevice, PendingBuffersReleaseOnlyTheFirstRunOfReadyEntries)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    SyncPoint* done = resources->acquireSyncPoint();
    SyncPoint* waiting = resources->acquireSyncPoint();
    done->completed = done->target;
    BufferAllocation* allocations[5];
    SyncPoint* order[5] = {waiting, done, done, waiting, done};
    for (int i = 0; i < 5; ++i)
    {
        allocations[i] = resources->createBufferAllocation(64, VertexData, GpuOnly, 0, 0, false);
        ASSERT_NE(allocations[i], nullptr);
    }
    for (int i = 0; i < 5; ++i)
        resources->releaseBufferAllocation(allocations[i], order[i]);
    resources->processReleases();
    EXPECT_EQ(resources->getPendingBufferCount(), 3u);
    // The block still holds the three pending allocations; freed space is reused first fit.
    BufferAllocation* reuse = resources->createBufferAllocation(64, VertexData, GpuOnly, 0, 0, false);
    EXPECT_EQ(reuse->offset, 64u);
    resources->releaseBufferAllocation(reuse, nullptr);
    waiting->completed = waiting->target;
    resources->processReleases();
    EXPECT_EQ(resources->getPendingBufferCount(), 0u);
    delete done;
    delete waiting;
}

TEST_F(LavapipeDevice, ImagesAreBoundAndCountedAliasesAreNot)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    VulkanResourceAllocator::ImageDesc desc;
    desc.pixelFormat = PF_BC7_A;
    desc.width = 256;
    desc.height = 256;
    desc.mipLevels = 9;
    desc.sRGB = true;
    desc.linearFilter = true;
    ImageRecord* texture = resources->createImage(desc, MemoryKind::DeviceLocal, false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, static_cast<uint32_t>(VK_FORMAT_BC7_SRGB_BLOCK));
    EXPECT_EQ(texture->category, 2u);
    EXPECT_EQ(resources->getStatistic(false, 3), texture->allocation->getSize());

    VulkanResourceAllocator::ImageDesc targetDesc;
    targetDesc.pixelFormat = PF_DEPTH24;
    targetDesc.width = 128;
    targetDesc.height = 64;
    targetDesc.renderTarget = true;
    ImageRecord* depth = resources->createImage(targetDesc, MemoryKind::DeviceLocal, false);
    ASSERT_NE(depth, nullptr);
    EXPECT_NE(depth->format, static_cast<uint32_t>(VK_FORMAT_UNDEFINED));
    EXPECT_EQ(depth->category, 0u);

    // A smaller image placed into the texture's memory is not counted again.
    VulkanResourceAllocator::ImageDesc aliasDesc = desc;
    aliasDesc.width = 64;
    aliasDesc.height = 64;
    aliasDesc.mipLevels = 1;
    aliasDesc.aliasAllocation = texture->allocation;
    ImageRecord* alias = resources->createImage(aliasDesc, MemoryKind::DeviceLocal, false);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->category, 3u);
    EXPECT_FALSE(alias->allocation->mOwnsMemory);
    EXPECT_EQ(resources->getStatistic(false, 3), texture->allocation->getSize());

    // The probe through the texture interface: a smaller texture fits the memory, a larger one does not.
    TextureObjectDesc smaller;
    smaller.format = PF_BC7_A;
    smaller.sRGB = true;
    smaller.width = 64;
    smaller.height = 64;
    uint32_t size = 0;
    uint32_t alignment = 0;
    EXPECT_TRUE(texture->allocation->canHold(mDevice.get(), smaller, size, alignment));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, texture->allocation->getSize());
    EXPECT_GT(alignment, 0u);
    TextureObjectDesc larger = smaller;
    larger.width = 512;
    larger.height = 512;
    larger.numMipmaps = -1;
    EXPECT_FALSE(texture->allocation->canHold(mDevice.get(), larger, size, alignment));
    EXPECT_GT(size, texture->allocation->getSize());

    resources->releaseImage(alias, nullptr, 0, nullptr, 0);
    resources->releaseImage(texture, nullptr, 0, nullptr, 0);
    resources->releaseImage(depth, nullptr, 0, nullptr, 0);
    EXPECT_EQ(resources->getStatistic(false, 3), 0u);
    EXPECT_EQ(resources->getStatistic(false, 0), 0u);
    resources->processReleases();
}

TEST_F(LavapipeDevice, TexelBuffersGetAViewOfTheirFormat)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    BufferAllocation* texels = resources->createBufferAllocation(4096, TexelRead, GpuOnly, 0, PF_FLOAT_R32, false);
    ASSERT_NE(texels, nullptr);
    EXPECT_NE(texels->bufferView, VK_NULL_HANDLE);
    EXPECT_EQ(texels->bindOffset % resources->getBufferAlignment(3), 0u);
    BufferAllocation* noFormat = resources->createBufferAllocation(64, TexelRead, GpuOnly, 0, PF_ASTC4x4, false);
    ASSERT_NE(noFormat, nullptr);
    EXPECT_EQ(noFormat->bufferView, VK_NULL_HANDLE);
    resources->releaseBufferAllocation(texels, nullptr);
    resources->releaseBufferAllocation(noFormat, nullptr);
    resources->processReleases();
}

TEST_F(LavapipeDevice, ResetCommandPoolHandsOutItsBuffersAgainInOrder)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    VulkanResourceAllocator::CommandPool* pool = resources->acquireCommandPool(0);
    VkCommandBuffer a = resources->allocateCommandBuffer(pool);
    VkCommandBuffer b = resources->allocateCommandBuffer(pool);
    ASSERT_NE(a, VK_NULL_HANDLE);
    ASSERT_NE(a, b);
    resources->releaseCommandPool(pool, 0, nullptr);
    resources->processReleases();
    VulkanResourceAllocator::CommandPool* again = resources->acquireCommandPool(0);
    ASSERT_EQ(again, pool);
    EXPECT_EQ(resources->allocateCommandBuffer(again), a);
    EXPECT_EQ(resources->allocateCommandBuffer(again), b);
    resources->releaseCommandPool(again, 0, nullptr);

    VulkanResourceAllocator::DescriptorPool* descriptors = resources->acquireDescriptorPool();
    ASSERT_NE(descriptors->mDescriptorPool, VK_NULL_HANDLE);
    resources->releaseDescriptorPool(descriptors, nullptr);
}
}
