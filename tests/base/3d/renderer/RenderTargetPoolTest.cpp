// The render target pool's bookkeeping on the null device: reuse across frames, placement into heap
// memory, size aliases, the frame-start release and rebuilds, secondary command buffers and leaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/3d/renderer/RenderTargetPool.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "support/CaptureLogSink.h"

namespace render_target_pool_test
{
TextureObjectDesc targetDesc(uint32_t width, uint32_t height, const char* name)
{
    TextureObjectDesc desc;
    desc.width = width;
    desc.height = height;
    desc.numMipmaps = 0;
    desc.format = PF_BYTE_RGBA32;
    desc.flags = TEXTURE_FLAG_RENDER_TARGET;
    desc.name = name;
    return desc;
}

uint32_t memoryOf(ITextureObject* texture)
{
    return static_cast<NullResourceAllocation*>(texture->getResourceAllocation())->getMemoryId();
}

bool transitioned(const NullCommandBuffer& commandBuffer, ITextureObject* texture, uint32_t usage)
{
    for (const NullCommandBuffer::Transition& transition : commandBuffer.getTransitions())
        if (transition.usage == usage && transition.textures.size() == 1 && transition.textures[0] == texture)
            return true;
    return false;
}

class PoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mMain = mDevice.getNullMainCommandBuffer();
        mPool = std::make_unique<RenderTargetPool>(&mDevice);
        beginFrame();
    }
    void TearDown() override
    {
        mPool.reset();
        EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
        RenderTargetPool::setReportLeakedTextures(false);
    }

    void beginFrame(uint64_t configA = 0) { mPool->beginFrame(mMain, configA, 0, 0); }
    ITextureObject* acquire(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc,
                            RenderTargetLifetime lifetime = RenderTargetLifetime::Transient)
    {
        return mPool->acquire(commandBuffer, desc, desc.width, desc.height, lifetime);
    }

    NullRenderDevice mDevice;
    NullCommandBuffer* mMain = nullptr;
    std::unique_ptr<RenderTargetPool> mPool;
};

TEST_F(PoolTest, EqualDescriptionsAreReusedInLaterFramesOnly)
{
    const TextureObjectDesc desc = targetDesc(256, 256, "Scene");
    ITextureObject* first = acquire(mMain, desc);
    ASSERT_NE(first, nullptr);
    ITextureObject* released = first;
    mPool->release(mMain, released);
    EXPECT_EQ(released, nullptr);
    EXPECT_TRUE(transitioned(*mMain, first, 7));

    // Once per frame, even after its release: a second object, placed into the first one's memory.
    ITextureObject* second = acquire(mMain, desc);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(memoryOf(second), memoryOf(first));
    ITextureObject* secondReleased = second;
    mPool->release(mMain, secondReleased);

    beginFrame();
    mMain->clearTransitions();
    ITextureObject* reused = acquire(mMain, desc);
    EXPECT_EQ(reused, first);
    EXPECT_TRUE(transitioned(*mMain, first, 6));  // a reused texture's old contents are undefined
    mPool->release(mMain, reused);
    ITextureObject* reusedSecond = acquire(mMain, desc);
    EXPECT_EQ(reusedSecond, second);
    mPool->release(mMain, reusedSecond);
    EXPECT_EQ(mDevice.getLiveTextureCount(), 2u);
    EXPECT_EQ(mDevice.getCounters().textures, 2u);
    EXPECT_EQ(mPool->getTransientHeaps().size(), 1u);
}

