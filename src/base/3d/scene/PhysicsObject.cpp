#include "base/3d/scene/PhysicsObject.h"

PhysicsObject* PhysicsObject::clone(ScenegraphNode*) const
{
    return new PhysicsObject(mFlags);
}

void PhysicsObject::attach(Bt2ScenegraphPhysicsContext*)
{
    mFlags |= FLAG_ATTACHED;
}

uint32_t PhysicsObject::markInWorld()
{
    mFlags = (mFlags & ~FLAG_ATTACHED) | FLAG_IN_WORLD;
    return mFlags;
}

void PhysicsObject::detach()
{
    mFlags &= ~(FLAG_IN_WORLD | FLAG_ATTACHED);
}
