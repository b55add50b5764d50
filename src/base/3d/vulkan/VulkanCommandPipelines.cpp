// Draw-time pipelines and descriptor sets of the command buffer, its built-in present program and
// its dummy pipeline. The setters pack the bound program, vertex declaration, states, render-pass
// layout and primitive type into one 64-bit key per bind point; before each draw or dispatch the
// key selects (or creates) a pipeline and the changed descriptors are written into a new set.
//
// Graphics key, from the least significant bit: program id (17 bits), vertex declaration id (8),
// rasterizer id (6), depth-stencil id (3), blend id (5), render-pass layout id (6), primitive type
// (3), array-of-textures layout id (2). Ids wider than their field continue in the otherwise unused
// top bits (depth-stencil 50-52, blend 53-56, vertex declaration 57-60, array layout 61-63), so
// that two different states never share a key.
#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/VulkanArrayOfTextures.h"
#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanPresentShaders.h"
#include "base/3d/vulkan/VulkanProgramObject.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/misc/Log.h"

namespace vulkan_command_pipelines_detail
{
const char* const COMMAND_SOURCE_FILE = "src/base/3d/vulkan/VulkanCommandBuffer";

struct KeyField
{
    uint32_t shift, width, highShift, highWidth;
};
constexpr KeyField PROGRAM_FIELD = {0, 17, 0, 0};
constexpr KeyField VERTEX_DECLARATION_FIELD = {17, 8, 57, 4};
constexpr KeyField RASTERIZER_FIELD = {25, 6, 0, 0};
constexpr KeyField DEPTH_STENCIL_FIELD = {31, 3, 50, 3};
constexpr KeyField BLEND_FIELD = {34, 5, 53, 4};
constexpr KeyField PRIMITIVE_FIELD = {45, 3, 0, 0};
constexpr KeyField ARRAY_LAYOUT_FIELD = {48, 2, 61, 3};

void setKeyField(uint64_t& key, const KeyField& field, uint64_t value)
{
    const uint64_t lowMask = (uint64_t(1) << field.width) - 1;
    key = (key & ~(lowMask << field.shift)) | ((value & lowMask) << field.shift);
    if (field.highWidth == 0)
        return;
    const uint64_t highMask = (uint64_t(1) << field.highWidth) - 1;
    key = (key & ~(highMask << field.highShift)) | (((value >> field.width) & highMask) << field.highShift);
}

VkPrimitiveTopology toTopology(uint32_t primitiveType)
{
    switch (primitiveType)
    {
    case 1: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case 2: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 3: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 4: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

VkDescriptorType toDescriptorType(uint32_t kind)
{
    static const VkDescriptorType TYPES[] = {
        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
        VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,   VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,          VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
        VK_DESCRIPTOR_TYPE_SAMPLER,
    };
    return TYPES[std::min<uint32_t>(kind, 6)];
}

// The present program's shaders and program, or nothing when the compile failed.
struct PresentProgramParts
{
    IShaderObject* shaders[2] = {};
    IProgramObject* program = nullptr;
};

PresentProgramParts buildPresentProgram(VulkanRenderDevice* device)
{
    PresentProgramParts parts;
    IShaderCompiler* compiler = device->getShaderCompiler();
    IShaderCreator* creator = device->getShaderCreator();
    if (compiler == nullptr || creator == nullptr)
        return parts;
    const char* texts[2] = {PRESENT_VERTEX_SHADER_TEXT, PRESENT_PIXEL_SHADER_TEXT};
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        CompiledShaderBlob blob;
        if (compiler->compile({texts[stage], stage}, blob))
        {
            parts.shaders[stage] = creator->createShaderObject(&blob);
            delete[] blob.data;
        }
    }
    if (parts.shaders[0] != nullptr && parts.shaders[1] != nullptr)
        parts.program = device->createGraphicsProgram(parts.shaders[0], parts.shaders[1]);
    if (parts.program == nullptr)
        Log::getInstance().printError("Error: failed to build the built-in present program.\n");
    return parts;
}
}

void VulkanCommandBuffer::createDefaultStates()
{
    mDefaultRasterizerState = mRenderDevice->createRasterizerState(RasterizerDesc{});
    DepthStencilDesc depth;
    depth.depthCompare = 1;
    mDefaultDepthStencilState = mRenderDevice->createDepthStencilState(depth);
    mDefaultBlendState = mRenderDevice->createBlendState(BlendDesc{});
}

void VulkanCommandBuffer::createPresentObjects()
{
    using namespace vulkan_command_pipelines_detail;
    PresentProgramParts parts = buildPresentProgram(mRenderDevice);
    mPresentShaders[0] = parts.shaders[0];
    mPresentShaders[1] = parts.shaders[1];
    mPresentProgram = parts.program;

    BlendDesc blend;
    mPresentBlendState = mRenderDevice->createBlendState(blend);
    DepthStencilDesc depth;
    depth.depthWrite = 0;
    depth.depthCompare = 1;
    mPresentDepthStencilState = mRenderDevice->createDepthStencilState(depth);
    RasterizerDesc rasterizer{};
    rasterizer.fillMode = 1;
    rasterizer.cullMode = 0;
    rasterizer.depthClipEnable = 0;
    rasterizer.depthClipEnable2 = 0;
    rasterizer.rasterFlagB = 0;
    mPresentRasterizerState = mRenderDevice->createRasterizerState(rasterizer);
    if (mPresentProgram != nullptr)
    {
        mPresentTextureSlot = mPresentProgram->getNumResources() > 0 ? mPresentProgram->getResourceSlot(0) : 0;
        mPresentSamplerSlot = mPresentProgram->getNumSamplers() > 0 ? mPresentProgram->getSamplerSlot(0) : 1;
    }

    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = 1000.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateSampler(mRenderDevice->getVulkanDevice(), &info, nullptr, &sampler),
                      "vkCreateSampler(m_pRenderDevice->getVulkanDevice(), &vkSamplerCreateInfo, NULL, &sampler)",
                      COMMAND_SOURCE_FILE, __LINE__);
    mPresentImageInfo.sampler = sampler;
    mPresentImageInfo.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void VulkanCommandBuffer::createDummyPipeline()
{
    using namespace vulkan_command_pipelines_detail;
    if (mDummyPipeline != VK_NULL_HANDLE || mDummyRenderPass != VK_NULL_HANDLE)
        return;
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    VkAttachmentDescription attachment{};
    attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo renderPassInfo{};
    renderPassInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    renderPassInfo.attachmentCount = 1;
    renderPassInfo.pAttachments = &attachment;
    renderPassInfo.subpassCount = 1;
    renderPassInfo.pSubpasses = &subpass;
    renderPassInfo.dependencyCount = 1;
    renderPassInfo.pDependencies = &dependency;
    checkVulkanResult(gVulkan.vkCreateRenderPass(vkDevice, &renderPassInfo, nullptr, &mDummyRenderPass),
                      "vkCreateRenderPass(m_pRenderDevice->getVulkanDevice(), &vkRenderPassCreateInfo, NULL, "
                      "&m_dummyRenderPass)",
                      COMMAND_SOURCE_FILE, __LINE__);

    PresentProgramParts parts = buildPresentProgram(mRenderDevice);
    auto* program = static_cast<VulkanProgramObject*>(parts.program);
    if (program != nullptr)
    {
        VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
        inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkViewport viewport{0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 1000.0f};
        VkRect2D scissor{{0, 0}, {1, 1}};
        VkPipelineViewportStateCreateInfo viewportState{};
        viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        VkPipelineRasterizationStateCreateInfo rasterization{};
        rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        rasterization.polygonMode = VK_POLYGON_MODE_FILL;
        rasterization.cullMode = VK_CULL_MODE_NONE;
        rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        rasterization.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineDepthStencilStateCreateInfo depthStencil{};
        depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depthStencil.depthTestEnable = VK_TRUE;
        depthStencil.depthWriteEnable = VK_TRUE;
        depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
        depthStencil.front.compareOp = VK_COMPARE_OP_ALWAYS;
        depthStencil.back.compareOp = VK_COMPARE_OP_ALWAYS;
        VkPipelineColorBlendAttachmentState blendAttachment{};
        blendAttachment.colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
        const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamicStates;
        VkPipelineVertexInputStateCreateInfo vertexInput =
            static_cast<VulkanVertexDeclaration*>(mDefaultVertexDeclaration)->getRecord()->state;

        VkGraphicsPipelineCreateInfo pipelineCreateInfo{};
        pipelineCreateInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        pipelineCreateInfo.stageCount = program->getStageCount();
        pipelineCreateInfo.pStages = program->getStages();
        pipelineCreateInfo.pVertexInputState = &vertexInput;
        pipelineCreateInfo.pInputAssemblyState = &inputAssembly;
        pipelineCreateInfo.pViewportState = &viewportState;
        pipelineCreateInfo.pRasterizationState = &rasterization;
        pipelineCreateInfo.pMultisampleState = &multisample;
        pipelineCreateInfo.pDepthStencilState = &depthStencil;
        pipelineCreateInfo.pColorBlendState = &blend;
        pipelineCreateInfo.pDynamicState = &dynamic;
        pipelineCreateInfo.layout = mRenderDevice->getOrCreatePipelineLayout({program->getSetLayout()});
        pipelineCreateInfo.renderPass = mDummyRenderPass;
        pipelineCreateInfo.subpass = 0;
        checkVulkanResult(gVulkan.vkCreateGraphicsPipelines(vkDevice, VK_NULL_HANDLE, 1, &pipelineCreateInfo, nullptr,
                                                            &mDummyPipeline),
                          "vkCreateGraphicsPipelines(m_pRenderDevice->getVulkanDevice(), VK_NULL_HANDLE, 1, "
                          "&pipelineCreateInfo, nullptr, &m_dummyPipeline)",
                          COMMAND_SOURCE_FILE, __LINE__);
    }
    delete parts.program;
    delete parts.shaders[0];
    delete parts.shaders[1];
}

void VulkanCommandBuffer::destroyPipelineObjects()
{
    delete mPresentProgram;
    mPresentProgram = nullptr;
    for (IShaderObject*& shader : mPresentShaders)
    {
        delete shader;
        shader = nullptr;
    }
    delete mPresentBlendState;
    delete mPresentDepthStencilState;
    delete mPresentRasterizerState;
    delete mDefaultBlendState;
    delete mDefaultDepthStencilState;
    delete mDefaultRasterizerState;
    mPresentBlendState = mDefaultBlendState = nullptr;
    mPresentDepthStencilState = mDefaultDepthStencilState = nullptr;
    mPresentRasterizerState = mDefaultRasterizerState = nullptr;
    if (mPresentImageInfo.sampler != VK_NULL_HANDLE)
        gVulkan.vkDestroySampler(mRenderDevice->getVulkanDevice(), mPresentImageInfo.sampler, nullptr);
    mPresentImageInfo.sampler = VK_NULL_HANDLE;
}

void VulkanCommandBuffer::setRasterizerState(IRasterizerState* state)
{
    mRasterizerState = state;
    uint64_t id = state != nullptr ? static_cast<VulkanRasterizerState*>(state)->getId() : 0;
    vulkan_command_pipelines_detail::setKeyField(mPipelineKey[0], vulkan_command_pipelines_detail::RASTERIZER_FIELD, id);
}

void VulkanCommandBuffer::setDepthStencilState(IDepthStencilState* state)
{
    mDepthStencilState = state;
    uint64_t id = state != nullptr ? static_cast<VulkanDepthStencilState*>(state)->getId() : 0;
    vulkan_command_pipelines_detail::setKeyField(mPipelineKey[0], vulkan_command_pipelines_detail::DEPTH_STENCIL_FIELD,
                                                 id);
}

void VulkanCommandBuffer::setBlendState(IBlendState* state)
{
    mBlendState = state;
    uint64_t id = state != nullptr ? static_cast<VulkanBlendState*>(state)->getId() : 0;
    vulkan_command_pipelines_detail::setKeyField(mPipelineKey[0], vulkan_command_pipelines_detail::BLEND_FIELD, id);
}

void VulkanCommandBuffer::resetBindingTable(uint32_t bindPoint)
{
    mBindingTables[bindPoint] = BindingTable{};
    mDescriptorSets[bindPoint] = VK_NULL_HANDLE;
    mDynamicOffsets[bindPoint].clear();
    mLastPipelineKey[bindPoint] = ~0ull;
}

void VulkanCommandBuffer::setProgramAt(uint32_t bindPoint, IProgramObject* program)
{
    auto* next = static_cast<VulkanProgramObject*>(program);
    auto* current = static_cast<VulkanProgramObject*>(mProgram[bindPoint]);
    if (next != nullptr && current != nullptr && next->getId() == current->getId() &&
        next->getStageCount() == current->getStageCount())
        return;
    mProgram[bindPoint] = program;
    BindingTable& table = mBindingTables[bindPoint];
    vulkan_command_pipelines_detail::setKeyField(mPipelineKey[bindPoint], vulkan_command_pipelines_detail::PROGRAM_FIELD,
                                                 next != nullptr ? next->getId() : 0);
    if (next == nullptr)
    {
        table.programSetLayout = VK_NULL_HANDLE;
        table.bindingList = nullptr;
        table.bindingCount = 0;
        table.usesArrayOfTextures = 0;
        return;
    }
    table.programSetLayout = next->getSetLayout();
    table.bindingCount = static_cast<uint32_t>(next->getBindingList().size());
    table.bindingList = table.bindingCount > 0 ? next->getBindingList().data() : nullptr;
    table.usesArrayOfTextures = next->usesArrayOfTextures() ? 1 : 0;
}

uint32_t VulkanCommandBuffer::getBaseBinding(uint32_t bindPoint) const
{
    auto* program = static_cast<VulkanProgramObject*>(mProgram[bindPoint]);
    if (program == nullptr || program->getBaseBinding() == VulkanProgramObject::NO_BINDING)
        return 0;
    return program->getBaseBinding();
}

void VulkanCommandBuffer::graphicsSetProgram(IProgramObject* program) { setProgramAt(0, program); }
void VulkanCommandBuffer::computeSetProgram(IProgramObject* program) { setProgramAt(1, program); }

void VulkanCommandBuffer::graphicsSetSampler(uint32_t binding, ISamplerObject* sampler) { setSamplerEntry(binding, sampler, 0); }
void VulkanCommandBuffer::computeSetSampler(uint32_t binding, ISamplerObject* sampler) { setSamplerEntry(binding, sampler, 1); }

void VulkanCommandBuffer::setTexture(uint32_t index, ITextureObject* texture)
{
    setTextureEntry(index + getBaseBinding(0), texture, 0, -1, -1, false);
}

void VulkanCommandBuffer::setTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip)
{
    setTextureEntry(index + getBaseBinding(1), texture, 1, slice, mip, false);
}

