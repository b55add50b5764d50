#include "base/3d/vulkan/VulkanRenderWindow.h"

#include <algorithm>

#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/misc/Log.h"

namespace vulkan_render_window_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanRenderWindow";

// Rank of a surface format for the back buffer; -1 for formats outside the table.
int rankSurfaceFormat(VkFormat format, bool srgb)
{
    if (srgb)
    {
        switch (format)
        {
        case VK_FORMAT_R8G8B8_SRGB:
        case VK_FORMAT_B8G8R8_SRGB:
            return 0;
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
            return 1;
        case VK_FORMAT_R8G8B8A8_SRGB:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return 2;
        default:
            return -1;
        }
    }
    switch (format)
    {
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_B5G6R5_UNORM_PACK16:
        return 0;
    case VK_FORMAT_R8G8B8_UNORM:
    case VK_FORMAT_B8G8R8_UNORM:
        return 1;
    case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
        return 2;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM:
        return 3;
    default:
        return -1;
    }
}

void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkAccessFlags sourceAccess, VkAccessFlags destinationAccess)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    gVulkan.vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
}

VkImageView createColourView(VkDevice device, VkImage image, VkFormat format)
{
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkImageView view = VK_NULL_HANDLE;
    if (gVulkan.vkCreateImageView(device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return view;
}
}

void releaseImageDeferred(VulkanCommandBuffer* commandBuffer, ImageRecord* record, SyncPoint* secondSyncPoint,
                          uint64_t secondValue)
{
    ScopedLock lock(commandBuffer->getFrameLock());
    SyncPoint* syncPoint = commandBuffer->getCurrentSyncPoint(0);
    commandBuffer->getRenderDevice()->getResourceAllocator()->releaseImage(record, syncPoint, syncPoint->target,
                                                                           secondSyncPoint, secondValue);
}

void destroyImageViewDeferred(VulkanCommandBuffer* commandBuffer, VkImageView view, SyncPoint* secondSyncPoint,
                              uint64_t secondValue)
{
    ScopedLock lock(commandBuffer->getFrameLock());
    SyncPoint* syncPoint = commandBuffer->getCurrentSyncPoint(0);
    commandBuffer->getRenderDevice()->getResourceAllocator()->destroyImageViewDeferred(view, syncPoint,
                                                                                       syncPoint->target,
                                                                                       secondSyncPoint, secondValue);
}

VulkanRenderWindow::VulkanRenderWindow(VulkanRenderDevice* device) : mRenderDevice(device) {}

bool VulkanRenderWindow::chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats, bool srgb,
                                             VkSurfaceFormatKHR& outFormat)
{
    outFormat = {srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED)
        return true;
    int bestRank = -1;
    for (const VkSurfaceFormatKHR& format : formats)
    {
        const int rank = vulkan_render_window_detail::rankSurfaceFormat(format.format, srgb);
        if (rank > bestRank)
        {
            bestRank = rank;
            outFormat = format;
        }
    }
    return bestRank >= 0;
}

uint32_t VulkanRenderWindow::chooseImageCount(uint32_t wanted, uint32_t surfaceMin, uint32_t surfaceMax)
{
    if (wanted < surfaceMin)
        return surfaceMin;
    return surfaceMax != 0 ? std::min(wanted, surfaceMax) : wanted;
}

VulkanRenderWindow::~VulkanRenderWindow()
{
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    if (mRenderDevice->getPresentationQueue() != VK_NULL_HANDLE)
        gVulkan.vkQueueWaitIdle(mRenderDevice->getPresentationQueue());
    VulkanCommandBuffer* main = mRenderDevice->getMainVulkanCommandBuffer();
    if (mIntermediateImage != nullptr)
        releaseImageDeferred(main, mIntermediateImage, nullptr, 0);
    if (mIntermediateView != VK_NULL_HANDLE)
        destroyImageViewDeferred(main, mIntermediateView, nullptr, 0);
    for (VkImageView view : mImageViews)
        gVulkan.vkDestroyImageView(vkDevice, view, nullptr);
    if (mSwapchain != VK_NULL_HANDLE)
        gVulkan.vkDestroySwapchainKHR(vkDevice, mSwapchain, nullptr);
    for (RetiredSwapchain& retired : mRetired)
        destroyRetired(retired);
    mRetired.clear();
    // The surface goes after every swap chain built on it; nothing else would ever destroy it.
    if (mSurface != VK_NULL_HANDLE)
        gVulkan.vkDestroySurfaceKHR(mRenderDevice->getVulkanInstance(), mSurface, nullptr);
    mRenderDevice->forgetRenderWindow(this);
}