TEST_F(PoolTest, PooledTexturesGetThePoolFlagAndTheResolvedMipKey)
{
    ITextureObject* texture = acquire(mMain, targetDesc(64, 32, "Flags"));
    ASSERT_NE(texture, nullptr);
    // The render-target bit is no usage-kind bit, so 0x1 is added.
    EXPECT_EQ(texture->getFlags(), TEXTURE_FLAG_RENDER_TARGET | 0x100000u | 0x1u);

    struct Case
    {
        uint32_t width, height, depth;
        int32_t mips;
        uint32_t type;
        uint32_t flags;
        uint32_t lastMip;
    };
    const Case cases[] = {
        {1024, 512, 1, -1, TEXTURE_2D, 0, 7},                           // 512 halved down to 4
        {1024, 512, 1, -1, TEXTURE_2D, TEXTURE_FLAG_RENDER_TARGET, 9},  // down to 1
        {1024, 512, 1, 3, TEXTURE_2D, 0, 3},                            // explicit
        {64, 64, 8, -1, TEXTURE_3D, TEXTURE_FLAG_RENDER_TARGET, 3},     // a smaller depth decides
        {256, 1, 1, -1, TEXTURE_BUFFER, 0, 0},
    };
    for (const Case& c : cases)
    {
        TextureObjectDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.depth = c.depth;
        desc.numMipmaps = c.mips;
        desc.type = c.type;
        desc.flags = c.flags;
        EXPECT_EQ(RenderTargetPool::makeKey(desc).lastMipLevel, c.lastMip) << c.width << "x" << c.height;
    }
}

TEST_F(PoolTest, KeysCompareFloatsByValueAndNamesByteForByte)
{
    TextureObjectDesc desc = targetDesc(256, 128, "Pool");
    desc.clearColour[3] = 1.0f;
    RenderTargetKey key = RenderTargetPool::makeKey(desc);
    EXPECT_EQ(hashRenderTargetKey(key), 0xA09F4FB511E95BF0ull);

    desc.clearColour[0] = -0.0f;
    RenderTargetKey negativeZero = RenderTargetPool::makeKey(desc);
    EXPECT_TRUE(negativeZero == key);
    EXPECT_EQ(hashRenderTargetKey(negativeZero), hashRenderTargetKey(key));

    // Name characters are sign-extended; an empty name hashes as 0.
    desc.name = "\xE9";
    EXPECT_EQ(hashRenderTargetKey(RenderTargetPool::makeKey(desc)), 0x1FE88D1BE280DC31ull);
    desc.name = nullptr;
    EXPECT_EQ(hashRenderTargetKey(RenderTargetPool::makeKey(desc)), 0x6C55414F6886E36Dull);
    EXPECT_FALSE(RenderTargetPool::makeKey(desc) == key);
}

TEST_F(PoolTest, DescriptionsDifferingOnlyByNameNeverShareATextureObject)
{
    ITextureObject* a = acquire(mMain, targetDesc(128, 128, "A"));
    ITextureObject* b = acquire(mMain, targetDesc(128, 128, "B"));
    mPool->release(mMain, a);
    mPool->release(mMain, b);
    beginFrame();
    ITextureObject* b2 = acquire(mMain, targetDesc(128, 128, "B"));
    ITextureObject* a2 = acquire(mMain, targetDesc(128, 128, "A"));
    EXPECT_NE(a2, b2);
    EXPECT_STREQ(a2->getDescription(), "A");
    EXPECT_STREQ(b2->getDescription(), "B");
}

TEST_F(PoolTest, OtherSizesAreAliasesInThePooledTexturesMemory)
{
    const TextureObjectDesc desc = targetDesc(256, 256, "Half");
    ITextureObject* alias = mPool->acquire(mMain, desc, 128, 64, RenderTargetLifetime::Transient);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->getWidth(), 128u);
    EXPECT_EQ(alias->getHeight(), 64u);
    ASSERT_NE(mPool->findUsage(alias), nullptr);
    EXPECT_EQ(mPool->findUsage(alias)->commandBuffer, mMain);
    ITextureObject* released = alias;
    mPool->release(mMain, released);
    EXPECT_EQ(mPool->findUsage(alias)->commandBuffer, nullptr);  // the pooled texture is free again

    beginFrame();
    ITextureObject* pooled = mPool->acquire(mMain, desc, 256, 256, RenderTargetLifetime::Transient);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled, alias);
    EXPECT_EQ(pooled->getWidth(), 256u);
    EXPECT_EQ(memoryOf(pooled), memoryOf(alias));
    EXPECT_EQ(mPool->findUsage(pooled), mPool->findUsage(alias));
    mPool->release(mMain, pooled);

    beginFrame();
    EXPECT_EQ(mPool->acquire(mMain, desc, 128, 64, RenderTargetLifetime::Transient), alias);
    EXPECT_EQ(mDevice.getLiveTextureCount(), 2u);
}

