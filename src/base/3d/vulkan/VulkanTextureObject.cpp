#include "base/3d/vulkan/VulkanTextureObject.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanFormat.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanResourceState.h"

namespace vulkan_texture_object_detail
{
// The highest power of two (64 down to 1) in both sample-count masks, capping the request.
uint32_t capSamples(uint32_t requested, VkSampleCountFlags colour, VkSampleCountFlags depth)
{
    uint32_t highest = 1;
    for (uint32_t s = 64; s >= 1; s >>= 1)
    {
        if ((colour & s) && (depth & s))
        {
            highest = s;
            break;
        }
    }
    return std::min(std::max(requested, 1u), highest);
}

// The use a texture's format is tested for.
FormatUse formatUseOf(uint32_t type, bool renderTarget, bool isDepth, bool linearFilter)
{
    if (type == TEXTURE_BUFFER)
        return FormatUse::UniformTexelBuffer;
    if (renderTarget)
        return isDepth ? FormatUse::DepthStencilAttachment : FormatUse::ColorAttachment;
    return linearFilter ? FormatUse::SampledLinear : FormatUse::Sampled;
}

// Three-channel formats the device cannot use become their four-channel relatives.
uint32_t substituteUnsupportedFormat(VkPhysicalDevice physicalDevice, uint32_t format, FormatUse use, bool sRGB)
{
    auto supported = [&](PixelFormat candidate) {
        return isFormatSupported(physicalDevice, ::getVulkanFormat(physicalDevice, candidate, use, sRGB, false), use);
    };
    if (format == PF_BYTE_RGB24 && !supported(PF_BYTE_RGB24))
        return PF_BYTE_BGRA32;
    if (format == PF_BYTE_BGR24 && !supported(PF_BYTE_BGR24))
        return PF_BYTE_BGRA32;
    if (format == PF_FLOAT_RGB96 && !supported(PF_FLOAT_RGB96))
        return PF_FLOAT_RGBA128;
    return format;
}
}

VulkanTextureObject::VulkanTextureObject(VulkanRenderDevice* device) : mDevice(device) {}

VulkanTextureObject::~VulkanTextureObject()
{
    if (!mCreated)
        return;
    delete mBuffer;
    mBuffer = nullptr;
    VulkanCommandBuffer* main = mDevice->getMainVulkanCommandBuffer();
    if (mImage != nullptr)
        releaseImageDeferred(main, mImage, mSecondSyncPoint, mSecondValue);
    mImage = nullptr;
    for (ViewEntry& entry : mViews)
    {
        if (entry.attachmentView != VK_NULL_HANDLE)
            destroyImageViewDeferred(main, entry.attachmentView, mSecondSyncPoint, mSecondValue);
        if (entry.sampledView != VK_NULL_HANDLE)
            destroyImageViewDeferred(main, entry.sampledView, mSecondSyncPoint, mSecondValue);
    }
    mViews.clear();
}

uint32_t VulkanTextureObject::computeFullMipCount(uint32_t width, uint32_t height, uint32_t depth, bool renderTarget)
{
    uint32_t s = std::min(width, height);
    if (depth > 1 && depth < s)
        s = depth;
    const uint32_t limit = renderTarget ? 1 : 4;
    uint32_t count = 0;
    while (s > limit)
    {
        s >>= 1;
        ++count;
    }
    return count;
}

IResourceAllocation* VulkanTextureObject::getResourceAllocation()
{
    return mImage != nullptr ? mImage->allocation : nullptr;
}

VkImage VulkanTextureObject::getImage() const
{
    return mImage != nullptr ? mImage->image : VK_NULL_HANDLE;
}

VkFormat VulkanTextureObject::getVulkanFormat() const
{
    return mImage != nullptr ? static_cast<VkFormat>(mImage->format) : VK_FORMAT_UNDEFINED;
}