void VulkanRenderWindow::destroyRetired(RetiredSwapchain& retired)
{
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    for (VkImageView view : retired.views)
        gVulkan.vkDestroyImageView(vkDevice, view, nullptr);
    gVulkan.vkDestroySwapchainKHR(vkDevice, retired.swapchain, nullptr);
}

void VulkanRenderWindow::init(const RenderWindowDesc& desc)
{
    using namespace vulkan_render_window_detail;
    VkSurfaceCapabilitiesKHR capabilities{};
    checkVulkanResult(gVulkan.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(mRenderDevice->getVulkanPhysicalDevice(),
                                                                        mSurface, &capabilities),
                      "vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_pRenderDevice->getVulkanPhysicalDevice(), "
                      "m_surface, &surfaceCapabilities)",
                      SOURCE_FILE, __LINE__);
    mTransferSourceUsage = (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    mTransferDestinationUsage = (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
    mSrgbBackBuffer = desc.sRGB != 0;
    mWindowPixelFormat = PF_BYTE_BGRA32;
    mSwapchainFormat = mSrgbBackBuffer ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
    mVsync = desc.vsync != 0;
    createSwapchain();

    VulkanResourceAllocator::ImageDesc imageDesc;
    imageDesc.kind = 0;
    imageDesc.pixelFormat = PF_BYTE_RGBA32;
    imageDesc.width = std::max(getWidth(), 1u);
    imageDesc.height = std::max(getHeight(), 1u);
    imageDesc.renderTarget = true;
    mIntermediateImage = mRenderDevice->getResourceAllocator()->createImage(imageDesc, MemoryKind::DeviceLocal, false);
    if (mIntermediateImage != nullptr)
        mIntermediateView =
            createColourView(mRenderDevice->getVulkanDevice(), mIntermediateImage->image, VK_FORMAT_R8G8B8A8_UNORM);
    mZeroExtent = false;
    mInitialised = true;
}

bool VulkanRenderWindow::createSwapchain()
{
    using namespace vulkan_render_window_detail;
    Log& log = Log::getInstance();
    const VkPhysicalDevice physicalDevice = mRenderDevice->getVulkanPhysicalDevice();
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    mCurrentImageIndex = NO_IMAGE;
    VkSurfaceCapabilitiesKHR capabilities{};
    if (gVulkan.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, mSurface, &capabilities) != VK_SUCCESS)
    {
        log.printError("Error: failed to query vulkan surface capabilities.\n");
        return false;
    }
    // Neither opaque nor inherit: take whatever mode the surface offers first.
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
    {
        if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR)
            compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
        else
            for (uint32_t bit = 1; bit <= VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; bit <<= 1)
                if (capabilities.supportedCompositeAlpha & bit)
                {
                    compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(bit);
                    break;
                }
    }

    uint32_t formatCount = 0;
    if (gVulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, mSurface, &formatCount, nullptr) != VK_SUCCESS)
    {
        log.printError("Error: failed to query vulkan surface formats.\n");
        return false;
    }
    if (formatCount == 0)
    {
        log.printError("Error: failed to find a pixel format supporting presentation.\n");
        return false;
    }
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    const VkResult formatsResult =
        gVulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, mSurface, &formatCount, formats.data());
    if (formatsResult != VK_SUCCESS && formatsResult != VK_INCOMPLETE)
    {
        log.printError("Error: failed to query vulkan surface formats.\n");
        return false;
    }
    formats.resize(formatCount);
    mHdr10Available = mRenderDevice->isSwapchainColorSpaceAvailable() &&
                      std::any_of(formats.begin(), formats.end(), [](const VkSurfaceFormatKHR& f) {
                          return f.colorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT;
                      });
    VkSurfaceFormatKHR chosen{};
    if (!chooseSurfaceFormat(formats, mSrgbBackBuffer, chosen))
    {
        log.printError("Error: failed to find a pixel format supporting presentation.\n");
        return false;
    }

    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    uint32_t wantedCount = 3;
    if (!mVsync)
    {
        uint32_t modeCount = 0;
        if (gVulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, mSurface, &modeCount, nullptr) ==
                VK_SUCCESS &&
            modeCount > 0)
        {
            std::vector<VkPresentModeKHR> modes(modeCount);
            if (gVulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, mSurface, &modeCount,
                                                                   modes.data()) == VK_SUCCESS &&
                std::find(modes.begin(), modes.begin() + modeCount, VK_PRESENT_MODE_IMMEDIATE_KHR) !=
                    modes.begin() + modeCount)
            {
                presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
                wantedCount = 2;
            }
        }
    }

    VkBool32 supported = VK_FALSE;
    if (gVulkan.vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, mRenderDevice->getPresentationQueueFamily(),
                                                     mSurface, &supported) != VK_SUCCESS ||
        !supported)
    {
        log.printError("Error: failed to verify surface.\n");
        return false;
    }

    mSwapchainWidth = getWindowWidth();
    mSwapchainHeight = getWindowHeight();
    mReportedWidth = mSwapchainWidth;
    mReportedHeight = mSwapchainHeight;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usesFixedBackBuffer() && mTransferDestinationUsage)
        usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    const uint32_t minImageCount =
        chooseImageCount(wantedCount, capabilities.minImageCount, capabilities.maxImageCount);

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = mSurface;
    info.minImageCount = minImageCount;
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = {mSwapchainWidth, mSwapchainHeight};
    info.imageArrayLayers = 1;
    info.imageUsage = usage;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = static_cast<VkSurfaceTransformFlagBitsKHR>(mPreTransform);
    info.compositeAlpha = compositeAlpha;
    info.presentMode = presentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = mSwapchain;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult result = gVulkan.vkCreateSwapchainKHR(vkDevice, &info, nullptr, &swapchain);
    if (result != VK_SUCCESS)
    {
        log.printError("Error: failed to create vulkan swap chain. Error code: %d\n", static_cast<int>(result));
        return false;
    }
    mHdr10Active = chosen.colorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT;
    const VkSwapchainKHR oldSwapchain = mSwapchain;
    mSwapchain = swapchain;
    if (oldSwapchain != VK_NULL_HANDLE)
    {
        mRetired.push_back({mRenderDevice->getFrameNumber(), oldSwapchain, mImageViews});
        mImageViews.clear();
    }
    mSwapchainValid = false;
    uint32_t imageCount = 0;
    if (gVulkan.vkGetSwapchainImagesKHR(vkDevice, mSwapchain, &imageCount, nullptr) != VK_SUCCESS || imageCount == 0)
    {
        log.printError("Error: failed to retrieve vulkan swap chain images.\n");
        return false;
    }
    mImages.resize(imageCount);
    if (gVulkan.vkGetSwapchainImagesKHR(vkDevice, mSwapchain, &imageCount, mImages.data()) != VK_SUCCESS)
    {
        log.printError("Error: failed to retrieve vulkan swap chain images.\n");
        return false;
    }
    mSwapchainFormat = chosen.format;
    mImageViews.assign(imageCount, VK_NULL_HANDLE);
    for (uint32_t i = 0; i < imageCount; ++i)
    {
        mImageViews[i] = createColourView(vkDevice, mImages[i], mSwapchainFormat);
        if (mImageViews[i] == VK_NULL_HANDLE)
        {
            log.printError("Error: failed to create swap chain image views.\n");
            return false;
        }
    }
    mSwapchainValid = true;
    log.print("Successfully created swap chain with size %dx%d (%d buffers)\n", static_cast<int>(mSwapchainWidth),
              static_cast<int>(mSwapchainHeight), static_cast<int>(minImageCount));
    return true;
}

