#include "base/3d/vulkan/VulkanProgramObject.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/misc/Log.h"

namespace vulkan_program_object_detail
{
const char* const BINDLESS_NAMES[] = {"g_bindlessTex2D", "g_bindlessTex2D_Uint", "g_bindlessTex3D", "g_bindlessTexCube",
                                      "g_bindlessTex2DArray"};
const VkShaderStageFlagBits STAGE_BITS[] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
                                            VK_SHADER_STAGE_COMPUTE_BIT};

VkPipelineShaderStageCreateInfo makeStage(VkShaderStageFlagBits stage, VkShaderModule module)
{
    VkPipelineShaderStageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage;
    info.module = module;
    info.pName = "main";
    return info;
}
}

uint32_t getShaderBindingClass(uint32_t kind, const std::string& name)
{
    switch (kind)
    {
    case SHADER_BINDING_SAMPLER: return BINDING_CLASS_SAMPLER;
    case SHADER_BINDING_TEXTURE:
        for (const char* bindless : vulkan_program_object_detail::BINDLESS_NAMES)
            if (name == bindless)
                return BINDING_CLASS_BINDLESS_TEXTURE;
        return BINDING_CLASS_RESOURCE;
    case SHADER_BINDING_TYPED_BUFFER:
    case SHADER_BINDING_STRUCTURED_BUFFER: return BINDING_CLASS_RESOURCE;
    case SHADER_BINDING_RW_TYPED_BUFFER:
    case SHADER_BINDING_RW_TEXTURE:
    case SHADER_BINDING_RW_STRUCTURED_BUFFER: return BINDING_CLASS_RW_RESOURCE;
    default: return BINDING_CLASS_CONSTANT_BUFFER;
    }
}

VkDescriptorType getShaderBindingDescriptorType(uint32_t kind)
{
    switch (kind)
    {
    case SHADER_BINDING_SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case SHADER_BINDING_TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case SHADER_BINDING_TYPED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case SHADER_BINDING_RW_TYPED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case SHADER_BINDING_STRUCTURED_BUFFER:
    case SHADER_BINDING_RW_STRUCTURED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
    case SHADER_BINDING_RW_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    default: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    }
}

VkDescriptorSetLayout createDescriptorSetLayout(VulkanRenderDevice* device, const std::vector<DescriptorSetBinding>& desc)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t i = 0; i < desc.size(); ++i)
    {
        if (!desc[i].used)
            continue;
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = i;
        binding.descriptorType = static_cast<VkDescriptorType>(desc[i].type);
        binding.descriptorCount = 1;
        binding.stageFlags = desc[i].stages;
        bindings.push_back(binding);
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (gVulkan.vkCreateDescriptorSetLayout(device->getVulkanDevice(), &info, nullptr, &layout) != VK_SUCCESS)
        layout = VK_NULL_HANDLE;
    return layout;
}

VulkanShaderObject::~VulkanShaderObject()
{
    if (mModule != VK_NULL_HANDLE)
        gVulkan.vkDestroyShaderModule(mDevice->getVulkanDevice(), mModule, nullptr);
}

IShaderObject* VulkanShaderCreator::createShaderObject(const CompiledShaderBlob* blob)
{
    auto* shader = new VulkanShaderObject(mDevice);
    VulkanShaderSerializer serializer;
    const uint8_t* code = nullptr;
    uint32_t codeBytes = 0;
    bool readable = blob != nullptr && serializer.read(blob->data, blob->size, code, codeBytes) && codeBytes >= 20 &&
                    codeBytes % 4 == 0;
    if (readable)
    {
        shader->mBindings = serializer.getBindings();
        shader->mInputs = serializer.getInputs();
        // The code sits at an arbitrary offset in the blob; the module wants aligned words.
        std::vector<uint32_t> words(codeBytes / 4);
        std::memcpy(words.data(), code, codeBytes);
        VkShaderModuleCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.codeSize = codeBytes;
        info.pCode = words.data();
        if (gVulkan.vkCreateShaderModule(mDevice->getVulkanDevice(), &info, nullptr, &shader->mModule) != VK_SUCCESS)
            shader->mModule = VK_NULL_HANDLE;
    }
    if (shader->mModule == VK_NULL_HANDLE)
    {
        Log::getInstance().printError("Error: failed to create shader object.\n");
        delete shader;
        return nullptr;
    }
    return shader;
}

