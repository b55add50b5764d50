// Resource transitions and copies of VulkanCommandBuffer. On the primary buffer transitions go
// straight to the texture and buffer state tracking; a secondary buffer tracks them per command
// list and defers the first transition of each resource until the list is executed, when the
// resource's real state is known.
#include <algorithm>

#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceState.h"

namespace vulkan_command_transitions_detail
{
uint32_t textureStateForUsage(VulkanTextureObject* texture, uint32_t usage)
{
    switch (usage)
    {
    case 0:
        return texture->isDepth() && !texture->isNotSampled() ? RESOURCE_STATE_DEPTH_READ : RESOURCE_STATE_SHADER_READ;
    case 1:
        return RESOURCE_STATE_UNORDERED_ACCESS;
    case 4:
        return RESOURCE_STATE_SHADING_RATE_SOURCE;
    default:
        return RESOURCE_STATE_SHADER_READ;
    }
}

uint32_t bufferStateForUsage(uint32_t usage)
{
    switch (usage)
    {
    case 0:
        return 3;
    case 1:
        return 4;
    case 3:
        return 5;
    default:
        return 0;
    }
}

VulkanBufferResource* resourceOf(IStructBuffer* buffer)
{
    return buffer != nullptr ? static_cast<VulkanStructBuffer*>(buffer)->getResource() : nullptr;
}

void runAllocationCallback(VulkanMemoryAllocator::Allocation* allocation)
{
    if (allocation != nullptr && allocation->mUserCallback != 0)
        reinterpret_cast<void (*)(uint64_t, IResourceAllocation*)>(allocation->mUserCallback)(allocation->mUserContext,
                                                                                               allocation);
}
}

void VulkanCommandBuffer::transitionResources(uint32_t textureCount, ITextureObject* const* textures,
                                              uint32_t bufferCount, IStructBuffer* const* buffers, uint32_t usage,
                                              uint32_t flags)
{
    using namespace vulkan_command_transitions_detail;
    if (usage == 6)
    {
        for (uint32_t i = 0; i < textureCount; ++i)
        {
            auto* texture = static_cast<VulkanTextureObject*>(textures[i]);
            if (texture == nullptr)
                continue;
            if (mIsSecondary)
                mTextureStates[texture] = RESOURCE_STATE_RELEASED;
            else
                texture->setStates(RESOURCE_STATE_RELEASED, 0xFFFFFFFFu, 0xFFFFFFFFu);
        }
        return;
    }
    if (usage == 7)
    {
        for (uint32_t i = 0; i < textureCount; ++i)
        {
            if (textures[i] == nullptr)
                continue;
            auto* allocation = static_cast<VulkanMemoryAllocator::Allocation*>(textures[i]->getResourceAllocation());
            if (mIsSecondary)
                mCallbackAllocations.push_back(allocation);
            else
                runAllocationCallback(allocation);
        }
        return;
    }
    std::vector<TextureTransition> textureTransitions;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        auto* texture = static_cast<VulkanTextureObject*>(textures[i]);
        if (texture == nullptr)
            continue;
        TextureTransition transition;
        transition.texture = texture;
        transition.state = textureStateForUsage(texture, usage);
        transition.stageFlags = flags;
        transition.keepState = usage == 5;
        transition.wholeTexture = true;
        textureTransitions.push_back(transition);
    }
    std::vector<BufferTransition> bufferTransitions;
    for (uint32_t i = 0; i < bufferCount; ++i)
    {
        VulkanBufferResource* resource = resourceOf(buffers[i]);
        if (resource != nullptr)
            bufferTransitions.push_back({resource, bufferStateForUsage(usage), flags, usage == 5});
    }
    applyTransitions(static_cast<uint32_t>(textureTransitions.size()), textureTransitions.data(),
                     static_cast<uint32_t>(bufferTransitions.size()), bufferTransitions.data());
}

void VulkanCommandBuffer::transitionSubresources(uint32_t textureRangeCount, const TextureRange* textureRanges,
                                                 uint32_t bufferCount, const BufferUsageRecord* buffers,
                                                 uint32_t flags)
{
    using namespace vulkan_command_transitions_detail;
    std::vector<TextureTransition> textureTransitions;
    for (uint32_t i = 0; i < textureRangeCount; ++i)
    {
        auto* texture = static_cast<VulkanTextureObject*>(textureRanges[i].texture);
        if (texture == nullptr)
            continue;
        TextureTransition transition;
        transition.texture = texture;
        transition.state = textureStateForUsage(texture, textureRanges[i].usage);
        transition.stageFlags = flags;
        transition.baseMip = textureRanges[i].baseMip;
        transition.mipCount = textureRanges[i].mipCount;
        transition.baseSlice = textureRanges[i].baseSlice;
        transition.sliceCount = textureRanges[i].sliceCount;
        transition.keepState = textureRanges[i].usage == 5;
        transition.wholeTexture = false;
        textureTransitions.push_back(transition);
    }
    std::vector<BufferTransition> bufferTransitions;
    for (uint32_t i = 0; i < bufferCount; ++i)
    {
        VulkanBufferResource* resource = resourceOf(buffers[i].buffer);
        if (resource != nullptr)
            bufferTransitions.push_back(
                {resource, bufferStateForUsage(buffers[i].usage), flags, buffers[i].usage == 5});
    }
    applyTransitions(static_cast<uint32_t>(textureTransitions.size()), textureTransitions.data(),
                     static_cast<uint32_t>(bufferTransitions.size()), bufferTransitions.data());
}

