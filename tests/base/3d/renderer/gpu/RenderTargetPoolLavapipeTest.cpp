// The render target pool on lavapipe: textures placed into a heap's memory and size aliases are real
// images that render and read back, reuse across frames hands out the same objects, and the release
// reports of the device (primary at once, secondary when its list runs) reach the pool.
#include <gtest/gtest.h>

#include <memory>

#include "RendererDevice.h"
#include "base/3d/renderer/RenderTargetPool.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"

namespace render_target_pool_lavapipe_test
{
constexpr uint8_t RED[4] = {255, 0, 0, 255};
constexpr uint8_t GREEN[4] = {0, 255, 0, 255};

TextureObjectDesc targetDesc(const char* name, const float colour[4])
{
    TextureObjectDesc desc;
    desc.width = desc.height = 64;
    desc.numMipmaps = 0;
    desc.format = PF_BYTE_RGBA32;
    desc.flags = TEXTURE_FLAG_RENDER_TARGET;
    std::copy(colour, colour + 4, desc.clearColour);
    desc.name = name;
    return desc;
}

VulkanMemoryAllocator::Allocation* memoryOf(ITextureObject* texture)
{
    return static_cast<VulkanMemoryAllocator::Allocation*>(texture->getResourceAllocation());
}

class PoolDevice : public testutil::RendererDevice
{
protected:
    void SetUp() override
    {
        testutil::RendererDevice::SetUp();
        if (HasFatalFailure())
            return;
        mPool = std::make_unique<RenderTargetPool>(mDevice.get());
        mPool->beginFrame(mMain, 0, 0, 0);
    }
    void TearDown() override
    {
        mPool.reset();
        RenderTargetPool::setReportLeakedTextures(false);
        if (mDevice != nullptr)
            drawFrame();
        testutil::RendererDevice::TearDown();
    }
    void nextFrame()
    {
        drawFrame();
        mPool->beginFrame(mMain, 0, 0, 0);
    }
    ITextureObject* acquire(const TextureObjectDesc& desc, uint32_t size = 64)
    {
        return mPool->acquire(mMain, desc, size, size, RenderTargetLifetime::Transient);
    }

    std::unique_ptr<RenderTargetPool> mPool;
};

TEST_F(PoolDevice, TargetsShareAHeapsMemoryAndEachRendersItsOwnColour)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const TextureObjectDesc redDesc = targetDesc("red", red);
    const TextureObjectDesc greenDesc = targetDesc("green", green);

    ITextureObject* first = acquire(redDesc);
    ASSERT_NE(first, nullptr);
    clearTarget(first);
    EXPECT_EQ(countOther(readRgba(first), RED), 0u);
    ITextureObject* firstTexture = first;
    mPool->release(mMain, first);

    // Released on the primary buffer: the next target is placed into the same memory.
    ITextureObject* second = acquire(greenDesc);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(mPool->getTransientHeaps().size(), 1u) << "not placed into the free heap";
    EXPECT_EQ(memoryOf(second)->mDeviceMemory, memoryOf(firstTexture)->mDeviceMemory);
    EXPECT_FALSE(memoryOf(second)->mOwnsMemory);
    clearTarget(second);
    EXPECT_EQ(countOther(readRgba(second), GREEN), 0u);
    ITextureObject* secondTexture = second;
    mPool->release(mMain, second);

    // The next frame hands the same objects out again; the reused one renders anew.
    nextFrame();
    ITextureObject* again = acquire(redDesc);
    EXPECT_EQ(again, firstTexture);
    clearTarget(again);
    EXPECT_EQ(countOther(readRgba(again), RED), 0u);
    mPool->release(mMain, again);
    ITextureObject* greenAgain = acquire(greenDesc);
    EXPECT_EQ(greenAgain, secondTexture);
    mPool->release(mMain, greenAgain);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
}

TEST_F(PoolDevice, SizeAliasRendersInThePooledTexturesMemory)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const TextureObjectDesc desc = targetDesc("aliased", red);
    ITextureObject* alias = acquire(desc, 32);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->getWidth(), 32u);
    clearTarget(alias);
    EXPECT_EQ(countOther(readRgba(alias), RED), 0u);
    ITextureObject* aliasTexture = alias;
    mPool->release(mMain, alias);

    nextFrame();
    ITextureObject* pooled = acquire(desc);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled, aliasTexture);
    EXPECT_EQ(memoryOf(pooled)->mDeviceMemory, memoryOf(aliasTexture)->mDeviceMemory);
    mPool->release(mMain, pooled);
    nextFrame();
    EXPECT_EQ(acquire(desc, 32), aliasTexture);
}

