// Render passes and framebuffers of VulkanCommandBuffer: one VkRenderPass and VkFramebuffer per
// pass begun, destroyed once the GPU has finished the frame; pipelines stay reusable across them
// through the render-pass layout id.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceState.h"
#include "base/misc/Log.h"

namespace vulkan_render_pass_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanCommandBuffer";

// Shared by every command buffer, so that ids mean the same layout everywhere.
std::atomic<uint32_t> gNextRenderPassLayoutId{0};

VkAttachmentLoadOp getLoadOp(uint32_t loadAction, int32_t keepContents)
{
    if (loadAction == 1)
        return keepContents ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    if (loadAction == 0)
        return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    return VK_ATTACHMENT_LOAD_OP_LOAD;
}

VkAttachmentStoreOp getStoreOp(uint32_t storeAction)
{
    return storeAction == 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
}

bool needsOldContents(uint32_t loadAction, int32_t keepContents)
{
    return (loadAction == 1 && keepContents) || (loadAction != 0 && loadAction != 1);
}

bool sameTargets(const RenderPassDesc& a, const RenderPassDesc& b)
{
    if (a.colourCount != b.colourCount)
        return false;
    for (uint32_t i = 0; i < a.colourCount && i < RenderPassDesc::MAX_COLOUR_ATTACHMENTS; ++i)
    {
        const RenderPassDesc::ColourAttachment& x = a.colourAttachments[i];
        const RenderPassDesc::ColourAttachment& y = b.colourAttachments[i];
        if (x.texture != y.texture || x.resolveTexture != y.resolveTexture || x.depthSlice != y.depthSlice ||
            x.slice != y.slice || x.mip != y.mip)
            return false;
    }
    return a.depthTexture == b.depthTexture && a.depthResolveTexture == b.depthResolveTexture;
}
}

uint32_t VulkanCommandBuffer::registerRenderPassLayout(const RenderPassLayout& layout)
{
    auto it = mLayoutRegistry.find(layout);
    if (it != mLayoutRegistry.end())
        return it->second;
    const uint32_t id = vulkan_render_pass_detail::gNextRenderPassLayoutId.fetch_add(1);
    mLayoutRegistry.emplace(layout, id);
    return id;
}

size_t VulkanCommandBuffer::getDeferredPassCount() const
{
    ScopedLock lock(const_cast<CriticalSection&>(mPoolLock));
    return mDeferredPasses.size();
}

void VulkanCommandBuffer::setViewport(VkCommandBuffer commandBuffer, int32_t x, int32_t y, int32_t width,
                                      int32_t height)
{
    // Flipped vertically: rows run downward as on the other back ends.
    VkViewport viewport{};
    viewport.x = static_cast<float>(static_cast<uint32_t>(x));
    viewport.y = static_cast<float>(static_cast<uint32_t>(y)) + static_cast<float>(static_cast<uint32_t>(height));
    viewport.width = static_cast<float>(static_cast<uint32_t>(width));
    viewport.height = -static_cast<float>(static_cast<uint32_t>(height));
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    gVulkan.vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
}

void VulkanCommandBuffer::deferPassDestruction(VkRenderPass renderPass, VkFramebuffer framebuffer)
{
    ScopedLock lock(mPoolLock);
    SyncPoint* syncPoint = mCurrentSyncPoints[0];
    mDeferredPasses.push_back({renderPass, framebuffer, syncPoint, syncPoint->target});
}

void VulkanCommandBuffer::recycleRenderPasses()
{
    ScopedLock lock(mPoolLock);
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    auto done = [](const DeferredPass& pass) {
        return pass.syncPoint->completed.load(std::memory_order_acquire) >= pass.value;
    };
    // A fence thread may complete a sync point at any moment: each pass is judged once, and what is
    // judged done is destroyed and dropped together.
    size_t kept = 0;
    for (size_t i = 0; i < mDeferredPasses.size(); ++i)
    {
        const DeferredPass pass = mDeferredPasses[i];
        if (done(pass))
        {
            gVulkan.vkDestroyRenderPass(vkDevice, pass.renderPass, nullptr);
            gVulkan.vkDestroyFramebuffer(vkDevice, pass.framebuffer, nullptr);
        }
        else
            mDeferredPasses[kept++] = pass;
    }
    mDeferredPasses.resize(kept);
}

