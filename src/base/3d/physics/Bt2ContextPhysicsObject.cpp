#include "base/3d/physics/Bt2ContextPhysicsObject.h"

#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"

Bt2ContextPhysicsObject::~Bt2ContextPhysicsObject()
{
    if (mContext != nullptr && (mFlags & FLAG_ATTACHED) != 0)
        mContext->removePending(this);
}

PhysicsObject* Bt2ContextPhysicsObject::clone(ScenegraphNode*) const
{
    return new PhysicsObject(mFlags & ~(FLAG_IN_WORLD | FLAG_ATTACHED | FLAG_CONTEXT_OBJECT));
}

void Bt2ContextPhysicsObject::attach(Bt2ScenegraphPhysicsContext* context)
{
    mFlags |= FLAG_ATTACHED;
    mContext = context;
}

void Bt2ContextPhysicsObject::detach()
{
    if (mContext != nullptr && (mFlags & FLAG_ATTACHED) != 0)
        mContext->removePending(this);
    mFlags &= ~(FLAG_IN_WORLD | FLAG_ATTACHED);
    mContext = nullptr;
}
