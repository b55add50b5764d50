// Submission, frame contexts, fence threads and command lists of VulkanCommandBuffer.
#include <algorithm>

#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanGPUFence.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/misc/Log.h"
#include "base/misc/Thread.h"
#include "base/platform/Sleep.h"

namespace vulkan_command_submission_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanCommandBuffer";

void pushRecord(std::atomic<FenceRecord*>& head, FenceRecord* record)
{
    FenceRecord* expected = head.load(std::memory_order_relaxed);
    do
    {
        record->next = expected;
    } while (!head.compare_exchange_weak(expected, record, std::memory_order_release, std::memory_order_relaxed));
}
}

VkCommandBuffer VulkanCommandBuffer::getCurrentCommandBuffer(uint32_t type)
{
    if (mCurrentCommandBuffer[type] != VK_NULL_HANDLE)
        return mCurrentCommandBuffer[type];
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    const uint32_t queue = type == 2 ? 1 : 0;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    {
        ScopedLock lock(mPoolLock);
        if (mCommandPools[queue] == nullptr)
        {
            mCommandPools[queue] = resources->acquireCommandPool(queue);
            mCommandPools[queue]->mRefCount = 1;
        }
        commandBuffer = resources->allocateCommandBuffer(mCommandPools[queue]);
    }
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    mCurrentCommandBuffer[type] = commandBuffer;
    checkVulkanResult(gVulkan.vkBeginCommandBuffer(mCurrentCommandBuffer[type], &beginInfo),
                      "vkBeginCommandBuffer(m_currentCommandBuffer[commandBufferType], &vkCommandBufferBeginInfo)",
                      vulkan_command_submission_detail::SOURCE_FILE, __LINE__);
    return commandBuffer;
}

void VulkanCommandBuffer::endOpenCommandBuffer(uint32_t type)
{
    if (mCurrentCommandBuffer[type] == VK_NULL_HANDLE)
        return;
    gVulkan.vkEndCommandBuffer(mCurrentCommandBuffer[type]);
    mPending[type].push_back(mCurrentCommandBuffer[type]);
    mCurrentCommandBuffer[type] = VK_NULL_HANDLE;
}

void VulkanCommandBuffer::submit(uint32_t queueIndex, bool present)
{
    using namespace vulkan_command_submission_detail;
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    const VkQueue queue = queueIndex == 0 ? mRenderDevice->getMainQueue() : mRenderDevice->getTransferQueue();
    if (queue == VK_NULL_HANDLE)
        return;
    std::vector<VkCommandBuffer> commandBuffers;
    if (queueIndex == 0)
    {
        endRenderPass();
        endOpenCommandBuffer(1);
        endOpenCommandBuffer(0);
        commandBuffers = std::move(mPending[1]);
        commandBuffers.insert(commandBuffers.end(), mPending[0].begin(), mPending[0].end());
        mPending[0].clear();
        mPending[1].clear();
    }
    else
    {
        endOpenCommandBuffer(2);
        commandBuffers = std::move(mPending[2]);
        mPending[2].clear();
    }
    // A waiting pre-acquired record carries sync points someone waits for (a flush, an executed
    // list), so it goes to the GPU even with nothing recorded.
    if (commandBuffers.empty() && !present && mPreAcquiredFences[queueIndex] == nullptr)
        return;

    FenceRecord* record = mPreAcquiredFences[queueIndex];
    mPreAcquiredFences[queueIndex] = nullptr;
    if (record == nullptr)
        record = resources->acquireFence(queueIndex);

    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = static_cast<uint32_t>(commandBuffers.size());
    info.pCommandBuffers = commandBuffers.data();
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    if (present && mBackBufferTargets.swapchainImage != VK_NULL_HANDLE && mCurrentFrameContext != nullptr)
    {
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &mCurrentFrameContext->imageAvailable;
        info.pWaitDstStageMask = &waitStage;
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &mCurrentFrameContext->renderDone;
        mPresentSemaphoreUsed = true;
    }
    const VkResult result = gVulkan.vkQueueSubmit(queue, 1, &info, record->fence);
    if (result != VK_SUCCESS)
        Log::getInstance().printError("Error: %u\n", static_cast<uint32_t>(result));

    record->queueIndex = queueIndex;
    record->submitFrame = mRenderDevice->getFrameNumber();
    record->frameEnd = present;
    record->syncPoints.push_back(mCurrentSyncPoints[queueIndex]);
    {
        ScopedLock lock(mFrameLock);
        mCurrentSyncPoints[queueIndex] = resources->acquireSyncPoint();
    }
    FenceThreadSlot& slot = mFenceSlots[queueIndex];
    pushRecord(slot.pending, record);
    slot.pendingCount.fetch_add(1);
    slot.semaphore.release();
}

