#pragma once
// Shader modules with their reflected bindings, and programs linked from them: the stages'
// bindings merged by name into the resource, sampler and read-write tables, and descriptor set 0
// described for the device's layout cache.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/vulkan/VulkanHeaders.h"
#include "base/3d/vulkan/VulkanShaderSerializer.h"
#include "base/3d/vulkan/VulkanStateObjects.h"

class VulkanRenderDevice;

class VulkanShaderObject : public IShaderObject
{
public:
    explicit VulkanShaderObject(VulkanRenderDevice* device) : mDevice(device) {}
    ~VulkanShaderObject() override;

    VkShaderModule getModule() const { return mModule; }
    const std::vector<ShaderBinding>& getBindings() const { return mBindings; }
    const std::vector<uint32_t>& getInputLocations() const { return mInputs; }

private:
    friend class VulkanShaderCreator;
    VulkanRenderDevice* mDevice;
    VkShaderModule mModule = VK_NULL_HANDLE;
    std::vector<ShaderBinding> mBindings;
    std::vector<uint32_t> mInputs;
};

// Binding classes of a program's merged bindings.
enum ShaderBindingClass : uint32_t
{
    BINDING_CLASS_SAMPLER = 0,
    BINDING_CLASS_RESOURCE = 1,
    BINDING_CLASS_BINDLESS_TEXTURE = 2,
    BINDING_CLASS_RW_RESOURCE = 3,
    BINDING_CLASS_CONSTANT_BUFFER = 4,
};

struct MergedBinding
{
    uint32_t bindingClass = BINDING_CLASS_CONSTANT_BUFFER;
    uint32_t kind = SHADER_BINDING_CONSTANT_BUFFER;
    std::string name;
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t stageMask = 0;  // bit 0 vertex, bit 1 pixel, bit 2 compute
};

// The class of a binding from its kind and name (the five bindless array names are exact).
uint32_t getShaderBindingClass(uint32_t kind, const std::string& name);
VkDescriptorType getShaderBindingDescriptorType(uint32_t kind);
// One layout binding per used entry, in binding order, one descriptor each.
VkDescriptorSetLayout createDescriptorSetLayout(VulkanRenderDevice* device, const std::vector<DescriptorSetBinding>& desc);

class VulkanProgramObject : public IProgramObject
{
public:
    static constexpr uint32_t NO_BINDING = 0xFFFFFFFFu;

    VulkanProgramObject(VulkanRenderDevice* device, const VulkanShaderObject* vertexShader,
                        const VulkanShaderObject* pixelShader, uint32_t id);
    VulkanProgramObject(VulkanRenderDevice* device, const VulkanShaderObject* computeShader, uint32_t id);

    uint32_t getResourceSlot(uint32_t index) override { return mResources[index].binding - mBaseBinding; }
    const char* getResourceName(uint32_t index) override { return mResources[index].name.c_str(); }
    uint32_t getNumResources() override { return static_cast<uint32_t>(mResources.size()); }
    uint32_t getSamplerSlot(uint32_t index) override { return mSamplers[index].binding; }
    const char* getSamplerName(uint32_t index) override { return mSamplers[index].name.c_str(); }
    uint32_t getNumSamplers() override { return static_cast<uint32_t>(mSamplers.size()); }
    uint32_t getRWResourceSlot(uint32_t index) override { return mRWResources[index].binding - mBaseBinding; }
    const char* getRWResourceName(uint32_t index) override { return mRWResources[index].name.c_str(); }
    uint32_t getNumRWResources() override { return static_cast<uint32_t>(mRWResources.size()); }

    uint32_t getId() const { return mId; }
    uint32_t getBaseBinding() const { return mBaseBinding; }
    const std::vector<uint32_t>& getVertexInputs() const { return mVertexInputs; }
    uint32_t getStageCount() const { return mStageCount; }
    const VkPipelineShaderStageCreateInfo* getStages() const { return mStages; }
    VkDescriptorSetLayout getSetLayout() const { return mSetLayout; }
    const std::vector<uint32_t>& getBindingList() const { return mBindingList; }
    const std::vector<DescriptorSetBinding>& getSetDescription() const { return mSetDescription; }
    // The dynamic-offset index of a binding, or -1.
    int32_t getDynamicOffsetIndex(uint32_t binding) const;
    uint32_t getDynamicOffsetCount() const { return mDynamicOffsetCount; }
    bool usesArrayOfTextures() const { return mUsesArrayOfTextures; }
    const std::vector<MergedBinding>& getMergedBindings() const { return mMerged; }

private:
    void merge(const VulkanShaderObject* shader, uint32_t stageIndex);
    void link();

    uint32_t mId;
    VulkanRenderDevice* mDevice;
    std::vector<MergedBinding> mMerged;
    std::vector<MergedBinding> mResources;
    std::vector<MergedBinding> mSamplers;
    std::vector<MergedBinding> mRWResources;
    uint32_t mBaseBinding = NO_BINDING;
    std::vector<uint32_t> mVertexInputs;
    uint32_t mStageCount = 0;
    VkPipelineShaderStageCreateInfo mStages[2] = {};
    VkDescriptorSetLayout mSetLayout = VK_NULL_HANDLE;
    std::vector<DescriptorSetBinding> mSetDescription;
    std::vector<uint32_t> mBindingList;
    std::map<uint32_t, uint32_t> mDynamicOffsetIndex;
    uint32_t mDynamicOffsetCount = 0;
    bool mUsesArrayOfTextures = false;
};

class VulkanShaderCreator : public IShaderCreator
{
public:
    explicit VulkanShaderCreator(VulkanRenderDevice* device) : mDevice(device) {}

    bool canCreateShadersUnlocked() override { return false; }
    bool canCreateProgramsUnlocked() override { return false; }
    IShaderObject* createShaderObject(const CompiledShaderBlob* blob) override;
    IProgramObject* createProgram(const ProgramDesc& desc) override;
    void setFallbackDataReader(FallbackDataReader) override {}

private:
    VulkanRenderDevice* mDevice;
};