VkImageView VulkanTextureObject::getAttachmentView(uint32_t slice, uint32_t mip) const
{
    const uint32_t sliceIndex = mViewCounts.hasSliceViews ? std::min(slice + 1, mViewCounts.sliceViewCount - 1) : 0;
    const uint32_t mipIndex = mViewCounts.hasMipViews ? std::min(mip + 1, mViewCounts.mipViewCount - 1) : 0;
    const size_t index = size_t(sliceIndex) * mViewCounts.mipViewCount + mipIndex;
    return index < mViews.size() ? mViews[index].attachmentView : VK_NULL_HANDLE;
}

VkImageView VulkanTextureObject::getSubresourceView(uint32_t slice, uint32_t mip) const
{
    const uint32_t sliceIndex = mViewCounts.hasSliceViews ? std::min(slice + 1, mViewCounts.sliceViewCount - 1) : 0;
    const uint32_t mipIndex = mViewCounts.hasMipViews ? std::min(mip + 1, mViewCounts.mipViewCount - 1) : 0;
    const size_t index = size_t(sliceIndex) * mViewCounts.mipViewCount + mipIndex;
    if (index >= mViews.size())
        return VK_NULL_HANDLE;
    return mViews[index].attachmentView != VK_NULL_HANDLE ? mViews[index].attachmentView : mViews[index].sampledView;
}

uint32_t VulkanTextureObject::getRestingState(bool hasData) const
{
    if (mRenderTarget)
        return mIsDepth ? RESOURCE_STATE_DEPTH_WRITE : RESOURCE_STATE_COLOUR_TARGET;
    if (mNotSampled)
        return RESOURCE_STATE_UNDEFINED;
    if (mStorage)
        return RESOURCE_STATE_UNORDERED_ACCESS;
    if (hasData || (mFlags & TEXTURE_FLAG_INITIAL_STATE))
        return mIsDepth ? RESOURCE_STATE_DEPTH_READ : RESOURCE_STATE_SHADER_READ;
    return RESOURCE_STATE_UNDEFINED;
}

