#include "base/3d/physics/Bt2PhysicsRBObject.h"

Bt2PhysicsRBObject::Bt2PhysicsRBObject(ScenegraphNode* node)
    : PhysicsObject(FLAG_PHYSICS_OBJECT | FLAG_RIGID_BODY | FLAG_COLLISION_ENABLED), mNode(node)
{
}

PhysicsObject* Bt2PhysicsRBObject::clone(ScenegraphNode* target) const
{
    Bt2PhysicsRBObject* copy = new Bt2PhysicsRBObject(target);
    // A copy is not part of any world, whatever the source is.
    copy->mFlags = mFlags & ~(FLAG_IN_WORLD | FLAG_ATTACHED);
    copy->mCollisionFilter = mCollisionFilter;
    copy->mRestitution = mRestitution;
    copy->mStaticFriction = mStaticFriction;
    copy->mDynamicFriction = mDynamicFriction;
    copy->mRollingFriction = mRollingFriction;
    copy->mLinearDamping = mLinearDamping;
    copy->mAngularDamping = mAngularDamping;
    copy->mDensity = mDensity;
    copy->mSolverIterationCount = mSolverIterationCount;
    return copy;
}

void Bt2PhysicsRBObject::setCollisionFilter(uint64_t groupAndMask)
{
    if (groupAndMask == mCollisionFilter)
        return;
    mCollisionFilter = groupAndMask;
    markDirty(CHANGE_COLLISION_FILTER);
}

namespace bt2_rb_object_detail
{
void setFloatMember(Bt2PhysicsRBObject& body, float& member, float value, uint32_t changeBit)
{
    if (member == value)
        return;
    member = value;
    body.markDirty(changeBit);
}
} // namespace bt2_rb_object_detail

void Bt2PhysicsRBObject::setRestitution(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mRestitution, value, CHANGE_RESTITUTION);
}

void Bt2PhysicsRBObject::setStaticFriction(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mStaticFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setDynamicFriction(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mDynamicFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setRollingFriction(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mRollingFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setLinearDamping(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mLinearDamping, value, CHANGE_DAMPING);
}

void Bt2PhysicsRBObject::setAngularDamping(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mAngularDamping, value, CHANGE_DAMPING);
}

void Bt2PhysicsRBObject::setDensity(float value)
{
    bt2_rb_object_detail::setFloatMember(*this, mDensity, value < MIN_DENSITY ? MIN_DENSITY : value,
                                         CHANGE_DENSITY);
}

void Bt2PhysicsRBObject::setSolverIterationCount(uint32_t count)
{
    if (count == mSolverIterationCount)
        return;
    mSolverIterationCount = count;
    markDirty(CHANGE_SOLVER_ITERATIONS);
}
