#include "base/platform/SdlMouseCapture.h"

#include <SDL2/SDL_mouse.h>

namespace sdl_mouse_capture_detail
{
int setRelativeMouseMode(bool enabled)
{
    return SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE);
}

int showCursor(int toggle)
{
    return SDL_ShowCursor(toggle);
}
} // namespace sdl_mouse_capture_detail

platform::SdlMouseCalls& platform::sdlMouseCalls()
{
    static SdlMouseCalls calls{&sdl_mouse_capture_detail::setRelativeMouseMode, &sdl_mouse_capture_detail::showCursor};
    return calls;
}

void SdlMouseCapture::updateMouseCapture(bool release)
{
    if ((optionFlags & OPTION_CAPTURE_MOUSE) == 0)
        return;
    platform::SdlMouseCalls& calls = platform::sdlMouseCalls();
    if (release)
    {
        if (captured)
        {
            calls.setRelativeMouseMode(false);
            captured = false;
        }
        else
        {
            calls.showCursor(1);
        }
        return;
    }
    if (calls.setRelativeMouseMode(true) == 0)
        captured = true;
    else
        calls.showCursor(0);
}
