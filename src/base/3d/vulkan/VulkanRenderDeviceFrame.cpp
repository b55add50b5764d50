// The device's side of the frame (frame boundary, frame pacing, completed frames), GPU fences,
// render queries, and the create operations of command buffers, textures and buffers.
#include <algorithm>
#include <cstring>
#include <thread>

#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanGPUFence.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanRenderQuery.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/misc/Log.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

VulkanRenderQuery::~VulkanRenderQuery()
{
    VulkanRenderDevice::RenderQueryPool& pool = mDevice->getRenderQueryPool(mPool);
    if (mEndSlot < VulkanRenderDevice::QUERIES_PER_POOL && (mType == 0 || mType == 1) && pool.owners[mEndSlot] == this)
        pool.owners[mEndSlot] = nullptr;
    if (mBeginSlot < VulkanRenderDevice::QUERIES_PER_POOL && mType == 1 && pool.owners[mBeginSlot] == this)
        pool.owners[mBeginSlot] = nullptr;
}

void VulkanRenderDevice::signalFrameCompleted(uint32_t frameNumber)
{
    mCompletedFrameNumber.exchange(frameNumber, std::memory_order_acq_rel);
    mFrameSemaphore.release();
}

void VulkanRenderDevice::beginFrame(bool advance)
{
    for (VulkanCommandBuffer* commandBuffer : getCommandBuffers())
        commandBuffer->beginFrameRecycle();
    mMainCommandBuffer->beginFrameRecycle();
    mResourceAllocator->processReleases();
    mMemoryAllocator->collectGarbage();
    mergePendingPipelines();
    if (!advance)
        return;
    mFrameSemaphore.acquire();
    ++mFrameNumber;
    mMainCommandBuffer->selectFrameContext();
    pollRenderQueries();
}

uint32_t VulkanRenderDevice::takeQuerySlot(VulkanRenderQuery* query, uint32_t& outPool)
{
    outPool = mFrameNumber & 1;
    RenderQueryPool& pool = mRenderQueryData[outPool];
    const uint32_t slot = pool.usedCount.fetch_add(1);
    if (slot >= QUERIES_PER_POOL)
        return VulkanRenderQuery::NO_SLOT;
    pool.owners[slot] = query;
    return slot;
}

void VulkanRenderDevice::sealQueryPool()
{
    mRenderQueryData[mFrameNumber & 1].readyFrame = mFrameNumber;
}

