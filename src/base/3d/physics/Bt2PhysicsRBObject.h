#pragma once
// The rigid-body object of a scene node: the body's settings and the change bits that the physics
// context applies at its next sync point. Outside a physics context the setters only record the
// value and its change bit, so scene loading never touches the physics thread.
#include <cstdint>

#include "base/3d/scene/PhysicsObject.h"

class Bt2PhysicsRBObject : public PhysicsObject
{
public:
    static constexpr uint32_t FLAG_PHYSICS_OBJECT = 0x4;

    // Change bits of markDirty.
    static constexpr uint32_t CHANGE_COLLISION_FILTER = 0x200000;
    static constexpr uint32_t CHANGE_RESTITUTION = 0x400000;
    static constexpr uint32_t CHANGE_FRICTION = 0x800000;
    static constexpr uint32_t CHANGE_DAMPING = 0x1000000;
    static constexpr uint32_t CHANGE_DENSITY = 0x2000000;
    static constexpr uint32_t CHANGE_SOLVER_ITERATIONS = 0x8000000;

    static constexpr float MIN_DENSITY = 0.0001f;

    explicit Bt2PhysicsRBObject(ScenegraphNode* node);

    PhysicsObject* clone(ScenegraphNode* target) const override;

    // ORs the bits into the change mask; they stay recorded until a context applies them.
    void markDirty(uint32_t changeBits) { mChangeMask |= changeBits; }
    uint32_t getChangeMask() const { return mChangeMask; }

    // Group in the low 32 bits, mask in the high 32 bits.
    void setCollisionFilter(uint64_t groupAndMask);
    void setRestitution(float value);
    void setStaticFriction(float value);
    void setDynamicFriction(float value);
    void setRollingFriction(float value);
    void setLinearDamping(float value);
    void setAngularDamping(float value);
    // Kept at MIN_DENSITY or more.
    void setDensity(float value);
    void setSolverIterationCount(uint32_t count);

    ScenegraphNode* getNode() const { return mNode; }
    uint32_t getCollisionFilterGroup() const { return static_cast<uint32_t>(mCollisionFilter); }
    uint32_t getCollisionFilterMask() const { return static_cast<uint32_t>(mCollisionFilter >> 32); }
    float getRestitution() const { return mRestitution; }
    float getStaticFriction() const { return mStaticFriction; }
    float getDynamicFriction() const { return mDynamicFriction; }
    float getRollingFriction() const { return mRollingFriction; }
    float getLinearDamping() const { return mLinearDamping; }
    float getAngularDamping() const { return mAngularDamping; }
    float getDensity() const { return mDensity; }
    uint32_t getSolverIterationCount() const { return mSolverIterationCount; }

    static uint64_t makeCollisionFilter(uint32_t group, uint32_t mask)
    {
        return static_cast<uint64_t>(group) | (static_cast<uint64_t>(mask) << 32);
    }

private:
    ScenegraphNode* mNode;
    uint64_t mCollisionFilter = makeCollisionFilter(0xff, 0xff);
    float mRestitution = 0.0f;
    float mStaticFriction = 0.5f;
    float mDynamicFriction = 0.5f;
    float mRollingFriction = -1.0f;
    float mLinearDamping = 0.0f;
    float mAngularDamping = 0.01f;
    float mDensity = 1.0f;
    uint32_t mSolverIterationCount = 4;
    uint32_t mChangeMask = 0;
};