TEST_F(PoolTest, FramesThatFitTheHeapsKeepThemAndGrowthAfterAFullStartRebuilds)
{
    const TextureObjectDesc big = targetDesc(256, 256, "Big");
    ITextureObject* texture = acquire(mMain, big);
    mPool->release(mMain, texture);
    beginFrame();  // the pool grew from empty: nothing to rebuild
    EXPECT_EQ(mPool->getFlushCount(), 0u);

    texture = acquire(mMain, big);
    mPool->release(mMain, texture);
    beginFrame();  // everything fitted
    EXPECT_EQ(mPool->getFlushCount(), 0u);
    EXPECT_EQ(mPool->getTransientHeaps().size(), 1u);

    // Two at once do not fit one heap: the frame creates a heap while the pool was not empty.
    ITextureObject* first = acquire(mMain, big);
    ITextureObject* second = acquire(mMain, big);
    EXPECT_NE(memoryOf(first), memoryOf(second));
    mPool->release(mMain, first);
    mPool->release(mMain, second);
    EXPECT_EQ(mDevice.getLiveTextureCount(), 2u);
    beginFrame();
    EXPECT_EQ(mPool->getFlushCount(), 1u);
    EXPECT_TRUE(mPool->getTransientHeaps().empty());
    EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
}

TEST_F(PoolTest, ConfigurationChangeDropsTransientHeapsAtOnceAndFreePersistentOnesAFrameLater)
{
    ITextureObject* transient = acquire(mMain, targetDesc(64, 64, "Transient"));
    mPool->release(mMain, transient);
    ITextureObject* history = acquire(mMain, targetDesc(64, 64, "History"), RenderTargetLifetime::Persistent);
    ITextureObject* held = acquire(mMain, targetDesc(64, 64, "Held"), RenderTargetLifetime::Persistent);
    mPool->release(mMain, history);
    EXPECT_EQ(mPool->getPersistentHeaps().size(), 2u);

    beginFrame(1);
    EXPECT_TRUE(mPool->getTransientHeaps().empty());
    // clear already flushed the free persistent heap; the one in use stays.
    EXPECT_EQ(mPool->getPersistentHeaps().size(), 1u);
    mPool->release(mMain, held);
    beginFrame(1);
    EXPECT_TRUE(mPool->getPersistentHeaps().empty());
    EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
}

TEST_F(PoolTest, PersistentTexturesSurviveFrameStartsUntilReleased)
{
    const TextureObjectDesc desc = targetDesc(64, 64, "History");
    ITextureObject* history = acquire(mMain, desc, RenderTargetLifetime::Persistent);
    beginFrame();
    beginFrame();
    EXPECT_EQ(mPool->findUsage(history)->commandBuffer, mMain);
    // Still held: a second request gets another texture.
    ITextureObject* other = acquire(mMain, desc, RenderTargetLifetime::Persistent);
    EXPECT_NE(other, history);
    ITextureObject* released = history;
    mPool->release(mMain, released);
    mPool->release(mMain, other);
    beginFrame();
    EXPECT_EQ(acquire(mMain, desc, RenderTargetLifetime::Persistent), history);
}

