#include "TestXlibWindow.h"

#include <X11/Xlib.h>

namespace testutil
{
TestXlibWindow::TestXlibWindow(int width, int height)
{
    mDisplay = XOpenDisplay(nullptr);
    if (mDisplay == nullptr)
        return;
    int screen = DefaultScreen(mDisplay);
    mWindow = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, BlackPixel(mDisplay, screen),
                                  BlackPixel(mDisplay, screen));
    XMapWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
}

void TestXlibWindow::resize(int width, int height)
{
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(mDisplay, False);
}

TestXlibWindow::~TestXlibWindow()
{
    if (mDisplay == nullptr)
        return;
    if (mWindow != 0)
        XDestroyWindow(mDisplay, mWindow);
    XCloseDisplay(mDisplay);
}
}
