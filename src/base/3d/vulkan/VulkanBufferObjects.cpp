#include "base/3d/vulkan/VulkanBufferObjects.h"

#include <algorithm>

#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanUtil.h"

namespace vulkan_buffer_objects_detail
{
struct ElementFormat
{
    VkFormat format;
    uint32_t size;
};

const ElementFormat ELEMENT_FORMATS[16] = {
    {VK_FORMAT_UNDEFINED, 0},
    {VK_FORMAT_R32_SFLOAT, 4},
    {VK_FORMAT_R32G32_SFLOAT, 8},
    {VK_FORMAT_R32G32B32_SFLOAT, 12},
    {VK_FORMAT_R32G32B32A32_SFLOAT, 16},
    {VK_FORMAT_R16G16_SINT, 4},
    {VK_FORMAT_R16G16B16A16_SINT, 8},
    {VK_FORMAT_R8G8B8A8_UINT, 4},
    {VK_FORMAT_R16G16_SNORM, 4},
    {VK_FORMAT_R16G16B16A16_SNORM, 8},
    {VK_FORMAT_R8G8B8A8_UNORM, 4},
    {VK_FORMAT_R32_SINT, 4},
    {VK_FORMAT_R32G32_SINT, 8},
    {VK_FORMAT_R32G32B32_SINT, 12},
    {VK_FORMAT_R32G32B32A32_SINT, 16},
    {VK_FORMAT_R32_UINT, 4},
};

VulkanCommandBuffer* vulkanCommandBuffer(ICommandBuffer* commandBuffer)
{
    return static_cast<VulkanCommandBuffer*>(commandBuffer);
}

bool isBufferLockMode(uint32_t mode)
{
    return mode == 0 || mode == 1 || mode == 3 || mode == 4;
}
}

VkFormat getVertexElementVulkanFormat(uint32_t elementFormat)
{
    return elementFormat < 16 ? vulkan_buffer_objects_detail::ELEMENT_FORMATS[elementFormat].format
                              : VK_FORMAT_UNDEFINED;
}

uint32_t getVertexElementSize(uint32_t elementFormat)
{
    return elementFormat < 16 ? vulkan_buffer_objects_detail::ELEMENT_FORMATS[elementFormat].size : 0;
}

VulkanVertexBuffer::VulkanVertexBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                                       const VertexBufferDesc& desc)
    : mResource(new VulkanBufferResource(device, commandBuffer, desc.size, desc.flags, BUFFER_TYPE_VERTEX,
                                         desc.initialData, 0)),
      mSize(desc.size)
{
}

VulkanVertexBuffer::~VulkanVertexBuffer()
{
    delete mResource;
}

void* VulkanVertexBuffer::lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode)
{
    using namespace vulkan_buffer_objects_detail;
    return isBufferLockMode(mode) ? mResource->map(vulkanCommandBuffer(commandBuffer), offset, size, mode) : nullptr;
}

void VulkanVertexBuffer::unlock(ICommandBuffer* commandBuffer)
{
    mResource->unmap(vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer), false);
}

VulkanIndexBuffer::VulkanIndexBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                                     const IndexBufferDesc& desc)
    : mResource(new VulkanBufferResource(device, commandBuffer, desc.size, desc.flags, BUFFER_TYPE_INDEX,
                                         desc.initialData, 0)),
      mSize(desc.size),
      mHas32BitIndices(desc.indexFormat == 1)
{
}

VulkanIndexBuffer::~VulkanIndexBuffer()
{
    delete mResource;
}

void* VulkanIndexBuffer::lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode)
{
    using namespace vulkan_buffer_objects_detail;
    return isBufferLockMode(mode) ? mResource->map(vulkanCommandBuffer(commandBuffer), offset, size, mode) : nullptr;
}

void VulkanIndexBuffer::unlock(ICommandBuffer* commandBuffer)
{
    mResource->unmap(vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer), false);
}