TEST_F(PoolTest, ReleasingNullDoesNothing)
{
    ITextureObject* none = nullptr;
    mPool->release(mMain, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(mMain->getTransitions().empty());
}

TEST_F(PoolTest, UnreleasedTexturesAreReleasedAtFrameStartAndReportedOnRequest)
{
    testutil::CaptureLogSink log;
    const TextureObjectDesc desc = targetDesc(64, 64, "Forgotten");
    ITextureObject* quiet = acquire(mMain, desc);
    beginFrame();
    EXPECT_FALSE(log.contains("Leaking texture"));
    EXPECT_TRUE(transitioned(*mMain, quiet, 7));
    EXPECT_EQ(mPool->findUsage(quiet)->commandBuffer, nullptr);

    RenderTargetPool::setReportLeakedTextures(true);
    ITextureObject* leaked = acquire(mMain, desc);
    EXPECT_EQ(leaked, quiet);  // free again after the forced release
    beginFrame();
    EXPECT_TRUE(log.contains("Leaking texture: Forgotten\n"));
    EXPECT_TRUE(log.contains("------------- End dump leaking resource. -------------\n"));
    EXPECT_EQ(acquire(mMain, desc), quiet);
}

TEST_F(PoolTest, HandleReleasesOnlyWithinItsFrame)
{
    const TextureObjectDesc desc = targetDesc(64, 64, "Handle");
    ITextureObject* texture = acquire(mMain, desc);
    {
        PooledTextureHandle handle(mPool.get(), mMain, texture);
        PooledTextureHandle moved(std::move(handle));
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_EQ(moved.get(), texture);
    }
    EXPECT_TRUE(transitioned(*mMain, texture, 7));
    EXPECT_EQ(mPool->findUsage(texture)->commandBuffer, nullptr);

    beginFrame();
    ITextureObject* again = acquire(mMain, desc);
    auto handle = std::make_unique<PooledTextureHandle>(mPool.get(), mMain, again);
    beginFrame();  // releases it
    ITextureObject* reacquired = acquire(mMain, desc);
    EXPECT_EQ(reacquired, again);
    mMain->clearTransitions();
    handle.reset();  // a frame late: must not release the new holder's texture
    EXPECT_TRUE(mMain->getTransitions().empty());
    EXPECT_EQ(mPool->findUsage(reacquired)->commandBuffer, mMain);
}

TEST_F(PoolTest, SecondaryBufferLeakIsReportedWhenThePrimaryAcquires)
{
    testutil::CaptureLogSink log;
    std::unique_ptr<ICommandBuffer> secondary(mDevice.createCommandBuffer());
    ITextureObject* shadow = acquire(secondary.get(), targetDesc(64, 64, "Shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(mPool->getOutstandingSecondaryAcquisitions(), 1u);
    ITextureObject* primaryTexture = acquire(mMain, targetDesc(64, 64, "Main"));
    EXPECT_TRUE(log.contains("Leaking resource on secondary command buffer: Shadow\n"));

    log.clear();
    mPool->release(secondary.get(), shadow);
    EXPECT_EQ(mPool->getOutstandingSecondaryAcquisitions(), 0u);
    mPool->release(mMain, primaryTexture);
    std::unique_ptr<ICommandList> list(secondary->finish());
    mDevice.executeCommandList(list.get());
    EXPECT_FALSE(log.contains("Leaking resource"));
}

TEST_F(PoolTest, SecondaryBufferReusesItsReleasedSlotsBeforeThePrimaryMay)
{
    std::unique_ptr<ICommandBuffer> secondary(mDevice.createCommandBuffer());
    ITextureObject* first = acquire(secondary.get(), targetDesc(64, 64, "First"));
    mPool->release(secondary.get(), first);

    // The same secondary buffer places a new texture into the released slots at once.
    ITextureObject* second = acquire(secondary.get(), targetDesc(64, 64, "Second"));
    ASSERT_EQ(mPool->getTransientHeaps().size(), 1u);
    // The primary buffer must wait for the device's report of the release: a heap of its own.
    ITextureObject* primary = acquire(mMain, targetDesc(64, 64, "Primary"));
    EXPECT_EQ(mPool->getTransientHeaps().size(), 2u);
    const uint32_t firstHeapMemory = memoryOf(second);
    EXPECT_NE(memoryOf(primary), firstHeapMemory);
    mPool->release(secondary.get(), second);
    mPool->release(mMain, primary);

    std::unique_ptr<ICommandList> list(secondary->finish());
    mDevice.executeCommandList(list.get());
    // Reported: the primary buffer may now place into the first heap, which wins the tie with the
    // equally free second one.
    ITextureObject* later = acquire(mMain, targetDesc(64, 64, "Later"));
    EXPECT_EQ(memoryOf(later), firstHeapMemory);
    mPool->release(mMain, later);
}

TEST_F(PoolTest, DeviceThatCannotCreateLeavesNothingBehind)
{
    std::unique_ptr<ICommandBuffer> secondary(mDevice.createCommandBuffer());
    mDevice.setFailCreation(true);
    EXPECT_EQ(acquire(secondary.get(), targetDesc(64, 64, "Failing")), nullptr);
    EXPECT_EQ(mPool->getOutstandingSecondaryAcquisitions(), 0u);
    EXPECT_TRUE(mPool->getTransientHeaps().empty());
    mDevice.setFailCreation(false);
    EXPECT_NE(acquire(mMain, targetDesc(64, 64, "Failing")), nullptr);
}
}
