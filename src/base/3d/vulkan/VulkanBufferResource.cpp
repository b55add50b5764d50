#include "base/3d/vulkan/VulkanBufferResource.h"

#include <cstring>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"

namespace vulkan_buffer_resource_detail
{
uint32_t usageForType(uint32_t type)
{
    switch (type)
    {
    case BUFFER_TYPE_CONSTANT: return ConstantData;
    case BUFFER_TYPE_STRUCTURED: return StructuredData;
    case BUFFER_TYPE_INDEX: return IndexData;
    case BUFFER_TYPE_VERTEX: return VertexData;
    case BUFFER_TYPE_TEXEL_READ: return TexelRead;
    case BUFFER_TYPE_TEXEL_READ_WRITE: return TexelReadWrite;
    case BUFFER_TYPE_INDIRECT: return IndirectArguments;
    default: return VulkanResourceAllocator::NO_BUFFER_KIND;
    }
}

constexpr VkPipelineStageFlags SHADER_STAGES = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
}

uint32_t getDynamicBufferFlags()
{
    return (CPU_ACCESS_MASK & BUFFER_ACCESS_DYNAMIC) ? 8 : 9;
}

uint32_t getSupportedUsageMask()
{
    return CPU_ACCESS_MASK;
}

uint32_t resolveUsageFlags(uint32_t usage)
{
    return (usage & getSupportedUsageMask()) != 0 ? usage : usage | BUFFER_ACCESS_STATIC;
}

bool isBufferStateReadOnly(uint32_t state)
{
    return state == 1 || state == 3;
}

void getBufferStateStagesAndAccess(uint32_t usage, uint32_t state, VkPipelineStageFlags& stages, VkAccessFlags& access)
{
    using vulkan_buffer_resource_detail::SHADER_STAGES;
    stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    access = 0;
    const bool upload = usage == UploadData;
    const bool readback = usage == ReadbackData;
    const bool indirect = usage == IndirectArguments;
    switch (state)
    {
    case 1:
        if (!upload)
        {
            stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
            access = VK_ACCESS_TRANSFER_READ_BIT;
        }
        break;
    case 2:
        if (!readback)
        {
            stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
            access = VK_ACCESS_TRANSFER_WRITE_BIT;
        }
        break;
    case 3:
        if (usage == ConstantData)
        {
            stages = SHADER_STAGES;
            access = VK_ACCESS_UNIFORM_READ_BIT;
        }
        else if (usage == VertexData)
        {
            stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
            access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
        }
        else if (usage == IndexData)
        {
            stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
            access = VK_ACCESS_INDEX_READ_BIT;
        }
        else if (indirect)
        {
            stages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
            access = VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
        }
        else if (!upload && !readback)
        {
            stages = SHADER_STAGES;
            access = VK_ACCESS_SHADER_READ_BIT;
        }
        break;
    case 4:
        if (indirect)
        {
            stages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
            access = VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
        }
        else if (!upload && !readback)
        {
            stages = SHADER_STAGES;
            access = VK_ACCESS_SHADER_WRITE_BIT;
        }
        break;
    case 5:
        stages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
        access = upload || readback ? 0 : VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
        break;
    default:
        break;
    }
}

VulkanBufferResource::VulkanBufferResource(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                                           uint32_t size, uint32_t flags, uint32_t type, const void* initialData,
                                           uint32_t texelFormat)
    : mDevice(device), mTexelFormat(texelFormat), mSize(size)
{
    using namespace vulkan_buffer_resource_detail;
    mUsage = usageForType(type);
    const uint32_t access = flags & 0xF & CPU_ACCESS_MASK;
    if (access & BUFFER_ACCESS_DYNAMIC)
    {
        mPreferredAccess = CpuWrite;
    }
    else if (access & BUFFER_ACCESS_SOMETIMES)
    {
        const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                             VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const VkPhysicalDeviceMemoryProperties& memory = device->getMemoryAllocator()->getMemoryProperties();
        bool found = false;
        for (uint32_t t = 0; t < memory.memoryTypeCount; ++t)
            found = found || (memory.memoryTypes[t].propertyFlags & wanted) == wanted;
        mPreferredAccess = size <= 0x7FFF && (type == BUFFER_TYPE_CONSTANT || type == BUFFER_TYPE_STRUCTURED) && found
                               ? CpuWriteDeviceLocal
                               : GpuOnly;
    }
    else
    {
        mPreferredAccess = GpuOnly;
    }
    mFallbackAccess = GpuOnly;
    if (access & BUFFER_ACCESS_DYNAMIC)
        mStageHint = 2;
    else if (access & BUFFER_ACCESS_SOMETIMES)
        mStageHint = 11;
    else if (access & BUFFER_ACCESS_STATIC2)
        mStageHint = 2;
    else if (access == 0)
        mStageHint = 63;
    mDynamic = (access & BUFFER_ACCESS_DYNAMIC) && !(flags & BUFFER_FLAG_NO_DYNAMIC) &&
               type != BUFFER_TYPE_TEXEL_READ && type != BUFFER_TYPE_TEXEL_READ_WRITE && type != BUFFER_TYPE_INDIRECT &&
               !(access & BUFFER_ACCESS_STATIC);
    if (initialData != nullptr)
    {
        void* data = map(commandBuffer, 0, size, 1);
        if (data != nullptr)
            std::memcpy(data, initialData, size);
        unmap(commandBuffer, false);
    }
    else if ((mUsage == StructuredData || mUsage == TexelReadWrite || mUsage == IndirectArguments) &&
             (flags & BUFFER_FLAG_STORAGE) && (flags & BUFFER_ACCESS_STATIC))
    {
        createAllocation();
    }
}

