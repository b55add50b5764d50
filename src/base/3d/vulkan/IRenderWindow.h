#pragma once
// The window the render device presents into. The render window owns the swap chain of its
// native window; a window-system subclass answers the window-system operations.
#include <cstdint>
#include <string>

#include "base/2d/PixelFormat.h"

// Receives window focus and size notifications (the engine manager registers itself); the render
// window only keeps the list.
class IRenderWindowEventListener
{
public:
    virtual ~IRenderWindowEventListener() = default;
    // state 2: the window gained the focus; other values: it lost it. The two values are the
    // window system's details of the change.
    virtual void onWindowFocusChanged(uint32_t /*state*/, uint32_t /*valueA*/, uint32_t /*valueB*/) {}
    virtual void onWindowSizeChanged() {}
    virtual void onWindowCloseRequested() {}
};

// Only the sRGB flag, the size and vsync are read by the Vulkan back end; the other fields carry
// the values the editor passes.
struct RenderWindowDesc
{
    uint32_t reserved0 = 32;
    uint8_t sRGB = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t reserved1 = 0;
    uint32_t reserved2 = 1;
    uint8_t reserved3 = 0;
    int32_t reserved4 = -1;
    int32_t reserved5 = -1;
    uint32_t reserved6 = 60;
    uint8_t vsync = 1;
    uint32_t reserved7 = 1;
    uint8_t reserved8 = 0;
    std::string reserved9;
    uint8_t reserved10 = 0;
    std::string reserved11;
    uint32_t reserved12 = 0;
    std::string reserved13;
    uint8_t reserved14 = 0;
    uint32_t reserved15 = 0;
    uint8_t reserved16 = 0;
};

struct HdrDisplayInfo
{
    uint32_t hdrAvailable;
    uint32_t reserved;
    float maxLuminance;
    uint32_t reserved2;
};

class IRenderWindow
{
public:
    virtual ~IRenderWindow() = default;
    // The render size.
    virtual uint32_t getWidth() = 0;
    virtual uint32_t getHeight() = 0;
    // 6 HDR10, 1 sRGB back buffer, 2 otherwise.
    virtual uint32_t getColorSpace() = 0;
    virtual int32_t windowSystemHookA() = 0;
    virtual void getHdrDisplayInfo(HdrDisplayInfo& info) = 0;
    // Copies the last presented image into destination (tightly packed, in the given format).
    virtual bool screenshot(void* destination, void* ignored, PixelFormat format) = 0;
    // Bytes of a screenshot in the format (PF_BYTE_BGRA32 for 0).
    virtual uint32_t getScreenshotSize(PixelFormat format) = 0;
    virtual bool windowSystemQueryA() = 0;
    virtual int32_t windowSystemHookB() = 0;
    virtual int32_t windowSystemHookC() = 0;
    virtual int32_t windowSystemHookD() = 0;
    virtual uint32_t getCreationWidth() = 0;
    virtual uint32_t getCreationHeight() = 0;
    virtual void windowSystemHookE() = 0;
    virtual bool isExclusiveFullscreen() = 0;
    virtual void setSize(uint32_t width, uint32_t height) = 0;
    virtual void windowSystemHookF() = 0;
    virtual void present() = 0;
    virtual void getRefreshRate(uint32_t& numerator, uint32_t& denominator) = 0;
    virtual void addEventListener(IRenderWindowEventListener* listener) = 0;
    virtual void windowSystemHookG() = 0;
    virtual void windowSystemHookH() = 0;
    virtual bool windowSystemQueryB() = 0;
    // Called before an external web page is opened.
    virtual void beforeOpenExternalPage() = 0;
    virtual void* getNativeHandle() = 0;
    virtual float windowSystemQueryFloat() = 0;
    virtual bool windowSystemQueryFour(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) = 0;
    // Frames render into an intermediate image of the render size instead of the swap chain.
    virtual bool usesFixedBackBuffer() = 0;
    // The swap-chain size source.
    virtual uint32_t getWindowWidth() = 0;
    virtual uint32_t getWindowHeight() = 0;
};
