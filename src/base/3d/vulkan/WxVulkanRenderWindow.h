#pragma once
// The editor's render window on the viewport canvas, an X11 window. The device creates the Xlib
// surface; the window keeps the canvas size that the frame drawing sets.
#include "base/3d/vulkan/VulkanRenderWindow.h"

class WxVulkanRenderWindow : public VulkanRenderWindow
{
public:
    // Creates the surface on the window and initialises the swap chain; a surface that cannot be
    // created ends the process.
    WxVulkanRenderWindow(VulkanRenderDevice* device, Display* display, Window window, const RenderWindowDesc& desc);
    ~WxVulkanRenderWindow() override;

    uint32_t getWidth() override { return mWidth; }
    uint32_t getHeight() override { return mHeight; }
    uint32_t getColorSpace() override;
    int32_t windowSystemHookA() override { return 0; }
    void getHdrDisplayInfo(HdrDisplayInfo& info) override;
    int32_t windowSystemHookB() override { return 0; }
    int32_t windowSystemHookC() override { return 0; }
    int32_t windowSystemHookD() override { return 0; }
    uint32_t getCreationWidth() override { return mCreationWidth; }
    uint32_t getCreationHeight() override { return mCreationHeight; }
    void windowSystemHookE() override {}
    bool isExclusiveFullscreen() override { return false; }
    void setSize(uint32_t width, uint32_t height) override
    {
        mWidth = width;
        mHeight = height;
    }
    void windowSystemHookF() override {}
    void getRefreshRate(uint32_t& numerator, uint32_t& denominator) override
    {
        numerator = 60;
        denominator = 1;
    }
    void windowSystemHookG() override {}
    void windowSystemHookH() override {}
    bool windowSystemQueryB() override { return true; }
    void beforeOpenExternalPage() override {}
    void* getNativeHandle() override { return reinterpret_cast<void*>(mWindow); }
    bool usesFixedBackBuffer() override { return false; }
    uint32_t getWindowWidth() override { return mWidth; }
    uint32_t getWindowHeight() override { return mHeight; }

    bool isCreated() const { return mCreated; }

private:
    Window mWindow;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mCreationWidth;
    uint32_t mCreationHeight;
    bool mCreated = false;
};
