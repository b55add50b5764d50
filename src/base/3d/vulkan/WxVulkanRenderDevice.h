#pragma once
// The editor's window-bound Vulkan device: the device of the viewport canvas, an X11 window. The
// display and window are given at construction (before init), so that presentation support is
// asked for the window's own display and visual.
#include "base/3d/vulkan/VulkanRenderDevice.h"

class WxVulkanRenderDevice : public VulkanRenderDevice
{
public:
    WxVulkanRenderDevice(Display* display, Window window);

    // The result of the last init.
    bool isInitialised() const { return mInitialised; }
    Display* getXDisplay() const { return mDisplay; }
    Window getNativeWindow() const { return mWindow; }

    bool init(bool printInfo, uint64_t platformArgA, uint64_t platformArgB) override;
    const RenderDeviceCaps* getCaps() override;
    // Always creates a new window (no reuse) and keeps it as the current one.
    IRenderWindow* getOrCreateRenderWindow(const RenderWindowDesc& desc) override;
    IRenderWindow* createRenderWindow(const RenderWindowDesc& desc) override;
    bool initPlatform(uint64_t platformArgA, uint64_t platformArgB) override;
    uint64_t platformValue() override;
    uint64_t platformQueryPairA(void* handle, int32_t* outA, int32_t* outB) override;
    uint64_t platformQueryPairB(int32_t* outA, int32_t* outB) override;

private:
    Display* mDisplay;
    Window mWindow;
    bool mInitialised = false;
};