bool VulkanRenderWindow::acquireImage(VkSemaphore imageAvailable, BackBufferTargets& targets)
{
    Log& log = Log::getInstance();
    const VkPhysicalDevice physicalDevice = mRenderDevice->getVulkanPhysicalDevice();
    auto zeroExtent = [&]() {
        VkSurfaceCapabilitiesKHR capabilities{};
        gVulkan.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, mSurface, &capabilities);
        return capabilities.currentExtent.width == 0 || capabilities.currentExtent.height == 0;
    };
    if (mZeroExtent && !zeroExtent())
        mZeroExtent = false;
    if (mZeroExtent)
    {
        targets.swapchainImage = VK_NULL_HANDLE;
    }
    else
    {
        if (!mSwapchainValid ||
            ((getWidth() != mSwapchainWidth || getHeight() != mSwapchainHeight) && !usesFixedBackBuffer()))
            createSwapchain();
        if (mCurrentImageIndex == NO_IMAGE)
        {
            uint32_t tries = 0;
            while (true)
            {
                if (tries >= 8)
                {
                    log.printError("Error: vkAcquireNextImageKHR() failed after too many tries.\n");
                    return false;
                }
                const VkResult result =
                    mSwapchainValid ? gVulkan.vkAcquireNextImageKHR(mRenderDevice->getVulkanDevice(), mSwapchain,
                                                                    UINT64_MAX, imageAvailable, VK_NULL_HANDLE,
                                                                    &mCurrentImageIndex)
                                    : VK_ERROR_OUT_OF_DATE_KHR;
                if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
                    break;
                if (result == VK_NOT_READY)
                {
                    ++tries;
                    continue;
                }
                if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_ERROR_SURFACE_LOST_KHR)
                {
                    if (zeroExtent())
                    {
                        mZeroExtent = true;
                        mCurrentImageIndex = NO_IMAGE;
                        mSwapchainWidth = 0;
                        mSwapchainHeight = 0;
                        break;
                    }
                    createSwapchain();
                    ++tries;
                    continue;
                }
                log.printError("Error: vkAcquireNextImageKHR() failed with unhandled error %d.\n",
                               static_cast<int>(result));
                return false;
            }
        }
        if (mZeroExtent)
        {
            targets.swapchainImage = VK_NULL_HANDLE;
        }
        else
        {
            targets.swapchainImage = mImages[mCurrentImageIndex];
            targets.swapchainView = mImageViews[mCurrentImageIndex];
            targets.swapchainFormat = mSwapchainFormat;
            targets.swapchainWidth = mReportedWidth;
            targets.swapchainHeight = mReportedHeight;
        }
    }
    if (mZeroExtent || usesFixedBackBuffer())
    {
        targets.intermediateImage = mIntermediateImage != nullptr ? mIntermediateImage->image : VK_NULL_HANDLE;
        targets.intermediateView = mIntermediateView;
        targets.intermediateFormat = VK_FORMAT_R8G8B8A8_UNORM;
        targets.renderWidth = getWidth();
        targets.renderHeight = getHeight();
    }
    else
    {
        targets.intermediateImage = VK_NULL_HANDLE;
    }
    targets.preTransform = mPreTransform;
    return true;
}