void VulkanCommandBuffer::graphicsSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip)
{
    setTextureEntry(index + getBaseBinding(0), texture, 0, slice, mip, true);
}

void VulkanCommandBuffer::computeSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip)
{
    setTextureEntry(index + getBaseBinding(1), texture, 1, slice, mip, true);
}

namespace vulkan_command_pipelines_detail
{
void markUnused(VulkanCommandBuffer::BindingTable& table, uint32_t binding)
{
    if (binding < table.entries.size())
        table.entries[binding].inUse = 0;
}
}

void VulkanCommandBuffer::graphicsSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer)
{
    if (buffer == nullptr)
        return vulkan_command_pipelines_detail::markUnused(mBindingTables[0], binding);
    setBufferEntry(binding, static_cast<VulkanConstantBuffer*>(buffer)->getResource()->getRange(), 0, 0);
}

void VulkanCommandBuffer::computeSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer)
{
    if (buffer == nullptr)
        return vulkan_command_pipelines_detail::markUnused(mBindingTables[1], binding);
    setBufferEntry(binding, static_cast<VulkanConstantBuffer*>(buffer)->getResource()->getRange(), 0, 1);
}

void VulkanCommandBuffer::graphicsSetStructBuffer(uint32_t index, IStructBuffer* buffer)
{
    uint32_t binding = index + getBaseBinding(0);
    if (buffer == nullptr)
        return vulkan_command_pipelines_detail::markUnused(mBindingTables[0], binding);
    setBufferEntry(binding, static_cast<VulkanStructBuffer*>(buffer)->getResource()->getRange(), 1, 0);
}

