#include "base/3d/vulkan/VulkanResourceAllocator.h"

#include <algorithm>

#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/VulkanFormat.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanUtil.h"

namespace vulkan_resource_allocator_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanResourceAllocator";

struct SizeClass
{
    uint32_t limit;
    uint32_t multiple;
    uint32_t standardBlock;
};

const SizeClass SIZE_CLASSES[VulkanResourceAllocator::NUM_SIZE_CLASSES] = {
    {256, 32, 256 * 4096},
    {8192, 256, 8192 * 128},
    {0xFFFFFFFFu, 64, 2097152},
};

const VkBufferUsageFlags BUFFER_DATA_USAGE =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
const VkBufferUsageFlags TEXEL_USAGE = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                       VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                       VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;

const VkBufferUsageFlags KIND_USAGE[VulkanResourceAllocator::NUM_BUFFER_KINDS] = {
    BUFFER_DATA_USAGE,
    BUFFER_DATA_USAGE,
    BUFFER_DATA_USAGE,
    TEXEL_USAGE,
    TEXEL_USAGE,
    TEXEL_USAGE,
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
    VK_BUFFER_USAGE_TRANSFER_DST_BIT,
    VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
};

const MemoryKind KIND_MEMORY[VulkanResourceAllocator::NUM_BUFFER_KINDS] = {
    MemoryKind::DeviceLocal, MemoryKind::HostCoherent, MemoryKind::DeviceLocalHostVisible,
    MemoryKind::DeviceLocal, MemoryKind::HostCoherent, MemoryKind::DeviceLocalHostVisible,
    MemoryKind::HostCoherent, MemoryKind::HostCached, MemoryKind::DeviceLocal,
};

// Render targets and images of this size or more are considered for memory of their own.
constexpr uint64_t DEDICATED_CANDIDATE_BYTES = 33554432;

bool isHostVisibleKind(MemoryKind kind)
{
    return kind == MemoryKind::HostCoherent || kind == MemoryKind::HostCached;
}

bool isDepthPixelFormat(uint32_t pixelFormat)
{
    return (getPixelFormatInfo(static_cast<PixelFormat>(pixelFormat)).flags & PFF_DEPTH) != 0;
}

uint64_t roundUp(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// The front-most run of ready entries is released; entries before it and from the first not-ready
// entry after it on stay queued in their order.
template <typename T, typename F>
void releaseReadyRun(std::vector<VulkanResourceAllocator::ReleaseEntry<T>>& list, F&& release)
{
    size_t first = 0;
    while (first < list.size() && !list[first].isReady())
        ++first;
    size_t end = first;
    while (end < list.size() && list[end].isReady())
        release(list[end++].object);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.begin() + static_cast<std::ptrdiff_t>(end));
}

template <typename T>
void removeBlockBySwap(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}
}

