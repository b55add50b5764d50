#pragma once
// The first-person walking mode's state as the editor core drives it: while it is active, turn
// input does not move the camera itself but becomes the walker's yaw and pitch for its next step.
struct FirstPersonNavigator
{
    // Radians per unit of turn input while walking.
    static constexpr float TURN_SCALE = 0.002f;

    bool active = false;
    float yawIncrement = 0.0f;
    float pitchIncrement = 0.0f;
};