void VulkanRenderDevice::pollRenderQueries()
{
    const uint32_t completed = getCompletedFrameNumber();
    for (RenderQueryPool& pool : mRenderQueryData)
    {
        const uint32_t used = pool.usedCount.load();
        if (pool.readyFrame == NO_READY_FRAME || completed < pool.readyFrame || used == 0)
            continue;
        const uint32_t n = std::min(used, QUERIES_PER_POOL);
        uint64_t ticks[QUERIES_PER_POOL] = {};
        const VkResult result = gVulkan.vkGetQueryPoolResults(mDevice, pool.queryPool, 0, n, sizeof(uint64_t) * n,
                                                              ticks, sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
        if (result != VK_SUCCESS)
        {
            Log::getInstance().printWarning("Warning: Failed to read render query results, error code: %d\n",
                                            static_cast<int>(result));
        }
        else
        {
            for (uint32_t j = 0; j < n; ++j)
            {
                VulkanRenderQuery* query = pool.owners[j];
                if (query == nullptr)
                    continue;
                const uint64_t microseconds =
                    mTimestampValidBits == 0
                        ? 0
                        : static_cast<uint64_t>(double(ticks[j]) * double(mTimestampPeriod) * 0.001);
                if (j == query->mEndSlot)
                {
                    query->mEndTime = microseconds;
                    query->mEndSlot = VulkanRenderQuery::NO_SLOT;
                    query->mEndReady = true;
                }
                else if (j == query->mBeginSlot)
                {
                    query->mBeginTime = microseconds;
                    query->mBeginSlot = VulkanRenderQuery::NO_SLOT;
                    query->mBeginReady = true;
                }
            }
        }
        // A reset may not sit inside a render pass; the pre-pass buffer runs before it.
        gVulkan.vkCmdResetQueryPool(mMainCommandBuffer->getCurrentCommandBuffer(mMainCommandBuffer->getCurrentType()),
                                    pool.queryPool, 0, n);
        for (uint32_t j = 0; j < n; ++j)
            pool.owners[j] = nullptr;
        pool.usedCount.store(0);
    }
}

IRenderQuery* VulkanRenderDevice::createRenderQuery(const RenderQueryDesc& desc)
{
    return new VulkanRenderQuery(this, desc.type);
}

bool VulkanRenderDevice::getRenderQueryResult(IRenderQuery* renderQuery, bool wait, uint64_t* result)
{
    *result = 0;
    auto* query = static_cast<VulkanRenderQuery*>(renderQuery);
    auto answer = [&]() {
        *result = query->mEndTime > query->mBeginTime ? query->mEndTime - query->mBeginTime : query->mEndTime;
        return true;
    };
    if (query->mEndReady && query->mBeginReady)
        return answer();
    if (!wait)
        return false;
    const uint64_t start = queryPerformanceCounter();
    while (true)
    {
        pollRenderQueries();
        if (query->mEndReady && query->mBeginReady)
            return answer();
        if (ticksToMilliseconds(queryPerformanceCounter() - start) > 500.0)
        {
            Log::getInstance().printError("Error: Timed out while waiting for GPU to catch up.\n");
            return false;
        }
        std::this_thread::yield();
    }
}

IGPUFence* VulkanRenderDevice::createGPUFence()
{
    return new VulkanGPUFence();
}

ICommandBuffer* VulkanRenderDevice::createCommandBuffer()
{
    auto* commandBuffer = new VulkanCommandBuffer(this, 1);
    std::lock_guard<std::mutex> lock(mCommandBufferListLock);
    mCommandBuffers.push_back(commandBuffer);
    return commandBuffer;
}

ICommandBuffer* VulkanRenderDevice::getMainCommandBuffer()
{
    return mMainCommandBuffer;
}

std::vector<VulkanCommandBuffer*> VulkanRenderDevice::getCommandBuffers()
{
    std::lock_guard<std::mutex> lock(mCommandBufferListLock);
    return mCommandBuffers;
}

void VulkanRenderDevice::removeCommandBuffer(VulkanCommandBuffer* commandBuffer)
{
    std::lock_guard<std::mutex> lock(mCommandBufferListLock);
    mCommandBuffers.erase(std::remove(mCommandBuffers.begin(), mCommandBuffers.end(), commandBuffer),
                          mCommandBuffers.end());
}

void VulkanRenderDevice::forgetRenderWindow(IRenderWindow* window)
{
    if (mRenderWindow == window)
        mRenderWindow = nullptr;
}

void VulkanRenderDevice::executeCommandList(ICommandList* commandList)
{
    if (commandList != nullptr)
        mMainCommandBuffer->executeCommandList(static_cast<VulkanCommandBuffer::VulkanCommandList*>(commandList));
}

ITextureObject* VulkanRenderDevice::createTexture(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    auto* texture = new VulkanTextureObject(this);
    texture->initialise(static_cast<VulkanCommandBuffer*>(commandBuffer), desc);
    return texture;
}

ITextureObject* VulkanRenderDevice::createTextureFromSource(ICommandBuffer* commandBuffer, ITextureObject* source,
                                                            int32_t mipOffset, const void* topLevelData)
{
    auto* texture = new VulkanTextureObject(this);
    auto* recorder = commandBuffer != nullptr ? static_cast<VulkanCommandBuffer*>(commandBuffer) : mMainCommandBuffer;
    if (source == nullptr ||
        !texture->initFromSource(recorder, static_cast<VulkanTextureObject*>(source), mipOffset, topLevelData))
    {
        mLastCreateStatus = RENDER_CREATE_FAILED;
        delete texture;
        return nullptr;
    }
    return texture;
}

// Textures from a source copy their levels when they are created (on the graphics queue), so an
// update has nothing left to copy.
bool VulkanRenderDevice::updateTextureFromSource(ICommandBuffer*, ITextureObject*, ITextureObject*)
{
    return true;
}

void VulkanRenderDevice::releaseTexture(ICommandBuffer*, ITextureObject* texture)
{
    delete texture;
}

IVertexBuffer* VulkanRenderDevice::createVertexBuffer(ICommandBuffer* commandBuffer, const VertexBufferDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanVertexBuffer(this, static_cast<VulkanCommandBuffer*>(commandBuffer), desc);
}

IIndexBuffer* VulkanRenderDevice::createIndexBuffer(ICommandBuffer* commandBuffer, const IndexBufferDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanIndexBuffer(this, static_cast<VulkanCommandBuffer*>(commandBuffer), desc);
}

IConstantBuffer* VulkanRenderDevice::createConstantBuffer(ICommandBuffer* commandBuffer,
                                                          const ConstantBufferDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanConstantBuffer(this, static_cast<VulkanCommandBuffer*>(commandBuffer), desc);
}

IStructBuffer* VulkanRenderDevice::createStructBuffer(ICommandBuffer* commandBuffer, const StructBufferDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanStructBuffer(this, static_cast<VulkanCommandBuffer*>(commandBuffer), desc);
}

IStagingBuffer* VulkanRenderDevice::createStagingBuffer()
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanStagingBuffer();
}

IVertexDeclaration* VulkanRenderDevice::createVertexDeclaration(const VertexDeclarationDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    for (const std::unique_ptr<VertexInputRecord>& record : mVertexInputRecords)
        if (std::memcmp(&record->desc, &desc, sizeof(desc)) == 0)
            return new VulkanVertexDeclaration(record.get());
    auto record = std::make_unique<VertexInputRecord>();
    record->build(desc, static_cast<uint32_t>(mVertexInputRecords.size()));
    mVertexInputRecords.push_back(std::move(record));
    return new VulkanVertexDeclaration(mVertexInputRecords.back().get());
}

void VulkanCommandBuffer::releaseBufferAllocationDeferred(BufferAllocation* allocation)
{
    ScopedLock lock(mFrameLock);
    mRenderDevice->getResourceAllocator()->releaseBufferAllocation(allocation, mCurrentSyncPoints[0]);
}