VulkanResourceAllocator::VulkanResourceAllocator(VulkanRenderDevice* device)
    : mDevice(device), mVkDevice(device->getVulkanDevice())
{
    using namespace vulkan_resource_allocator_detail;
    const VkPhysicalDeviceLimits& limits = device->getPhysicalDeviceProperties().limits;
    for (uint32_t kind = 0; kind < NUM_BUFFER_KINDS; ++kind)
    {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = 256;
        info.usage = KIND_USAGE[kind];
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        checkVulkanResult(gVulkan.vkCreateBuffer(mVkDevice, &info, nullptr, &buffer),
                          "vkCreateBuffer(pRenderDevice->getVulkanDevice(), &bufferCreateInfo, NULL, &buffer)",
                          SOURCE_FILE, 53);
        VkMemoryRequirements requirements{};
        gVulkan.vkGetBufferMemoryRequirements(mVkDevice, buffer, &requirements);
        uint64_t alignment = 1;
        if (info.usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
            alignment = std::max<uint64_t>(alignment, limits.minUniformBufferOffsetAlignment);
        if (info.usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)
            alignment = std::max<uint64_t>(alignment, limits.minStorageBufferOffsetAlignment);
        if (info.usage & (VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT))
            alignment = std::max<uint64_t>(alignment, limits.minTexelBufferOffsetAlignment);
        if (kind == 6 || kind == 7)
            alignment = std::max<uint64_t>(alignment, 16);
        mKindAlignment[kind] = static_cast<uint32_t>(alignment);
        mKindHasMemoryType[kind] =
            device->getMemoryAllocator()->findMemoryType(requirements.memoryTypeBits, KIND_MEMORY[kind],
                                                         mKindMemoryType[kind]);
        gVulkan.vkDestroyBuffer(mVkDevice, buffer, nullptr);
    }

    const VkDescriptorType types[7] = {
        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
        VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,   VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,          VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
        VK_DESCRIPTOR_TYPE_SAMPLER,
    };
    const uint32_t counts[7] = {5000, 5000, 2500, 2500, 5000, 5000, 128};
    for (int i = 0; i < 7; ++i)
        mDescriptorPoolSizes[i] = {types[i], counts[i]};
    mDescriptorPoolCreateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    mDescriptorPoolCreateInfo.maxSets = 10000;
    mDescriptorPoolCreateInfo.poolSizeCount = 7;
    mDescriptorPoolCreateInfo.pPoolSizes = mDescriptorPoolSizes;
}

VulkanResourceAllocator::~VulkanResourceAllocator()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (ReleaseEntry<DescriptorPool*>& entry : mPendingDescriptorPools)
    {
        gVulkan.vkDestroyDescriptorPool(mVkDevice, entry.object->mDescriptorPool, nullptr);
        delete entry.object;
    }
    for (uint32_t queue = 0; queue < NUM_QUEUES; ++queue)
    {
        std::vector<CommandPool*> pools = mFreeCommandPools[queue];
        for (ReleaseEntry<CommandPool*>& entry : mPendingCommandPools[queue])
            pools.push_back(entry.object);
        for (CommandPool* pool : pools)
        {
            gVulkan.vkDestroyCommandPool(mVkDevice, pool->mCommandPool, nullptr);
            delete pool;
        }
    }
    std::vector<FenceRecord*> fences = mFreeFences;
    fences.insert(fences.end(), mCompletedFences.begin(), mCompletedFences.end());
    for (FenceRecord* fence : fences)
    {
        gVulkan.vkDestroyFence(mVkDevice, fence->fence, nullptr);
        delete fence;
    }
    for (SyncPoint* syncPoint : mFreeSyncPoints)
        delete syncPoint;
    for (SyncPoint* syncPoint : mCompletedSyncPoints)
        delete syncPoint;
    // Buffer allocations still queued would keep their blocks active and out of reach of the forced
    // release below; everything recorded has finished by now, so they go first.
    for (ReleaseEntry<BufferAllocation*>& entry : mPendingBuffers)
        releaseBufferNow(entry.object);
    mPendingBuffers.clear();
    releaseIdleBufferBlocks(true);
    for (ReleaseEntry<ImageRecord*>& entry : mPendingImages)
        destroyImageNow(entry.object);
    for (ReleaseEntry<VkImageView>& entry : mPendingImageViews)
        gVulkan.vkDestroyImageView(mVkDevice, entry.object, nullptr);
    // Blocks whose allocations were never released cannot be used by anyone any more.
    for (Bucket& bucket : mBuckets)
    {
        for (BufferBlock* block : bucket.active)
            destroyBufferBlock(block);
        bucket.active.clear();
    }
}

uint32_t VulkanResourceAllocator::getBufferKind(uint32_t usage, uint32_t access)
{
    if (usage <= IndexData || usage == TexelRead || usage == TexelReadWrite)
    {
        const uint32_t base = usage <= IndexData ? 0 : 3;
        switch (access)
        {
        case GpuOnly:
            return base;
        case CpuWrite:
            return base + 1;
        case CpuWriteDeviceLocal:
            return base + 2;
        default:
            return 6;
        }
    }
    if (usage == UploadData)
        return 6;
    if (usage == ReadbackData)
        return 7;
    if (usage == IndirectArguments)
        return 8;
    return NO_BUFFER_KIND;
}

uint32_t VulkanResourceAllocator::getSizeClass(uint32_t size)
{
    for (uint32_t c = 0; c < NUM_SIZE_CLASSES; ++c)
        if (vulkan_resource_allocator_detail::SIZE_CLASSES[c].limit >= size)
            return c;
    return NUM_SIZE_CLASSES - 1;
}