int VulkanCommandBuffer::fenceThreadMain(void* argument, const std::atomic<bool>* stopRequested)
{
    auto* fenceArgument = static_cast<FenceThreadArgument*>(argument);
    fenceArgument->owner->runFenceThread(fenceArgument->slot, stopRequested);
    return 0;
}

void VulkanCommandBuffer::runFenceThread(uint32_t slotIndex, const std::atomic<bool>* stopRequested)
{
    using namespace vulkan_command_submission_detail;
    FenceThreadSlot& slot = mFenceSlots[slotIndex];
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    // Oldest record first; the shared pending list is last-in first-out.
    std::vector<FenceRecord*> ownRecords;
    size_t nextOwn = 0;
    while (!stopRequested->load())
    {
        slot.semaphore.wait();
        if (stopRequested->load())
            break;
        if (nextOwn == ownRecords.size())
        {
            ownRecords.clear();
            nextOwn = 0;
            for (FenceRecord* record = slot.pending.exchange(nullptr, std::memory_order_acquire); record != nullptr;
                 record = record->next)
                ownRecords.push_back(record);
            std::reverse(ownRecords.begin(), ownRecords.end());
        }
        if (nextOwn == ownRecords.size())
            continue;
        FenceRecord* record = ownRecords[nextOwn];
        slot.pendingCount.fetch_sub(1);
        while (!stopRequested->load())
        {
            const VkResult result = gVulkan.vkWaitForFences(vkDevice, 1, &record->fence, VK_TRUE, 1000000);
            if (result == VK_SUCCESS)
            {
                ++nextOwn;
                for (SyncPoint* syncPoint : record->syncPoints)
                    syncPoint->completed.store(syncPoint->target, std::memory_order_release);
                if (slotIndex == 0 && record->frameEnd)
                    mRenderDevice->signalFrameCompleted(record->submitFrame);
                pushRecord(mCompletedHead, record);
                mCompletedCount.fetch_add(1);
                break;
            }
            if (result < 0)
                Log::getInstance().printError("vkWaitForFences() failed with error code %d, the GPU likely crashed.\n",
                                              static_cast<int>(result));
        }
    }
    // Records not seen complete go back to the allocator, which keeps them until they signal.
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    for (size_t i = nextOwn; i < ownRecords.size(); ++i)
        resources->retireFence(ownRecords[i]);
}

void VulkanCommandBuffer::dropCommandPool(uint32_t queueIndex, SyncPoint* syncPoint)
{
    ScopedLock lock(mPoolLock);
    VulkanResourceAllocator::CommandPool* pool = mCommandPools[queueIndex];
    mCommandPools[queueIndex] = nullptr;
    if (pool != nullptr && --pool->mRefCount == 0)
        mRenderDevice->getResourceAllocator()->releaseCommandPool(pool, queueIndex, syncPoint);
}

