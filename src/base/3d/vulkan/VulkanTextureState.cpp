// Texture state tracking: requests to move textures between resource states become as few image
// (and, for texel-buffer textures, buffer) barriers as possible, and the per-subresource states
// follow.
#include <vector>

#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanEntryPoints.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanResourceState.h"
#include "base/3d/vulkan/VulkanTextureObject.h"

namespace vulkan_texture_state_detail
{
VkImageMemoryBarrier makeImageBarrier(VulkanTextureObject* texture, uint32_t fromState, uint32_t toState,
                                      uint32_t stageFlags, uint32_t baseMip, uint32_t levelCount, uint32_t baseLayer,
                                      uint32_t layerCount, VkPipelineStageFlags& sourceStages,
                                      VkPipelineStageFlags& destinationStages)
{
    const ResourceStateInfo& from = getResourceStateInfo(fromState);
    const ResourceStateInfo& to = getResourceStateInfo(toState);
    VkPipelineStageFlags stages = from.stages;
    VkAccessFlags access = from.readOnly ? 0 : from.access;
    maskSourceStagesAndAccess(stageFlags, stages, access);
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
    barrier.image = texture->getImage();
    barrier.subresourceRange = {texture->getAspect(), baseMip, levelCount, baseLayer, layerCount};
    return barrier;
}

VkPipelineStageFlags orDefault(VkPipelineStageFlags stages, VkPipelineStageFlags fallback)
{
    return stages != 0 ? stages : fallback;
}
}