VulkanResourceAllocator::Bucket& VulkanResourceAllocator::bucketOf(uint32_t queueIndex, uint32_t kind,
                                                                   uint32_t sizeClass)
{
    return mBuckets[(queueIndex * NUM_BUFFER_KINDS + kind) * NUM_SIZE_CLASSES + sizeClass];
}

const std::vector<BufferBlock*>& VulkanResourceAllocator::getActiveBlocks(uint32_t queueIndex, uint32_t kind,
                                                                          uint32_t sizeClass) const
{
    return mBuckets[(queueIndex * NUM_BUFFER_KINDS + kind) * NUM_SIZE_CLASSES + sizeClass].active;
}

const std::vector<BufferBlock*>& VulkanResourceAllocator::getRetiredBlocks(uint32_t queueIndex, uint32_t kind,
                                                                           uint32_t sizeClass) const
{
    return mBuckets[(queueIndex * NUM_BUFFER_KINDS + kind) * NUM_SIZE_CLASSES + sizeClass].retired;
}

std::atomic<uint64_t>& VulkanResourceAllocator::statisticOf(uint32_t usage, uint32_t access)
{
    const bool hostVisible = access == CpuWrite || access == CpuRead;
    uint32_t category = 4;
    if (usage == StructuredData || usage == TexelReadWrite)
        category = 2;
    else if (usage == VertexData)
        category = 5;
    else if (usage == IndexData)
        category = 6;
    return mStatistics[hostVisible ? 1 : 0][category];
}

uint64_t VulkanResourceAllocator::getStatistic(bool hostVisible, uint32_t category) const
{
    return category < NUM_STAT_CATEGORIES ? mStatistics[hostVisible ? 1 : 0][category].load(std::memory_order_relaxed)
                                          : 0;
}

BufferAllocation* VulkanResourceAllocator::allocateFromBufferBlock(BufferBlock* block, uint32_t rounded,
                                                                   uint32_t alignment)
{
    FreeRangeList::Placement placement{};
    if (!block->ranges.allocate(rounded, alignment, placement))
        return nullptr;
    auto* allocation = new BufferAllocation();
    allocation->block = block;
    allocation->buffer = block->buffer;
    allocation->mappedBase = static_cast<uint8_t*>(block->allocation->mMappedPointer);
    allocation->bindOffset = placement.aligned;
    allocation->size = rounded;
    allocation->offset = placement.offset;
    allocation->consumed = placement.consumed;
    return allocation;
}

BufferAllocation* VulkanResourceAllocator::createBufferAllocation(uint32_t size, uint32_t usage, uint32_t access,
                                                                  uint32_t queueIndex, uint32_t texelPixelFormat,
                                                                  bool quiet)
{
    using namespace vulkan_resource_allocator_detail;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const uint32_t kind = getBufferKind(usage, access);
    if (kind == NO_BUFFER_KIND || queueIndex >= NUM_QUEUES || !mKindHasMemoryType[kind])
        return nullptr;
    const uint32_t sizeClass = getSizeClass(size);
    const uint64_t rounded64 = roundUp(size == 0 ? 1 : size, SIZE_CLASSES[sizeClass].multiple);
    if (rounded64 > 0xFFFFFFFFull)
        return nullptr;
    const uint32_t rounded = static_cast<uint32_t>(rounded64);
    const uint32_t alignment = mKindAlignment[kind];
    Bucket& bucket = bucketOf(queueIndex, kind, sizeClass);

    BufferAllocation* allocation = nullptr;
    for (BufferBlock* block : bucket.active)
        if ((allocation = allocateFromBufferBlock(block, rounded, alignment)) != nullptr)
            break;
    for (size_t i = 0; allocation == nullptr && i < bucket.retired.size(); ++i)
    {
        BufferBlock* block = bucket.retired[i];
        if ((allocation = allocateFromBufferBlock(block, rounded, alignment)) != nullptr)
        {
            bucket.retired[i] = bucket.retired.back();
            bucket.retired.pop_back();
            bucket.active.push_back(block);
        }
    }
    if (allocation == nullptr)
    {
        const uint32_t blockSize = std::max(rounded, SIZE_CLASSES[sizeClass].standardBlock);
        const uint32_t memoryType = mKindMemoryType[kind];
        VkBuffer buffer = VK_NULL_HANDLE;
        VulkanMemoryAllocator::Allocation* memory = nullptr;
        if (!createBufferWithMemory(mDevice, blockSize, KIND_USAGE[kind], memoryType,
                                    mDevice->getMemoryAllocator()->isHostVisibleType(memoryType), quiet, buffer,
                                    memory))
            return nullptr;
        auto* block = new BufferBlock(blockSize);
        block->buffer = buffer;
        block->allocation = memory;
        block->bucket = sizeClass + 3 * kind;
        block->queueIndex = queueIndex;
        block->access = access;
        block->usage = usage;
        bucket.active.push_back(block);
        statisticOf(usage, access) += memory->mSize;
        allocation = allocateFromBufferBlock(block, rounded, alignment);
        if (allocation == nullptr)
            return nullptr;
    }
    if (kind >= 3 && kind <= 5)
        createTexelBufferView(allocation, texelPixelFormat);
    return allocation;
}