void VulkanCommandBuffer::releaseExhaustedDescriptorPools()
{
    ScopedLock lock(mPoolLock);
    for (VulkanResourceAllocator::DescriptorPool* pool : mExhaustedPools)
        if (--pool->mRefCount == 0)
            mRenderDevice->getResourceAllocator()->releaseDescriptorPool(pool, mCurrentSyncPoints[0]);
    mExhaustedPools.clear();
}

void VulkanCommandBuffer::endFrame()
{
    if (mIsSecondary)
    {
        ScopedLock lock(mPoolLock);
        if (mCommandPools[0] != nullptr && (mCurrentCommandBuffer[0] != VK_NULL_HANDLE ||
                                            mCurrentCommandBuffer[1] != VK_NULL_HANDLE))
        {
            mGraphicsPoolHeld = true;
            mListHeld = true;
        }
        else
        {
            dropCommandPool(0, mCurrentSyncPoints[0]);
        }
        if (mCommandPools[1] != nullptr && mCurrentCommandBuffer[2] != VK_NULL_HANDLE)
            mTransferPoolHeld = true;
        else
            dropCommandPool(1, mCurrentSyncPoints[1]);
        if (!mListHeld)
            releaseExhaustedDescriptorPools();
        return;
    }
    {
        // The frame's sets stay valid until its work completes; the next frame starts a new pool.
        ScopedLock lock(mPoolLock);
        if (mCurrentDescriptorPool != nullptr)
            mExhaustedPools.push_back(mCurrentDescriptorPool);
        mCurrentDescriptorPool = nullptr;
    }
    releaseExhaustedDescriptorPools();
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
    {
        releaseTransientBlocks(q, mCurrentSyncPoints[q]);
        // The render pass must end (and with it the frame's image) before the pool's buffers close.
        if (q == 0)
            endRenderPass();
        dropCommandPool(q, mCurrentSyncPoints[q]);
        submit(q, q == 0);
    }
    if (mSeparatePresentFamily && mBackBufferTargets.swapchainImage != VK_NULL_HANDLE)
    {
        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        VkSubmitInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &mCurrentFrameContext->renderDone;
        info.pWaitDstStageMask = &waitStage;
        info.commandBufferCount = 1;
        info.pCommandBuffers = &mCurrentFrameContext->presentationCommandBuffer;
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &mCurrentFrameContext->presentationDone;
        gVulkan.vkQueueSubmit(mRenderDevice->getPresentationQueue(), 1, &info, VK_NULL_HANDLE);
    }
    mRenderDevice->sealQueryPool();
}

void VulkanCommandBuffer::selectFrameContext()
{
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    mCurrentFrameContext = &mFrameContexts[mRenderDevice->getFrameNumber() % 2];
    FrameContext& context = *mCurrentFrameContext;
    if (context.presentationCommandBuffer != VK_NULL_HANDLE)
        gVulkan.vkResetCommandBuffer(context.presentationCommandBuffer, 0);
    // A semaphore nobody waited on may still be signalled; a fresh one starts unsignalled.
    const std::pair<VkSemaphore*, bool> semaphores[3] = {{&context.imageAvailable, context.imageAvailableUsed},
                                                         {&context.presentationDone, context.presentationDoneUsed},
                                                         {&context.renderDone, context.renderDoneUsed}};
    for (const auto& [semaphore, used] : semaphores)
    {
        if (used)
            continue;
        gVulkan.vkDestroySemaphore(vkDevice, *semaphore, nullptr);
        createFrameContextSemaphore(*semaphore);
    }
    context.imageAvailableUsed = context.presentationDoneUsed = context.renderDoneUsed = false;
    mBackBufferPassActive = false;
    mPresentSemaphoreUsed = false;
    mBackBufferTargets.swapchainImage = VK_NULL_HANDLE;
}

void VulkanCommandBuffer::beginFrameRecycle()
{
    if (!mIsSecondary)
    {
        VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
        for (FenceRecord* record = mCompletedHead.exchange(nullptr, std::memory_order_acquire); record != nullptr;)
        {
            FenceRecord* next = record->next;
            mCompletedCount.fetch_sub(1);
            resources->retireFence(record);
            record = next;
        }
    }
    recycleRenderPasses();
}

