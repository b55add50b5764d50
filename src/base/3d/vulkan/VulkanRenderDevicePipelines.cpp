// The render device's state objects and samplers, its descriptor-set, bindless and pipeline
// layouts, program ids and the four pipeline maps.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/VulkanProgramObject.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanShaderCompilerDxc.h"
#include "base/3d/vulkan/VulkanStateObjects.h"
#include "base/misc/Log.h"

namespace vulkan_render_device_pipelines_detail
{
const char* const DEVICE_SOURCE_FILE = "src/base/3d/vulkan/VulkanRenderDevice";
const char* const SAMPLER_SOURCE_FILE = "src/base/3d/vulkan/VulkanSamplerObject";
constexpr uint32_t MAX_RASTERIZER_STATES = 64;
constexpr uint32_t RASTERIZER_ID_SHIFT = 25;

struct DepthStencilEntry
{
    VkPipelineDepthStencilStateCreateInfo info{};
    uint32_t id = 0;
};

using RasterizerKey = std::tuple<int32_t, int32_t, double, float, float, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                                 int32_t>;

// The depth format is part of the key: the depth bias is scaled by it.
RasterizerKey makeRasterizerKey(const RasterizerDesc& d)
{
    return {d.fillMode,         d.cullMode,   d.depthBias,  d.depthBiasClamp,   d.slopeScaledDepthBias, d.depthClipEnable,
            d.depthClipEnable2, d.rasterFlagA, d.rasterFlagB, d.antialiasedLines, d.depthFormat};
}

struct RasterizerEntry
{
    RasterizerDesc desc;
    VkPipelineRasterizationStateCreateInfo info{};
    VkPipelineRasterizationLineStateCreateInfoEXT lineInfo{};
    uint32_t useCount = 0;
    uint32_t id = 0;
};

struct BlendKey
{
    BlendDesc desc;
    bool operator<(const BlendKey& other) const { return std::memcmp(&desc, &other.desc, sizeof(BlendDesc)) < 0; }
};

struct BlendEntry
{
    VkPipelineColorBlendStateCreateInfo info{};
    VkPipelineColorBlendAttachmentState attachments[BlendDesc::NUM_TARGETS] = {};
    uint32_t id = 0;
};

using SamplerKey = std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t, float, uint8_t>;

SamplerKey makeSamplerKey(const SamplerDesc& d)
{
    return {d.filter, d.addressU, d.addressV, d.addressW, d.maxAnisotropy, d.mipLodBias, d.compare};
}

struct SetLayoutLess
{
    bool operator()(const std::vector<DescriptorSetBinding>& a, const std::vector<DescriptorSetBinding>& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        for (size_t i = 0; i < a.size(); ++i)
        {
            auto key = [](const DescriptorSetBinding& e) {
                return e.used ? std::make_tuple(1u, e.type, e.stages) : std::make_tuple(0u, 0u, 0u);
            };
            if (key(a[i]) != key(b[i]))
                return key(a[i]) < key(b[i]);
        }
        return false;
    }
};

struct BindlessEntry
{
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    uint32_t id = 0;
};

VkCompareOp toCompareOp(int32_t compare)
{
    switch (compare)
    {
    case 1: return VK_COMPARE_OP_ALWAYS;
    case 2: return VK_COMPARE_OP_LESS;
    case 3: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case 4: return VK_COMPARE_OP_EQUAL;
    case 5: return VK_COMPARE_OP_NOT_EQUAL;
    case 6: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case 7: return VK_COMPARE_OP_GREATER;
    default: return VK_COMPARE_OP_NEVER;
    }
}

VkBlendFactor toBlendFactor(int32_t factor)
{
    static const VkBlendFactor FACTORS[] = {
        VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    };
    return factor >= 0 && factor < 10 ? FACTORS[factor] : VK_BLEND_FACTOR_ZERO;
}

VkSamplerAddressMode toAddressMode(int32_t mode)
{
    return mode == 0 ? VK_SAMPLER_ADDRESS_MODE_REPEAT
                     : (mode == 1 ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
}
}

struct VulkanPipelineCaches
{
    std::map<std::pair<uint8_t, int32_t>, vulkan_render_device_pipelines_detail::DepthStencilEntry> depthStencil;
    std::map<vulkan_render_device_pipelines_detail::RasterizerKey, vulkan_render_device_pipelines_detail::RasterizerEntry>
        rasterizer;
    std::map<vulkan_render_device_pipelines_detail::BlendKey, vulkan_render_device_pipelines_detail::BlendEntry> blend;
    std::map<vulkan_render_device_pipelines_detail::SamplerKey, VkSampler> samplers;
    std::map<std::vector<DescriptorSetBinding>, VkDescriptorSetLayout, vulkan_render_device_pipelines_detail::SetLayoutLess>
        setLayouts;
    std::map<std::array<uint32_t, 5>, vulkan_render_device_pipelines_detail::BindlessEntry> bindlessLayouts;
    std::map<std::vector<VkDescriptorSetLayout>, VkPipelineLayout> pipelineLayouts;
    std::map<std::pair<VkShaderModule, VkShaderModule>, uint32_t> graphicsPrograms;
    std::map<VkShaderModule, uint32_t> computePrograms;
    std::unordered_map<uint64_t, PipelineEntry> persistentGraphics;
    std::unordered_map<uint64_t, PipelineEntry> persistentCompute;
    std::unordered_map<uint64_t, PipelineEntry> pendingGraphics;
    std::unordered_map<uint64_t, PipelineEntry> pendingCompute;
    // Pipelines whose rasterizer id was purged: no key selects them any more, but recorded work
    // may still use them, so they live until the device goes.
    std::vector<VkPipeline> retired;
    uint32_t createdPipelines = 0;
};

void VulkanRenderDevice::createPipelineCaches()
{
    if (mPipelineCaches == nullptr)
        mPipelineCaches = new VulkanPipelineCaches();
}

void VulkanRenderDevice::createShaderTools()
{
    uint32_t features = 0;
    if (mCaps.waveOperations.value_or(false))
        features |= SHADER_FEATURE_SUBGROUP_OPS;
    if (mPipelineShadingRateUsable)
        features |= SHADER_FEATURE_SHADING_RATE;
    if (mCaps.halfPrecision.value_or(false))
        features |= SHADER_FEATURE_16BIT_TYPES;
    mShaderCompiler = std::make_unique<VulkanShaderCompilerDxc>(mProperties.apiVersion, features);
    mShaderCreator = std::make_unique<VulkanShaderCreator>(this);
}

void VulkanRenderDevice::destroyPipelineCaches()
{
    VulkanPipelineCaches* caches = mPipelineCaches;
    mPipelineCaches = nullptr;
    if (caches == nullptr || mDevice == VK_NULL_HANDLE)
    {
        delete caches;
        return;
    }
    mergePendingPipelines();
    for (auto* map : {&caches->persistentGraphics, &caches->persistentCompute})
        for (auto& entry : *map)
            if (entry.second.pipeline != VK_NULL_HANDLE)
                gVulkan.vkDestroyPipeline(mDevice, entry.second.pipeline, nullptr);
    for (VkPipeline pipeline : caches->retired)
        gVulkan.vkDestroyPipeline(mDevice, pipeline, nullptr);
    for (auto& entry : caches->samplers)
        gVulkan.vkDestroySampler(mDevice, entry.second, nullptr);
    for (auto& entry : caches->pipelineLayouts)
        gVulkan.vkDestroyPipelineLayout(mDevice, entry.second, nullptr);
    for (auto& entry : caches->setLayouts)
        gVulkan.vkDestroyDescriptorSetLayout(mDevice, entry.second, nullptr);
    for (auto& entry : caches->bindlessLayouts)
        gVulkan.vkDestroyDescriptorSetLayout(mDevice, entry.second.layout, nullptr);
    delete caches;
}

IDepthStencilState* VulkanRenderDevice::createDepthStencilState(const DepthStencilDesc& desc)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    mLastCreateStatus = RENDER_CREATE_OK;
    auto& cache = mPipelineCaches->depthStencil;
    auto key = std::make_pair(static_cast<uint8_t>(desc.depthWrite != 0), desc.depthCompare);
    auto found = cache.find(key);
    if (found == cache.end())
    {
        DepthStencilEntry entry;
        entry.id = static_cast<uint32_t>(cache.size());
        VkPipelineDepthStencilStateCreateInfo& info = entry.info;
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        info.depthTestEnable = (desc.depthCompare == 1 && desc.depthWrite == 0) ? VK_FALSE : VK_TRUE;
        info.depthWriteEnable = desc.depthWrite != 0 ? VK_TRUE : VK_FALSE;
        info.depthCompareOp = toCompareOp(desc.depthCompare);
        info.depthBoundsTestEnable = VK_FALSE;
        info.stencilTestEnable = VK_FALSE;
        info.minDepthBounds = 0.0f;
        info.maxDepthBounds = 1.0f;
        found = cache.emplace(key, entry).first;
    }
    return new VulkanDepthStencilState(found->second.id, &found->second.info);
}

