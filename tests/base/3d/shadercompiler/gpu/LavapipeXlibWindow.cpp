// The QiSL programs draw on the same bare X window as the render device's tests.
#include "base/3d/vulkan/TestXlibWindow.cpp"