void VulkanCommandBuffer::flush()
{
    // A secondary buffer's work reaches the GPU only through its command list; there is nothing it
    // could wait for here.
    if (mIsSecondary)
        return;
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    SyncPoint* syncPoint = resources->acquireSyncPoint();
    if (mPreAcquiredFences[0] == nullptr)
        mPreAcquiredFences[0] = resources->acquireFence(0);
    mPreAcquiredFences[0]->syncPoints.push_back(syncPoint);
    VulkanGPUFence fence(syncPoint, syncPoint->target);
    submit(0, false);
    while (!fence.isSignaled())
        sleepMicroseconds(100);
}

ICommandList* VulkanCommandBuffer::finish()
{
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    endRenderPass();
    auto* list = new VulkanCommandList(mRenderDevice);
    {
        ScopedLock lock(mPoolLock);
        for (uint32_t q = 0; q < NUM_QUEUES; ++q)
        {
            VulkanResourceAllocator::CommandPool* pool = mCommandPools[q];
            if (pool == nullptr)
                continue;
            ++pool->mRefCount;
            list->mCommandPools[q] = pool;
            bool& held = q == 0 ? mGraphicsPoolHeld : mTransferPoolHeld;
            if (held)
            {
                --pool->mRefCount;
                mCommandPools[q] = nullptr;
                held = false;
            }
        }
        for (VulkanResourceAllocator::DescriptorPool* pool : mExhaustedPools)
        {
            ++pool->mRefCount;
            list->mDescriptorPools.push_back(pool);
        }
        if (mListHeld)
        {
            for (VulkanResourceAllocator::DescriptorPool* pool : mExhaustedPools)
                --pool->mRefCount;
            mExhaustedPools.clear();
        }
        mListHeld = false;
    }
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
    {
        releaseTransientBlocks(q, mCurrentSyncPoints[q]);
        ScopedLock lock(mFrameLock);
        list->mSyncPoints[q] = mCurrentSyncPoints[q];
        mCurrentSyncPoints[q] = resources->acquireSyncPoint();
    }
    for (uint32_t type = 0; type < NUM_TYPES; ++type)
    {
        endOpenCommandBuffer(type);
        list->mPending[type] = std::move(mPending[type]);
        mPending[type].clear();
    }
    list->mTextureTransitions = std::move(mDeferredTextureTransitions);
    list->mTextureStates = std::move(mTextureStates);
    list->mBufferTransitions = std::move(mDeferredBufferTransitions);
    list->mBufferStates = std::move(mBufferStates);
    list->mCallbackAllocations = std::move(mCallbackAllocations);
    mDeferredTextureTransitions.clear();
    mTextureStates.clear();
    mDeferredBufferTransitions.clear();
    mBufferStates.clear();
    mCallbackAllocations.clear();
    list->mAttachmentStateCount = mAttachmentStateCount;
    std::copy(mAttachmentStates, mAttachmentStates + mAttachmentStateCount, list->mAttachmentStates);
    list->mPostPassCopyCount = mPostPassCopyCount;
    std::copy(mPostPassCopies, mPostPassCopies + mPostPassCopyCount, list->mPostPassCopies);
    fullStateReset();
    return list;
}

