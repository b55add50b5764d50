#pragma once
// The joint object of a scene node: a record that the scene loader fills directly. The physics
// layer builds the six-degree-of-freedom joint between the neighbouring bodies from it when the node
// is added to physics.
#include <cstdint>

#include "base/3d/scene/PhysicsObject.h"

class btTypedConstraint;

class Bt2PhysicsJointObject : public PhysicsObject
{
public:
    static constexpr uint32_t FLAG_PHYSICS_OBJECT = 0x4;
    static constexpr uint32_t FLAG_PROJECTION = 0x40;
    static constexpr uint32_t FLAG_X_AXIS_DRIVE = 0x80;
    static constexpr uint32_t FLAG_Y_AXIS_DRIVE = 0x100;
    static constexpr uint32_t FLAG_Z_AXIS_DRIVE = 0x200;
    static constexpr uint32_t FLAG_POSITION_DRIVE = 0x400;
    static constexpr uint32_t FLAG_BREAKABLE = 0x800;

    struct AxisLimits
    {
        bool rotationLimited = false;
        float rotationMin = 0.0f;
        float rotationMax = 0.0f;
        bool translationLimited = false;
        float translationMin = 0.0f;
        float translationMax = 0.0f;
    };

    explicit Bt2PhysicsJointObject(ScenegraphNode* node) : PhysicsObject(FLAG_PHYSICS_OBJECT | FLAG_JOINT), mNode(node) {}

    PhysicsObject* clone(ScenegraphNode* target) const override
    {
        Bt2PhysicsJointObject* copy = new Bt2PhysicsJointObject(*this);
        copy->mNode = target;
        copy->mFlags &= ~(FLAG_IN_WORLD | FLAG_ATTACHED);
        return copy;
    }

    ScenegraphNode* mNode;
    float mProjectionDistance = 0.01f;
    float mProjectionAngle = 0.01f;
    float mDriveForceLimit = 100000.0f;
    float mDriveSpring = 1.0f;
    float mDriveDamping = 0.01f;
    // x, y, z.
    AxisLimits mAxes[3];
    float mBreakForce = 100000.0f;
    float mBreakTorque = 100000.0f;
    // The constraint built for the joint while it is in the world; owned by the context.
    btTypedConstraint* mConstraint = nullptr;

private:
    Bt2PhysicsJointObject(const Bt2PhysicsJointObject& other)
        : PhysicsObject(other.mFlags), mNode(other.mNode), mProjectionDistance(other.mProjectionDistance),
          mProjectionAngle(other.mProjectionAngle), mDriveForceLimit(other.mDriveForceLimit),
          mDriveSpring(other.mDriveSpring), mDriveDamping(other.mDriveDamping), mBreakForce(other.mBreakForce),
          mBreakTorque(other.mBreakTorque)
    {
        for (int i = 0; i < 3; ++i)
            mAxes[i] = other.mAxes[i];
    }
};