void VulkanCommandBuffer::computeSetStructBuffer(uint32_t index, IStructBuffer* buffer)
{
    uint32_t binding = index + getBaseBinding(1);
    if (buffer == nullptr)
        return vulkan_command_pipelines_detail::markUnused(mBindingTables[1], binding);
    setBufferEntry(binding, static_cast<VulkanStructBuffer*>(buffer)->getResource()->getRange(), 1, 1);
}

void* VulkanCommandBuffer::graphicsAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer)
{
    BufferRange range;
    uint8_t* memory = buffer != nullptr ? allocateTransient(buffer->getSize(), ConstantData, 0, range) : nullptr;
    if (memory != nullptr)
        setBufferEntry(binding, range, 0, 0);
    return memory;
}

void* VulkanCommandBuffer::computeAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer)
{
    BufferRange range;
    uint8_t* memory = buffer != nullptr ? allocateTransient(buffer->getSize(), ConstantData, 0, range) : nullptr;
    if (memory != nullptr)
        setBufferEntry(binding, range, 0, 1);
    return memory;
}

void VulkanCommandBuffer::setArrayOfTexturesAt(uint32_t bindPoint, IArrayOfTextures* array)
{
    mBindingTables[bindPoint].rawArray =
        array != nullptr ? static_cast<VulkanArrayOfTexturesTable*>(array)->getCurrentRawArray() : nullptr;
}