void VulkanResourceAllocator::releaseBufferAllocation(BufferAllocation* allocation, SyncPoint* syncPoint)
{
    if (allocation == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    ReleaseEntry<BufferAllocation*> entry;
    entry.syncPoint = syncPoint;
    entry.value = syncPoint != nullptr ? syncPoint->target : 0;
    entry.object = allocation;
    mPendingBuffers.push_back(entry);
}

void VulkanResourceAllocator::releaseBufferNow(BufferAllocation* allocation)
{
    BufferBlock* block = allocation->block;
    block->ranges.release(allocation->offset, allocation->consumed);
    if (block->ranges.isEntirelyFree())
    {
        Bucket& bucket = mBuckets[block->queueIndex * NUM_BUFFER_KINDS * NUM_SIZE_CLASSES + block->bucket];
        vulkan_resource_allocator_detail::removeBlockBySwap(bucket.active, block);
        block->retireFrame = mDevice->getFrameNumber();
        bucket.retired.push_back(block);
    }
    if (allocation->bufferView != VK_NULL_HANDLE)
        gVulkan.vkDestroyBufferView(mVkDevice, allocation->bufferView, nullptr);
    delete allocation;
}

void VulkanResourceAllocator::destroyBufferBlock(BufferBlock* block)
{
    statisticOf(block->usage, block->access) -= block->allocation->mSize;
    gVulkan.vkDestroyBuffer(mVkDevice, block->buffer, nullptr);
    VulkanMemoryAllocator* memoryAllocator = mDevice->getMemoryAllocator();
    if (block->allocation->mOwnsMemory)
    {
        std::lock_guard<std::recursive_mutex> memoryLock(memoryAllocator->getLock());
        memoryAllocator->freeDeviceMemory(block->allocation->mDeviceMemory, block->allocation->mSize,
                                          block->allocation->mMemoryTypeIndex);
    }
    delete block->allocation;
    delete block;
}

void VulkanResourceAllocator::releaseImage(ImageRecord* record, SyncPoint* syncPoint, uint64_t value,
                                           SyncPoint* secondSyncPoint, uint64_t secondValue)
{
    if (record == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (record->category != 3 && record->allocation != nullptr)
    {
        const bool hostVisible = record->memoryKind == static_cast<uint32_t>(MemoryKind::HostCoherent) ||
                                 record->memoryKind == static_cast<uint32_t>(MemoryKind::HostCached);
        const uint32_t statCategory = record->category == 2 ? 3 : record->category;
        mStatistics[hostVisible ? 1 : 0][statCategory] -= record->allocation->mSize;
    }
    mPendingImages.push_back({syncPoint, value, secondSyncPoint, secondValue, record});
}

void VulkanResourceAllocator::destroyImageNow(ImageRecord* record)
{
    gVulkan.vkDestroyImage(mVkDevice, record->image, nullptr);
    mDevice->getMemoryAllocator()->free(record->allocation);
    delete record;
}

void VulkanResourceAllocator::destroyImageViewDeferred(VkImageView view, SyncPoint* syncPoint, uint64_t value,
                                                       SyncPoint* secondSyncPoint, uint64_t secondValue)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mPendingImageViews.push_back({syncPoint, value, secondSyncPoint, secondValue, view});
}

VulkanResourceAllocator::CommandPool* VulkanResourceAllocator::acquireCommandPool(uint32_t queueIndex)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<CommandPool*>& freeList = mFreeCommandPools[queueIndex];
    if (!freeList.empty())
    {
        CommandPool* pool = freeList.back();
        freeList.pop_back();
        return pool;
    }
    auto* pool = new CommandPool();
    pool->mDevice = mVkDevice;
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = mDevice->getQueueFamilyForIndex(queueIndex);
    checkVulkanResult(gVulkan.vkCreateCommandPool(mVkDevice, &info, nullptr, &pool->mCommandPool),
                      "vkCreateCommandPool(m_pRenderDevice->getVulkanDevice(), &vkCommandPoolCreateInfo, NULL, "
                      "&pCommandPool->m_commandPool)",
                      vulkan_resource_allocator_detail::SOURCE_FILE, 666);
    return pool;
}