void VulkanTextureObject::initialise(VulkanCommandBuffer* commandBuffer, const TextureObjectDesc& desc)
{
    using namespace vulkan_texture_object_detail;
    VkPhysicalDevice physicalDevice = mDevice->getVulkanPhysicalDevice();
    mType = desc.type;
    mRequestedFormat = desc.format;
    mFormat = desc.format;
    mFlags = desc.flags;
    mWidth = std::max(desc.width, 1u);
    mHeight = std::max(desc.height, 1u);
    mArraySize = std::max(desc.arraySize, 1u);
    mDepth = desc.depth == 0 || desc.depth == 0xFFFFFFFFu ? 1 : desc.depth;
    const PixelFormatInfo& info = getPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    mIsDepth = (info.flags & PFF_DEPTH) != 0;
    mRenderTarget = (mFlags & TEXTURE_FLAG_RENDER_TARGET) != 0;
    mShadingRate = (mFlags & TEXTURE_FLAG_SHADING_RATE) != 0;
    mTransient = (mFlags & TEXTURE_FLAG_TRANSIENT) != 0;
    mNotSampled = (mFlags & TEXTURE_FLAG_NOT_SAMPLED) != 0;
    mStorage = (mFlags & TEXTURE_FLAG_STORAGE) != 0;
    mLinearFilter = (info.flags & PFF_FILTERABLE) != 0 && !mIsDepth;
    mSRGB = desc.sRGB;
    if (desc.numMipmaps >= 0)
        mNumMipmaps = static_cast<uint32_t>(desc.numMipmaps);
    else
        mNumMipmaps = mType == TEXTURE_BUFFER ? 0 : computeFullMipCount(mWidth, mHeight, mDepth, mRenderTarget);
    if (mRenderTarget)
    {
        if (mIsDepth)
            mClearDepth = desc.clearDepth;
        else
            std::memcpy(mClearColour, desc.clearColour, sizeof(mClearColour));
    }
    mAspect = mIsDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    const VkPhysicalDeviceLimits& limits = mDevice->getPhysicalDeviceProperties().limits;
    mSamples = capSamples(desc.samples, limits.framebufferColorSampleCounts, limits.framebufferDepthSampleCounts);

    mFormat = substituteUnsupportedFormat(physicalDevice, mFormat,
                                          formatUseOf(mType, mRenderTarget, mIsDepth, mLinearFilter), mSRGB);
    const PixelFormatInfo& usedInfo = getPixelFormatInfo(static_cast<PixelFormat>(mFormat));
    mBytesPerPixel = usedInfo.bytesPerPixel;
    if (usedInfo.flags & PFF_DEPTH)
        mValueKind = VALUE_DEPTH;
    else if (usedInfo.flags & PFF_INT32)
        mValueKind = (usedInfo.flags & PFF_SIGNED) ? VALUE_SIGNED : VALUE_UNSIGNED;
    else
        mValueKind = VALUE_FLOAT;
    mSliceCount = mType == TEXTURE_CUBE ? 6 : (mType == TEXTURE_2D_ARRAY ? mArraySize : 1);
    mStates.assign(mSliceCount, std::vector<uint32_t>(mNumMipmaps + 1, RESOURCE_STATE_UNDEFINED));

    if (mType == TEXTURE_BUFFER)
    {
        mBuffer = new VulkanBufferResource(
            mDevice, commandBuffer, PixelFormatUtil::getMemorySize(mWidth, 1, 1, static_cast<PixelFormat>(mFormat)),
            mFlags, mStorage ? BUFFER_TYPE_TEXEL_READ_WRITE : BUFFER_TYPE_TEXEL_READ, nullptr, mFormat);
        mCreated = true;
        uploadInitialData(commandBuffer, desc);
        return;
    }

    VulkanResourceAllocator::ImageDesc imageDesc;
    imageDesc.kind = mType;
    imageDesc.pixelFormat = mFormat;
    imageDesc.width = mWidth;
    imageDesc.height = mHeight;
    imageDesc.depth = mDepth;
    imageDesc.samples = mSamples;
    imageDesc.arraySize = mArraySize;
    imageDesc.mipLevels = mNumMipmaps + 1;
    imageDesc.sRGB = mSRGB;
    imageDesc.renderTarget = mRenderTarget;
    imageDesc.transient = mTransient;
    imageDesc.notSampled = mNotSampled;
    imageDesc.linearFilter = mLinearFilter;
    imageDesc.storage = mStorage;
    imageDesc.arrayCompatible3D = mRenderTarget || (mFlags & TEXTURE_FLAG_SLICE_VIEWS);
    imageDesc.shadingRate = mShadingRate;
    if (desc.aliasAllocation != nullptr)
    {
        imageDesc.aliasAllocation = static_cast<VulkanMemoryAllocator::Allocation*>(desc.aliasAllocation);
        imageDesc.aliasOffset = desc.aliasOffset;
    }
    mImage = mDevice->getResourceAllocator()->createImage(imageDesc, MemoryKind::DeviceLocal, true);
    if (mImage == nullptr)
        return;
    createViews(true);
    mCreated = true;
    uploadInitialData(commandBuffer, desc);
}