void VulkanCommandBuffer::graphicsSetArrayOfTextures(IArrayOfTextures* array) { setArrayOfTexturesAt(0, array); }
void VulkanCommandBuffer::computeSetArrayOfTextures(IArrayOfTextures* array) { setArrayOfTexturesAt(1, array); }

void VulkanCommandBuffer::setTextureEntry(uint32_t binding, ITextureObject* texture, uint32_t bindPoint, int32_t slice,
                                          int32_t mip, bool storage)
{
    BindingTable& table = mBindingTables[bindPoint];
    if (table.entries.size() < binding + 1)
        table.entries.resize(binding + 1);
    DescriptorEntry& entry = table.entries[binding];
    entry.binding = binding;
    if (texture == nullptr)
    {
        entry.inUse = 0;
        return;
    }
    auto* vulkanTexture = static_cast<VulkanTextureObject*>(texture);
    uint32_t kind = 0;
    VkBufferView texelView = VK_NULL_HANDLE;
    VkDescriptorImageInfo image{};
    if (vulkanTexture->getType() == TEXTURE_BUFFER)
    {
        kind = storage ? DESCRIPTOR_STORAGE_TEXEL_BUFFER : DESCRIPTOR_UNIFORM_TEXEL_BUFFER;
        if (vulkanTexture->getBufferResource() != nullptr)
            texelView = vulkanTexture->getBufferResource()->getRange().bufferView;
    }
    else
    {
        kind = storage ? DESCRIPTOR_STORAGE_IMAGE : DESCRIPTOR_SAMPLED_IMAGE;
        if (!storage && mRenderPassActive && vulkanTexture == mReadOnlyDepthTexture)
            image = vulkanTexture->getReadOnlyDepthDescriptor();
        else
        {
            const VulkanTextureObject::ViewCounts& counts = vulkanTexture->getViewCounts();
            const int64_t sliceIndex = std::min<int64_t>(int64_t(counts.sliceViewCount) - 1, int64_t(slice) + 1);
            const int64_t mipIndex = std::min<int64_t>(int64_t(counts.mipViewCount) - 1, int64_t(mip) + 1);
            size_t index = static_cast<size_t>(std::max<int64_t>(0, sliceIndex) * counts.mipViewCount +
                                               std::max<int64_t>(0, mipIndex));
            const std::vector<VulkanTextureObject::ViewEntry>& views = vulkanTexture->getViews();
            if (views.empty())
            {
                entry.inUse = 0;
                return;
            }
            index = std::min(index, views.size() - 1);
            image = storage ? views[index].storageDescriptor : views[index].sampledDescriptor;
        }
    }
    const bool changed = entry.inUse == 0 || entry.kind != kind || entry.texelView != texelView ||
                         entry.imageInfo.imageView != image.imageView || entry.imageInfo.imageLayout != image.imageLayout ||
                         binding > table.highestBinding;
    if (changed)
    {
        table.setValid = 0;
        table.rebind = 1;
        entry.kind = kind;
        entry.texelView = texelView;
        entry.imageInfo = image;
        entry.imageInfo.sampler = VK_NULL_HANDLE;
    }
    entry.inUse = 1;
}