VulkanConstantBuffer::VulkanConstantBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                                           const ConstantBufferDesc& desc)
    : mResource(new VulkanBufferResource(device, commandBuffer, desc.size, desc.flags, BUFFER_TYPE_CONSTANT,
                                         desc.initialData, 0)),
      mSize(desc.size)
{
}

VulkanConstantBuffer::~VulkanConstantBuffer()
{
    delete mResource;
}

void* VulkanConstantBuffer::lock(ICommandBuffer* commandBuffer)
{
    return mResource->map(vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer), 0, mSize, 1);
}

void VulkanConstantBuffer::unlock(ICommandBuffer* commandBuffer)
{
    mResource->unmap(vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer), false);
}

VulkanStructBuffer::VulkanStructBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                                       const StructBufferDesc& desc)
    : mDevice(device), mElementSize(desc.elementSize), mElementCount(desc.elementCount)
{
    const uint32_t size = desc.elementSize * desc.elementCount;
    if (desc.flags & FLAG_INDIRECT_ARGUMENTS)
    {
        // Indirect arguments never live in transient memory; their data goes in at once.
        mResource = new VulkanBufferResource(device, commandBuffer, size, desc.flags & ~0xFu, BUFFER_TYPE_INDIRECT,
                                             nullptr, 0);
        mResource->makeIndirectArguments(desc.flags);
        if (desc.initialData != nullptr)
        {
            void* data = mResource->map(commandBuffer, 0, size, 1);
            if (data != nullptr)
                std::copy_n(static_cast<const uint8_t*>(desc.initialData), size, static_cast<uint8_t*>(data));
            mResource->unmap(commandBuffer, false);
        }
        else if ((desc.flags & BUFFER_FLAG_STORAGE) && (desc.flags & BUFFER_ACCESS_STATIC))
        {
            mResource->map(commandBuffer, 0, 0, 4);
        }
        return;
    }
    mResource = new VulkanBufferResource(device, commandBuffer, size, desc.flags, BUFFER_TYPE_STRUCTURED,
                                         desc.initialData, 0);
}

VulkanStructBuffer::~VulkanStructBuffer()
{
    delete mResource;
}

void* VulkanStructBuffer::lock(ICommandBuffer* commandBuffer, uint32_t firstElement, uint32_t elementCount,
                               uint32_t mode)
{
    using namespace vulkan_buffer_objects_detail;
    if (!isBufferLockMode(mode))
        return nullptr;
    return mResource->map(vulkanCommandBuffer(commandBuffer), firstElement * mElementSize, elementCount * mElementSize,
                          mode);
}

void VulkanStructBuffer::unlock(ICommandBuffer* commandBuffer)
{
    mResource->unmap(vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer), false);
}