IRasterizerState* VulkanRenderDevice::createRasterizerState(const RasterizerDesc& desc)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    mLastCreateStatus = RENDER_CREATE_OK;
    auto& cache = mPipelineCaches->rasterizer;
    RasterizerKey key = makeRasterizerKey(desc);
    auto found = cache.find(key);
    if (found != cache.end())
    {
        ++found->second.useCount;
        return new VulkanRasterizerState(this, found->second.id, &found->second.info);
    }
    if (cache.size() >= MAX_RASTERIZER_STATES || mFreeRasterizerIds.empty())
    {
        waitForIdle();
        std::lock_guard<std::recursive_mutex> lock(mPipelineLock);
        for (auto entry = cache.begin(); entry != cache.end();)
        {
            if (entry->second.useCount != 0)
            {
                ++entry;
                continue;
            }
            uint32_t id = entry->second.id;
            mFreeRasterizerIds.push_back(id);
            // The id may come back for another state: no pipeline made under it may be found again.
            for (auto* map : {&mPipelineCaches->pendingGraphics, &mPipelineCaches->persistentGraphics})
                for (auto pipeline = map->begin(); pipeline != map->end();)
                {
                    if (((pipeline->first >> RASTERIZER_ID_SHIFT) & 0x3F) == id)
                    {
                        mPipelineCaches->retired.push_back(pipeline->second.pipeline);
                        pipeline = map->erase(pipeline);
                    }
                    else
                        ++pipeline;
                }
            entry = cache.erase(entry);
        }
    }
    if (mFreeRasterizerIds.empty())
    {
        Log::getInstance().printError("Error: more than %u rasterizer states in use.\n", MAX_RASTERIZER_STATES);
        return nullptr;
    }
    RasterizerEntry entry;
    entry.desc = desc;
    entry.useCount = 1;
    entry.id = mFreeRasterizerIds.back();
    mFreeRasterizerIds.pop_back();
    VkPipelineRasterizationStateCreateInfo& info = entry.info;
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    info.polygonMode = desc.fillMode == 0 ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    info.cullMode = desc.cullMode == 1 ? VK_CULL_MODE_BACK_BIT : (desc.cullMode == 2 ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_NONE);
    info.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    info.depthClampEnable = (desc.depthClipEnable != 0 && desc.depthClipEnable2 != 0) ? VK_FALSE : VK_TRUE;
    if (!mDepthClampSupported)
        info.depthClampEnable = VK_FALSE;
    info.rasterizerDiscardEnable = VK_FALSE;
    double scale = desc.depthFormat == PF_DEPTH16 ? 65536.0 : (desc.depthFormat == PF_DEPTH32 ? 8388608.0 : 16777216.0);
    info.depthBiasConstantFactor = static_cast<float>(desc.depthBias * scale);
    info.depthBiasClamp = 0.0f;
    info.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    info.depthBiasEnable = (info.depthBiasConstantFactor != 0.0f || info.depthBiasSlopeFactor != 0.0f) ? VK_TRUE : VK_FALSE;
    info.lineWidth = 1.0f;
    found = cache.emplace(key, entry).first;
    if (mSmoothLinesUsable && desc.antialiasedLines != 0)
    {
        VkPipelineRasterizationLineStateCreateInfoEXT& line = found->second.lineInfo;
        line.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO_EXT;
        line.lineRasterizationMode = VK_LINE_RASTERIZATION_MODE_RECTANGULAR_SMOOTH_EXT;
        line.stippledLineEnable = VK_FALSE;
        found->second.info.pNext = &line;
    }
    return new VulkanRasterizerState(this, found->second.id, &found->second.info);
}