void VulkanCommandBuffer::setSamplerEntry(uint32_t binding, ISamplerObject* sampler, uint32_t bindPoint)
{
    if (sampler == nullptr)
        return vulkan_command_pipelines_detail::markUnused(mBindingTables[bindPoint], binding);
    setSamplerEntry(binding, static_cast<VulkanSamplerObject*>(sampler)->getSampler(), bindPoint);
}

void VulkanCommandBuffer::setSamplerEntry(uint32_t binding, VkSampler sampler, uint32_t bindPoint)
{
    BindingTable& table = mBindingTables[bindPoint];
    if (table.entries.size() < binding + 1)
        table.entries.resize(binding + 1);
    DescriptorEntry& entry = table.entries[binding];
    entry.binding = binding;
    if (entry.inUse == 0 || entry.kind != DESCRIPTOR_SAMPLER || entry.imageInfo.sampler != sampler ||
        binding > table.highestBinding)
    {
        table.setValid = 0;
        table.rebind = 1;
        entry.kind = DESCRIPTOR_SAMPLER;
        entry.imageInfo = VkDescriptorImageInfo{};
        entry.imageInfo.sampler = sampler;
    }
    entry.inUse = 1;
}

void VulkanCommandBuffer::setBufferEntry(uint32_t binding, const BufferRange& range, uint32_t kind, uint32_t bindPoint)
{
    BindingTable& table = mBindingTables[bindPoint];
    if (table.entries.size() < binding + 1)
        table.entries.resize(binding + 1);
    DescriptorEntry& entry = table.entries[binding];
    entry.binding = binding;
    const bool same = entry.inUse != 0 && entry.kind == kind && entry.bufferInfo.buffer == range.buffer &&
                      entry.bufferInfo.range == range.size && binding <= table.highestBinding;
    if (!same)
    {
        table.setValid = 0;
        table.rebind = 1;
        entry.kind = kind;
        entry.bufferInfo = {range.buffer, 0, range.size};
    }
    entry.inUse = 1;
    auto* program = static_cast<VulkanProgramObject*>(mProgram[bindPoint]);
    const int32_t index = program != nullptr ? program->getDynamicOffsetIndex(binding) : -1;
    if (index < 0)
        return;
    std::vector<uint32_t>& offsets = mDynamicOffsets[bindPoint];
    if (offsets.size() < static_cast<size_t>(index) + 1)
        offsets.resize(static_cast<size_t>(index) + 1, 0);
    if (offsets[index] != range.offset)
        table.rebind = 1;
    offsets[index] = range.offset;
}

void VulkanCommandBuffer::setRawArrayKeyBits(uint32_t bindPoint)
{
    const BindingTable& table = mBindingTables[bindPoint];
    const uint64_t layoutId = table.usesArrayOfTextures != 0 && table.rawArray != nullptr ? table.rawArray->getLayoutId() : 0;
    vulkan_command_pipelines_detail::setKeyField(mPipelineKey[bindPoint],
                                                 vulkan_command_pipelines_detail::ARRAY_LAYOUT_FIELD, layoutId);
}