TEST_F(PoolDevice, LeakedTargetIsReleasedAndReportedAtTheNextFrameStart)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const TextureObjectDesc desc = targetDesc("leaked", red);
    RenderTargetPool::setReportLeakedTextures(true);
    ITextureObject* leaked = acquire(desc);
    ASSERT_NE(leaked, nullptr);
    clearTarget(leaked);
    nextFrame();
    EXPECT_TRUE(mLog.contains("Leaking texture: <driver does not store texture descriptions>\n")) << mLog.all();
    EXPECT_TRUE(mLog.contains("------------- End dump leaking resource. -------------\n"));
    ASSERT_NE(mPool->findUsage(leaked), nullptr);
    EXPECT_EQ(mPool->findUsage(leaked)->commandBuffer, nullptr);
    EXPECT_EQ(acquire(desc), leaked);
}

TEST_F(PoolDevice, SecondaryReleaseReachesThePoolWhenItsListRuns)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<ICommandBuffer> secondary(mDevice->createCommandBuffer());
    ITextureObject* target =
        mPool->acquire(secondary.get(), targetDesc("worker", red), 64, 64, RenderTargetLifetime::Transient);
    ASSERT_NE(target, nullptr);
    ITextureObject* texture = target;
    mPool->release(secondary.get(), target);
    EXPECT_EQ(mPool->getOutstandingSecondaryAcquisitions(), 0u);
    EXPECT_EQ(mPool->findUsage(texture)->commandBuffer, secondary.get());
    std::unique_ptr<ICommandList> list(secondary->finish());
    mDevice->executeCommandList(list.get());
    EXPECT_EQ(mPool->findUsage(texture)->commandBuffer, nullptr);
    list.reset();
    drawFrame();
    secondary.reset();
}

TEST_F(PoolDevice, AllocationsReportWhetherATextureFits)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    TextureObjectDesc desc = targetDesc("probe", red);
    ITextureObject* target = acquire(desc);
    ASSERT_NE(target, nullptr);
    IResourceAllocation* allocation = target->getResourceAllocation();
    uint32_t size = 0;
    uint32_t alignment = 0;
    EXPECT_TRUE(allocation->canHold(mDevice.get(), desc, size, alignment));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, allocation->getSize());
    EXPECT_GT(alignment, 0u);
    desc.width = desc.height = 256;
    EXPECT_FALSE(allocation->canHold(mDevice.get(), desc, size, alignment));
    EXPECT_GT(size, allocation->getSize());
    desc.type = TEXTURE_BUFFER;
    EXPECT_FALSE(allocation->canHold(mDevice.get(), desc, size, alignment));
    mPool->release(mMain, target);
}

TEST_F(PoolDevice, TexturesArePlacedIntoAnotherTexturesMemoryOnlyWhereTheyFit)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    TextureObjectDesc hostDesc = targetDesc("host", red);
    ITextureObject* host = mDevice->createTexture(mMain, hostDesc);
    VulkanMemoryAllocator::Allocation* hostMemory = memoryOf(host);
    ASSERT_NE(hostMemory, nullptr);
    ASSERT_NE(hostMemory->mBlock, nullptr) << "lavapipe gave the render target dedicated memory";
    const uint64_t hostEnd = uint64_t(hostMemory->getOffset()) + hostMemory->getSize();

    // Half the size, in the second half: placed there, counted from the host's start.
    TextureObjectDesc half = targetDesc("half", red);
    half.height = 32;
    half.aliasAllocation = hostMemory;
    half.aliasOffset = hostMemory->getSize() / 2;
    ITextureObject* placed = mDevice->createTexture(mMain, half);
    VulkanMemoryAllocator::Allocation* placedMemory = memoryOf(placed);
    EXPECT_FALSE(placedMemory->mOwnsMemory);
    EXPECT_EQ(placedMemory->mDeviceMemory, hostMemory->mDeviceMemory);
    EXPECT_GE(placedMemory->mBindOffset, hostMemory->getOffset() + half.aliasOffset);
    EXPECT_EQ(placedMemory->getOffset(), placedMemory->mBindOffset);
    EXPECT_EQ(uint64_t(placedMemory->getOffset()) + placedMemory->getSize(), hostEnd);
    clearTarget(placed);
    EXPECT_EQ(countOther(readRgba(placed), RED), 0u);

    // Larger than what is left of the host: memory of its own instead of overlapping its neighbours.
    TextureObjectDesc large = targetDesc("large", red);
    large.aliasAllocation = hostMemory;
    large.aliasOffset = hostMemory->getSize() / 2;
    ITextureObject* own = mDevice->createTexture(mMain, large);
    EXPECT_TRUE(memoryOf(own)->mOwnsMemory);
    clearTarget(own);
    EXPECT_EQ(countOther(readRgba(own), RED), 0u);

    mDevice->releaseTexture(mMain, own);
    mDevice->releaseTexture(mMain, placed);
    mDevice->releaseTexture(mMain, host);
}
}
