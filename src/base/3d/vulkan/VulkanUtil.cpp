#include "base/3d/vulkan/VulkanUtil.h"

#include <algorithm>

#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"

bool createBufferWithMemory(VulkanRenderDevice* renderDevice, uint32_t size, VkBufferUsageFlags usage,
                            uint32_t memoryTypeIndex, bool map, bool quiet, VkBuffer& outBuffer,
                            VulkanMemoryAllocator::Allocation*& outAllocation)
{
    const char* const sourceFile = "src/base/3d/vulkan/VulkanUtil";
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    outBuffer = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateBuffer(renderDevice->getVulkanDevice(), &info, nullptr, &outBuffer),
                      "vkCreateBuffer(pRenderDevice->getVulkanDevice(), &vkBufferCreateInfo, NULL, &outBuffer)",
                      sourceFile, 27);
    VkMemoryRequirements requirements{};
    gVulkan.vkGetBufferMemoryRequirements(renderDevice->getVulkanDevice(), outBuffer, &requirements);
    VulkanMemoryAllocator* memoryAllocator = renderDevice->getMemoryAllocator();
    {
        std::lock_guard<std::recursive_mutex> lock(memoryAllocator->getLock());
        outAllocation = requirements.size <= 0xFFFFFFFFull
                            ? memoryAllocator->allocateDedicated(static_cast<uint32_t>(requirements.size),
                                                                 memoryTypeIndex, map, quiet)
                            : nullptr;
    }
    if (outAllocation == nullptr)
    {
        gVulkan.vkDestroyBuffer(renderDevice->getVulkanDevice(), outBuffer, nullptr);
        outBuffer = VK_NULL_HANDLE;
        return false;
    }
    checkVulkanResult(gVulkan.vkBindBufferMemory(renderDevice->getVulkanDevice(), outBuffer,
                                                 outAllocation->mDeviceMemory, outAllocation->mBindOffset),
                      "vkBindBufferMemory(pRenderDevice->getVulkanDevice(), outBuffer, "
                      "pOutMemoryAllocation->m_deviceMemory, pOutMemoryAllocation->m_offset)",
                      sourceFile, 36);
    return true;
}

void invalidateBufferAllocation(VulkanRenderDevice* renderDevice, const BufferAllocation* allocation, uint64_t offset,
                                uint64_t size)
{
    const VulkanMemoryAllocator::Allocation* memory = allocation->block->allocation;
    const uint64_t atom = std::max<uint64_t>(renderDevice->getPhysicalDeviceProperties().limits.nonCoherentAtomSize, 1);
    const uint64_t start = uint64_t(memory->mBindOffset) + allocation->bindOffset + offset;
    const uint64_t alignedStart = start / atom * atom;
    const uint64_t memoryEnd = uint64_t(memory->mBindOffset) + memory->mSize;
    uint64_t end = start + size;
    if (end != memoryEnd)
        end = (end + atom - 1) / atom * atom;
    end = std::min(end, memoryEnd);
    if (end <= alignedStart)
        return;
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory->mDeviceMemory;
    range.offset = alignedStart;
    range.size = end - alignedStart;
    gVulkan.vkInvalidateMappedMemoryRanges(renderDevice->getVulkanDevice(), 1, &range);
}
