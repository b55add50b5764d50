#pragma once
// A bare X window on the test display, standing in for the viewport canvas. Only Xlib's handle
// types are declared here, so the tests do not receive Xlib's macros.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

namespace testutil
{
class TestXlibWindow
{
public:
    TestXlibWindow(int width, int height);
    ~TestXlibWindow();
    // Null when no X display could be opened.
    Display* getDisplay() const { return mDisplay; }
    Window getWindow() const { return mWindow; }
    // Resizes the window and waits until the server has done it.
    void resize(int width, int height);

private:
    Display* mDisplay = nullptr;
    Window mWindow = 0;
};
}
