#pragma once
// Keeps the mouse captured by the application's window while it has the focus, when capture mode
// is on. The engine manager tells it about focus changes; the window that owns the capture
// implements the request.
#include <cstdint>

class MouseCaptureHook
{
public:
    virtual ~MouseCaptureHook() = default;

    // A release request frees the mouse, any other request captures it; the two values pass on what
    // the window reported with the focus change.
    virtual void onFocusChanged(bool release, uint32_t valueA, uint32_t valueB) = 0;

    // Every focus change releases the mouse.
    bool forcedRelease = false;
    // The focus state last told to the hook.
    bool lastFocusState = false;
};
