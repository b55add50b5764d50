#include "base/platform/XlibWindow.h"

#include <X11/Xlib.h>

VisualID getXlibWindowVisualId(Display* display, Window window)
{
    if (display == nullptr || window == 0)
        return 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr)
        return 0;
    return XVisualIDFromVisual(attributes.visual);
}
