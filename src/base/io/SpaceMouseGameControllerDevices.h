#pragma once
// A 3D mouse presented as a game controller: its six axes (translation x, y, z, rotation x, y, z)
// as axes 4 to 9 scaled into -1 to 1 with dead zones, and up to 128 buttons. At most one device,
// opened once; until a window and a device are there the controller count stays 0 and opening
// may be tried again (the editor does so with its viewport's window). User-interface thread only.
#include <cstdint>

#include "base/io/GameControllerDevicesBase.h"
#include "base/io/IGameControllerDevices.h"

struct SpaceNavEvent;

class SpaceMouseGameControllerDevices : public GameControllerDevicesBase, public IGameControllerDevices
{
public:
    static constexpr uint32_t NUM_AXES = GameControllerDevicesBase::NUM_AXES;
    static constexpr float DEFAULT_DEAD_ZONE = 0.14f;
    // Axis of the device's translation x; the other five follow.
    static constexpr uint32_t FIRST_DEVICE_AXIS = 4;
    // Raw driver value of full deflection at scale 1.
    static constexpr float FULL_DEFLECTION = 2560.0f;

    // Opens the device on the global render device's window when there is one.
    SpaceMouseGameControllerDevices();
    ~SpaceMouseGameControllerDevices() override;

    // window: native window handle, 0 for the global render device's window.
    void open(uintptr_t window);
    // Applies one device event to controller slot 0.
    void handleEvent(const SpaceNavEvent& event);
    bool isOpened() const { return mOpened; }

    void update() override;
    uint32_t getNumControllers() override { return mControllerCount; }
    GameControllerButtons getButtons(uint32_t controller) override;
    float getAxis(uint32_t controller, uint32_t axis) override;
    const char* getControllerName(uint32_t) override { return mControllerName; }
    const char* getControllerId(uint32_t) override { return mControllerId; }
    const char* getButtonName(uint32_t controller, uint32_t button) override;
    const char* getAxisName(uint32_t controller, uint32_t axis) override;
    bool queryDeviceStateBit(uint32_t) override { return false; }
    bool hasAxis(uint32_t controller, uint32_t axis) override;
    bool queryFlagA() override { return false; }
    uint32_t queryCountA() override { return 1; }
    const char* getName() override { return mName.c_str(); }
    void notifyA() override {}
    void setAxisValue(float value, uint32_t controller, uint32_t axis, float deadZone) override;
    void setDeadZone(uint32_t controller, uint32_t axis, float value) override;
    float getDeadZone(uint32_t controller, uint32_t axis) override;
    void setDefaultDeadZone(float value) override;
    void notifyB() override {}
    bool queryFlagB() override { return true; }
    const char* queryTextA() override { return ""; }
    const char* queryTextB() override { return ""; }
    bool queryFlagC() override { return false; }
    bool queryFlagD() override { return false; }
    void notifyC() override {}
    uint32_t queryValueA() override { return 0; }
    uint32_t queryValueB() override { return 0; }
    uint32_t queryIdentifier() override { return 0xFFFF; }
    // Linux has no window messages for the device: the arguments are ignored and the next
    // pending device event, if any, is taken. 1 when an event was taken.
    int32_t handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
    void resetController(uint32_t slot) override { resetSlot(slot); }
    uint32_t queryCountB() override { return 1; }

    // When set before opening, opening removes the driver's own use of the device's buttons.
    void setReleaseDriverButtons(bool release) { mReleaseDriverButtons = release; }

private:
    uint32_t slotOf(uint32_t controller) const;

    GameControllerButtons mPendingRelease[NUM_SLOTS];
    bool mOpened = false;
    const char* mControllerName = "SPACEMOUSE_CONTROLLER";
    char mControllerId[128] = {};
    float mDeadZones[NUM_AXES];
    bool mDeadZoneIsDefault[NUM_AXES];
    uint32_t mSlotOfController[NUM_SLOTS] = {};
    float mDefaultDeadZone = DEFAULT_DEAD_ZONE;
    bool mOpenGuard = false;
    bool mReleaseDriverButtons = false;
};
