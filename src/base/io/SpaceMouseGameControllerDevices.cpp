#include "base/io/SpaceMouseGameControllerDevices.h"

#include <cstdio>
#include <string>

#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/platform/SpaceNav.h"

namespace space_mouse_detail
{
constexpr uint32_t MAX_BUTTONS = 128;
// Buttons 17 to 20 are the directional pad; the numbers go on after it.
constexpr uint32_t LAST_NAMED_BUTTON = 118;

const char* buttonName(uint32_t button)
{
    static const std::string* const NAMES = [] {
        static std::string names[LAST_NAMED_BUTTON + 1];
        const char* pad[] = {"DP-Up", "DP-Right", "DP-Down", "DP-Left"};
        for (uint32_t b = 1; b <= LAST_NAMED_BUTTON; ++b)
        {
            if (b <= 16)
                names[b] = std::to_string(b);
            else if (b <= 20)
                names[b] = pad[b - 17];
            else
                names[b] = std::to_string(b - 4);
        }
        return names;
    }();
    return button >= 1 && button <= LAST_NAMED_BUTTON ? NAMES[button].c_str() : "";
}

const char* axisName(uint32_t axis)
{
    static const char* const NAMES[] = {"Axis 1",  "Axis 2",  "Axis 3",  "Axis 4",  "Axis 5",
                                        "Axis 6",  "Axis 7",  "Axis 8",  "Axis 9",  "Axis 10",
                                        "Axis 11", "Axis 12", "Axis 13", "Axis 14"};
    return axis < sizeof(NAMES) / sizeof(NAMES[0]) ? NAMES[axis] : "";
}
}

SpaceMouseGameControllerDevices::SpaceMouseGameControllerDevices()
{
    for (uint32_t slot = 0; slot < NUM_SLOTS; ++slot)
    {
        // Buttons 1 to 32 start as released, so the buttons opening marks are cleared by the
        // first update.
        mPendingRelease[slot].bits[0] = 0xFFFFFFFFull;
    }
    for (uint32_t axis = 0; axis < NUM_AXES; ++axis)
    {
        mDeadZones[axis] = DEFAULT_DEAD_ZONE;
        mDeadZoneIsDefault[axis] = true;
    }
    open(0);
}

SpaceMouseGameControllerDevices::~SpaceMouseGameControllerDevices()
{
    if (mOpened)
        SpaceNav::close();
}

void SpaceMouseGameControllerDevices::open(uintptr_t window)
{
    if (mOpenGuard)
        return;
    if (window == 0)
    {
        EngineServices& services = EngineServices::getInstance();
        if (services.getRenderWindowHandle != nullptr)
            window = services.getRenderWindowHandle();
    }
    mOpenGuard = true;
    // One device per process: a device opened elsewhere is left to its owner.
    if (window == 0 || SpaceNav::isOpen() || SpaceNav::getNumDevices() == 0)
    {
        mOpenGuard = false;
        return;
    }
    if (!SpaceNav::open("Tillwright"))
    {
        Log::getInstance().printError("Could not open a 3DxWare device (3dConnexion SpaceMouse)\n");
        mOpenGuard = false;
        return;
    }
    mOpened = true;
    mSlotOfController[mControllerCount] = 0;
    std::snprintf(mControllerId, sizeof(mControllerId), "%u_%s", mControllerCount, mControllerName);
    // spacenavd names no buttons and keeps no per-client assignments: every button the device
    // has counts as named, and there is no driver assignment to release.
    uint32_t namedButtons = SpaceNav::getNumButtons();
    if (namedButtons > space_mouse_detail::MAX_BUTTONS)
        namedButtons = space_mouse_detail::MAX_BUTTONS;
    for (uint32_t bit = 0; bit < namedButtons; ++bit)
        mButtons[0].set(bit);
    Log::getInstance().print("Device:\n");
    Log::getInstance().print("  3dConnexion SpaceMouse (Axes: 6, Buttons: %u)\n", namedButtons);
    ++mControllerCount;
}

void SpaceMouseGameControllerDevices::handleEvent(const SpaceNavEvent& event)
{
    if (event.type == SpaceNavEvent::BUTTON)
    {
        GameControllerButtons mask;
        mask.set(event.button);
        if (event.pressed)
            mButtons[0] |= mask;
        else
            mPendingRelease[0] |= mask;
        return;
    }
    if (event.type != SpaceNavEvent::MOTION)
        return;
    for (uint32_t i = 0; i < 6; ++i)
    {
        float value = static_cast<float>(event.motion[i]) * event.axisScales[i] * event.overallScale / FULL_DEFLECTION;
        value = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
        const uint32_t axis = FIRST_DEVICE_AXIS + i;
        setSlotAxisValue(value, 0, axis, mDeadZones[axis]);
    }
}

int32_t SpaceMouseGameControllerDevices::handleWindowMessage(uint32_t, uint64_t, int64_t)
{
    if (!mOpened)
        return 0;
    SpaceNavEvent event;
    if (!SpaceNav::pollEvent(event))
        return 0;
    handleEvent(event);
    return 1;
}

void SpaceMouseGameControllerDevices::update()
{
    mButtons[0].clear(mPendingRelease[0]);
    mPendingRelease[0] = {};
}

uint32_t SpaceMouseGameControllerDevices::slotOf(uint32_t controller) const
{
    return controller < NUM_SLOTS ? mSlotOfController[controller] : NUM_SLOTS;
}

GameControllerButtons SpaceMouseGameControllerDevices::getButtons(uint32_t controller)
{
    return getSlotButtons(slotOf(controller));
}

float SpaceMouseGameControllerDevices::getAxis(uint32_t controller, uint32_t axis)
{
    return getSlotAxis(slotOf(controller), axis);
}

const char* SpaceMouseGameControllerDevices::getButtonName(uint32_t, uint32_t button)
{
    return space_mouse_detail::buttonName(button);
}

const char* SpaceMouseGameControllerDevices::getAxisName(uint32_t, uint32_t axis)
{
    return space_mouse_detail::axisName(axis);
}

bool SpaceMouseGameControllerDevices::hasAxis(uint32_t, uint32_t axis)
{
    return axis >= FIRST_DEVICE_AXIS && axis < FIRST_DEVICE_AXIS + 6;
}

void SpaceMouseGameControllerDevices::setAxisValue(float value, uint32_t controller, uint32_t axis, float deadZone)
{
    setSlotAxisValue(value, slotOf(controller), axis, deadZone);
}

void SpaceMouseGameControllerDevices::setDeadZone(uint32_t controller, uint32_t axis, float value)
{
    if (controller >= mControllerCount || axis >= NUM_AXES)
        return;
    mDeadZones[axis] = value;
    mDeadZoneIsDefault[axis] = false;
}

float SpaceMouseGameControllerDevices::getDeadZone(uint32_t controller, uint32_t axis)
{
    if (controller >= mControllerCount || axis >= NUM_AXES)
        return mDefaultDeadZone;
    return mDeadZones[axis];
}

void SpaceMouseGameControllerDevices::setDefaultDeadZone(float value)
{
    for (uint32_t axis = 0; axis < NUM_AXES; ++axis)
    {
        if (mDeadZoneIsDefault[axis])
            mDeadZones[axis] = value;
    }
}