void VulkanRenderWindow::present()
{
    using namespace vulkan_render_window_detail;
    for (VulkanCommandBuffer* commandBuffer : mRenderDevice->getCommandBuffers())
        commandBuffer->endFrame();
    VulkanCommandBuffer* main = mRenderDevice->getMainVulkanCommandBuffer();
    main->endFrame();
    if (main->isPresentSemaphoreUsed() && mCurrentImageIndex != NO_IMAGE)
    {
        VulkanCommandBuffer::FrameContext* context = main->getCurrentFrameContext();
        VkSemaphore* wait = &context->renderDone;
        if (main->hasSeparatePresentFamily() && main->getBackBufferTargets().swapchainImage != VK_NULL_HANDLE)
        {
            wait = &context->presentationDone;
            context->presentationDoneUsed = true;
        }
        else
        {
            context->renderDoneUsed = true;
        }
        mPresentedImageIndex = mCurrentImageIndex;
        VkPresentInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = wait;
        info.swapchainCount = 1;
        info.pSwapchains = &mSwapchain;
        info.pImageIndices = &mPresentedImageIndex;
        const VkResult result = gVulkan.vkQueuePresentKHR(mRenderDevice->getPresentationQueue(), &info);
        // A swap chain that no longer matches the surface is rebuilt at the next acquire.
        if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR)
            mSwapchainValid = false;
        else
            checkVulkanResult(result, "vkQueuePresentKHR(m_pRenderDevice->getPresentationQueue(), &presentInfo)",
                              SOURCE_FILE, __LINE__);
    }
    mCurrentImageIndex = NO_IMAGE;
    const uint32_t completed = mRenderDevice->getCompletedFrameNumber();
    while (!mRetired.empty() && mRetired.front().frameNumber <= completed)
    {
        destroyRetired(mRetired.front());
        mRetired.pop_front();
    }
    mRenderDevice->beginFrame(true);
}