bool VulkanStructBuffer::copyToStagingBuffer(ICommandBuffer* commandBuffer, IRenderDevice*, IStagingBuffer* staging,
                                             uint32_t firstElement, uint32_t elementCount,
                                             BufferCopyCompletion& outCompletion)
{
    auto* vulkanCommandBuffer = vulkan_buffer_objects_detail::vulkanCommandBuffer(commandBuffer);
    auto* stagingBuffer = static_cast<VulkanStagingBuffer*>(staging);
    stagingBuffer->prepareForCopy(mDevice, getSize());
    BufferAllocation* destination = stagingBuffer->getAllocation();
    const BufferRange source = mResource->getRange();
    if (destination == nullptr || source.buffer == VK_NULL_HANDLE)
        return false;
    const uint32_t type = vulkanCommandBuffer->getCurrentType();
    const BufferTransition toSource{mResource, 1, 0xF, false};
    vulkanCommandBuffer->transitionBuffers(type, 1, &toSource);
    VkCommandBuffer vkCommandBuffer = vulkanCommandBuffer->getCurrentCommandBuffer(type);
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = stagingBuffer->isWritten() ? VK_ACCESS_TRANSFER_WRITE_BIT : 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    gVulkan.vkCmdPipelineBarrier(vkCommandBuffer,
                                 stagingBuffer->isWritten() ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                                            : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    stagingBuffer->setWritten();
    VkBufferCopy region{};
    region.srcOffset = uint64_t(source.offset) + uint64_t(firstElement) * mElementSize;
    region.dstOffset = destination->bindOffset;
    region.size = uint64_t(elementCount) * mElementSize;
    gVulkan.vkCmdCopyBuffer(vkCommandBuffer, source.buffer, destination->buffer, 1, &region);
    SyncPoint* syncPoint = vulkanCommandBuffer->getCurrentSyncPoint(0);
    outCompletion.syncPoint = syncPoint;
    outCompletion.target = syncPoint->target;
    return true;
}

VulkanStagingBuffer::~VulkanStagingBuffer()
{
    if (mAllocation != nullptr && mDevice != nullptr)
        mDevice->getMainVulkanCommandBuffer()->releaseBufferAllocationDeferred(mAllocation);
}

void VulkanStagingBuffer::prepareForCopy(VulkanRenderDevice* device, uint32_t size)
{
    mDevice = device;
    if (mAllocation != nullptr && mAllocation->size < size)
    {
        device->getMainVulkanCommandBuffer()->releaseBufferAllocationDeferred(mAllocation);
        mAllocation = nullptr;
    }
    if (mAllocation == nullptr)
    {
        mAllocation = device->getResourceAllocator()->createBufferAllocation(size, ReadbackData, CpuRead, 0, 0, false);
        mMapped = false;
        mSize = size;
    }
}

void* VulkanStagingBuffer::map(void*, uint32_t offset, uint32_t size)
{
    if (mAllocation == nullptr || mAllocation->mappedBase == nullptr)
        return nullptr;
    mMapped = true;
    // Read-back memory may be cached: the CPU must see what the GPU wrote.
    invalidateBufferAllocation(mDevice, mAllocation, 0, size);
    return mAllocation->mappedBase + mAllocation->bindOffset + offset;
}

uint32_t VulkanVertexDeclaration::getStreamStride(uint32_t stream)
{
    return stream < VertexDeclarationDesc::MAX_STREAMS ? mRecord->streamStride[stream] : 0;
}

void VertexInputRecord::build(const VertexDeclarationDesc& description, uint32_t recordId)
{
    id = recordId;
    desc = description;
    uint32_t running[VertexDeclarationDesc::MAX_STREAMS] = {};
    uint32_t attributeCount = 0;
    for (uint32_t slot = 0; slot < VertexDeclarationDesc::MAX_ATTRIBUTES; ++slot)
    {
        attributeIndexBySlot[slot] = -1;
        const uint32_t format = description.attributeFormat[slot];
        if (format == 0)
            continue;
        const uint32_t stream = std::min(description.attributeStream[slot], VertexDeclarationDesc::MAX_STREAMS - 1);
        attributes[attributeCount] = {slot, stream, getVertexElementVulkanFormat(format), running[stream]};
        attributeIndexBySlot[slot] = static_cast<int32_t>(attributeCount);
        running[stream] += getVertexElementSize(format);
        ++attributeCount;
    }
    const uint32_t streams = std::min(description.streamCount, VertexDeclarationDesc::MAX_STREAMS);
    state = VkPipelineVertexInputStateCreateInfo{};
    state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (attributeCount > 0)
    {
        for (uint32_t s = 0; s < streams; ++s)
        {
            bindings[s] = {s, running[s],
                           description.streamInputRate[s] == 1 ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                : VK_VERTEX_INPUT_RATE_VERTEX};
            streamStride[s] = running[s];
        }
        state.vertexBindingDescriptionCount = streams;
        state.pVertexBindingDescriptions = bindings;
        state.vertexAttributeDescriptionCount = attributeCount;
        state.pVertexAttributeDescriptions = attributes;
    }
}
