#pragma once
// Light handles on the device's state caches: an id (what the pipeline keys are built from) and a
// pointer to the cached Vulkan structure, which lives as long as the device.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;

class VulkanDepthStencilState : public IDepthStencilState
{
public:
    VulkanDepthStencilState(uint32_t id, const VkPipelineDepthStencilStateCreateInfo* info) : mId(id), mInfo(info) {}
    uint32_t getId() const { return mId; }
    const VkPipelineDepthStencilStateCreateInfo* getCreateInfo() const { return mInfo; }

private:
    uint32_t mId;
    const VkPipelineDepthStencilStateCreateInfo* mInfo;
};

class VulkanRasterizerState : public IRasterizerState
{
public:
    VulkanRasterizerState(VulkanRenderDevice* device, uint32_t id, const VkPipelineRasterizationStateCreateInfo* info)
        : mDevice(device), mId(id), mInfo(info)
    {
    }
    // Lowers the use count of the cache entry; the entry stays until a later purge.
    ~VulkanRasterizerState() override;
    uint32_t getId() const { return mId; }
    const VkPipelineRasterizationStateCreateInfo* getCreateInfo() const { return mInfo; }

private:
    VulkanRenderDevice* mDevice;
    uint32_t mId;
    const VkPipelineRasterizationStateCreateInfo* mInfo;
};

class VulkanBlendState : public IBlendState
{
public:
    VulkanBlendState(uint32_t id, const VkPipelineColorBlendStateCreateInfo* info) : mId(id), mInfo(info) {}
    uint32_t getId() const { return mId; }
    const VkPipelineColorBlendStateCreateInfo* getCreateInfo() const { return mInfo; }

private:
    uint32_t mId;
    const VkPipelineColorBlendStateCreateInfo* mInfo;
};

class VulkanSamplerObject : public ISamplerObject
{
public:
    VulkanSamplerObject(const char* debugName, VulkanRenderDevice* device, VkSampler sampler)
        : mName(debugName != nullptr ? debugName : ""), mDevice(device), mSampler(sampler)
    {
    }
    const char* getDescription() override { return mName.c_str(); }
    VkSampler getSampler() const { return mSampler; }

private:
    std::string mName;
    VulkanRenderDevice* mDevice;
    VkSampler mSampler;
};

// One binding of a descriptor-set description, indexed by binding number.
struct DescriptorSetBinding
{
    bool used = false;
    uint32_t type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    uint32_t stages = 0;

    bool operator==(const DescriptorSetBinding& other) const
    {
        return used == other.used && (!used || (type == other.type && stages == other.stages));
    }
};

// A pipeline and the layout it was made with; both null when there is none.
struct PipelineEntry
{
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};
