#pragma once
// The state every game-controller family keeps: 8 controller slots with their buttons and axes,
// and an optional second slot per slot whose state is merged in when read (a device split over
// two inputs).
#include <cstdint>
#include <string>

#include "base/io/IGameControllerDevices.h"

class GameControllerDevicesBase
{
public:
    static constexpr uint32_t NUM_SLOTS = 8;
    static constexpr uint32_t NUM_AXES = IGameControllerDevices::NUM_AXES;
    // Axes below this one hold values in -1 to 1; the others rest at 1.
    static constexpr uint32_t NUM_SIGNED_AXES = 10;

    GameControllerDevicesBase();
    virtual ~GameControllerDevicesBase() = default;

    // The slot's buttons, with its paired slot's added.
    GameControllerButtons getSlotButtons(uint32_t slot) const;
    // The slot's axis; with a paired slot the value of larger magnitude on axes 0 to 9 and the
    // smaller value on axes 10 to 13.
    float getSlotAxis(uint32_t slot, uint32_t axis) const;
    void setSlotAxisValue(float value, uint32_t slot, uint32_t axis, float deadZone);
    void resetSlot(uint32_t slot);
    void setPairedSlot(uint32_t slot, int32_t pairedSlot);

    static float applyDeadZone(float value, float deadZone);

protected:
    uint32_t mControllerCount = 0;
    GameControllerButtons mButtons[NUM_SLOTS];
    float mAxes[NUM_SLOTS][NUM_AXES];
    int32_t mPairedSlot[NUM_SLOTS];
    std::string mName;
};