IProgramObject* VulkanShaderCreator::createProgram(const ProgramDesc& desc)
{
    if (desc.computeShader != nullptr)
        return mDevice->createComputeProgram(desc.computeShader);
    return mDevice->createGraphicsProgram(desc.vertexShader, desc.pixelShader);
}

VulkanProgramObject::VulkanProgramObject(VulkanRenderDevice* device, const VulkanShaderObject* vertexShader,
                                         const VulkanShaderObject* pixelShader, uint32_t id)
    : mId(id), mDevice(device)
{
    using namespace vulkan_program_object_detail;
    mStageCount = 2;
    mStages[0] = makeStage(VK_SHADER_STAGE_VERTEX_BIT, vertexShader->getModule());
    mStages[1] = makeStage(VK_SHADER_STAGE_FRAGMENT_BIT, pixelShader->getModule());
    merge(vertexShader, 0);
    merge(pixelShader, 1);
    link();
    mVertexInputs = vertexShader->getInputLocations();
}

VulkanProgramObject::VulkanProgramObject(VulkanRenderDevice* device, const VulkanShaderObject* computeShader, uint32_t id)
    : mId(id), mDevice(device)
{
    using namespace vulkan_program_object_detail;
    mStageCount = 1;
    mStages[0] = makeStage(VK_SHADER_STAGE_COMPUTE_BIT, computeShader->getModule());
    merge(computeShader, 2);
    link();
}

void VulkanProgramObject::merge(const VulkanShaderObject* shader, uint32_t stageIndex)
{
    for (const ShaderBinding& binding : shader->getBindings())
    {
        auto same = std::find_if(mMerged.begin(), mMerged.end(),
                                 [&](const MergedBinding& merged) { return merged.name == binding.name; });
        if (same != mMerged.end())
        {
            same->stageMask |= 1u << stageIndex;
            continue;
        }
        MergedBinding merged;
        merged.bindingClass = getShaderBindingClass(binding.kind, binding.name);
        merged.kind = binding.kind;
        merged.name = binding.name;
        merged.binding = binding.binding;
        merged.set = binding.set;
        merged.stageMask = 1u << stageIndex;
        mMerged.push_back(std::move(merged));
    }
}

void VulkanProgramObject::link()
{
    using namespace vulkan_program_object_detail;
    uint32_t resourceMin = NO_BINDING;
    uint32_t rwMin = NO_BINDING;
    for (const MergedBinding& merged : mMerged)
    {
        if (merged.bindingClass == BINDING_CLASS_RESOURCE)
        {
            mResources.push_back(merged);
            resourceMin = std::min(resourceMin, merged.binding);
        }
        else if (merged.bindingClass == BINDING_CLASS_SAMPLER)
            mSamplers.push_back(merged);
        else if (merged.bindingClass == BINDING_CLASS_RW_RESOURCE)
        {
            mRWResources.push_back(merged);
            rwMin = std::min(rwMin, merged.binding);
        }
    }
    mBaseBinding = std::min(resourceMin, rwMin);

    for (const MergedBinding& merged : mMerged)
    {
        if (merged.set != 0)
        {
            mUsesArrayOfTextures = true;
            continue;
        }
        mBindingList.push_back(merged.binding);
        if (mSetDescription.size() < merged.binding + 1)
            mSetDescription.resize(merged.binding + 1);
        DescriptorSetBinding& entry = mSetDescription[merged.binding];
        entry.used = true;
        entry.type = getShaderBindingDescriptorType(merged.kind);
        entry.stages = 0;
        for (uint32_t stage = 0; stage < 3; ++stage)
            if ((merged.stageMask & (1u << stage)) != 0)
                entry.stages |= STAGE_BITS[stage];
    }
    if (mDevice != nullptr && mDevice->getVulkanDevice() != VK_NULL_HANDLE)
        mSetLayout = mDevice->getOrCreateDescriptorSetLayout(mSetDescription);

    std::sort(mBindingList.begin(), mBindingList.end());
    mBindingList.erase(std::unique(mBindingList.begin(), mBindingList.end()), mBindingList.end());
    for (uint32_t binding : mBindingList)
    {
        uint32_t type = mSetDescription[binding].type;
        if (type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC)
            mDynamicOffsetIndex[binding] = mDynamicOffsetCount++;
    }
}

int32_t VulkanProgramObject::getDynamicOffsetIndex(uint32_t binding) const
{
    auto found = mDynamicOffsetIndex.find(binding);
    return found != mDynamicOffsetIndex.end() ? static_cast<int32_t>(found->second) : -1;
}