void VulkanCommandBuffer::executeCommandList(VulkanCommandList* list)
{
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    SubresourceTransition attachmentTransitions[MAX_ATTACHMENT_STATES];
    for (uint32_t i = 0; i < list->mAttachmentStateCount; ++i)
    {
        const AttachmentState& state = list->mAttachmentStates[i];
        attachmentTransitions[i] = {state.texture, state.state, state.mip, state.slice};
    }
    if (list->mAttachmentStateCount > 0)
        VulkanTextureObject::transitionSubresourceList(this, list->mAttachmentStateCount, attachmentTransitions);
    if (!list->mTextureTransitions.empty())
        VulkanTextureObject::transitionTextures(this, 0, static_cast<uint32_t>(list->mTextureTransitions.size()),
                                                list->mTextureTransitions.data());
    if (!list->mBufferTransitions.empty())
        transitionBuffers(0, static_cast<uint32_t>(list->mBufferTransitions.size()), list->mBufferTransitions.data());
    for (const auto& [texture, state] : list->mTextureStates)
        texture->setStates(state, 0xFFFFFFFFu, 0xFFFFFFFFu);
    for (const auto& [buffer, state] : list->mBufferStates)
        buffer->setState(state);

    {
        ScopedLock lock(mPoolLock);
        for (VulkanResourceAllocator::DescriptorPool* pool : list->mDescriptorPools)
            if (--pool->mRefCount == 0)
                resources->releaseDescriptorPool(pool, mCurrentSyncPoints[0]);
        list->mDescriptorPools.clear();
        for (uint32_t q = 0; q < NUM_QUEUES; ++q)
        {
            VulkanResourceAllocator::CommandPool* pool = list->mCommandPools[q];
            list->mCommandPools[q] = nullptr;
            if (pool != nullptr && --pool->mRefCount == 0)
                resources->releaseCommandPool(pool, q, mCurrentSyncPoints[q]);
        }
    }
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
    {
        if (q == 1 && list->mPending[2].empty())
        {
            ScopedLock lock(mFrameLock);
            resources->releaseSyncPoint(list->mSyncPoints[1]);
            list->mSyncPoints[1] = nullptr;
            break;
        }
        if (mPreAcquiredFences[q] == nullptr)
            mPreAcquiredFences[q] = resources->acquireFence(q);
        mPreAcquiredFences[q]->syncPoints.push_back(list->mSyncPoints[q]);
        list->mSyncPoints[q] = nullptr;
    }
    for (uint32_t type = 0; type < NUM_TYPES; ++type)
    {
        if (list->mPending[type].empty())
            continue;
        if (type == 0)
            endRenderPass();
        endOpenCommandBuffer(type);
        mPending[type].insert(mPending[type].end(), list->mPending[type].begin(), list->mPending[type].end());
        list->mPending[type].clear();
    }
    if (!mPending[2].empty())
        submit(1, false);
    for (uint32_t i = 0; i < list->mPostPassCopyCount; ++i)
    {
        const PostPassCopy& copy = list->mPostPassCopies[i];
        copyTexture(copy.source, 0, 0, 0, 0, copy.source->getWidth(), copy.source->getHeight(), copy.destination, 0,
                    0, 0, 0);
    }
    for (VulkanMemoryAllocator::Allocation* allocation : list->mCallbackAllocations)
        if (allocation != nullptr && allocation->mUserCallback != 0)
            reinterpret_cast<void (*)(uint64_t, IResourceAllocation*)>(allocation->mUserCallback)(
                allocation->mUserContext, allocation);
    list->mCallbackAllocations.clear();
}

VulkanCommandBuffer::VulkanCommandList::~VulkanCommandList()
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    VulkanCommandBuffer* primary = mDevice->getMainVulkanCommandBuffer();
    for (VulkanResourceAllocator::DescriptorPool* pool : mDescriptorPools)
        if (--pool->mRefCount == 0)
            resources->releaseDescriptorPool(pool, primary->getCurrentSyncPoint(0));
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
    {
        if (mCommandPools[q] != nullptr && --mCommandPools[q]->mRefCount == 0)
            resources->releaseCommandPool(mCommandPools[q], q, primary->getCurrentSyncPoint(q));
        // A list never executed completes its sync points, so what was tagged with them recycles.
        if (mSyncPoints[q] != nullptr)
            resources->releaseSyncPoint(mSyncPoints[q]);
    }
}
