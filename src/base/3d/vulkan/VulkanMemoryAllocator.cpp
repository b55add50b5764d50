#include "base/3d/vulkan/VulkanMemoryAllocator.h"

#include <algorithm>

#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/misc/Log.h"

namespace vulkan_memory_allocator_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanMemoryAllocator";

void removeBySwap(std::vector<VulkanMemoryAllocator::MemoryBlock*>& list, VulkanMemoryAllocator::MemoryBlock* block)
{
    auto it = std::find(list.begin(), list.end(), block);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}
}

VulkanMemoryAllocator::VulkanMemoryAllocator(VulkanRenderDevice* device) : mDevice(device)
{
    gVulkan.vkGetPhysicalDeviceMemoryProperties(device->getVulkanPhysicalDevice(), &mMemoryProperties);
    mMemoryProperties.memoryTypeCount = std::min<uint32_t>(mMemoryProperties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    mPools.resize(mMemoryProperties.memoryTypeCount);
    for (uint32_t i = 0; i < mMemoryProperties.memoryTypeCount; ++i)
    {
        uint32_t heap = mMemoryProperties.memoryTypes[i].heapIndex;
        uint64_t heapSize = heap < VK_MAX_MEMORY_HEAPS ? mMemoryProperties.memoryHeaps[heap].size : 0;
        mPools[i].blockSize = static_cast<uint32_t>(std::min<uint64_t>(heapSize / 8, MAX_BLOCK_SIZE));
    }
}

VulkanMemoryAllocator::~VulkanMemoryAllocator()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (MemoryTypePool& pool : mPools)
    {
        for (std::vector<MemoryBlock*>* list : {&pool.activeBlocks, &pool.retiredBlocks})
        {
            for (MemoryBlock* block : *list)
            {
                freeDeviceMemory(block->memory, block->ranges.getSize(), block->memoryTypeIndex);
                delete block;
            }
            list->clear();
        }
    }
}