void VulkanRenderDevice::releaseRasterizerState(uint32_t id)
{
    if (mPipelineCaches == nullptr)
        return;
    for (auto& entry : mPipelineCaches->rasterizer)
        if (entry.second.id == id && entry.second.useCount > 0)
            --entry.second.useCount;
}

VulkanRasterizerState::~VulkanRasterizerState()
{
    if (mDevice != nullptr)
        mDevice->releaseRasterizerState(mId);
}

IBlendState* VulkanRenderDevice::createBlendState(const BlendDesc& desc)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    mLastCreateStatus = RENDER_CREATE_OK;
    auto& cache = mPipelineCaches->blend;
    BlendKey key{desc};
    auto found = cache.find(key);
    if (found == cache.end())
    {
        found = cache.emplace(key, BlendEntry()).first;
        BlendEntry& entry = found->second;
        entry.id = static_cast<uint32_t>(cache.size() - 1);
        for (int i = 0; i < BlendDesc::NUM_TARGETS; ++i)
        {
            VkPipelineColorBlendAttachmentState& a = entry.attachments[i];
            bool opaque = desc.srcColor[i] == 0 && desc.dstColor[i] == 1 && desc.srcAlpha[i] == 0 && desc.dstAlpha[i] == 1;
            a.blendEnable = opaque ? VK_FALSE : VK_TRUE;
            a.srcColorBlendFactor = toBlendFactor(desc.srcColor[i]);
            a.dstColorBlendFactor = toBlendFactor(desc.dstColor[i]);
            a.srcAlphaBlendFactor = toBlendFactor(desc.srcAlpha[i]);
            a.dstAlphaBlendFactor = toBlendFactor(desc.dstAlpha[i]);
            a.colorBlendOp = VK_BLEND_OP_ADD;
            a.alphaBlendOp = VK_BLEND_OP_ADD;
            a.colorWriteMask = (desc.writeRed[i] != 0 ? VK_COLOR_COMPONENT_R_BIT : 0) |
                               (desc.writeGreen[i] != 0 ? VK_COLOR_COMPONENT_G_BIT : 0) |
                               (desc.writeBlue[i] != 0 ? VK_COLOR_COMPONENT_B_BIT : 0) |
                               (desc.writeAlpha[i] != 0 ? VK_COLOR_COMPONENT_A_BIT : 0);
        }
        entry.info.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        entry.info.logicOpEnable = VK_FALSE;
        entry.info.attachmentCount = BlendDesc::NUM_TARGETS;
        entry.info.pAttachments = entry.attachments;
    }
    return new VulkanBlendState(found->second.id, &found->second.info);
}