VkCommandBuffer VulkanResourceAllocator::allocateCommandBuffer(CommandPool* pool)
{
    if (pool->mNextIndex < pool->mCommandBuffers.size())
        return pool->mCommandBuffers[pool->mNextIndex++];
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool->mCommandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    gVulkan.vkAllocateCommandBuffers(mVkDevice, &info, &commandBuffer);
    pool->mCommandBuffers.push_back(commandBuffer);
    ++pool->mNextIndex;
    return commandBuffer;
}

void VulkanResourceAllocator::releaseCommandPool(CommandPool* pool, uint32_t queueIndex, SyncPoint* syncPoint)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    ReleaseEntry<CommandPool*> entry;
    entry.syncPoint = syncPoint;
    entry.value = syncPoint != nullptr ? syncPoint->target : 0;
    entry.object = pool;
    mPendingCommandPools[queueIndex].push_back(entry);
}

VulkanResourceAllocator::DescriptorPool* VulkanResourceAllocator::acquireDescriptorPool()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mFreeDescriptorPools.empty())
    {
        DescriptorPool* pool = mFreeDescriptorPools.back().pool;
        mFreeDescriptorPools.pop_back();
        return pool;
    }
    auto* pool = new DescriptorPool();
    checkVulkanResult(gVulkan.vkCreateDescriptorPool(mVkDevice, &mDescriptorPoolCreateInfo, nullptr,
                                                     &pool->mDescriptorPool),
                      "vkCreateDescriptorPool(m_pRenderDevice->getVulkanDevice(), &m_vkDescriptorPoolCreateInfo, "
                      "NULL, &pDescriptorPool->m_descriptorPool)",
                      vulkan_resource_allocator_detail::SOURCE_FILE, 709);
    return pool;
}

void VulkanResourceAllocator::releaseDescriptorPool(DescriptorPool* pool, SyncPoint* syncPoint)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    ReleaseEntry<DescriptorPool*> entry;
    entry.syncPoint = syncPoint;
    entry.value = syncPoint != nullptr ? syncPoint->target : 0;
    entry.object = pool;
    mPendingDescriptorPools.push_back(entry);
}

FenceRecord* VulkanResourceAllocator::acquireFence(uint32_t queueIndex)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mFreeFences.empty())
    {
        FenceRecord* record = mFreeFences.back();
        mFreeFences.pop_back();
        return record;
    }
    auto* record = new FenceRecord();
    record->queueIndex = queueIndex;
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    checkVulkanResult(gVulkan.vkCreateFence(mVkDevice, &info, nullptr, &record->fence),
                      "vkCreateFence(m_pRenderDevice->getVulkanDevice(), &vkFenceCreateInfo, NULL, &pFence->m_fence)",
                      vulkan_resource_allocator_detail::SOURCE_FILE, 738);
    return record;
}

void VulkanResourceAllocator::retireFence(FenceRecord* record)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mCompletedFences.push_back(record);
    mCompletedSyncPoints.insert(mCompletedSyncPoints.end(), record->syncPoints.begin(), record->syncPoints.end());
}

SyncPoint* VulkanResourceAllocator::acquireSyncPoint()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mFreeSyncPoints.empty())
    {
        SyncPoint* syncPoint = mFreeSyncPoints.back();
        mFreeSyncPoints.pop_back();
        ++syncPoint->target;
        return syncPoint;
    }
    return new SyncPoint();
}

