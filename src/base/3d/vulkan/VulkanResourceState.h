#pragma once
// The resource states shared by textures and buffers: each state number selects an image layout,
// the pipeline stages and access of its use, and whether the use only reads.
#include <cstdint>

#include "base/3d/vulkan/VulkanHeaders.h"

enum ResourceState : uint32_t
{
    RESOURCE_STATE_UNDEFINED = 0,
    RESOURCE_STATE_COPY_SOURCE = 1,
    RESOURCE_STATE_COPY_DESTINATION = 2,
    RESOURCE_STATE_SHADER_READ = 3,
    RESOURCE_STATE_UNORDERED_ACCESS = 4,
    RESOURCE_STATE_COLOUR_TARGET = 5,
    RESOURCE_STATE_DEPTH_WRITE = 6,
    RESOURCE_STATE_DEPTH_READ = 7,
    RESOURCE_STATE_SHADING_RATE_SOURCE = 8,
    RESOURCE_STATE_RELEASED = 9,
    NUM_RESOURCE_STATES = 10,
};

struct ResourceStateInfo
{
    VkImageLayout layout;
    VkPipelineStageFlags stages;
    VkAccessFlags access;
    bool readOnly;
};

// States beyond the table read as state 0.
const ResourceStateInfo& getResourceStateInfo(uint32_t state);

// Which pipeline parts may touch a resource around a barrier (all bits: no restriction).
enum TransitionStageFlags : uint32_t
{
    STAGE_FLAG_ATTACHMENTS = 0x1,
    STAGE_FLAG_VERTEX = 0x2,
    STAGE_FLAG_FRAGMENT = 0x4,
    STAGE_FLAG_COMPUTE = 0x8,
    STAGE_FLAGS_ALL = 0xF,
};

// The source side of a barrier restricted to the pipeline parts in stageFlags.
void maskSourceStagesAndAccess(uint32_t stageFlags, VkPipelineStageFlags& stages, VkAccessFlags& access);
