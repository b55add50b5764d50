#include "base/3d/vulkan/WxVulkanRenderWindow.h"

#include <cstdlib>

#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/misc/Log.h"

WxVulkanRenderWindow::WxVulkanRenderWindow(VulkanRenderDevice* device, Display* display, Window window,
                                           const RenderWindowDesc& desc)
    : VulkanRenderWindow(device),
      mWindow(window),
      mWidth(desc.width),
      mHeight(desc.height),
      mCreationWidth(desc.width),
      mCreationHeight(desc.height)
{
    VkXlibSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    info.dpy = display;
    info.window = window;
    if (gVulkan.vkCreateXlibSurfaceKHR == nullptr ||
        gVulkan.vkCreateXlibSurfaceKHR(device->getVulkanInstance(), &info, nullptr, &mSurface) != VK_SUCCESS)
    {
        Log::getInstance().printError("Error: failed to create vulkan surface.\n");
        std::exit(1);
    }
    init(desc);
    mCreated = true;
}

WxVulkanRenderWindow::~WxVulkanRenderWindow() = default;

uint32_t WxVulkanRenderWindow::getColorSpace()
{
    if (isHdr10Active())
        return 6;
    return isSrgbBackBuffer() ? 1 : 2;
}

void WxVulkanRenderWindow::getHdrDisplayInfo(HdrDisplayInfo& info)
{
    info.hdrAvailable = isHdr10Available() ? 1 : 0;
    info.reserved = 0;
    info.maxLuminance = isHdr10Available() ? 600.0f : 100.0f;
    info.reserved2 = 1;
}