void VulkanResourceAllocator::releaseSyncPoint(SyncPoint* syncPoint)
{
    if (syncPoint == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    syncPoint->completed.store(syncPoint->target, std::memory_order_release);
    mFreeSyncPoints.push_back(syncPoint);
}

void VulkanResourceAllocator::processReleases()
{
    using vulkan_resource_allocator_detail::releaseReadyRun;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    releaseReadyRun(mPendingBuffers, [this](BufferAllocation* allocation) { releaseBufferNow(allocation); });
    releaseReadyRun(mPendingImages, [this](ImageRecord* record) { destroyImageNow(record); });
    releaseReadyRun(mPendingImageViews,
                    [this](VkImageView view) { gVulkan.vkDestroyImageView(mVkDevice, view, nullptr); });
    for (uint32_t queue = 0; queue < NUM_QUEUES; ++queue)
    {
        std::vector<ReleaseEntry<CommandPool*>>& pending = mPendingCommandPools[queue];
        for (size_t i = 0; i < pending.size();)
        {
            if (!pending[i].isReady())
            {
                ++i;
                continue;
            }
            CommandPool* pool = pending[i].object;
            gVulkan.vkResetCommandPool(mVkDevice, pool->mCommandPool, 0);
            pool->mNextIndex = 0;
            mFreeCommandPools[queue].push_back(pool);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (size_t i = 0; i < mPendingDescriptorPools.size();)
    {
        if (!mPendingDescriptorPools[i].isReady())
        {
            ++i;
            continue;
        }
        DescriptorPool* pool = mPendingDescriptorPools[i].object;
        gVulkan.vkResetDescriptorPool(mVkDevice, pool->mDescriptorPool, 0);
        mFreeDescriptorPools.push_back({pool, mDevice->getFrameNumber()});
        mPendingDescriptorPools.erase(mPendingDescriptorPools.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (size_t i = 0; i < mCompletedSyncPoints.size();)
    {
        SyncPoint* syncPoint = mCompletedSyncPoints[i];
        if (syncPoint->completed.load(std::memory_order_acquire) >= syncPoint->target)
        {
            mFreeSyncPoints.push_back(syncPoint);
            mCompletedSyncPoints.erase(mCompletedSyncPoints.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
    for (size_t i = 0; i < mCompletedFences.size();)
    {
        FenceRecord* record = mCompletedFences[i];
        if (gVulkan.vkGetFenceStatus(mVkDevice, record->fence) == VK_SUCCESS)
        {
            gVulkan.vkResetFences(mVkDevice, 1, &record->fence);
            record->submitFrame = 0;
            record->syncPoints.clear();
            record->next = nullptr;
            mFreeFences.push_back(record);
            mCompletedFences.erase(mCompletedFences.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
    releaseIdleBufferBlocks(false);
}

void VulkanResourceAllocator::releaseIdleBufferBlocks(bool force)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const uint32_t now = mDevice->getFrameNumber();
    for (Bucket& bucket : mBuckets)
    {
        for (size_t i = 0; i < bucket.retired.size();)
        {
            BufferBlock* block = bucket.retired[i];
            if (force || now - block->retireFrame > IDLE_FRAMES)
            {
                destroyBufferBlock(block);
                bucket.retired[i] = bucket.retired.back();
                bucket.retired.pop_back();
            }
            else
            {
                ++i;
            }
        }
    }
    auto idle = [&](const FreeDescriptorPool& entry) { return force || now - entry.freeFrame > IDLE_FRAMES; };
    for (const FreeDescriptorPool& entry : mFreeDescriptorPools)
    {
        if (idle(entry))
        {
            gVulkan.vkDestroyDescriptorPool(mVkDevice, entry.pool->mDescriptorPool, nullptr);
            delete entry.pool;
        }
    }
    mFreeDescriptorPools.erase(std::remove_if(mFreeDescriptorPools.begin(), mFreeDescriptorPools.end(), idle),
                               mFreeDescriptorPools.end());
}

void VulkanResourceAllocator::fillImageCreateInfo(VkPhysicalDevice physicalDevice, const ImageDesc& desc,
                                                  bool transferSource, VkImageCreateInfo& info)
{
    using namespace vulkan_resource_allocator_detail;
    const bool depth = isDepthPixelFormat(desc.pixelFormat);
    info = VkImageCreateInfo{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    if (desc.kind == 2)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    if (desc.kind == 1 && desc.arrayCompatible3D)
        info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    info.imageType = desc.kind == 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    FormatUse use = desc.linearFilter ? FormatUse::SampledLinear : FormatUse::Sampled;
    if (desc.renderTarget)
        use = depth ? FormatUse::DepthStencilAttachment : FormatUse::ColorAttachment;
    info.format = getVulkanFormat(physicalDevice, static_cast<PixelFormat>(desc.pixelFormat), use, desc.sRGB, true);
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.kind == 2 ? 6 : desc.arraySize;
    info.samples = static_cast<VkSampleCountFlagBits>(std::max<uint32_t>(desc.samples, 1));
    info.tiling = desc.linearTiling ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    VkImageUsageFlags attachment = 0;
    if (desc.renderTarget)
        attachment = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.transient)
    {
        info.usage = attachment | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
    }
    else
    {
        info.usage = attachment | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (!desc.notSampled)
            info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (desc.renderTarget || transferSource)
            info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        if (desc.storage)
            info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        if (desc.shadingRate)
            info.usage |= VK_IMAGE_USAGE_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR;
        if (depth)
            info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
}

ImageRecord* VulkanResourceAllocator::createImage(const ImageDesc& desc, MemoryKind memoryKind, bool transferSource)
{
    using namespace vulkan_resource_allocator_detail;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    VkImageCreateInfo info{};
    fillImageCreateInfo(mDevice->getVulkanPhysicalDevice(), desc, transferSource, info);

    VkImage image = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateImage(mVkDevice, &info, nullptr, &image),
                      "vkCreateImage(m_pRenderDevice->getVulkanDevice(), &vkImageCreateInfo, NULL, &image)",
                      SOURCE_FILE, 420);
    VkMemoryRequirements requirements{};
    gVulkan.vkGetImageMemoryRequirements(mVkDevice, image, &requirements);

    bool dedicated = false;
    if (mDevice->supportsDedicatedAllocation() && (desc.renderTarget || requirements.size >= DEDICATED_CANDIDATE_BYTES))
    {
        VkMemoryDedicatedRequirements dedicatedRequirements{};
        dedicatedRequirements.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;
        VkMemoryRequirements2 requirements2{};
        requirements2.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
        requirements2.pNext = &dedicatedRequirements;
        VkImageMemoryRequirementsInfo2 requirementsInfo{};
        requirementsInfo.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
        requirementsInfo.image = image;
        gVulkan.vkGetImageMemoryRequirements2(mVkDevice, &requirementsInfo, &requirements2);
        dedicated = dedicatedRequirements.prefersDedicatedAllocation || dedicatedRequirements.requiresDedicatedAllocation;
    }

    VulkanMemoryAllocator::Allocation* allocation = nullptr;
    uint32_t category = 3;
    // The alias offset counts from the start of the host allocation (its getOffset), which is where
    // the render target pool measures its slots from. The view records the range from its bind
    // offset to the host's end as its own, so that an image aliased onto the view starts where the
    // view does. An image is placed only where it is allowed and fits: memory dedicated to another
    // image, a memory type the image cannot use or a range past the host's end would let it overlap
    // memory that is not the host's; it then gets memory of its own.
    const VulkanMemoryAllocator::Allocation* host = desc.aliasAllocation;
    if (host != nullptr && !dedicated && host->mBlock != nullptr &&
        ((requirements.memoryTypeBits >> host->mMemoryTypeIndex) & 1) != 0)
    {
        const uint64_t alignment = std::max<uint64_t>(requirements.alignment, 1);
        const uint64_t bind = roundUp(uint64_t(host->mOffset) + desc.aliasOffset, alignment);
        const uint64_t end = uint64_t(host->mOffset) + host->mSize;
        if (bind + requirements.size <= end)
        {
            allocation = new VulkanMemoryAllocator::Allocation(*host);
            allocation->mOwnsMemory = false;
            allocation->mBindOffset = static_cast<uint32_t>(bind);
            allocation->mOffset = static_cast<uint32_t>(bind);
            allocation->mSize = static_cast<uint32_t>(end - bind);
        }
    }
    if (allocation == nullptr)
    {
        VkMemoryDedicatedAllocateInfo dedicatedInfo{};
        dedicatedInfo.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
        dedicatedInfo.image = image;
        allocation = mDevice->getMemoryAllocator()->allocateImageMemory(requirements, memoryKind,
                                                                        dedicated ? &dedicatedInfo : nullptr);
        if (allocation == nullptr)
        {
            // The memory allocator has logged it; the caller gets no image rather than an unbound one.
            gVulkan.vkDestroyImage(mVkDevice, image, nullptr);
            return nullptr;
        }
        category = desc.renderTarget ? 0 : (desc.storage ? 1 : 2);
        mStatistics[isHostVisibleKind(memoryKind) ? 1 : 0][category == 2 ? 3 : category] += allocation->mSize;
    }
    checkVulkanResult(gVulkan.vkBindImageMemory(mVkDevice, image, allocation->mDeviceMemory, allocation->mBindOffset),
                      "vkBindImageMemory(m_pRenderDevice->getVulkanDevice(), image, pMemoryAllocation->m_deviceMemory, "
                      "pMemoryAllocation->m_offset)",
                      SOURCE_FILE, 487);
    auto* record = new ImageRecord();
    record->image = image;
    record->format = static_cast<uint32_t>(info.format);
    record->allocation = allocation;
    record->memoryKind = static_cast<uint32_t>(memoryKind);
    record->category = category;
    return record;
}

void VulkanResourceAllocator::createTexelBufferView(BufferAllocation* allocation, uint32_t texelPixelFormat)
{
    VkBufferViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = allocation->buffer;
    info.format = getVulkanFormat(mDevice->getVulkanPhysicalDevice(), static_cast<PixelFormat>(texelPixelFormat),
                                  FormatUse::UniformTexelBuffer, false, true);
    // A view of no format is invalid; such an allocation is usable as plain storage only.
    if (info.format == VK_FORMAT_UNDEFINED)
        return;
    info.offset = allocation->bindOffset;
    info.range = allocation->size;
    checkVulkanResult(gVulkan.vkCreateBufferView(mVkDevice, &info, nullptr, &allocation->bufferView),
                      "vkCreateBufferView(m_pRenderDevice->getVulkanDevice(), &vkBufferViewCreateInfo, NULL, "
                      "&pBuffer->m_bufferInfo.m_bufferView)",
                      vulkan_resource_allocator_detail::SOURCE_FILE, 180);
}

bool VulkanResourceAllocator::canHold(VulkanRenderDevice& device, const VulkanMemoryAllocator::Allocation& allocation,
                                      const ImageDesc& desc, uint32_t& outSize, uint32_t& outAlignment)
{
    VkImageCreateInfo info{};
    fillImageCreateInfo(device.getVulkanPhysicalDevice(), desc, true, info);
    const VkDevice vkDevice = device.getVulkanDevice();
    VkImage image = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateImage(vkDevice, &info, nullptr, &image),
                      "vkCreateImage(pVulkanDevice->getVulkanDevice(), &vkImageCreateInfo, NULL, &image)",
                      "src/base/3d/vulkan/VulkanMemoryAllocator", 655);
    VkMemoryRequirements requirements{};
    gVulkan.vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    gVulkan.vkDestroyImage(vkDevice, image, nullptr);

    outSize = static_cast<uint32_t>(requirements.size);
    outAlignment = static_cast<uint32_t>(requirements.alignment);
    const VulkanMemoryAllocator* memory = device.getMemoryAllocator();
    uint32_t candidateType = 0;
    if (memory == nullptr ||
        !memory->findMemoryType(requirements.memoryTypeBits, MemoryKind::DeviceLocal, candidateType) ||
        candidateType != allocation.mMemoryTypeIndex)
        return false;
    const uint64_t alignment = std::max<uint64_t>(requirements.alignment, 1);
    const uint64_t start = vulkan_resource_allocator_detail::roundUp(allocation.mOffset, alignment);
    return start + requirements.size <= uint64_t(allocation.mOffset) + allocation.mSize;
}