VulkanBufferResource::~VulkanBufferResource()
{
    releaseAllocation();
}

void VulkanBufferResource::makeIndirectArguments(uint32_t flags)
{
    mUsage = IndirectArguments;
    mPreferredAccess = (flags & 0xF) == BUFFER_ACCESS_DYNAMIC ? CpuWrite : GpuOnly;
    mDynamic = false;
}

void VulkanBufferResource::createAllocation()
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    mAllocation = resources->createBufferAllocation(mSize, mUsage, mPreferredAccess, 0, mTexelFormat, false);
    if (mAllocation == nullptr)
        mAllocation = resources->createBufferAllocation(mSize, mUsage, mFallbackAccess, 0, mTexelFormat, false);
}

void VulkanBufferResource::releaseAllocation()
{
    if (mAllocation == nullptr)
        return;
    VulkanCommandBuffer* main = mDevice->getMainVulkanCommandBuffer();
    if (main != nullptr)
        main->releaseBufferAllocationDeferred(mAllocation);
    else
        mDevice->getResourceAllocator()->releaseBufferAllocation(mAllocation, nullptr);
    mAllocation = nullptr;
}

void* VulkanBufferResource::map(VulkanCommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode)
{
    // Without a command buffer of the caller's, uploads ride on the device's primary buffer.
    if (commandBuffer == nullptr)
        commandBuffer = mDevice->getMainVulkanCommandBuffer();
    if (mDynamic)
    {
        uint8_t* data = commandBuffer->allocateTransient(offset + size, mUsage, 0, mTransientRange);
        return data != nullptr ? data + offset : nullptr;
    }
    bool staged = false;
    if (mAllocation == nullptr)
    {
        createAllocation();
        mState = 0;
    }
    else if (mAllocation->mappedBase != nullptr)
    {
        const bool partialWrite = mode == 3 && (offset > 0 || size < mSize);
        if (mode == 4)
        {
        }
        else if (partialWrite)
        {
            staged = true;
        }
        else
        {
            releaseAllocation();
            createAllocation();
            mState = 0;
        }
    }
    if (mAllocation == nullptr)
        return nullptr;
    mMapSize = size;
    if (mAllocation->mappedBase != nullptr && !staged)
    {
        mMapOffset = 0;
        return mAllocation->mappedBase + mAllocation->bindOffset + offset;
    }
    uint8_t* data = commandBuffer->allocateTransient(size, UploadData, 0, mStagingRange);
    if (data == nullptr)
        return nullptr;
    mStaged = true;
    mMapOffset = offset;
    return data;
}

void VulkanBufferResource::unmap(VulkanCommandBuffer* commandBuffer, bool discard)
{
    if (commandBuffer == nullptr)
        commandBuffer = mDevice->getMainVulkanCommandBuffer();
    if (discard || mDynamic || !mStaged || mAllocation == nullptr)
    {
        mStaged = false;
        return;
    }
    const uint32_t type = commandBuffer->getCurrentType();
    if (mState != 0)
    {
        const BufferTransition toCopy{this, 2, 0xF, false};
        commandBuffer->transitionBuffers(type, 1, &toCopy);
    }
    else
    {
        mState = 2;
    }
    VkBufferCopy region{};
    region.srcOffset = mStagingRange.offset;
    region.dstOffset = uint64_t(mAllocation->bindOffset) + mMapOffset;
    region.size = mMapSize;
    gVulkan.vkCmdCopyBuffer(commandBuffer->getCurrentCommandBuffer(type), mStagingRange.buffer, mAllocation->buffer, 1,
                            &region);
    const BufferTransition toRead{this, 3, 0xF, false};
    commandBuffer->transitionBuffers(type, 1, &toRead);
    mStaged = false;
}

BufferRange VulkanBufferResource::getRange() const
{
    if (mDynamic)
        return mTransientRange;
    BufferRange range;
    if (mAllocation != nullptr)
    {
        range.buffer = mAllocation->buffer;
        range.bufferView = mAllocation->bufferView;
        range.mappedPointer = mAllocation->mappedBase != nullptr ? mAllocation->mappedBase + mAllocation->bindOffset
                                                                 : nullptr;
        range.offset = mAllocation->bindOffset;
        range.size = mAllocation->size;
    }
    return range;
}