ISamplerObject* VulkanRenderDevice::createSamplerObject(const SamplerDesc& requested)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    mLastCreateStatus = RENDER_CREATE_OK;
    SamplerDesc desc = requested;
    if (!mSamplerAnisotropySupported)
    {
        desc.maxAnisotropy = 0;
        if (desc.filter == 3)
            desc.filter = 2;
    }
    auto& cache = mPipelineCaches->samplers;
    SamplerKey key = makeSamplerKey(desc);
    auto found = cache.find(key);
    if (found == cache.end())
    {
        VkSamplerCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        bool linear = desc.filter >= 1 && desc.filter <= 3;
        info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        info.minFilter = info.magFilter;
        info.mipmapMode = (desc.filter == 2 || desc.filter == 3) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        info.addressModeU = toAddressMode(desc.addressU);
        info.addressModeV = toAddressMode(desc.addressV);
        info.addressModeW = toAddressMode(desc.addressW);
        info.mipLodBias = desc.mipLodBias;
        info.anisotropyEnable = desc.filter == 3 ? VK_TRUE : VK_FALSE;
        info.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
        if (info.anisotropyEnable == VK_TRUE)
            info.maxAnisotropy = std::clamp(info.maxAnisotropy, 1.0f, mProperties.limits.maxSamplerAnisotropy);
        info.compareEnable = desc.compare != 0 ? VK_TRUE : VK_FALSE;
        info.compareOp = desc.compare != 0 ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_NEVER;
        info.minLod = 0.0f;
        info.maxLod = 1000.0f;
        info.borderColor = static_cast<VkBorderColor>(0);
        info.unnormalizedCoordinates = VK_FALSE;
        VkSampler sampler = VK_NULL_HANDLE;
        checkVulkanResult(gVulkan.vkCreateSampler(mDevice, &info, nullptr, &sampler),
                          "vkCreateSampler(device, &vkSamplerCreateInfo, NULL, &sampler)", SAMPLER_SOURCE_FILE, 73);
        found = cache.emplace(key, sampler).first;
    }
    return new VulkanSamplerObject(requested.debugName, this, found->second);
}