void VulkanCommandBuffer::setRenderTargets(const RenderPassDesc* desc, int32_t keepContents, uint32_t, int32_t x,
                                           int32_t y, int32_t width, int32_t height)
{
    using namespace vulkan_render_pass_detail;
    if (desc == nullptr)
        return;
    if (!mIsSecondary)
    {
        if (mRenderPassActive && mTargetsSet && sameTargets(*desc, mCachedDesc) && keepContents != mLastKeepContents)
        {
            setViewport(getCurrentCommandBuffer(0), x, y, width, height);
            return;
        }
        mTargetsSet = true;
        mCachedDesc = *desc;
        mLastKeepContents = keepContents;
        endRenderPass();
        fullStateReset();
    }
    const uint32_t id = buildRenderPass(*desc, keepContents);
    beginRenderPassInternal();
    VkCommandBuffer commandBuffer = getCurrentCommandBuffer(0);
    VkRect2D scissor{{0, 0}, mBeginInfo.renderArea.extent};
    gVulkan.vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    setViewport(commandBuffer, x, y, width, height);
    if (mRenderDevice->isPipelineShadingRateUsable() && gVulkan.vkCmdSetFragmentShadingRateKHR != nullptr)
    {
        const VkExtent2D size{1, 1};
        const VkFragmentShadingRateCombinerOpKHR ops[2] = {VK_FRAGMENT_SHADING_RATE_COMBINER_OP_KEEP_KHR,
                                                           VK_FRAGMENT_SHADING_RATE_COMBINER_OP_KEEP_KHR};
        gVulkan.vkCmdSetFragmentShadingRateKHR(commandBuffer, &size, ops);
    }
    mPipelineKey[0] = (mPipelineKey[0] & ~(uint64_t(0x3F) << 39)) | (uint64_t(id) << 39);
    deferPassDestruction(mBeginInfo.renderPass, mBeginInfo.framebuffer);
}

