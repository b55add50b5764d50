#pragma once
// The physics object that every transform group owns from birth. The base object is a plain record
// of flags; the physics layer replaces it with rigid bodies, joints and other kinds.
#include <cstdint>

#include "base/3d/scene/SceneNodeMemory.h"

class ScenegraphNode;
class Bt2ScenegraphPhysicsContext;
struct Matrix4x4;
struct Vector3;

class PhysicsObject
{
public:
    static constexpr uint32_t FLAG_IN_WORLD = 0x1;
    static constexpr uint32_t FLAG_ATTACHED = 0x2;
    static constexpr uint32_t FLAG_RIGID_BODY = 0x8;
    static constexpr uint32_t FLAG_JOINT = 0x10;
    static constexpr uint32_t FLAG_STATIC = 0x40;
    static constexpr uint32_t FLAG_DYNAMIC = 0x80;
    static constexpr uint32_t FLAG_KINEMATIC = 0x100;
    static constexpr uint32_t FLAG_COMPOUND = 0x200;
    static constexpr uint32_t FLAG_COMPOUND_CHILD = 0x400;
    static constexpr uint32_t FLAG_COLLISION_ENABLED = 0x800;
    static constexpr uint32_t FLAG_TRIGGER = 0x1000;
    // The trigger also reports bodies that stay inside it.
    static constexpr uint32_t FLAG_TRIGGER_STAY = 0x2000;
    // Wake-up reports are wanted.
    static constexpr uint32_t FLAG_WAKE_UP_REPORT = 0x100000;

    SCENE_NODE_MEMORY_OPERATORS

    PhysicsObject() = default;
    explicit PhysicsObject(uint32_t flags) : mFlags(flags) {}
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;
    virtual ~PhysicsObject() = default;

    // A new object of the same kind and settings bound to target, owned by the caller. The base
    // object copies its flags.
    virtual PhysicsObject* clone(ScenegraphNode* target) const;
    // Marks the object as waiting to be added to context at its next sync point.
    virtual void attach(Bt2ScenegraphPhysicsContext* context);
    // Returns the new flags.
    virtual uint32_t markInWorld();
    virtual void detach();
    // Pushes changed flag bits to the simulation; the plain record has nothing to push.
    virtual void markDirty(uint32_t /*changeBits*/) {}
    // The axis-aligned box of the object's collision shape under transform; false while the object
    // has no collision shape (the plain record never has one).
    virtual bool computeAabb(const Matrix4x4& /*transform*/, Vector3& /*outMin*/, Vector3& /*outMax*/) const
    {
        return false;
    }

    uint32_t getFlags() const { return mFlags; }
    void setFlags(uint32_t flags) { mFlags = flags; }

protected:
    uint32_t mFlags = 0;
};