bool VulkanCommandBuffer::prepareDraw(uint32_t primitiveType)
{
    using namespace vulkan_command_pipelines_detail;
    if (!mRenderPassActive)
        return false;
    setKeyField(mPipelineKey[0], PRIMITIVE_FIELD, primitiveType);
    setRawArrayKeyBits(0);
    const PipelineEntry entry = preparePipeline(0, primitiveType);
    // Without a pipeline nothing may be drawn (and nothing is bound for it).
    if (entry.pipeline == VK_NULL_HANDLE)
        return false;
    bindDescriptors(0, entry.layout);
    mBindingTables[0].boundSetLayout = mBindingTables[0].programSetLayout;
    if (entry.pipeline != mCurrentPipeline)
    {
        gVulkan.vkCmdBindPipeline(getCurrentCommandBuffer(0), VK_PIPELINE_BIND_POINT_GRAPHICS, entry.pipeline);
        mCurrentPipeline = entry.pipeline;
    }
    return true;
}

PipelineEntry VulkanCommandBuffer::preparePipeline(uint32_t bindPoint, uint32_t)
{
    if (bindPoint == 0)
    {
        // Unset states stand for the defaults, and the key says so.
        if (mRasterizerState == nullptr)
            setRasterizerState(mDefaultRasterizerState);
        if (mDepthStencilState == nullptr)
            setDepthStencilState(mDefaultDepthStencilState);
        if (mBlendState == nullptr)
            setBlendState(mDefaultBlendState);
        if (mCurrentVertexDeclaration == nullptr)
            setVertexBuffers(nullptr, 0, nullptr);
    }
    if (mPipelineKey[bindPoint] == mLastPipelineKey[bindPoint])
        return mLastPipeline[bindPoint];
    mLastPipelineKey[bindPoint] = mPipelineKey[bindPoint];
    PipelineEntry result;
    auto* program = static_cast<VulkanProgramObject*>(mProgram[bindPoint]);
    const BindingTable& table = mBindingTables[bindPoint];
    const bool compute = bindPoint == 1;
    if (program != nullptr && (program->getStageCount() == 1) == compute)
    {
        std::vector<VkDescriptorSetLayout> setLayouts = {table.programSetLayout};
        bool complete = true;
        if (table.usesArrayOfTextures != 0)
        {
            if (table.rawArray != nullptr)
                setLayouts.push_back(table.rawArray->getSetLayout());
            else
            {
                Log::getInstance().printError("Error: program uses an array of textures but none is bound.\n");
                complete = false;
            }
        }
        if (complete && compute)
        {
            result = mRenderDevice->getComputePipeline(mPipelineKey[1], nullptr, setLayouts);
            if (result.pipeline == VK_NULL_HANDLE)
            {
                VkComputePipelineCreateInfo info{};
                info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
                info.stage = program->getStages()[0];
                result = mRenderDevice->getComputePipeline(mPipelineKey[1], &info, setLayouts);
            }
        }
        else if (complete)
        {
            result = mRenderDevice->getGraphicsPipeline(mPipelineKey[0], nullptr, setLayouts);
            if (result.pipeline == VK_NULL_HANDLE)
                buildGraphicsPipeline(result);
        }
    }
    mLastPipeline[bindPoint] = result;
    return result;
}

bool VulkanCommandBuffer::buildGraphicsPipeline(PipelineEntry& outEntry)
{
    using namespace vulkan_command_pipelines_detail;
    auto* program = static_cast<VulkanProgramObject*>(mProgram[0]);
    const BindingTable& table = mBindingTables[0];
    const VertexInputRecord* record = static_cast<VulkanVertexDeclaration*>(mCurrentVertexDeclaration)->getRecord();
    VkPipelineVertexInputStateCreateInfo vertexInput = record->state;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t location : program->getVertexInputs())
    {
        const int32_t index =
            location < VertexDeclarationDesc::MAX_ATTRIBUTES ? record->attributeIndexBySlot[location] : -1;
        if (index < 0)
        {
            Log::getInstance().printError("Error: Vertex buffer declaration does not match with vertex shader input.\n");
            return false;
        }
        attributes.push_back(record->attributes[index]);
    }
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    const uint32_t primitiveType = static_cast<uint32_t>((mPipelineKey[0] >> PRIMITIVE_FIELD.shift) & 7);
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = toTopology(primitiveType);
    VkViewport viewport{0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 1000.0f};
    VkRect2D scissor{{0, 0}, {1, 1}};
    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max(mSampleCount, 1u));
    multisample.sampleShadingEnable = mRenderDevice->getCaps()->sampleRateShading.value_or(false) ? VK_TRUE : VK_FALSE;
    multisample.minSampleShading = 1.0f;
    VkPipelineColorBlendStateCreateInfo blend = *static_cast<VulkanBlendState*>(mBlendState)->getCreateInfo();
    blend.attachmentCount = std::min<uint32_t>(mColourAttachmentCount, BlendDesc::NUM_TARGETS);
    VkDynamicState dynamicStates[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_FRAGMENT_SHADING_RATE_KHR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = mRenderDevice->isPipelineShadingRateUsable() ? 3 : 2;
    dynamic.pDynamicStates = dynamicStates;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = program->getStageCount();
    info.pStages = program->getStages();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = static_cast<VulkanRasterizerState*>(mRasterizerState)->getCreateInfo();
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = static_cast<VulkanDepthStencilState*>(mDepthStencilState)->getCreateInfo();
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.renderPass = mBeginInfo.renderPass;
    info.subpass = 0;
    std::vector<VkDescriptorSetLayout> setLayouts = {table.programSetLayout};
    if (table.usesArrayOfTextures != 0 && table.rawArray != nullptr)
        setLayouts.push_back(table.rawArray->getSetLayout());
    outEntry = mRenderDevice->getGraphicsPipeline(mPipelineKey[0], &info, setLayouts);
    return outEntry.pipeline != VK_NULL_HANDLE;
}

