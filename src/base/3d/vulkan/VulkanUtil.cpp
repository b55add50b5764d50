#include "base/3d/vulkan/VulkanUtil.h"

#include "base/3d/vulkan/VulkanRenderDevice.h"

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
