#pragma once
// A family of game controllers (gamepads, a 3D mouse) as the engine's input reads them: per
// controller up to 128 buttons and 14 axes. Axes 0 to 9 hold values in -1 to 1, axes 10 to 13
// rest at 1. Controller numbers are below getNumControllers; axis indices below 14.
#include <cstdint>

// 128 buttons: bit i is button i + 1.
struct GameControllerButtons
{
    uint64_t bits[2] = {0, 0};

    bool test(uint32_t bit) const { return bit < 128 && ((bits[bit >> 6] >> (bit & 63)) & 1) != 0; }
    void set(uint32_t bit)
    {
        if (bit < 128)
            bits[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    GameControllerButtons& operator|=(const GameControllerButtons& other)
    {
        bits[0] |= other.bits[0];
        bits[1] |= other.bits[1];
        return *this;
    }
    void clear(const GameControllerButtons& mask)
    {
        bits[0] &= ~mask.bits[0];
        bits[1] &= ~mask.bits[1];
    }
    bool operator==(const GameControllerButtons& other) const
    {
        return bits[0] == other.bits[0] && bits[1] == other.bits[1];
    }
};

class IGameControllerDevices
{
public:
    static constexpr uint32_t NUM_AXES = 14;

    virtual ~IGameControllerDevices() = default;
    // Once per frame: ends the presses released since the last update.
    virtual void update() = 0;
    virtual uint32_t getNumControllers() = 0;
    virtual GameControllerButtons getButtons(uint32_t controller) = 0;
    virtual float getAxis(uint32_t controller, uint32_t axis) = 0;
    virtual const char* getControllerName(uint32_t controller) = 0;
    virtual const char* getControllerId(uint32_t controller) = 0;
    // "" for buttons the controller does not name.
    virtual const char* getButtonName(uint32_t controller, uint32_t button) = 0;
    virtual const char* getAxisName(uint32_t controller, uint32_t axis) = 0;
    virtual bool queryDeviceStateBit(uint32_t controller) = 0;
    virtual bool hasAxis(uint32_t controller, uint32_t axis) = 0;
    virtual bool queryFlagA() = 0;
    virtual uint32_t queryCountA() = 0;
    virtual const char* getName() = 0;
    virtual void notifyA() = 0;
    // Stores the value with the dead zone applied: 0 inside it (or for a dead zone above 0.9999),
    // otherwise rescaled so the range outside the dead zone spans 0 to 1.
    virtual void setAxisValue(float value, uint32_t controller, uint32_t axis, float deadZone) = 0;
    virtual void setDeadZone(uint32_t controller, uint32_t axis, float value) = 0;
    virtual float getDeadZone(uint32_t controller, uint32_t axis) = 0;
    // The dead zone of every axis not set on its own.
    virtual void setDefaultDeadZone(float value) = 0;
    virtual void notifyB() = 0;
    virtual bool queryFlagB() = 0;
    virtual const char* queryTextA() = 0;
    virtual const char* queryTextB() = 0;
    virtual bool queryFlagC() = 0;
    virtual bool queryFlagD() = 0;
    virtual void notifyC() = 0;
    virtual uint32_t queryValueA() = 0;
    virtual uint32_t queryValueB() = 0;
    virtual uint32_t queryIdentifier() = 0;
    // A message of the window the devices were opened on; 1 when it carried a device event.
    virtual int32_t handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    // Buttons released, axes 0 to 9 at 0 and 10 to 13 at 1, no paired slot.
    virtual void resetController(uint32_t slot) = 0;
    virtual uint32_t queryCountB() = 0;
};
