#pragma once
// Mouse capture for a window that SDL owns: while the window has the focus and the capture option
// is on, SDL's relative mouse mode holds the pointer; where relative mode cannot be switched on, the
// cursor is hidden instead and shown again at the next release. In the editor the window belongs to
// wxWidgets, where SDL's relative mode fails and hiding the cursor through SDL has no effect; the
// editor's viewport grabs the pointer itself.
#include <cstdint>

#include "base/platform/MouseCaptureHook.h"

namespace platform
{
// The two SDL calls, replaceable so that tests can record them. Both answer SDL's result (0 on
// success for the first, the cursor state for the second).
struct SdlMouseCalls
{
    int (*setRelativeMouseMode)(bool enabled);
    int (*showCursor)(int toggle);
};
SdlMouseCalls& sdlMouseCalls();
} // namespace platform

class SdlMouseCapture : public MouseCaptureHook
{
public:
    // The option bit: capture the mouse while the window has the focus.
    static constexpr uint32_t OPTION_CAPTURE_MOUSE = 0x2;

    void onFocusChanged(bool release, uint32_t, uint32_t) override { updateMouseCapture(release); }
    // release: the window lost the focus, or the owner leaves the cursor free.
    void updateMouseCapture(bool release);

    uint32_t optionFlags = 0;
    // Relative mouse mode was switched on here.
    bool captured = false;
};