bool VulkanTextureObject::describeImage(const VulkanRenderDevice& device, const TextureObjectDesc& desc,
                                        VulkanResourceAllocator::ImageDesc& out)
{
    using namespace vulkan_texture_object_detail;
    if (desc.type == TEXTURE_BUFFER)
        return false;
    const PixelFormatInfo& info = getPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    const bool isDepth = (info.flags & PFF_DEPTH) != 0;
    out = VulkanResourceAllocator::ImageDesc{};
    out.kind = desc.type;
    out.width = std::max(desc.width, 1u);
    out.height = std::max(desc.height, 1u);
    out.depth = desc.depth == 0 || desc.depth == 0xFFFFFFFFu ? 1 : desc.depth;
    out.arraySize = std::max(desc.arraySize, 1u);
    const VkPhysicalDeviceLimits& limits = device.getPhysicalDeviceProperties().limits;
    out.samples = capSamples(desc.samples, limits.framebufferColorSampleCounts, limits.framebufferDepthSampleCounts);
    out.renderTarget = (desc.flags & TEXTURE_FLAG_RENDER_TARGET) != 0;
    out.mipLevels = (desc.numMipmaps >= 0 ? static_cast<uint32_t>(desc.numMipmaps)
                                          : computeFullMipCount(out.width, out.height, out.depth, out.renderTarget)) +
                    1;
    out.sRGB = desc.sRGB;
    out.notSampled = (desc.flags & TEXTURE_FLAG_NOT_SAMPLED) != 0;
    out.linearFilter = (info.flags & PFF_FILTERABLE) != 0 && !isDepth;
    out.storage = (desc.flags & TEXTURE_FLAG_STORAGE) != 0;
    out.arrayCompatible3D = out.renderTarget || (desc.flags & TEXTURE_FLAG_SLICE_VIEWS) != 0;
    out.shadingRate = (desc.flags & TEXTURE_FLAG_SHADING_RATE) != 0;
    out.pixelFormat =
        substituteUnsupportedFormat(device.getVulkanPhysicalDevice(), desc.format,
                                    formatUseOf(desc.type, out.renderTarget, isDepth, out.linearFilter), desc.sRGB);
    return true;
}

VkImageView VulkanTextureObject::createView(VkImageViewType type, uint32_t baseMip, uint32_t levelCount,
                                            uint32_t baseLayer, uint32_t layerCount)
{
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = mImage->image;
    info.viewType = type;
    info.format = static_cast<VkFormat>(mImage->format);
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = {mAspect, baseMip, levelCount, baseLayer, layerCount};
    VkImageView view = VK_NULL_HANDLE;
    checkVulkanResult(gVulkan.vkCreateImageView(mDevice->getVulkanDevice(), &info, nullptr, &view),
                      "vkCreateImageView(m_pRenderDevice->getVulkanDevice(), pVkImageViewCreateInfo, NULL, "
                      "&vkImageView)",
                      "src/base/3d/vulkan/VulkanResourceAllocator", 538);
    return view;
}