// A texture created on this secondary buffer has its barrier from UNDEFINED in the buffer's own
// stream. Replaying that move on the primary buffer before the list runs would claim the resting
// layout while the image is still undefined, so the state is only recorded, not deferred.
void VulkanCommandBuffer::registerTextureTransition(const TextureTransition& transition)
{
    if (mIsSecondary)
        mTextureStates.emplace(transition.texture, transition.state);
}

void VulkanCommandBuffer::applyTransitions(uint32_t textureCount, const TextureTransition* textures,
                                           uint32_t bufferCount, const BufferTransition* buffers)
{
    if (!mIsSecondary)
    {
        if (textureCount > 0)
            VulkanTextureObject::transitionTextures(this, 0, textureCount, textures);
        if (bufferCount > 0)
            transitionBuffers(0, bufferCount, buffers);
        return;
    }
    std::vector<VkImageMemoryBarrier> imageBarriers;
    std::vector<VkMemoryBarrier> memoryBarriers;
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        const TextureTransition& request = textures[i];
        auto found = mTextureStates.find(request.texture);
        if (found == mTextureStates.end())
        {
            mTextureStates.emplace(request.texture, request.state);
            mDeferredTextureTransitions.push_back(request);
            continue;
        }
        const uint32_t old = found->second;
        const uint32_t target = request.keepState ? old : request.state;
        const ResourceStateInfo& from = getResourceStateInfo(old);
        const ResourceStateInfo& to = getResourceStateInfo(target);
        if (target == old && from.readOnly)
            continue;
        VkPipelineStageFlags stages = from.stages;
        VkAccessFlags access = from.readOnly ? 0 : from.access;
        maskSourceStagesAndAccess(request.stageFlags, stages, access);
        sourceStages |= stages;
        destinationStages |= to.stages;
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = to.access;
        barrier.oldLayout = from.layout;
        barrier.newLayout = to.layout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = request.texture->getImage();
        barrier.subresourceRange = {request.texture->getAspect(), 0, VK_REMAINING_MIP_LEVELS, 0,
                                    VK_REMAINING_ARRAY_LAYERS};
        imageBarriers.push_back(barrier);
        found->second = target;
    }
    for (uint32_t i = 0; i < bufferCount; ++i)
    {
        const BufferTransition& request = buffers[i];
        auto found = mBufferStates.find(request.buffer);
        if (found == mBufferStates.end())
        {
            mBufferStates.emplace(request.buffer, request.state);
            mDeferredBufferTransitions.push_back(request);
            continue;
        }
        const uint32_t old = found->second;
        const uint32_t target = request.keepState ? old : request.state;
        if (target == old && isBufferStateReadOnly(old))
            continue;
        VkPipelineStageFlags oldStages = 0, newStages = 0;
        VkAccessFlags oldAccess = 0, newAccess = 0;
        getBufferStateStagesAndAccess(request.buffer->getUsage(), old, oldStages, oldAccess);
        getBufferStateStagesAndAccess(request.buffer->getUsage(), target, newStages, newAccess);
        if (!(request.stageFlags & STAGE_FLAG_VERTEX))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
        if (!(request.stageFlags & STAGE_FLAG_FRAGMENT))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        if (!(request.stageFlags & STAGE_FLAG_COMPUTE))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        sourceStages |= oldStages;
        destinationStages |= newStages;
        VkMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        barrier.srcAccessMask = isBufferStateReadOnly(old) ? 0 : oldAccess;
        barrier.dstAccessMask = newAccess;
        memoryBarriers.push_back(barrier);
        found->second = target;
    }
    if (imageBarriers.empty() && memoryBarriers.empty())
        return;
    gVulkan.vkCmdPipelineBarrier(getCurrentCommandBuffer(0),
                                 sourceStages != 0 ? sourceStages : VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT),
                                 destinationStages != 0 ? destinationStages : VkPipelineStageFlags(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT), 0,
                                 static_cast<uint32_t>(memoryBarriers.size()), memoryBarriers.data(), 0, nullptr,
                                 static_cast<uint32_t>(imageBarriers.size()), imageBarriers.data());
}

