#pragma once
// A display the renderer draws into: the window the engine renders to (DisplayMonitor) or a
// texture shown as a display plane. Only the operations the display monitor answers so far are
// declared; the renderer's view operations complete the interface.
#include <cstdint>

struct HdrDisplayInfo;
class IRenderDevice;

class IDisplay
{
public:
    virtual ~IDisplay() = default;
    virtual uint32_t getWidth() = 0;
    virtual uint32_t getHeight() = 0;
    virtual float getAspectRatio() = 0;
    virtual bool isVisible() = 0;
    // The colour-space kind of the output (the render window's: 6 HDR10, 1 sRGB, 2 otherwise).
    virtual int32_t getDisplayKind() = 0;
    virtual void getDisplayInfo(HdrDisplayInfo& info) = 0;
    // Opens the pass that draws into the display on the device's main command buffer, with a
    // viewport covering the whole display; loadAction and keepContents as for back-buffer passes.
    virtual void beginDisplayPass(IRenderDevice* device, uint32_t loadAction, int32_t keepContents) = 0;
    virtual void endDisplayPass(IRenderDevice* device) = 0;
    // Head-tracked displays move and turn the eye; flat displays report none of that (zeros, the
    // identity, result 0).
    virtual int32_t getEyePosition(float position[4]) = 0;
    virtual int32_t getEyeRotation(float rotation[16]) = 0;
    virtual int32_t getViewOffset(uint32_t view, float offset[4]) = 0;
};

// Base of the flat (two-dimensional) displays.
class Display2D
{
public:
    virtual ~Display2D() = default;
};
