#include "base/io/GameControllerDevicesBase.h"

#include <cmath>

GameControllerDevicesBase::GameControllerDevicesBase()
{
    for (uint32_t slot = 0; slot < NUM_SLOTS; ++slot)
        resetSlot(slot);
}

GameControllerButtons GameControllerDevicesBase::getSlotButtons(uint32_t slot) const
{
    if (slot >= NUM_SLOTS)
        return {};
    GameControllerButtons buttons = mButtons[slot];
    const int32_t paired = mPairedSlot[slot];
    if (paired >= 0 && paired < static_cast<int32_t>(NUM_SLOTS))
        buttons |= mButtons[paired];
    return buttons;
}

float GameControllerDevicesBase::getSlotAxis(uint32_t slot, uint32_t axis) const
{
    if (slot >= NUM_SLOTS || axis >= NUM_AXES)
        return 0.0f;
    const float value = mAxes[slot][axis];
    const int32_t paired = mPairedSlot[slot];
    if (paired < 0 || paired >= static_cast<int32_t>(NUM_SLOTS))
        return value;
    const float other = mAxes[paired][axis];
    if (axis < NUM_SIGNED_AXES)
        return std::fabs(other) > std::fabs(value) ? other : value;
    return other < value ? other : value;
}

float GameControllerDevicesBase::applyDeadZone(float value, float deadZone)
{
    if (std::fabs(value) < deadZone || deadZone > 0.9999f)
        return 0.0f;
    if (value > 0.0f)
        return (value - deadZone) / (1.0f - deadZone);
    return (value + deadZone) / (1.0f - deadZone);
}

void GameControllerDevicesBase::setSlotAxisValue(float value, uint32_t slot, uint32_t axis, float deadZone)
{
    if (slot >= NUM_SLOTS || axis >= NUM_AXES)
        return;
    mAxes[slot][axis] = applyDeadZone(value, deadZone);
}

void GameControllerDevicesBase::resetSlot(uint32_t slot)
{
    if (slot >= NUM_SLOTS)
        return;
    mButtons[slot] = {};
    for (uint32_t axis = 0; axis < NUM_AXES; ++axis)
        mAxes[slot][axis] = axis < NUM_SIGNED_AXES ? 0.0f : 1.0f;
    mPairedSlot[slot] = -1;
}

void GameControllerDevicesBase::setPairedSlot(uint32_t slot, int32_t pairedSlot)
{
    if (slot < NUM_SLOTS)
        mPairedSlot[slot] = pairedSlot;
}
