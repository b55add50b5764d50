#pragma once
// The native object of the script class JointConstructor: the description of a six-degree-of-
// freedom joint between two rigid bodies that scripts fill step by step and then create in the
// physics world. The description stays valid after a joint was made from it. Actors are
// referenced, not owned.
#include <cstdint>

#include "base/misc/Vector3.h"

class TransformGroup;

struct JointConstructor
{
    // Bits of the flag word; per-axis bits are shifted left by the axis (0 x, 1 y, 2 z).
    static constexpr uint32_t TRANSLATION_LIMITED = 0x1u;
    static constexpr uint32_t ROTATION_LIMITED = 0x8u;
    static constexpr uint32_t BREAKABLE = 0x40u;
    static constexpr uint32_t COLLISION_ENABLED = 0x80u;
    static constexpr uint32_t LINEAR_DRIVE_SECOND = 0x100u;
    static constexpr uint32_t LINEAR_DRIVE_FIRST = 0x800u;
    static constexpr uint32_t ANGULAR_DRIVE_SECOND = 0x4000u;
    static constexpr uint32_t ANGULAR_DRIVE_FIRST = 0x20000u;
    // Translation along every axis starts limited.
    static constexpr uint32_t INITIAL_FLAGS = 0x7u;

    struct Frame
    {
        Vector3 axis = Vector3(1.0f, 0.0f, 0.0f);
        Vector3 normal = Vector3(0.0f, 1.0f, 0.0f);
        Vector3 position = Vector3(0.0f, 0.0f, 0.0f);
    };

    TransformGroup* actors[2] = {nullptr, nullptr};
    Frame frames[2];
    // World space (1) or the actor's local space (0), for the axes, the normals and the positions.
    uint8_t axesInWorldSpace = 1;
    uint8_t normalsInWorldSpace = 1;
    uint8_t positionsInWorldSpace = 1;
    uint32_t flags = INITIAL_FLAGS;

    float rotationLimitLower[3] = {0.0f, 0.0f, 0.0f};
    float rotationLimitUpper[3] = {0.0f, 0.0f, 0.0f};
    float translationLimitLower[3] = {0.0f, 0.0f, 0.0f};
    float translationLimitUpper[3] = {0.0f, 0.0f, 0.0f};
    float rotationLimitSpring[3] = {0.0f, 0.0f, 0.0f};
    float rotationLimitDamping[3] = {0.0f, 0.0f, 0.0f};
    // -1: no force limit.
    float rotationLimitForceLimit[3] = {-1.0f, -1.0f, -1.0f};
    float translationLimitSpring[3] = {0.0f, 0.0f, 0.0f};
    float translationLimitDamping[3] = {0.0f, 0.0f, 0.0f};
    float translationLimitForceLimit[3] = {-1.0f, -1.0f, -1.0f};
    float zRotationXOffset = 0.0f;
    float breakForce = 0.0f;
    float breakTorque = 0.0f;
    // Five values per axis, in the order the drive setters take them.
    float linearDrive[5][3] = {};
    float angularDrive[5][3] = {};
};