void VulkanTextureObject::createViews(bool attachmentViews)
{
    ViewCounts& counts = mViewCounts;
    counts.hasMipViews = mRenderTarget || mStorage || (mFlags & TEXTURE_FLAG_MIP_VIEWS) ? 1 : 0;
    counts.hasSliceViews = mRenderTarget || (mFlags & TEXTURE_FLAG_SLICE_VIEWS) ? 1 : 0;
    counts.viewLevelCount = mNumMipmaps + 1;
    counts.mipViewCount = counts.hasMipViews ? counts.viewLevelCount + 1 : 1;
    counts.viewLayerCount =
        mType == TEXTURE_3D ? mDepth : (mType == TEXTURE_CUBE ? 6 : (mType == TEXTURE_2D_ARRAY ? mArraySize : 1));
    counts.sliceViewCount = counts.hasSliceViews ? counts.viewLayerCount + 1 : 1;
    mViews.assign(size_t(counts.mipViewCount) * counts.sliceViewCount, ViewEntry{});
    const VkImageLayout sampledLayout =
        mIsDepth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    for (uint32_t sliceIndex = 0; sliceIndex < counts.sliceViewCount; ++sliceIndex)
    {
        const bool singleSlice = sliceIndex >= 1;
        const uint32_t baseSlice = singleSlice ? sliceIndex - 1 : 0;
        for (uint32_t mipIndex = 0; mipIndex < counts.mipViewCount; ++mipIndex)
        {
            ViewEntry& entry = mViews[size_t(sliceIndex) * counts.mipViewCount + mipIndex];
            const uint32_t baseMip = mipIndex >= 1 ? mipIndex - 1 : 0;
            if (mRenderTarget && attachmentViews)
            {
                // A 3D render target renders into one depth slice through its 2D-array compatibility.
                entry.attachmentView =
                    createView(singleSlice ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY, baseMip, 1, baseSlice,
                               singleSlice ? 1 : counts.viewLayerCount);
            }
            if (!mNotSampled)
            {
                VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
                uint32_t layerCount = singleSlice || mShadingRate ? 1 : counts.viewLayerCount;
                if (mType == TEXTURE_3D)
                {
                    type = singleSlice ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_3D;
                    layerCount = 1;
                }
                else if (mType == TEXTURE_CUBE)
                {
                    type = singleSlice ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_CUBE;
                }
                else if (mType == TEXTURE_2D_ARRAY)
                {
                    type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
                }
                entry.sampledView =
                    createView(type, baseMip, mipIndex == 0 ? counts.viewLevelCount : 1, baseSlice, layerCount);
                entry.sampledDescriptor = {VK_NULL_HANDLE, entry.sampledView, sampledLayout};
                entry.storageDescriptor = {VK_NULL_HANDLE, entry.sampledView, VK_IMAGE_LAYOUT_GENERAL};
            }
        }
    }
    if (!mNotSampled && !mViews.empty())
        mReadOnlyDepthDescriptor = {VK_NULL_HANDLE, mViews[0].sampledView,
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
}

void VulkanTextureObject::setStates(uint32_t state, uint32_t slice, uint32_t mip)
{
    for (uint32_t s = 0; s < mSliceCount; ++s)
    {
        if (slice != 0xFFFFFFFFu && s != slice)
            continue;
        for (uint32_t m = 0; m <= mNumMipmaps; ++m)
            if (mip == 0xFFFFFFFFu || m == mip)
                mStates[s][m] = state;
    }
}

bool VulkanTextureObject::initFromSource(VulkanCommandBuffer* commandBuffer, VulkanTextureObject* source,
                                         int32_t mipOffset, const void* data)
{
    mType = source->mType;
    mRequestedFormat = source->mRequestedFormat;
    mFormat = source->mFormat;
    mFlags = source->mFlags;
    mDepth = source->mDepth;
    mArraySize = source->mArraySize;
    mSamples = source->mSamples;
    mBytesPerPixel = source->mBytesPerPixel;
    mSliceCount = source->mSliceCount;
    mSRGB = source->mSRGB;
    mRenderTarget = source->mRenderTarget;
    mTransient = source->mTransient;
    mIsDepth = source->mIsDepth;
    mNotSampled = source->mNotSampled;
    mStorage = source->mStorage;
    mShadingRate = source->mShadingRate;
    mLinearFilter = source->mLinearFilter;
    std::memcpy(mClearColour, source->mClearColour, sizeof(mClearColour));
    mClearDepth = source->mClearDepth;
    mAspect = source->mAspect;
    mValueKind = source->mValueKind;
    const int32_t levels = int32_t(source->mNumMipmaps) + mipOffset;
    if (levels < 0 || mType == TEXTURE_BUFFER)
        return false;
    mNumMipmaps = static_cast<uint32_t>(levels);
    mWidth = mipOffset > 0 ? source->mWidth << mipOffset : std::max(source->mWidth >> -mipOffset, 1u);
    mHeight = mipOffset > 0 ? source->mHeight << mipOffset : std::max(source->mHeight >> -mipOffset, 1u);
    mTransitionsManagedExternally = true;
    mStates.assign(mSliceCount, std::vector<uint32_t>(mNumMipmaps + 1, mipOffset > 0
                                                                           ? uint32_t(RESOURCE_STATE_COPY_DESTINATION)
                                                                           : uint32_t(RESOURCE_STATE_UNDEFINED)));

    VulkanResourceAllocator::ImageDesc imageDesc;
    imageDesc.kind = mType;
    imageDesc.pixelFormat = mFormat;
    imageDesc.width = mWidth;
    imageDesc.height = mHeight;
    imageDesc.depth = mDepth;
    imageDesc.samples = mSamples;
    imageDesc.arraySize = mArraySize;
    imageDesc.mipLevels = mNumMipmaps + 1;
    imageDesc.sRGB = mSRGB;
    imageDesc.renderTarget = mRenderTarget;
    imageDesc.transient = mTransient;
    imageDesc.notSampled = mNotSampled;
    imageDesc.linearFilter = mLinearFilter;
    imageDesc.storage = mStorage;
    imageDesc.shadingRate = mShadingRate;
    mImage = mDevice->getResourceAllocator()->createImage(imageDesc, MemoryKind::DeviceLocal, true);
    if (mImage == nullptr)
        return false;
    createViews(false);
    mCreated = true;
    if (mipOffset > 0 && data == nullptr)
        return true;

    // The copies run on the graphics queue at once, also on a device with a transfer queue, so the
    // new texture is complete when this returns and nothing is left for a later update.
    const uint32_t type = commandBuffer->getCurrentType();
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = mImage->image;
    barrier.subresourceRange = {mAspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    gVulkan.vkCmdPipelineBarrier(commandBuffer->getCurrentCommandBuffer(type), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    if (mipOffset <= 0)
    {
        copyMipsFrom(commandBuffer, source, static_cast<uint32_t>(-mipOffset), 0, mNumMipmaps + 1);
        return true;
    }
    uploadLevels(commandBuffer, type, static_cast<const uint8_t*>(data), 0, 1, 0, static_cast<uint32_t>(mipOffset),
                 nullptr);
    copyMipsFrom(commandBuffer, source, 0, static_cast<uint32_t>(mipOffset), source->mNumMipmaps + 1);
    return true;
}

void VulkanTextureObject::copyMipsFrom(VulkanCommandBuffer* commandBuffer, VulkanTextureObject* source,
                                       uint32_t skipSource, uint32_t skipTarget, uint32_t count)
{
    const uint32_t type = commandBuffer->getCurrentType();
    VkCommandBuffer vkCommandBuffer = commandBuffer->getCurrentCommandBuffer(type);
    const uint32_t sourceState = source->mStates[0][0];
    // A source that was never written has no layout to return to; it stays a copy source.
    const uint32_t restingState = sourceState == RESOURCE_STATE_UNDEFINED ? uint32_t(RESOURCE_STATE_SHADER_READ)
                                                                          : sourceState;
    const ResourceStateInfo& from = getResourceStateInfo(sourceState);
    const ResourceStateInfo& resting = getResourceStateInfo(restingState);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.subresourceRange = {source->mAspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    if (sourceState != RESOURCE_STATE_COPY_SOURCE)
    {
        barrier.image = source->getImage();
        barrier.oldLayout = from.layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcAccessMask = from.readOnly ? 0 : from.access;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        gVulkan.vkCmdPipelineBarrier(vkCommandBuffer, from.stages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                     nullptr, 1, &barrier);
    }
    const uint32_t layers = mType == TEXTURE_3D ? 1 : mSliceCount;
    std::vector<VkImageCopy> regions;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t sourceLevel = skipSource + i;
        const uint32_t targetLevel = skipTarget + i;
        if (sourceLevel > source->mNumMipmaps || targetLevel > mNumMipmaps)
            break;
        VkImageCopy region{};
        region.srcSubresource = {source->mAspect, sourceLevel, 0, layers};
        region.dstSubresource = {mAspect, targetLevel, 0, layers};
        region.extent = {std::max(source->mWidth >> sourceLevel, 1u), std::max(source->mHeight >> sourceLevel, 1u),
                         1};
        regions.push_back(region);
    }
    if (!regions.empty())
        gVulkan.vkCmdCopyImage(vkCommandBuffer, source->getImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, getImage(),
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(regions.size()),
                               regions.data());
    barrier.image = getImage();
    barrier.subresourceRange.aspectMask = mAspect;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = resting.layout;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = resting.access;
    gVulkan.vkCmdPipelineBarrier(vkCommandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, resting.stages, 0, 0, nullptr, 0,
                                 nullptr, 1, &barrier);
    setStates(restingState, 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (sourceState != RESOURCE_STATE_COPY_SOURCE)
    {
        barrier.image = source->getImage();
        barrier.subresourceRange.aspectMask = source->mAspect;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = resting.layout;
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = resting.access;
        gVulkan.vkCmdPipelineBarrier(vkCommandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                                     nullptr, 0, nullptr, 1, &barrier);
        source->setStates(restingState, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
}