uint32_t VulkanCommandBuffer::buildRenderPass(const RenderPassDesc& desc, int32_t keepContents)
{
    using namespace vulkan_render_pass_detail;
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    const bool primary = !mIsSecondary;
    VkAttachmentDescription attachments[MAX_ATTACHMENTS] = {};
    VkImageView views[MAX_ATTACHMENTS + 1] = {};
    VkAttachmentReference colourReferences[RenderPassDesc::MAX_COLOUR_ATTACHMENTS] = {};
    VkAttachmentReference resolveReferences[RenderPassDesc::MAX_COLOUR_ATTACHMENTS] = {};
    VkAttachmentReference depthReference{};
    uint32_t attachmentCount = 0;
    uint32_t colourCount = 0;
    bool anyResolve = false;
    VkPipelineStageFlags sourceStages = 0, destinationStages = 0;
    VkAccessFlags sourceAccess = 0, destinationAccess = 0;
    VulkanTextureObject* sizeSource = nullptr;
    uint32_t sizeMip = 0;
    RenderPassLayout layout;

    mReadOnlyDepthTexture = nullptr;
    mPostPassCopyCount = 0;
    mAttachmentStateCount = 0;

    auto accumulateOld = [&](const ResourceStateInfo& old, bool needOld) {
        if (needOld || !old.readOnly)
            sourceAccess |= old.access;
        sourceStages |= old.stages;
    };

    for (uint32_t i = 0; i < desc.colourCount && i < RenderPassDesc::MAX_COLOUR_ATTACHMENTS; ++i)
    {
        const RenderPassDesc::ColourAttachment& entry = desc.colourAttachments[i];
        auto* texture = static_cast<VulkanTextureObject*>(entry.texture);
        if (entry.skip || texture == nullptr)
            continue;
        const uint32_t viewSlice = texture->getType() == TEXTURE_3D ? entry.depthSlice : entry.slice;
        if (sizeSource == nullptr)
        {
            sizeSource = texture;
            sizeMip = entry.mip;
        }
        const uint32_t index = attachmentCount++;
        if (entry.loadAction == 1)
        {
            const float* colour = texture->getClearColour();
            VkClearColorValue& clear = mClearValues[index].color;
            if (texture->getValueKind() == VulkanTextureObject::VALUE_UNSIGNED)
                for (int c = 0; c < 4; ++c)
                    clear.uint32[c] = static_cast<uint32_t>(colour[c]);
            else if (texture->getValueKind() == VulkanTextureObject::VALUE_SIGNED)
                for (int c = 0; c < 4; ++c)
                    clear.int32[c] = static_cast<int32_t>(colour[c]);
            else
                for (int c = 0; c < 4; ++c)
                    clear.float32[c] = colour[c];
        }
        views[index] = texture->getAttachmentView(viewSlice, sizeMip);
        VkAttachmentDescription& attachment = attachments[index];
        attachment.format = texture->getVulkanFormat();
        attachment.samples = static_cast<VkSampleCountFlagBits>(texture->getNumSamples());
        attachment.loadOp = getLoadOp(entry.loadAction, keepContents);
        attachment.storeOp = getStoreOp(entry.storeAction);
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        if (primary)
        {
            const uint32_t stateSlice = std::min(entry.slice, texture->getSliceCount() - 1);
            const ResourceStateInfo& old =
                getResourceStateInfo(texture->getState(stateSlice, std::min(sizeMip, texture->getNumMipmaps())));
            const bool needOld = needsOldContents(entry.loadAction, keepContents);
            attachment.initialLayout = needOld ? old.layout : VK_IMAGE_LAYOUT_UNDEFINED;
            accumulateOld(old, needOld);
            destinationStages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            destinationAccess |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        }
        else
        {
            attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        if (mAttachmentStateCount < MAX_ATTACHMENT_STATES)
            mAttachmentStates[mAttachmentStateCount++] = {texture, RESOURCE_STATE_COLOUR_TARGET, entry.mip, entry.slice};
        colourReferences[colourCount] = {index, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        resolveReferences[colourCount] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
        layout.colourFormat[colourCount] = attachment.format;
        layout.colourSamples[colourCount] = attachment.samples;

        auto* resolve = static_cast<VulkanTextureObject*>(entry.resolveTexture);
        if (resolve != nullptr && texture->getNumSamples() >= 2)
        {
            const uint32_t resolveIndex = attachmentCount++;
            views[resolveIndex] = resolve->getAttachmentView(0, 0);
            VkAttachmentDescription& resolveAttachment = attachments[resolveIndex];
            resolveAttachment.format = resolve->getVulkanFormat();
            resolveAttachment.samples = static_cast<VkSampleCountFlagBits>(resolve->getNumSamples());
            resolveAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            resolveAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            resolveAttachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            resolveAttachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            resolveAttachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            resolveAttachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            if (primary)
                accumulateOld(getResourceStateInfo(resolve->getState(0, 0)), false);
            if (mAttachmentStateCount < MAX_ATTACHMENT_STATES)
                mAttachmentStates[mAttachmentStateCount++] = {resolve, RESOURCE_STATE_COLOUR_TARGET, 0, 0};
            resolveReferences[colourCount] = {resolveIndex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            anyResolve = true;
        }
        else if (resolve != nullptr && resolve != texture && mPostPassCopyCount < MAX_POST_PASS_COPIES)
        {
            mPostPassCopies[mPostPassCopyCount++] = {texture, resolve, viewSlice, sizeMip};
        }
        ++colourCount;
    }

    auto* depth = static_cast<VulkanTextureObject*>(desc.depthTexture);
    if (depth != nullptr)
    {
        if (sizeSource == nullptr)
        {
            sizeSource = depth;
            sizeMip = 0;
        }
        const uint32_t index = attachmentCount++;
        if (desc.depthLoadAction == 1)
            mClearValues[index].depthStencil = {depth->getClearDepth(), 0};
        auto* depthResolve = static_cast<VulkanTextureObject*>(desc.depthResolveTexture);
        const auto* firstColour =
            desc.colourCount > 0 ? static_cast<VulkanTextureObject*>(desc.colourAttachments[0].texture) : nullptr;
        const bool firstSingleSampled = firstColour != nullptr && firstColour->getSampleCount() <= 1;
        if (depthResolve != nullptr && depthResolve != depth && firstSingleSampled &&
            mPostPassCopyCount < MAX_POST_PASS_COPIES)
            mPostPassCopies[mPostPassCopyCount++] = {depth, depthResolve, 0, 0};
        views[index] = depth->getAttachmentView(0, 0);
        const uint32_t state = desc.depthReadOnly ? RESOURCE_STATE_DEPTH_READ : RESOURCE_STATE_DEPTH_WRITE;
        if (desc.depthReadOnly)
            mReadOnlyDepthTexture = depth;
        const ResourceStateInfo& target = getResourceStateInfo(state);
        VkAttachmentDescription& attachment = attachments[index];
        attachment.format = depth->getVulkanFormat();
        attachment.samples = static_cast<VkSampleCountFlagBits>(depth->getNumSamples());
        attachment.loadOp = getLoadOp(desc.depthLoadAction, keepContents);
        attachment.storeOp = getStoreOp(desc.depthStoreAction);
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.finalLayout = target.layout;
        if (primary)
        {
            const ResourceStateInfo& old = getResourceStateInfo(depth->getState(0, 0));
            const bool needOld = needsOldContents(desc.depthLoadAction, keepContents);
            attachment.initialLayout = needOld ? old.layout : VK_IMAGE_LAYOUT_UNDEFINED;
            accumulateOld(old, needOld);
            destinationStages |= target.stages;
            destinationAccess |= target.access;
        }
        else
        {
            attachment.initialLayout = target.layout;
        }
        if (mAttachmentStateCount < MAX_ATTACHMENT_STATES)
            mAttachmentStates[mAttachmentStateCount++] = {depth, state, 0, 0};
        depthReference = {index, target.layout};
        layout.hasDepth = 1;
        layout.depthFormat = attachment.format;
        layout.depthSamples = attachment.samples;
    }

    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colourCount;
    subpass.pColorAttachments = colourReferences;
    subpass.pResolveAttachments = anyResolve ? resolveReferences : nullptr;
    subpass.pDepthStencilAttachment = depth != nullptr ? &depthReference : nullptr;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = sourceStages;
    dependency.srcAccessMask = sourceAccess;
    dependency.dstStageMask = destinationStages & ~VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    dependency.dstAccessMask = destinationAccess;

    const uint32_t dependencyCount = primary && dependency.srcStageMask != 0 && dependency.dstStageMask != 0 ? 1 : 0;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    auto* shadingRate = static_cast<VulkanTextureObject*>(desc.shadingRateTexture);
    if (shadingRate != nullptr && mRenderDevice->isShadingRateImageInUse() && gVulkan.vkCreateRenderPass2 != nullptr)
    {
        // The same pass in the second-generation structures, with the shading-rate image last.
        VkAttachmentDescription2 attachments2[MAX_ATTACHMENTS + 1] = {};
        for (uint32_t i = 0; i < attachmentCount; ++i)
        {
            const VkAttachmentDescription& a = attachments[i];
            attachments2[i] = {VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2, nullptr, a.flags, a.format, a.samples,
                               a.loadOp, a.storeOp, a.stencilLoadOp, a.stencilStoreOp, a.initialLayout,
                               a.finalLayout};
        }
        const uint32_t rateIndex = attachmentCount++;
        const VkImageLayout rateLayout = getResourceStateInfo(RESOURCE_STATE_SHADING_RATE_SOURCE).layout;
        attachments2[rateIndex] = {VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2, nullptr, 0, VK_FORMAT_R8_UINT,
                                   VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                   VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, rateLayout,
                                   rateLayout};
        views[rateIndex] = shadingRate->getSubresourceView(0, 0);
        auto reference2 = [](const VkAttachmentReference& r, VkImageAspectFlags aspect) {
            return VkAttachmentReference2{VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2, nullptr, r.attachment, r.layout,
                                          r.attachment == VK_ATTACHMENT_UNUSED ? VkImageAspectFlags(0) : aspect};
        };
        VkAttachmentReference2 colourReferences2[RenderPassDesc::MAX_COLOUR_ATTACHMENTS] = {};
        VkAttachmentReference2 resolveReferences2[RenderPassDesc::MAX_COLOUR_ATTACHMENTS] = {};
        for (uint32_t i = 0; i < colourCount; ++i)
        {
            colourReferences2[i] = reference2(colourReferences[i], VK_IMAGE_ASPECT_COLOR_BIT);
            resolveReferences2[i] = reference2(resolveReferences[i], VK_IMAGE_ASPECT_COLOR_BIT);
        }
        const VkAttachmentReference2 depthReference2 = reference2(depthReference, VK_IMAGE_ASPECT_DEPTH_BIT);
        const VkAttachmentReference2 rateReference{VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2, nullptr, rateIndex,
                                                   rateLayout, VK_IMAGE_ASPECT_COLOR_BIT};
        const uint32_t texelSize = mRenderDevice->getCaps()->shadingRateTileSize.value_or(0);
        VkFragmentShadingRateAttachmentInfoKHR rateInfo{};
        rateInfo.sType = VK_STRUCTURE_TYPE_FRAGMENT_SHADING_RATE_ATTACHMENT_INFO_KHR;
        rateInfo.pFragmentShadingRateAttachment = &rateReference;
        rateInfo.shadingRateAttachmentTexelSize = {texelSize, texelSize};
        VkSubpassDescription2 subpass2{};
        subpass2.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2;
        subpass2.pNext = &rateInfo;
        subpass2.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass2.colorAttachmentCount = colourCount;
        subpass2.pColorAttachments = colourReferences2;
        subpass2.pResolveAttachments = anyResolve ? resolveReferences2 : nullptr;
        subpass2.pDepthStencilAttachment = depth != nullptr ? &depthReference2 : nullptr;
        VkSubpassDependency2 dependency2{};
        dependency2.sType = VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2;
        dependency2.srcSubpass = dependency.srcSubpass;
        dependency2.dstSubpass = dependency.dstSubpass;
        dependency2.srcStageMask = dependency.srcStageMask;
        dependency2.dstStageMask = dependency.dstStageMask;
        dependency2.srcAccessMask = dependency.srcAccessMask;
        dependency2.dstAccessMask = dependency.dstAccessMask;
        VkRenderPassCreateInfo2 info2{};
        info2.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2;
        info2.attachmentCount = attachmentCount;
        info2.pAttachments = attachments2;
        info2.subpassCount = 1;
        info2.pSubpasses = &subpass2;
        info2.dependencyCount = dependencyCount;
        info2.pDependencies = &dependency2;
        checkVulkanResult(gVulkan.vkCreateRenderPass2(vkDevice, &info2, nullptr, &renderPass),
                          "vkCreateRenderPass2KHR(m_pRenderDevice->getVulkanDevice(), &vkRenderPassCreateInfo2, NULL, "
                          "&renderPass)",
                          SOURCE_FILE, __LINE__);
    }
    else
    {
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = attachmentCount;
        info.pAttachments = attachments;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = dependencyCount;
        info.pDependencies = &dependency;
        checkVulkanResult(gVulkan.vkCreateRenderPass(vkDevice, &info, nullptr, &renderPass),
                          "vkCreateRenderPass(m_pRenderDevice->getVulkanDevice(), &vkRenderPassCreateInfo, NULL, "
                          "&renderPass)",
                          SOURCE_FILE, __LINE__);
    }

    layout.colourCount = colourCount;
    layout.sourceStages = primary ? sourceStages : 0;
    layout.sourceAccess = primary ? sourceAccess : 0;
    layout.hasShadingRate = desc.shadingRateTexture != nullptr ? 1 : 0;
    const uint32_t id = registerRenderPassLayout(layout);

    uint32_t width = 1, height = 1;
    if (sizeSource != nullptr)
    {
        width = std::max(sizeSource->getWidth() >> sizeMip, 1u);
        height = std::max(sizeSource->getHeight() >> sizeMip, 1u);
    }
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = attachmentCount;
    framebufferInfo.pAttachments = views;
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateFramebuffer(vkDevice, &framebufferInfo, nullptr, &framebuffer),
                      "vkCreateFramebuffer(m_pRenderDevice->getVulkanDevice(), &vkFrameBufferCreateInfo, NULL, "
                      "&framebuffer)",
                      SOURCE_FILE, __LINE__);

    mBeginInfo = VkRenderPassBeginInfo{};
    mBeginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    mBeginInfo.renderPass = renderPass;
    mBeginInfo.framebuffer = framebuffer;
    mBeginInfo.renderArea = {{0, 0}, {width, height}};
    mBeginInfo.clearValueCount = attachmentCount;
    mBeginInfo.pClearValues = mClearValues;
    mSampleCount = sizeSource != nullptr ? sizeSource->getNumSamples() : 1;
    mColourAttachmentCount = colourCount;
    return id;
}

void VulkanCommandBuffer::beginRenderPassInternal()
{
    gVulkan.vkCmdBeginRenderPass(getCurrentCommandBuffer(0), &mBeginInfo, VK_SUBPASS_CONTENTS_INLINE);
    if (!mIsSecondary)
        for (uint32_t i = 0; i < mAttachmentStateCount; ++i)
            mAttachmentStates[i].texture->setStates(mAttachmentStates[i].state, mAttachmentStates[i].slice,
                                                    mAttachmentStates[i].mip);
    mRenderPassActive = true;
    ++mRenderPassBeginCount;
}

void VulkanCommandBuffer::endRenderPass()
{
    if (!mRenderPassActive)
        return;
    if (mCurrentPipeline == VK_NULL_HANDLE && mDummyPipeline != VK_NULL_HANDLE)
        gVulkan.vkCmdBindPipeline(getCurrentCommandBuffer(0), VK_PIPELINE_BIND_POINT_GRAPHICS, mDummyPipeline);
    endRenderPassInternal();
}

void VulkanCommandBuffer::endRenderPassInternal()
{
    mRenderPassActive = false;
    gVulkan.vkCmdEndRenderPass(getCurrentCommandBuffer(0));
    if (mIsSecondary)
        return;
    for (uint32_t i = 0; i < mPostPassCopyCount; ++i)
    {
        const PostPassCopy& copy = mPostPassCopies[i];
        copyTexture(copy.source, 0, 0, 0, 0, copy.source->getWidth(), copy.source->getHeight(), copy.destination, 0,
                    0, 0, 0);
    }
    if (mBackBufferPassActive)
        finishBackBuffer();
}

void VulkanCommandBuffer::beginBackBufferPass(uint32_t loadAction, uint32_t, int32_t keepContents, uint32_t,
                                              int32_t x, int32_t y, int32_t width, int32_t height)
{
    mTargetsSet = false;
    endRenderPass();
    fullStateReset();
    auto* window = static_cast<VulkanRenderWindow*>(mRenderDevice->getRenderWindow());
    if (window == nullptr || !window->acquireImage(mCurrentFrameContext->imageAvailable, mBackBufferTargets))
    {
        Log::getInstance().printError("Error: Failed to acquireImage, exiting.\n");
        std::exit(1);
    }
    const BackBufferTargets& targets = mBackBufferTargets;
    const bool intermediate = targets.intermediateImage != VK_NULL_HANDLE;
    mBackBufferPassActive = true;
    beginBackBufferRenderPass(intermediate ? targets.intermediateView : targets.swapchainView,
                              intermediate ? targets.intermediateFormat : targets.swapchainFormat,
                              intermediate ? targets.renderWidth : targets.swapchainWidth,
                              intermediate ? targets.renderHeight : targets.swapchainHeight, targets.preTransform,
                              !intermediate, loadAction, keepContents, x, y, width, height);
}

void VulkanCommandBuffer::beginBackBufferRenderPass(VkImageView view, VkFormat format, uint32_t width,
                                                    uint32_t height, uint32_t, bool targetIsSwapchain,
                                                    uint32_t loadAction, int32_t keepContents, int32_t x, int32_t y,
                                                    int32_t viewportWidth, int32_t viewportHeight)
{
    using namespace vulkan_render_pass_detail;
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    auto* window = static_cast<VulkanRenderWindow*>(mRenderDevice->getRenderWindow());
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = getLoadOp(loadAction, keepContents);
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (targetIsSwapchain)
        attachment.finalLayout =
            mSeparatePresentFamily ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    else
        attachment.finalLayout = window != nullptr && window->supportsTransferDestination()
                                     ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL
                                     : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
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
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateRenderPass(vkDevice, &info, nullptr, &renderPass),
                      "vkCreateRenderPass(m_pRenderDevice->getVulkanDevice(), &vkRenderPassCreateInfo, NULL, "
                      "&renderPass)",
                      SOURCE_FILE, __LINE__);
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &view;
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateFramebuffer(vkDevice, &framebufferInfo, nullptr, &framebuffer),
                      "vkCreateFramebuffer(m_pRenderDevice->getVulkanDevice(), &vkFrameBufferCreateInfo, NULL, "
                      "&framebuffer)",
                      SOURCE_FILE, __LINE__);

    mBeginInfo = VkRenderPassBeginInfo{};
    mBeginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    mBeginInfo.renderPass = renderPass;
    mBeginInfo.framebuffer = framebuffer;
    mBeginInfo.renderArea = {{0, 0}, {width, height}};
    // The back-buffer pass has no clear value of its own; a clearing load starts from opaque black.
    mClearValues[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    mBeginInfo.clearValueCount = attachment.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR ? 1 : 0;
    mBeginInfo.pClearValues = mClearValues;
    mReadOnlyDepthTexture = nullptr;
    mAttachmentStateCount = 0;
    mSampleCount = 1;
    mColourAttachmentCount = 1;
    mPostPassCopyCount = 0;

    RenderPassLayout layout;
    layout.colourCount = 1;
    layout.colourFormat[0] = format;
    layout.colourSamples[0] = 1;
    const uint32_t id = registerRenderPassLayout(layout);
    beginRenderPassInternal();
    mPipelineKey[0] = (mPipelineKey[0] & ~(uint64_t(0x3F) << 39)) | (uint64_t(id) << 39);
    deferPassDestruction(renderPass, framebuffer);
    VkCommandBuffer commandBuffer = getCurrentCommandBuffer(0);
    VkRect2D scissor{{0, 0}, {width, height}};
    gVulkan.vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    setViewport(commandBuffer, x, y, viewportWidth, viewportHeight);
}

void VulkanCommandBuffer::finishBackBuffer()
{
    mBackBufferPassActive = false;
    const BackBufferTargets& targets = mBackBufferTargets;
    VkCommandBuffer commandBuffer = getCurrentCommandBuffer(0);
    auto* window = static_cast<VulkanRenderWindow*>(mRenderDevice->getRenderWindow());
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = targets.swapchainImage;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    if (targets.intermediateImage != VK_NULL_HANDLE && targets.swapchainImage != VK_NULL_HANDLE && window != nullptr &&
        window->supportsTransferDestination())
    {
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        gVulkan.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                     0, 0, nullptr, 0, nullptr, 1, &barrier);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.srcOffsets[1] = {static_cast<int32_t>(targets.renderWidth), static_cast<int32_t>(targets.renderHeight), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.dstOffsets[1] = {static_cast<int32_t>(targets.swapchainWidth),
                              static_cast<int32_t>(targets.swapchainHeight), 1};
        gVulkan.vkCmdBlitImage(commandBuffer, targets.intermediateImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               targets.swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                               VK_FILTER_LINEAR);
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
        gVulkan.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                     VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    }
    else if (targets.intermediateImage != VK_NULL_HANDLE && targets.swapchainImage != VK_NULL_HANDLE)
    {
        // The swap chain takes no transfers: the present program draws the frame into it.
        drawPresentTriangle(targets);
    }
    if (mSeparatePresentFamily && targets.swapchainImage != VK_NULL_HANDLE)
    {
        barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = 0;
        barrier.srcQueueFamilyIndex = mRenderDevice->getGraphicsQueueFamily();
        barrier.dstQueueFamilyIndex = mRenderDevice->getPresentationQueueFamily();
        gVulkan.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                     VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        checkVulkanResult(gVulkan.vkBeginCommandBuffer(mCurrentFrameContext->presentationCommandBuffer, &beginInfo),
                          "vkBeginCommandBuffer(m_pCurrentFrameContext->m_presentationCommandBuffer, "
                          "&vkCommandBufferBeginInfo)",
                          vulkan_render_pass_detail::SOURCE_FILE, __LINE__);
        barrier.srcAccessMask = 0;
        gVulkan.vkCmdPipelineBarrier(mCurrentFrameContext->presentationCommandBuffer,
                                     VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                                     nullptr, 0, nullptr, 1, &barrier);
        gVulkan.vkEndCommandBuffer(mCurrentFrameContext->presentationCommandBuffer);
    }
}
