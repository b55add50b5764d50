#pragma once
// The rigid-body object of a scene node: the body's settings while the node is outside the
// simulation, and the link to its Bullet body while it is inside. A setter records its change as a
// bit of the dirty mask; applyChanges hands the changes to the body, at once when no step runs, else
// at the next sync point. Outside a context the setters only record the value.
#include <cstdint>

#include "base/3d/physics/Bt2ContextPhysicsObject.h"
#include "base/3d/scene/ScenegraphNode.h"

class btCollisionShape;
class btRigidBody;
class btVector3;

class Bt2PhysicsRBObject : public Bt2ContextPhysicsObject, public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    static constexpr uint32_t FLAG_PHYSICS_OBJECT = FLAG_CONTEXT_OBJECT;
    static constexpr uint32_t FLAG_TRIGGER_REPORT_STATICS = 0x4000;
    static constexpr uint32_t FLAG_STATIC_CONVEX = 0x10000;
    static constexpr uint32_t FLAG_CUSTOM_CENTER_OF_MASS = 0x20000;
    static constexpr uint32_t FLAG_EXPLICIT_MASS = 0x40000;
    static constexpr uint32_t FLAG_TELEPORT = 0x80000;

    // Dirty bits beyond the flag bits.
    static constexpr uint32_t CHANGE_COLLISION_FILTER = 0x200000;
    static constexpr uint32_t CHANGE_RESTITUTION = 0x400000;
    static constexpr uint32_t CHANGE_FRICTION = 0x800000;
    static constexpr uint32_t CHANGE_DAMPING = 0x1000000;
    static constexpr uint32_t CHANGE_DENSITY = 0x2000000;
    static constexpr uint32_t CHANGE_MASS = 0x4000000;
    static constexpr uint32_t CHANGE_SOLVER_ITERATIONS = 0x8000000;
    static constexpr uint32_t CHANGE_TRANSFORM = 0x10000000;
    static constexpr uint32_t CHANGE_MEMBER_TRANSFORM = 0x20000000;
    static constexpr uint32_t CHANGE_FRICTION_VELOCITY = 0x40000000;

    static constexpr float MIN_DENSITY = 0.0001f;
    static constexpr float MIN_MASS = 0.00001f;

    // The source of custom convex parts of a geometry (split shapes). Part ids are unique among all
    // providers.
    class CollisionDataProvider
    {
    public:
        virtual void release() = 0;
        virtual void addRef() = 0;
        virtual uint32_t getNumChildren() = 0;
        virtual uint32_t getChildPointCount(uint32_t index) = 0;
        virtual uint32_t getChildId(uint32_t index) = 0;
        // Writes 3 floats per point.
        virtual void getChildPoints(uint32_t index, float* destination) = 0;

    protected:
        virtual ~CollisionDataProvider() = default;
    };

    explicit Bt2PhysicsRBObject(ScenegraphNode* node);
    ~Bt2PhysicsRBObject() override;

    // The settings of this object for target: the flags (without world bits) and the material
    // values; mass, inertia scale and friction velocity keep their defaults.
    PhysicsObject* clone(ScenegraphNode* target) const override;
    void detach() override;
    bool computeAabb(const Matrix4x4& transform, Vector3& outMin, Vector3& outMax) const override;

    // ORs the bits into the dirty mask. The first bit of a sync queues the object (during a step) or
    // applies at once; without a context or body the bits only wait.
    void markDirty(uint32_t bits) override;
    // Clears flag bits and marks them dirty, so that the change reaches the body as markDirty's do.
    void clearFlags(uint32_t bits)
    {
        mFlags &= ~bits;
        markDirty(bits);
    }
    uint32_t getChangeMask() const { return mDirty; }
    void applyChanges();

    void onNodeReleased(ScenegraphNode*) override {}
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

    // The body built for this object (also for each member of a compound sharing the root's body).
    void attachBody(Bt2ScenegraphPhysicsContext* context, btRigidBody* body);
    btRigidBody* getBody() const { return mBody; }
    // The Bullet friction-velocity setup of body after value (this object's share of it).
    void applyFrictionVelocity(btRigidBody* body, float value);

    // Group in the low 32 bits, mask in the high 32 bits.
    void setCollisionFilter(uint64_t groupAndMask);
    void setRestitution(float value);
    void setStaticFriction(float value);
    void setDynamicFriction(float value);
    void setRollingFriction(float value);
    void setLinearDamping(float value);
    void setAngularDamping(float value);
    // Turns the explicit mass off; kept at MIN_DENSITY or more (a NaN gives MIN_DENSITY).
    void setDensity(float value);
    void setCenterOfMass(float x, float y, float z);
    void setSolverIterationCount(uint32_t count);
    // Not for static objects; kept at MIN_MASS or more (a NaN gives MIN_MASS).
    void setMass(float value);
    // Dynamic objects only.
    void setInertiaScale(float x, float y, float z);
    void setFrictionVelocity(float value);
    // Takes one reference of the provider and releases the previous one.
    void setCollisionDataProvider(CollisionDataProvider* provider);

    ScenegraphNode* getNode() const { return mNode; }
    uint32_t getCollisionFilterGroup() const { return static_cast<uint32_t>(mCollisionFilter); }
    uint32_t getCollisionFilterMask() const { return static_cast<uint32_t>(mCollisionFilter >> 32); }
    uint64_t getCollisionFilter() const { return mCollisionFilter; }
    // Group and mask when collision is on, else 0.
    uint64_t getEffectiveCollisionFilter() const
    {
        return (mFlags & FLAG_COLLISION_ENABLED) != 0 ? mCollisionFilter : 0;
    }
    float getRestitution() const { return mRestitution; }
    float getStaticFriction() const { return mStaticFriction; }
    float getDynamicFriction() const { return mDynamicFriction; }
    float getRollingFriction() const { return mRollingFriction; }
    float getLinearDamping() const { return mLinearDamping; }
    float getAngularDamping() const { return mAngularDamping; }
    float getDensity() const { return mDensity; }
    float getMass() const { return mMass; }
    const float* getCenterOfMass() const { return mCenterOfMass; }
    const float* getInertiaScale() const { return mInertiaScale; }
    float getFrictionVelocity() const { return mFrictionVelocity; }
    uint32_t getSolverIterationCount() const { return mSolverIterationCount; }
    CollisionDataProvider* getCollisionDataProvider() const { return mCollisionDataProvider; }
    // Written by the mass-property computation of compound bodies.
    void setComputedMassProperties(float mass, const float centre[3]);

    // 0 outside physics; the sum of the children's convex volumes for a compound.
    float getVolume() const;
    // The velocity of the body at a world point or at a point in node space; zero without a body.
    void getVelocityAtWorldPos(const Vector3& point, Vector3& out) const;
    void getVelocityAtLocalPos(const Vector3& point, Vector3& out) const;

    static uint64_t makeCollisionFilter(uint32_t group, uint32_t mask)
    {
        return static_cast<uint64_t>(group) | (static_cast<uint64_t>(mask) << 32);
    }
    // The rigid-body object that owns body, or null (the registry that names bodies).
    static Bt2PhysicsRBObject* findByBody(const btRigidBody* body);

private:
    void setFloat(float& member, float value, uint32_t bit);
    void removeListener();
    void eraseFromRegistry();
    void queueOrApply();

    ScenegraphNode* mNode;
    uint32_t mDirty = 0;
    btRigidBody* mBody = nullptr;
    Bt2ScenegraphPhysicsContext* mReleaseContext = nullptr;
    btCollisionShape* mRetainedBodyShape = nullptr;
    btCollisionShape* mRetainedChildShape = nullptr;
    CollisionDataProvider* mCollisionDataProvider = nullptr;
    uint64_t mCollisionFilter = makeCollisionFilter(0xff, 0xff);
    float mRestitution = 0.0f;
    float mStaticFriction = 0.5f;
    float mDynamicFriction = 0.5f;
    float mRollingFriction = -1.0f;
    float mLinearDamping = 0.0f;
    float mAngularDamping = 0.01f;
    float mDensity = 1.0f;
    float mMass = 1.0f;
    float mCenterOfMass[3] = {0.0f, 0.0f, 0.0f};
    float mInertiaScale[3] = {1.0f, 1.0f, 1.0f};
    float mFrictionVelocity = 0.0f;
    uint32_t mSolverIterationCount = 4;
    bool mListening = false;
};
