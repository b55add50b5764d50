#pragma once
// The 3D mouse through spacenavd (libspnav): one process-wide connection. Without the daemon the
// device is simply absent. The daemon applies its own sensitivity settings before it sends
// motion, so the scales reported with a motion event are 1.
#include <cstdint>

struct SpaceNavEvent
{
    enum Type : int32_t
    {
        NONE = 0,
        BUTTON = 1,
        MOTION = 2,
    };

    int32_t type = NONE;
    // Translation x, y, z and rotation x, y, z, in the units of the 3DxWare driver: full deflection
    // is about 2560.
    int32_t motion[6] = {};
    float overallScale = 1.0f;
    float axisScales[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Button events: the button, counted from 0, and whether it went down.
    uint32_t button = 0;
    bool pressed = false;
};

namespace SpaceNav
{
// Connects to the daemon when not connected; the number of devices it serves (0 without the
// daemon; it serves one device at a time).
uint32_t getNumDevices();
// Names this client to the daemon and takes its events; false when not connected.
bool open(const char* applicationName);
bool isOpen();
void close();
// Buttons of the open device.
uint32_t getNumButtons();
// The next pending event of the open device; false when none is waiting.
bool pollEvent(SpaceNavEvent& event);
}
