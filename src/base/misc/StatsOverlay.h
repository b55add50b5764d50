#pragma once
// An on-screen statistics page drawn over the viewport. The editor keeps the registered pages in
// one list, shows at most one of them and cycles through them; the shown page is drawn once per
// rendered frame and may take key events.
#include <cstdint>

class OverlayRenderer;
class TextureFont;

// What a page draws with: the frame's text renderer and quad queue (either may be null).
struct StatsOverlayContext
{
    TextureFont* font = nullptr;
    OverlayRenderer* overlayRenderer = nullptr;
};

class StatsOverlay
{
public:
    virtual ~StatsOverlay() = default;

    virtual void draw(StatsOverlayContext& context) = 0;
    // Selecting a page calls this with shown 1, the page left with 0.
    virtual void setMode(uint32_t shown, uint32_t mode) = 0;
    // The name by which the page list finds and orders pages.
    virtual const char* getName() const = 0;
    virtual bool handlesInput() const = 0;
    // keyCode is the engine's key code; modifiers carry the left and right Ctrl keys as 0x40 and
    // 0x80. True when the event was used. The first two arguments are the page list's own.
    virtual bool onKeyEvent(void* sender, void* userData, uint32_t keyCode, uint32_t modifiers, bool isDown) = 0;
    virtual void requestReset() = 0;

    bool isShown() const { return mShown != 0; }
    void setShown(bool shown) { mShown = shown ? 1 : 0; }

private:
    uint8_t mShown = 0;
};