void VulkanCommandBuffer::bindDescriptors(uint32_t bindPoint, VkPipelineLayout layout)
{
    BindingTable& table = mBindingTables[bindPoint];
    const bool needSet = table.bindingCount > 0 && (table.programSetLayout != table.boundSetLayout || table.rebind != 0);
    const bool needArray = table.usesArrayOfTextures != 0 && table.rawArray != table.boundRawArray;
    if ((!needSet && !needArray) || layout == VK_NULL_HANDLE)
        return;
    if (table.bindingCount > 0 && (table.setValid == 0 || table.programSetLayout != table.boundSetLayout ||
                                   mDescriptorSets[bindPoint] == VK_NULL_HANDLE))
        writeDescriptorSet(bindPoint);
    VkDescriptorSet sets[2] = {};
    uint32_t setCount = 0;
    uint32_t firstSet = 0;
    const bool withSet0 = table.bindingCount > 0 && mDescriptorSets[bindPoint] != VK_NULL_HANDLE;
    if (withSet0)
        sets[setCount++] = mDescriptorSets[bindPoint];
    else
        firstSet = 1;
    if (table.usesArrayOfTextures != 0 && table.rawArray != nullptr)
    {
        sets[setCount++] = table.rawArray->getDescriptorSet();
        table.boundRawArray = table.rawArray;
    }
    if (setCount == 0)
        return;
    auto* program = static_cast<VulkanProgramObject*>(mProgram[bindPoint]);
    std::vector<uint32_t>& offsets = mDynamicOffsets[bindPoint];
    const uint32_t offsetCount = withSet0 && program != nullptr ? program->getDynamicOffsetCount() : 0;
    if (offsets.size() < offsetCount)
        offsets.resize(offsetCount, 0);
    gVulkan.vkCmdBindDescriptorSets(getCurrentCommandBuffer(0),
                                    bindPoint == 0 ? VK_PIPELINE_BIND_POINT_GRAPHICS : VK_PIPELINE_BIND_POINT_COMPUTE,
                                    layout, firstSet, setCount, sets, offsetCount, offsetCount > 0 ? offsets.data() : nullptr);
    table.rebind = 0;
}

void VulkanCommandBuffer::writeDescriptorSet(uint32_t bindPoint)
{
    using namespace vulkan_command_pipelines_detail;
    BindingTable& table = mBindingTables[bindPoint];
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &table.programSetLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (mCurrentDescriptorPool == nullptr)
        {
            mCurrentDescriptorPool = resources->acquireDescriptorPool();
            ++mCurrentDescriptorPool->mRefCount;
        }
        allocateInfo.descriptorPool = mCurrentDescriptorPool->mDescriptorPool;
        VkResult result = gVulkan.vkAllocateDescriptorSets(mRenderDevice->getVulkanDevice(), &allocateInfo, &set);
        if (result == VK_SUCCESS)
            break;
        set = VK_NULL_HANDLE;
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL)
        {
            Log::getInstance().printError("Error: failed to allocate a descriptor set (%d).\n", static_cast<int>(result));
            break;
        }
        ScopedLock lock(mPoolLock);
        mExhaustedPools.push_back(mCurrentDescriptorPool);
        mCurrentDescriptorPool = resources->acquireDescriptorPool();
        ++mCurrentDescriptorPool->mRefCount;
    }
    mDescriptorSets[bindPoint] = set;
    if (set == VK_NULL_HANDLE)
        return;
    ++mDescriptorSetAllocations;

    VkWriteDescriptorSet writes[MAX_NUM_DESC];
    uint32_t writeCount = 0;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < table.bindingCount; ++i)
    {
        const uint32_t binding = table.bindingList[i];
        if (binding >= table.entries.size() || table.entries[binding].inUse == 0)
            continue;
        if (writeCount == MAX_NUM_DESC)
        {
            Log::getInstance().print("Vulkan error: array overflow, please adjust MAX_NUM_DESC\n");
            continue;
        }
        const DescriptorEntry& entry = table.entries[binding];
        VkWriteDescriptorSet& write = writes[writeCount++];
        write = VkWriteDescriptorSet{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = entry.binding;
        write.descriptorCount = 1;
        write.descriptorType = toDescriptorType(entry.kind);
        if (entry.kind <= DESCRIPTOR_STORAGE_BUFFER)
            write.pBufferInfo = &entry.bufferInfo;
        else if (entry.kind <= DESCRIPTOR_STORAGE_TEXEL_BUFFER)
            write.pTexelBufferView = &entry.texelView;
        else
            write.pImageInfo = &entry.imageInfo;
        highest = std::max(highest, binding);
    }
    table.highestBinding = highest;
    table.setValid = 1;
    table.rebind = 0;
    if (writeCount > 0)
        gVulkan.vkUpdateDescriptorSets(mRenderDevice->getVulkanDevice(), writeCount, writes, 0, nullptr);
}

