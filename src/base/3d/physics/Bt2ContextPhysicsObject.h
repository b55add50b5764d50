#pragma once
// The physics objects that belong to a scene physics context. On its own it is the placeholder a
// plain node carries while it waits, during a running step, to be added at the next sync point.
#include "base/3d/scene/PhysicsObject.h"

class Bt2ScenegraphPhysicsContext;

class Bt2ContextPhysicsObject : public PhysicsObject
{
public:
    static constexpr uint32_t FLAG_CONTEXT_OBJECT = 0x4;

    explicit Bt2ContextPhysicsObject(uint32_t flags = FLAG_CONTEXT_OBJECT) : PhysicsObject(flags) {}
    // Leaves the context's pending-add list while waiting there.
    ~Bt2ContextPhysicsObject() override;

    // A plain object with the flags, without the context and world bits.
    PhysicsObject* clone(ScenegraphNode* target) const override;
    void attach(Bt2ScenegraphPhysicsContext* context) override;
    void detach() override;

    Bt2ScenegraphPhysicsContext* getContext() const { return mContext; }

protected:
    Bt2ScenegraphPhysicsContext* mContext = nullptr;
};