bool VulkanRenderWindow::windowSystemQueryFour(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
{
    a = b = c = d = 0;
    return false;
}

uint32_t VulkanRenderWindow::getScreenshotSize(PixelFormat format)
{
    return PixelFormatUtil::getMemorySize(mReportedWidth, mReportedHeight, 1,
                                          format == PF_UNKNOWN ? PF_BYTE_BGRA32 : format);
}

bool VulkanRenderWindow::screenshot(void* destination, void*, PixelFormat format)
{
    using namespace vulkan_render_window_detail;
    Log& log = Log::getInstance();
    if (mRenderDevice->getGraphicsQueueFamily() != mRenderDevice->getPresentationQueueFamily())
    {
        log.print("Screenshot functionality unavailable: Vulkan QFOT code path not implemented.");
        return false;
    }
    if (!mTransferSourceUsage)
    {
        log.print("Screenshot functionality unavailable: Vulkan swapchain doesn't support transfer operation.");
        return false;
    }
    if (mPresentedImageIndex == NO_IMAGE || mPresentedImageIndex >= mImages.size())
        return false;
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    VulkanResourceAllocator::ImageDesc imageDesc;
    imageDesc.kind = 0;
    imageDesc.pixelFormat = mWindowPixelFormat;
    imageDesc.width = mSwapchainWidth;
    imageDesc.height = mSwapchainHeight;
    imageDesc.sRGB = mSrgbBackBuffer;
    imageDesc.notSampled = true;
    imageDesc.linearTiling = true;
    ImageRecord* staging = resources->createImage(imageDesc, MemoryKind::HostCached, false);
    if (staging == nullptr)
        return false;
    VulkanResourceAllocator::CommandPool* pool = resources->acquireCommandPool(0);
    VkCommandBuffer commandBuffer = resources->allocateCommandBuffer(pool);
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    checkVulkanResult(gVulkan.vkBeginCommandBuffer(commandBuffer, &beginInfo),
                      "vkBeginCommandBuffer(commandBuffer, &vkCommandBufferBeginInfo)", SOURCE_FILE, __LINE__);
    const VkImage presented = mImages[mPresentedImageIndex];
    imageBarrier(commandBuffer, presented, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    imageBarrier(commandBuffer, staging->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                 VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {mSwapchainWidth, mSwapchainHeight, 1};
    gVulkan.vkCmdCopyImage(commandBuffer, presented, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    imageBarrier(commandBuffer, presented, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                 VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_MEMORY_READ_BIT);
    imageBarrier(commandBuffer, staging->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT);
    gVulkan.vkEndCommandBuffer(commandBuffer);

    FenceRecord* fence = resources->acquireFence(0);
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    checkVulkanResult(gVulkan.vkQueueSubmit(mRenderDevice->getMainQueue(), 1, &submitInfo, fence->fence),
                      "vkQueueSubmit(m_pRenderDevice->getMainQueue(), 1, &vkSubmitInfo, pFence->m_fence)",
                      SOURCE_FILE, __LINE__);
    const VkResult waitResult = gVulkan.vkWaitForFences(vkDevice, 1, &fence->fence, VK_TRUE, 1000000000ull);
    const bool timedOut = waitResult != VK_SUCCESS;
    if (timedOut)
    {
        log.print("Failed to make screenshot: Vulkan operation timed out.");
    }
    else
    {
        VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        gVulkan.vkGetImageSubresourceLayout(vkDevice, staging->image, &subresource, &layout);
        VulkanMemoryAllocator::Allocation* memory = staging->allocation;
        void* mapped = nullptr;
        // The allocation may be a range of a shared block that is mapped already; map the whole
        // memory only when nobody holds a mapping.
        const bool mapHere = memory->mMappedPointer == nullptr;
        if (mapHere)
            checkVulkanResult(gVulkan.vkMapMemory(vkDevice, memory->mDeviceMemory, 0, VK_WHOLE_SIZE, 0, &mapped),
                              "vkMapMemory(m_pRenderDevice->getVulkanDevice(), deviceMemory, 0, VK_WHOLE_SIZE, 0, "
                              "&pData)",
                              SOURCE_FILE, __LINE__);
        else
            mapped = memory->mMappedPointer;
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = memory->mDeviceMemory;
        range.offset = 0;
        range.size = VK_WHOLE_SIZE;
        gVulkan.vkInvalidateMappedMemoryRanges(vkDevice, 1, &range);
        const uint8_t* source = static_cast<const uint8_t*>(mapped) + memory->mBindOffset + layout.offset;
        const uint32_t rowPitch = static_cast<uint32_t>(layout.rowPitch);
        PixelFormatUtil::convertPixelFormat(source, rowPitch, rowPitch * mSwapchainHeight, mWindowPixelFormat,
                                            destination, 0, 0, format, mSwapchainWidth, mSwapchainHeight, 1);
        if (mapHere)
            gVulkan.vkUnmapMemory(vkDevice, memory->mDeviceMemory);
    }
    resources->retireFence(fence);
    resources->releaseCommandPool(pool, 0, nullptr);
    resources->releaseImage(staging, nullptr, 0, nullptr, 0);
    return !timedOut;
}