VkDescriptorSetLayout VulkanRenderDevice::getOrCreateDescriptorSetLayout(const std::vector<DescriptorSetBinding>& bindings)
{
    createPipelineCaches();
    auto& cache = mPipelineCaches->setLayouts;
    auto found = cache.find(bindings);
    if (found != cache.end())
        return found->second;
    VkDescriptorSetLayout layout = createDescriptorSetLayout(this, bindings);
    cache.emplace(bindings, layout);
    return layout;
}

VkDescriptorSetLayout VulkanRenderDevice::getOrCreateBindlessLayout(const uint32_t counts[5], uint32_t& outId)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    auto& cache = mPipelineCaches->bindlessLayouts;
    std::array<uint32_t, 5> key = {counts[0], counts[1], counts[2], counts[3], counts[4]};
    auto found = cache.find(key);
    if (found == cache.end())
    {
        VkDescriptorSetLayoutBinding bindings[5] = {};
        VkDescriptorBindingFlags flags[5] = {};
        uint32_t count = 0;
        for (uint32_t kind = 0; kind < 5; ++kind)
        {
            if (counts[kind] == 0)
                continue;
            bindings[count].binding = kind;
            bindings[count].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            bindings[count].descriptorCount = counts[kind];
            bindings[count].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
            flags[count] = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
            ++count;
        }
        VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{};
        flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
        flagsInfo.bindingCount = count;
        flagsInfo.pBindingFlags = flags;
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.pNext = &flagsInfo;
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
        info.bindingCount = count;
        info.pBindings = bindings;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        checkVulkanResult(gVulkan.vkCreateDescriptorSetLayout(mDevice, &info, nullptr, &layout),
                          "vkCreateDescriptorSetLayout(pRenderDevice->getVulkanDevice(), &vkDescriptorSetLayoutCreateInfo, "
                          "nullptr, &vkSetLayout)",
                          "src/base/3d/vulkan/VulkanArrayOfTextures", 77);
        BindlessEntry entry;
        entry.layout = layout;
        entry.id = static_cast<uint32_t>(cache.size()) + 1;
        found = cache.emplace(key, entry).first;
    }
    outId = found->second.id;
    return found->second.layout;
}

VkPipelineLayout VulkanRenderDevice::getOrCreatePipelineLayout(const std::vector<VkDescriptorSetLayout>& setLayouts)
{
    createPipelineCaches();
    auto& cache = mPipelineCaches->pipelineLayouts;
    auto found = cache.find(setLayouts);
    if (found != cache.end())
        return found->second;
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (gVulkan.vkCreatePipelineLayout(mDevice, &info, nullptr, &layout) != VK_SUCCESS)
        layout = VK_NULL_HANDLE;
    cache.emplace(setLayouts, layout);
    return layout;
}

IProgramObject* VulkanRenderDevice::createGraphicsProgram(IShaderObject* vertexShader, IShaderObject* pixelShader)
{
    createPipelineCaches();
    auto* vertex = static_cast<VulkanShaderObject*>(vertexShader);
    auto* pixel = static_cast<VulkanShaderObject*>(pixelShader);
    if (vertex == nullptr || pixel == nullptr || vertex->getModule() == VK_NULL_HANDLE || pixel->getModule() == VK_NULL_HANDLE)
    {
        Log::getInstance().printError("Error: a graphics program needs a vertex and a pixel shader.\n");
        return nullptr;
    }
    auto& ids = mPipelineCaches->graphicsPrograms;
    auto key = std::make_pair(vertex->getModule(), pixel->getModule());
    auto found = ids.find(key);
    if (found == ids.end())
        found = ids.emplace(key, static_cast<uint32_t>(ids.size())).first;
    return new VulkanProgramObject(this, vertex, pixel, found->second);
}

IProgramObject* VulkanRenderDevice::createComputeProgram(IShaderObject* computeShader)
{
    createPipelineCaches();
    auto* compute = static_cast<VulkanShaderObject*>(computeShader);
    if (compute == nullptr || compute->getModule() == VK_NULL_HANDLE)
    {
        Log::getInstance().printError("Error: a compute program needs a compute shader.\n");
        return nullptr;
    }
    auto& ids = mPipelineCaches->computePrograms;
    auto found = ids.find(compute->getModule());
    if (found == ids.end())
        found = ids.emplace(compute->getModule(), static_cast<uint32_t>(ids.size())).first;
    return new VulkanProgramObject(this, compute, found->second);
}

