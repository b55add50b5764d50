#include "base/3d/vulkan/WxVulkanRenderDevice.h"

#include "base/3d/vulkan/WxVulkanRenderWindow.h"
#include "base/platform/XlibWindow.h"

WxVulkanRenderDevice::WxVulkanRenderDevice(Display* display, Window window) : mDisplay(display), mWindow(window)
{
    setPresentationTarget(display, getXlibWindowVisualId(display, window));
}

bool WxVulkanRenderDevice::init(bool printInfo, uint64_t platformArgA, uint64_t platformArgB)
{
    mInitialised = VulkanRenderDevice::init(printInfo, platformArgA, platformArgB);
    return mInitialised;
}

const RenderDeviceCaps* WxVulkanRenderDevice::getCaps()
{
    return &mCaps;
}

IRenderWindow* WxVulkanRenderDevice::getOrCreateRenderWindow(const RenderWindowDesc& desc)
{
    IRenderWindow* window = createRenderWindow(desc);
    if (window != nullptr)
        mRenderWindow = window;
    return window;
}

IRenderWindow* WxVulkanRenderDevice::createRenderWindow(const RenderWindowDesc& desc)
{
    return new WxVulkanRenderWindow(this, mDisplay, mWindow, desc);
}

bool WxVulkanRenderDevice::initPlatform(uint64_t, uint64_t)
{
    return true;
}

uint64_t WxVulkanRenderDevice::platformValue()
{
    return 0;
}

uint64_t WxVulkanRenderDevice::platformQueryPairA(void*, int32_t* outA, int32_t* outB)
{
    *outA = 0;
    *outB = 0;
    return 0;
}

uint64_t WxVulkanRenderDevice::platformQueryPairB(int32_t* outA, int32_t* outB)
{
    *outA = 0;
    *outB = 0;
    return 0;
}