void VulkanCommandBuffer::transitionBuffers(uint32_t type, uint32_t count, const BufferTransition* transitions)
{
    std::vector<VkMemoryBarrier> barriers;
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BufferTransition& request = transitions[i];
        VulkanBufferResource* buffer = request.buffer;
        if (buffer == nullptr)
            continue;
        const uint32_t old = buffer->getState();
        const uint32_t target = request.keepState ? old : request.state;
        if (target == old && isBufferStateReadOnly(target))
            continue;
        VkPipelineStageFlags oldStages = 0, newStages = 0;
        VkAccessFlags oldAccess = 0, newAccess = 0;
        getBufferStateStagesAndAccess(buffer->getUsage(), old, oldStages, oldAccess);
        getBufferStateStagesAndAccess(buffer->getUsage(), target, newStages, newAccess);
        if (!(request.stageFlags & STAGE_FLAG_VERTEX))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
        if (!(request.stageFlags & STAGE_FLAG_FRAGMENT))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        if (!(request.stageFlags & STAGE_FLAG_COMPUTE))
            oldStages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        sourceStages |= oldStages;
        destinationStages |= newStages;
        VkMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        barrier.srcAccessMask = isBufferStateReadOnly(old) ? 0 : oldAccess;
        barrier.dstAccessMask = newAccess;
        barriers.push_back(barrier);
        buffer->setState(target);
    }
    if (barriers.empty())
        return;
    gVulkan.vkCmdPipelineBarrier(getCurrentCommandBuffer(type),
                                 sourceStages != 0 ? sourceStages : VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT),
                                 destinationStages != 0 ? destinationStages : VkPipelineStageFlags(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT), 0,
                                 static_cast<uint32_t>(barriers.size()), barriers.data(), 0, nullptr, 0, nullptr);
}

void VulkanCommandBuffer::copyTexture(ITextureObject* sourceObject, uint32_t sourceMip, uint32_t sourceLayer,
                                      uint32_t sourceX, uint32_t sourceY, uint32_t width, uint32_t height,
                                      ITextureObject* destinationObject, uint32_t destinationMip,
                                      uint32_t destinationLayer, uint32_t destinationX, uint32_t destinationY)
{
    auto* source = static_cast<VulkanTextureObject*>(sourceObject);
    auto* destination = static_cast<VulkanTextureObject*>(destinationObject);
    if (source == nullptr || destination == nullptr)
        return;
    TextureTransition transitions[2];
    transitions[0].texture = source;
    transitions[0].state = RESOURCE_STATE_COPY_SOURCE;
    transitions[1].texture = destination;
    transitions[1].state = RESOURCE_STATE_COPY_DESTINATION;
    VulkanTextureObject::transitionTextures(this, 0, 2, transitions);
    VkImageCopy region{};
    region.srcSubresource = {source->isDepth() ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                               : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                             sourceMip, sourceLayer, 1};
    region.srcOffset = {static_cast<int32_t>(sourceX), static_cast<int32_t>(sourceY), 0};
    region.dstSubresource = {destination->isDepth() ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                    : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                             destinationMip, destinationLayer, 1};
    region.dstOffset = {static_cast<int32_t>(destinationX), static_cast<int32_t>(destinationY), 0};
    region.extent = {width, height, 1};
    gVulkan.vkCmdCopyImage(getCurrentCommandBuffer(0), source->getImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           destination->getImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void VulkanCommandBuffer::copyBufferToTexture(IStructBuffer* stagingBuffer, uint32_t byteOffset, uint32_t rowPitch,
                                              ITextureObject* textureObject, uint32_t mip, uint32_t layer, uint32_t x,
                                              uint32_t y, uint32_t width, uint32_t height)
{
    using namespace vulkan_command_transitions_detail;
    auto* texture = static_cast<VulkanTextureObject*>(textureObject);
    VulkanBufferResource* buffer = resourceOf(stagingBuffer);
    if (texture == nullptr || buffer == nullptr)
        return;
    TextureTransition transition;
    transition.texture = texture;
    transition.state = RESOURCE_STATE_COPY_DESTINATION;
    VulkanTextureObject::transitionTextures(this, 0, 1, &transition);
    const BufferTransition bufferTransition{buffer, 1, STAGE_FLAGS_ALL, false};
    transitionBuffers(0, 1, &bufferTransition);
    const PixelFormat format = static_cast<PixelFormat>(texture->getUsedFormat());
    const PixelFormatInfo& info = getPixelFormatInfo(format);
    uint32_t rowLength = 0;
    if (info.flags & PFF_COMPRESSED)
    {
        const uint32_t blockBytes = PixelFormatUtil::getMemorySize(4, 4, 1, format);
        rowLength = blockBytes != 0 ? rowPitch * 4 / blockBytes : 0;
    }
    else
    {
        rowLength = info.bytesPerPixel != 0 ? rowPitch / info.bytesPerPixel : 0;
    }
    const BufferRange range = buffer->getRange();
    VkBufferImageCopy region{};
    region.bufferOffset = uint64_t(byteOffset) + range.offset;
    region.bufferRowLength = rowLength;
    region.bufferImageHeight = 0;
    region.imageSubresource = {texture->getAspect(), mip, layer, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {width, height, 1};
    gVulkan.vkCmdCopyBufferToImage(getCurrentCommandBuffer(0), range.buffer, texture->getImage(),
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}