PipelineEntry VulkanRenderDevice::getGraphicsPipeline(uint64_t key, const VkGraphicsPipelineCreateInfo* info,
                                                      const std::vector<VkDescriptorSetLayout>& setLayouts)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    auto persistent = mPipelineCaches->persistentGraphics.find(key);
    if (persistent != mPipelineCaches->persistentGraphics.end())
        return persistent->second;
    if (info == nullptr)
        return {};
    std::lock_guard<std::recursive_mutex> lock(mPipelineLock);
    auto pending = mPipelineCaches->pendingGraphics.find(key);
    if (pending != mPipelineCaches->pendingGraphics.end())
        return pending->second;
    VkGraphicsPipelineCreateInfo pipelineDesc = *info;
    pipelineDesc.layout = getOrCreatePipelineLayout(setLayouts);
    VkPipeline pipeline = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateGraphicsPipelines(mDevice, mPipelineCache, 1, &pipelineDesc, nullptr, &pipeline),
                      "vkCreateGraphicsPipelines(m_device, m_vkPipelineCache, 1, &pipelineDesc, NULL, &pipeline)",
                      DEVICE_SOURCE_FILE, 1699);
    ++mPipelineCaches->createdPipelines;
    PipelineEntry entry{pipeline, pipelineDesc.layout};
    mPipelineCaches->pendingGraphics.emplace(key, entry);
    return entry;
}

PipelineEntry VulkanRenderDevice::getComputePipeline(uint64_t key, const VkComputePipelineCreateInfo* info,
                                                     const std::vector<VkDescriptorSetLayout>& setLayouts)
{
    using namespace vulkan_render_device_pipelines_detail;
    createPipelineCaches();
    auto persistent = mPipelineCaches->persistentCompute.find(key);
    if (persistent != mPipelineCaches->persistentCompute.end())
        return persistent->second;
    if (info == nullptr)
        return {};
    std::lock_guard<std::recursive_mutex> lock(mPipelineLock);
    auto pending = mPipelineCaches->pendingCompute.find(key);
    if (pending != mPipelineCaches->pendingCompute.end())
        return pending->second;
    VkComputePipelineCreateInfo pipelineDesc = *info;
    pipelineDesc.layout = getOrCreatePipelineLayout(setLayouts);
    VkPipeline pipeline = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateComputePipelines(mDevice, VK_NULL_HANDLE, 1, &pipelineDesc, nullptr, &pipeline),
                      "vkCreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &pipelineDesc, NULL, &pipeline)",
                      DEVICE_SOURCE_FILE, 1730);
    ++mPipelineCaches->createdPipelines;
    PipelineEntry entry{pipeline, pipelineDesc.layout};
    mPipelineCaches->pendingCompute.emplace(key, entry);
    return entry;
}

void VulkanRenderDevice::mergePendingPipelines()
{
    if (mPipelineCaches == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mPipelineLock);
    for (auto& entry : mPipelineCaches->pendingGraphics)
        if (!mPipelineCaches->persistentGraphics.insert(entry).second)
            mPipelineCaches->retired.push_back(entry.second.pipeline);
    for (auto& entry : mPipelineCaches->pendingCompute)
        if (!mPipelineCaches->persistentCompute.insert(entry).second)
            mPipelineCaches->retired.push_back(entry.second.pipeline);
    mPipelineCaches->pendingGraphics.clear();
    mPipelineCaches->pendingCompute.clear();
}

uint32_t VulkanRenderDevice::getCreatedPipelineCount() const
{
    return mPipelineCaches != nullptr ? mPipelineCaches->createdPipelines : 0;
}

uint32_t VulkanRenderDevice::getRasterizerStateCount() const
{
    return mPipelineCaches != nullptr ? static_cast<uint32_t>(mPipelineCaches->rasterizer.size()) : 0;
}

uint32_t VulkanRenderDevice::getPendingPipelineCount() const
{
    if (mPipelineCaches == nullptr)
        return 0;
    return static_cast<uint32_t>(mPipelineCaches->pendingGraphics.size() + mPipelineCaches->pendingCompute.size());
}

IShaderCompiler* VulkanRenderDevice::getShaderCompiler() { return mShaderCompiler.get(); }
IShaderCreator* VulkanRenderDevice::getShaderCreator() { return mShaderCreator.get(); }