void VulkanCommandBuffer::dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (mRenderPassActive)
    {
        Log::getInstance().printError("Error: dispatch inside a render pass.\n");
        return;
    }
    setRawArrayKeyBits(1);
    const PipelineEntry entry = preparePipeline(1, 5);
    if (entry.pipeline == VK_NULL_HANDLE)
        return;
    VkCommandBuffer commandBuffer = getCurrentCommandBuffer(0);
    bindDescriptors(1, entry.layout);
    gVulkan.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, entry.pipeline);
    mBindingTables[1].boundSetLayout = mBindingTables[1].programSetLayout;
    gVulkan.vkCmdDispatch(commandBuffer, x, y, z);
}

void VulkanCommandBuffer::dispatchIndirect(IStructBuffer* buffer, uint32_t byteOffset)
{
    if (buffer == nullptr)
        return;
    if (mRenderPassActive)
    {
        Log::getInstance().printError("Error: dispatch inside a render pass.\n");
        return;
    }
    setRawArrayKeyBits(1);
    const PipelineEntry entry = preparePipeline(1, 5);
    if (entry.pipeline == VK_NULL_HANDLE)
        return;
    VkCommandBuffer commandBuffer = getCurrentCommandBuffer(0);
    bindDescriptors(1, entry.layout);
    gVulkan.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, entry.pipeline);
    mBindingTables[1].boundSetLayout = mBindingTables[1].programSetLayout;
    const BufferRange range = static_cast<VulkanStructBuffer*>(buffer)->getResource()->getRange();
    gVulkan.vkCmdDispatchIndirect(commandBuffer, range.buffer, uint64_t(range.offset) + byteOffset);
}

void VulkanCommandBuffer::drawPresentTriangle(const BackBufferTargets& targets)
{
    if (mPresentProgram == nullptr)
        return;
    graphicsResetState();
    beginBackBufferRenderPass(targets.swapchainView, targets.swapchainFormat, targets.swapchainWidth,
                              targets.swapchainHeight, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, true, 0, 0, 0, 0,
                              static_cast<int32_t>(targets.swapchainWidth), static_cast<int32_t>(targets.swapchainHeight));
    graphicsSetProgram(mPresentProgram);
    setBlendState(mPresentBlendState);
    setRasterizerState(mPresentRasterizerState);
    setDepthStencilState(mPresentDepthStencilState);
    setIndexBuffer(nullptr);
    setVertexBuffers(nullptr, 0, nullptr);
    mPresentImageInfo.imageView = targets.intermediateView;
    BindingTable& table = mBindingTables[0];
    const uint32_t textureBinding = mPresentTextureSlot + getBaseBinding(0);
    const uint32_t samplerBinding = mPresentSamplerSlot;
    table.entries.resize(std::max<size_t>(table.entries.size(), std::max(textureBinding, samplerBinding) + 1));
    DescriptorEntry& texture = table.entries[textureBinding];
    texture.kind = DESCRIPTOR_SAMPLED_IMAGE;
    texture.imageInfo = {VK_NULL_HANDLE, mPresentImageInfo.imageView, mPresentImageInfo.imageLayout};
    texture.binding = textureBinding;
    texture.inUse = 1;
    DescriptorEntry& sampler = table.entries[samplerBinding];
    sampler.kind = DESCRIPTOR_SAMPLER;
    sampler.imageInfo = {mPresentImageInfo.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    sampler.binding = samplerBinding;
    sampler.inUse = 1;
    table.setValid = 0;
    table.rebind = 1;
    draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    endRenderPass();
}
