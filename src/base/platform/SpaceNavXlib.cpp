// libspnav's header includes Xlib, hence this file's name: it is compiled outside unity batches.
#include "base/platform/SpaceNav.h"

#include <spnav.h>

#include <mutex>

namespace space_nav_detail
{
// spacenavd reports full deflection of the usual devices as about 350; the 3DxWare driver whose
// units the game-controller code expects reaches about 2560.
constexpr double RAW_FULL_SCALE = 350.0;
constexpr double DRIVER_FULL_SCALE = 2560.0;
// A device that does not tell its buttons has at least two.
constexpr uint32_t DEFAULT_BUTTONS = 2;

std::mutex gMutex;
bool gConnected = false;
bool gOpen = false;
}

uint32_t SpaceNav::getNumDevices()
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    if (!space_nav_detail::gConnected)
    {
        if (spnav_open() == -1)
            return 0;
        space_nav_detail::gConnected = true;
    }
    // The daemon serves one device at a time and does not count them: connected means present.
    const int count = 1;
    return static_cast<uint32_t>(count);
}

bool SpaceNav::open(const char* applicationName)
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    if (!space_nav_detail::gConnected && spnav_open() == -1)
        return false;
    space_nav_detail::gConnected = true;
    if (applicationName != nullptr && spnav_protocol() >= 1)
        spnav_client_name(applicationName);
    space_nav_detail::gOpen = true;
    return true;
}

bool SpaceNav::isOpen()
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    return space_nav_detail::gOpen;
}

void SpaceNav::close()
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    if (space_nav_detail::gConnected)
        spnav_close();
    space_nav_detail::gConnected = false;
    space_nav_detail::gOpen = false;
}

uint32_t SpaceNav::getNumButtons()
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    if (!space_nav_detail::gOpen)
        return 0;
    const int count = spnav_protocol() >= 1 ? spnav_dev_buttons() : -1;
    return count > 0 ? static_cast<uint32_t>(count) : space_nav_detail::DEFAULT_BUTTONS;
}

bool SpaceNav::pollEvent(SpaceNavEvent& event)
{
    std::lock_guard<std::mutex> lock(space_nav_detail::gMutex);
    event = SpaceNavEvent();
    if (!space_nav_detail::gOpen)
        return false;
    spnav_event raw;
    // Device and configuration events carry nothing the game controllers read.
    for (;;)
    {
        const int type = spnav_poll_event(&raw);
        if (type == 0)
            return false;
        if (type == SPNAV_EVENT_MOTION)
        {
            const int values[6] = {raw.motion.x, raw.motion.y, raw.motion.z, raw.motion.rx, raw.motion.ry, raw.motion.rz};
            event.type = SpaceNavEvent::MOTION;
            for (int i = 0; i < 6; ++i)
                event.motion[i] = static_cast<int32_t>(values[i] * space_nav_detail::DRIVER_FULL_SCALE /
                                                       space_nav_detail::RAW_FULL_SCALE);
            return true;
        }
        if (type == SPNAV_EVENT_BUTTON)
        {
            event.type = SpaceNavEvent::BUTTON;
            event.button = raw.button.bnum >= 0 ? static_cast<uint32_t>(raw.button.bnum) : 0;
            event.pressed = raw.button.press != 0;
            return true;
        }
    }
}