void VulkanTextureObject::transitionTextures(VulkanCommandBuffer* commandBuffer, uint32_t commandBufferType,
                                             uint32_t count, const TextureTransition* transitions)
{
    using namespace vulkan_texture_state_detail;
    std::vector<VkImageMemoryBarrier> imageBarriers;
    std::vector<VkBufferMemoryBarrier> bufferBarriers;
    imageBarriers.reserve(16);
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TextureTransition& request = transitions[i];
        VulkanTextureObject* texture = request.texture;
        if (texture == nullptr)
            continue;
        if (texture->mType == TEXTURE_BUFFER)
        {
            const uint32_t current = texture->mStates[0][0];
            const uint32_t target = request.keepState ? current : request.state;
            const ResourceStateInfo& from = getResourceStateInfo(current);
            const ResourceStateInfo& to = getResourceStateInfo(target);
            if (current == target && to.readOnly)
                continue;
            VkPipelineStageFlags stages = from.stages;
            VkAccessFlags access = from.access;
            maskSourceStagesAndAccess(request.stageFlags, stages, access);
            sourceStages |= stages;
            destinationStages |= to.stages;
            VkBufferMemoryBarrier barrier{};
            barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
            barrier.srcAccessMask = access;
            barrier.dstAccessMask = to.access;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.buffer = texture->mBuffer != nullptr ? texture->mBuffer->getRange().buffer : VK_NULL_HANDLE;
            barrier.offset = 0;
            barrier.size = VK_WHOLE_SIZE;
            if (barrier.buffer != VK_NULL_HANDLE)
                bufferBarriers.push_back(barrier);
            texture->mStates[0][0] = target;
            continue;
        }

        const uint32_t levels = texture->mNumMipmaps + 1;
        if (request.wholeTexture)
        {
            const uint32_t first = texture->mStates[0][0];
            bool uniform = true;
            for (const std::vector<uint32_t>& slice : texture->mStates)
                for (uint32_t state : slice)
                    uniform = uniform && state == first;
            if (uniform)
            {
                const uint32_t target = request.keepState ? first : request.state;
                if (target == first && getResourceStateInfo(target).readOnly)
                    continue;
                imageBarriers.push_back(makeImageBarrier(texture, first, target, request.stageFlags, 0,
                                                         VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS,
                                                         sourceStages, destinationStages));
                texture->setStates(target, 0xFFFFFFFFu, 0xFFFFFFFFu);
                continue;
            }
        }
        const uint32_t baseSlice = request.wholeTexture ? 0 : request.baseSlice;
        const uint32_t sliceEnd =
            request.wholeTexture ? texture->mSliceCount
                                 : std::min(texture->mSliceCount, request.baseSlice + request.sliceCount);
        const uint32_t baseMip = request.wholeTexture ? 0 : request.baseMip;
        const uint32_t mipEnd = request.wholeTexture ? levels : std::min(levels, request.baseMip + request.mipCount);
        for (uint32_t slice = baseSlice; slice < sliceEnd; ++slice)
        {
            std::vector<uint32_t>& states = texture->mStates[slice];
            uint32_t runStart = 0, runLength = 0, runState = 0, runTarget = 0;
            auto closeRun = [&]() {
                if (runLength > 0)
                    imageBarriers.push_back(makeImageBarrier(texture, runState, runTarget, request.stageFlags, runStart,
                                                             runLength, slice, 1, sourceStages, destinationStages));
                runLength = 0;
            };
            for (uint32_t mip = baseMip; mip < mipEnd; ++mip)
            {
                const uint32_t current = states[mip];
                const uint32_t target = request.keepState ? current : request.state;
                const bool needed = !(current == target && getResourceStateInfo(target).readOnly);
                if (!needed || (runLength > 0 && (current != runState || target != runTarget)))
                    closeRun();
                if (needed)
                {
                    if (runLength == 0)
                    {
                        runStart = mip;
                        runState = current;
                        runTarget = target;
                    }
                    ++runLength;
                }
                states[mip] = target;
            }
            closeRun();
        }
    }
    if (imageBarriers.empty() && bufferBarriers.empty())
        return;
    VkCommandBuffer vkCommandBuffer = commandBuffer->getCurrentCommandBuffer(commandBufferType);
    const VkPipelineStageFlags source = orDefault(sourceStages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    const VkPipelineStageFlags destination = orDefault(destinationStages, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    if (!imageBarriers.empty())
        gVulkan.vkCmdPipelineBarrier(vkCommandBuffer, source, destination, 0, 0, nullptr, 0, nullptr,
                                     static_cast<uint32_t>(imageBarriers.size()), imageBarriers.data());
    if (!bufferBarriers.empty())
        gVulkan.vkCmdPipelineBarrier(vkCommandBuffer, source, destination, 0, 0, nullptr,
                                     static_cast<uint32_t>(bufferBarriers.size()), bufferBarriers.data(), 0, nullptr);
}

void VulkanTextureObject::transitionSubresourceList(VulkanCommandBuffer* commandBuffer, uint32_t count,
                                                    const SubresourceTransition* transitions)
{
    using namespace vulkan_texture_state_detail;
    std::vector<VkImageMemoryBarrier> barriers;
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SubresourceTransition& request = transitions[i];
        VulkanTextureObject* texture = request.texture;
        if (texture == nullptr || request.slice >= texture->mSliceCount || request.mip > texture->mNumMipmaps)
            continue;
        uint32_t& state = texture->mStates[request.slice][request.mip];
        if (request.state != state || !getResourceStateInfo(request.state).readOnly)
            barriers.push_back(makeImageBarrier(texture, state, request.state, STAGE_FLAGS_ALL, request.mip, 1,
                                                request.slice, 1, sourceStages, destinationStages));
        state = request.state;
    }
    if (barriers.empty())
        return;
    gVulkan.vkCmdPipelineBarrier(commandBuffer->getCurrentCommandBuffer(0),
                                 orDefault(sourceStages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT),
                                 orDefault(destinationStages, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT), 0, 0, nullptr, 0,
                                 nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
}

void VulkanTextureObject::transitionSubresource(uint32_t fromState, uint32_t toState,
                                                VulkanCommandBuffer* commandBuffer, uint32_t commandBufferType,
                                                uint32_t slice, uint32_t mip)
{
    using namespace vulkan_texture_state_detail;
    if (fromState == toState)
        return;
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    const VkImageMemoryBarrier barrier = makeImageBarrier(this, fromState, toState, STAGE_FLAGS_ALL, mip, 1, slice, 1,
                                                          sourceStages, destinationStages);
    gVulkan.vkCmdPipelineBarrier(commandBuffer->getCurrentCommandBuffer(commandBufferType),
                                 orDefault(sourceStages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT),
                                 orDefault(destinationStages, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT), 0, 0, nullptr, 0,
                                 nullptr, 1, &barrier);
}