bool VulkanMemoryAllocator::findMemoryType(uint32_t typeBits, MemoryKind kind, uint32_t& outIndex) const
{
    auto search = [&](VkMemoryPropertyFlags required) {
        for (uint32_t i = 0; i < mMemoryProperties.memoryTypeCount; ++i)
        {
            if ((typeBits & (1u << i)) && (mMemoryProperties.memoryTypes[i].propertyFlags & required) == required)
            {
                outIndex = i;
                return true;
            }
        }
        return false;
    };
    switch (kind)
    {
    case MemoryKind::DeviceLocal:
        return search(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    case MemoryKind::HostCoherent:
        return search(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    case MemoryKind::HostCached:
        return search(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ||
               search(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    case MemoryKind::DeviceLocalHostVisible:
        return search(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }
    return false;
}

bool VulkanMemoryAllocator::isDeviceLocalType(uint32_t typeIndex) const
{
    return typeIndex < mMemoryProperties.memoryTypeCount &&
           (mMemoryProperties.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;
}

bool VulkanMemoryAllocator::isHostVisibleType(uint32_t typeIndex) const
{
    return typeIndex < mMemoryProperties.memoryTypeCount &&
           (mMemoryProperties.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
}

std::atomic<uint64_t>& VulkanMemoryAllocator::unoccupiedCounter(uint32_t typeIndex)
{
    return isDeviceLocalType(typeIndex) ? mLocalUnoccupied : mNonLocalUnoccupied;
}

VkDeviceMemory VulkanMemoryAllocator::allocateDeviceMemory(uint32_t size, uint32_t typeIndex, const void* next,
                                                           bool quiet)
{
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.pNext = next;
    info.allocationSize = size;
    info.memoryTypeIndex = typeIndex;
    VkMemoryAllocateFlagsInfo flagsInfo{};
    if (mDevice->areDeviceGroupsUsable())
    {
        flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
        flagsInfo.pNext = next;
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_MASK_BIT;
        flagsInfo.deviceMask = 1;
        info.pNext = &flagsInfo;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (gVulkan.vkAllocateMemory(mDevice->getVulkanDevice(), &info, nullptr, &memory) != VK_SUCCESS ||
        memory == VK_NULL_HANDLE)
    {
        if (!quiet)
            Log::getInstance().print("Error: failed to allocate video memory\n");
        return VK_NULL_HANDLE;
    }
    if (isDeviceLocalType(typeIndex))
        mLocalAllocated += size;
    else
        mNonLocalAllocated += size;
    unoccupiedCounter(typeIndex) += size;
    return memory;
}

void VulkanMemoryAllocator::freeDeviceMemory(VkDeviceMemory memory, uint32_t size, uint32_t typeIndex)
{
    gVulkan.vkFreeMemory(mDevice->getVulkanDevice(), memory, nullptr);
    if (isDeviceLocalType(typeIndex))
        mLocalAllocated -= size;
    else
        mNonLocalAllocated -= size;
    unoccupiedCounter(typeIndex) -= size;
}

VulkanMemoryAllocator::Allocation* VulkanMemoryAllocator::allocateDedicated(uint32_t size, uint32_t typeIndex,
                                                                            bool map, bool quiet)
{
    VkDeviceMemory memory = allocateDeviceMemory(size, typeIndex, nullptr, quiet);
    if (memory == VK_NULL_HANDLE)
        return nullptr;
    auto* allocation = new Allocation();
    allocation->mSize = size;
    allocation->mMemoryTypeIndex = typeIndex;
    allocation->mDeviceMemory = memory;
    if (map)
    {
        checkVulkanResult(gVulkan.vkMapMemory(mDevice->getVulkanDevice(), memory, 0, size, 0,
                                              &allocation->mMappedPointer),
                          "vkMapMemory(m_pRenderDevice->getVulkanDevice(), deviceMemory, 0, size, 0, "
                          "&pAllocation->m_pMappedPointer)",
                          vulkan_memory_allocator_detail::SOURCE_FILE, 265);
    }
    return allocation;
}

VulkanMemoryAllocator::Allocation* VulkanMemoryAllocator::allocateFromBlock(MemoryBlock* block, uint32_t size,
                                                                            uint32_t alignment)
{
    FreeRangeList::Placement placement{};
    if (!block->ranges.allocate(size, alignment, placement))
        return nullptr;
    unoccupiedCounter(block->memoryTypeIndex) -= placement.consumed;
    if (isDeviceLocalType(block->memoryTypeIndex))
        mLargestFreeRangeDirty = true;
    auto* allocation = new Allocation();
    allocation->mBlock = block;
    allocation->mOffset = placement.offset;
    allocation->mSize = placement.consumed;
    allocation->mMemoryTypeIndex = block->memoryTypeIndex;
    allocation->mDeviceMemory = block->memory;
    allocation->mBindOffset = placement.aligned;
    return allocation;
}

VulkanMemoryAllocator::MemoryBlock* VulkanMemoryAllocator::createBlock(uint32_t size, uint32_t typeIndex)
{
    MemoryTypePool& pool = mPools[typeIndex];
    uint32_t blockBytes = std::max(size, pool.blockSize);
    VkDeviceMemory memory = allocateDeviceMemory(blockBytes, typeIndex, nullptr, false);
    if (memory == VK_NULL_HANDLE && blockBytes != size)
    {
        blockBytes = size;
        memory = allocateDeviceMemory(blockBytes, typeIndex, nullptr, false);
    }
    if (memory == VK_NULL_HANDLE)
        return nullptr;
    auto* block = new MemoryBlock(memory, blockBytes, typeIndex);
    pool.activeBlocks.push_back(block);
    mLargestFreeRangeDirty = true;
    return block;
}

VulkanMemoryAllocator::Allocation* VulkanMemoryAllocator::allocateImageMemory(
    const VkMemoryRequirements& requirements, MemoryKind kind, const VkMemoryDedicatedAllocateInfo* dedicatedInfo)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint32_t typeIndex = 0;
    // Sizes are 32-bit throughout; a type that cannot serve the kind or a request of 4 GiB or more
    // is an allocation failure like any other.
    if (!findMemoryType(requirements.memoryTypeBits, kind, typeIndex) || requirements.size > 0xFFFFFFFFull ||
        requirements.alignment > 0x80000000ull)
    {
        Log::getInstance().print("Error: failed to allocate video memory\n");
        return nullptr;
    }
    const uint32_t size = static_cast<uint32_t>(requirements.size);
    const uint32_t alignment = static_cast<uint32_t>(requirements.alignment);

    if (dedicatedInfo != nullptr)
    {
        VkDeviceMemory memory = allocateDeviceMemory(size, typeIndex, dedicatedInfo, false);
        if (memory == VK_NULL_HANDLE)
            return nullptr;
        auto* allocation = new Allocation();
        allocation->mSize = size;
        allocation->mMemoryTypeIndex = typeIndex;
        allocation->mDeviceMemory = memory;
        return allocation;
    }

    MemoryTypePool& pool = mPools[typeIndex];
    if (size < pool.blockSize)
    {
        for (MemoryBlock* block : pool.activeBlocks)
            if (Allocation* allocation = allocateFromBlock(block, size, alignment))
                return allocation;
    }
    for (size_t i = 0; i < pool.retiredBlocks.size(); ++i)
    {
        MemoryBlock* block = pool.retiredBlocks[i];
        if (Allocation* allocation = allocateFromBlock(block, size, alignment))
        {
            pool.retiredBlocks[i] = pool.retiredBlocks.back();
            pool.retiredBlocks.pop_back();
            pool.activeBlocks.push_back(block);
            return allocation;
        }
    }
    MemoryBlock* block = createBlock(size, typeIndex);
    return block != nullptr ? allocateFromBlock(block, size, alignment) : nullptr;
}

void VulkanMemoryAllocator::free(Allocation* allocation)
{
    if (allocation == nullptr)
        return;
    if (!allocation->mOwnsMemory)
    {
        delete allocation;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    MemoryBlock* block = allocation->mBlock;
    if (block == nullptr)
    {
        freeDeviceMemory(allocation->mDeviceMemory, allocation->mSize, allocation->mMemoryTypeIndex);
        delete allocation;
        return;
    }
    block->ranges.release(allocation->mOffset, allocation->mSize);
    unoccupiedCounter(block->memoryTypeIndex) += allocation->mSize;
    if (isDeviceLocalType(block->memoryTypeIndex))
        mLargestFreeRangeDirty = true;
    delete allocation;
    if (block->ranges.isEntirelyFree())
    {
        MemoryTypePool& pool = mPools[block->memoryTypeIndex];
        vulkan_memory_allocator_detail::removeBySwap(pool.activeBlocks, block);
        block->retireFrame = mDevice->getFrameNumber();
        pool.retiredBlocks.push_back(block);
    }
}

void VulkanMemoryAllocator::collectGarbage()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const uint32_t now = mDevice->getFrameNumber();
    for (MemoryTypePool& pool : mPools)
    {
        for (size_t i = 0; i < pool.retiredBlocks.size();)
        {
            MemoryBlock* block = pool.retiredBlocks[i];
            if (now - block->retireFrame > RETIRE_FRAMES)
            {
                freeDeviceMemory(block->memory, block->ranges.getSize(), block->memoryTypeIndex);
                delete block;
                pool.retiredBlocks[i] = pool.retiredBlocks.back();
                pool.retiredBlocks.pop_back();
                mLargestFreeRangeDirty = true;
            }
            else
            {
                ++i;
            }
        }
    }
    for (MemoryTypePool& pool : mPools)
    {
        for (MemoryBlock* block : pool.activeBlocks)
            block->ranges.recomputeTotalFree();
        std::sort(pool.activeBlocks.begin(), pool.activeBlocks.end(), [](MemoryBlock* a, MemoryBlock* b) {
            return a->ranges.getTotalFree() < b->ranges.getTotalFree();
        });
    }
}

uint32_t VulkanMemoryAllocator::getLargestFreeRange()
{
    if (!mLargestFreeRangeDirty.load(std::memory_order_acquire))
        return mLargestFreeRange.load(std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint32_t largest = 0;
    for (uint32_t typeIndex = 0; typeIndex < mPools.size(); ++typeIndex)
    {
        if (!isDeviceLocalType(typeIndex))
            continue;
        for (const std::vector<MemoryBlock*>* list : {&mPools[typeIndex].activeBlocks, &mPools[typeIndex].retiredBlocks})
            for (MemoryBlock* block : *list)
                largest = std::max(largest, block->ranges.getLargestFree());
    }
    mLargestFreeRange.store(largest, std::memory_order_relaxed);
    mLargestFreeRangeDirty.store(false, std::memory_order_release);
    return largest;
}

bool VulkanMemoryAllocator::Allocation::canHold(IRenderDevice* device, const TextureObjectDesc& desc, uint32_t& outSize,
                                                uint32_t& outAlignment)
{
    outSize = 0;
    outAlignment = 0;
    auto* vulkanDevice = static_cast<VulkanRenderDevice*>(device);
    VulkanResourceAllocator::ImageDesc imageDesc;
    if (vulkanDevice == nullptr || !VulkanTextureObject::describeImage(*vulkanDevice, desc, imageDesc))
        return false;
    const bool fits = VulkanResourceAllocator::canHold(*vulkanDevice, *this, imageDesc, outSize, outAlignment);
    // Memory dedicated to one image (no block) may not be bound to any other image.
    return fits && mBlock != nullptr;
}
