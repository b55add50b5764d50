#include "base/3d/physics/Bt2PhysicsRBObject.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsCompound.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

namespace bt2_rb_object_detail
{
std::map<const btRigidBody*, Bt2PhysicsRBObject*>& bodyRegistry()
{
    static std::map<const btRigidBody*, Bt2PhysicsRBObject*> registry;
    return registry;
}

// Awake for the next step, unless deactivation or simulation is switched off for the body.
void activateBody(btRigidBody* body)
{
    const int state = body->getActivationState();
    if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION)
        body->setActivationState(ACTIVE_TAG);
    body->setDeactivationTime(0.0f);
}

Bt2PhysicsUtil::PhysicsUserData* userDataOf(const btCollisionObject* body)
{
    return static_cast<Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer());
}

Bt2PhysicsUtil::CompoundUserData* compoundDataOf(const btCollisionObject* body)
{
    Bt2PhysicsUtil::PhysicsUserData* data = userDataOf(body);
    if (data == nullptr || (data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND) == 0)
        return nullptr;
    return static_cast<Bt2PhysicsUtil::CompoundUserData*>(data);
}

uint32_t childCountOf(const btCollisionObject* body)
{
    const btCollisionShape* shape = body->getCollisionShape();
    if (shape != nullptr && shape->isCompound())
        return static_cast<uint32_t>(static_cast<const btCompoundShape*>(shape)->getNumChildShapes());
    return 1;
}

// The entry of node in a compound record: its own with several children, else entry 0; -1 when a
// multi-node record does not name it.
int entryIndexOf(const Bt2PhysicsUtil::CompoundUserData& data, const btCollisionObject* body, ScenegraphNode* node)
{
    if ((data.flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE) == 0)
        return 0;
    const uint32_t count = childCountOf(body);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (data.entries[i].node == node)
            return static_cast<int>(i);
    }
    return -1;
}

bool isNaN(float value)
{
    return std::isnan(value);
}
} // namespace bt2_rb_object_detail

Bt2PhysicsRBObject::Bt2PhysicsRBObject(ScenegraphNode* node)
    : Bt2ContextPhysicsObject(FLAG_CONTEXT_OBJECT | FLAG_RIGID_BODY | FLAG_COLLISION_ENABLED), mNode(node)
{
}

Bt2PhysicsRBObject::~Bt2PhysicsRBObject()
{
    removeListener();
    eraseFromRegistry();
    if (mRetainedChildShape != nullptr && mReleaseContext != nullptr)
        mReleaseContext->releaseCollisionShape(mRetainedChildShape);
    mRetainedChildShape = nullptr;
    if (mContext != nullptr && (mFlags & (FLAG_IN_WORLD | FLAG_ATTACHED)) != 0)
    {
        if ((mFlags & (FLAG_COMPOUND | FLAG_COMPOUND_CHILD)) == FLAG_COMPOUND_CHILD)
            mContext->removeFromDirtyList(this);
        else
            mContext->releaseRigidBody(this, true);
    }
    else if (mRetainedBodyShape != nullptr && mReleaseContext != nullptr)
    {
        if (!mReleaseContext->releaseShapeWithDeferredBody(mRetainedBodyShape))
            mReleaseContext->releaseCollisionShape(mRetainedBodyShape);
    }
    mRetainedBodyShape = nullptr;
    if (mCollisionDataProvider != nullptr)
        mCollisionDataProvider->release();
    mCollisionDataProvider = nullptr;
    // The context object's part leaves the pending-add list.
}

PhysicsObject* Bt2PhysicsRBObject::clone(ScenegraphNode* target) const
{
    auto* copy = new Bt2PhysicsRBObject(target);
    copy->mFlags |= mFlags;
    copy->mDirty |= mFlags;
    if ((mFlags & FLAG_COLLISION_ENABLED) == 0)
    {
        copy->mFlags &= ~FLAG_COLLISION_ENABLED;
        copy->mDirty |= FLAG_COLLISION_ENABLED;
    }
    copy->mFlags &= ~(FLAG_IN_WORLD | FLAG_ATTACHED);
    copy->setCollisionFilter(mCollisionFilter);
    copy->setRestitution(mRestitution);
    copy->setStaticFriction(mStaticFriction);
    copy->setDynamicFriction(mDynamicFriction);
    copy->setRollingFriction(mRollingFriction);
    copy->setLinearDamping(mLinearDamping);
    copy->setAngularDamping(mAngularDamping);
    copy->setDensity(mDensity);
    if ((mFlags & FLAG_CUSTOM_CENTER_OF_MASS) != 0)
        copy->setCenterOfMass(mCenterOfMass[0], mCenterOfMass[1], mCenterOfMass[2]);
    copy->setSolverIterationCount(mSolverIterationCount);
    copy->mDirty = 0;
    return copy;
}

void Bt2PhysicsRBObject::removeListener()
{
    if (mListening && mNode != nullptr)
        mNode->removeWorldTransformationDirtyListener(this);
    mListening = false;
}

void Bt2PhysicsRBObject::eraseFromRegistry()
{
    if (mBody == nullptr)
        return;
    auto& registry = bt2_rb_object_detail::bodyRegistry();
    auto found = registry.find(mBody);
    // A compound member shares its root's body; only the owner's entry goes with it.
    if (found != registry.end() && found->second == this)
        registry.erase(found);
}

Bt2PhysicsRBObject* Bt2PhysicsRBObject::findByBody(const btRigidBody* body)
{
    auto& registry = bt2_rb_object_detail::bodyRegistry();
    auto found = registry.find(body);
    return found != registry.end() ? found->second : nullptr;
}

void Bt2PhysicsRBObject::attachBody(Bt2ScenegraphPhysicsContext* context, btRigidBody* body)
{
    mContext = context;
    mBody = body;
    if (!mListening && mNode != nullptr)
    {
        mNode->addWorldTransformationDirtyListener(this);
        mListening = true;
    }
    bt2_rb_object_detail::bodyRegistry().emplace(body, this);
    // Given back only now that the new body holds its own reference, so the cache keeps the entry.
    if (mReleaseContext != nullptr)
    {
        if (mRetainedBodyShape != nullptr)
            mReleaseContext->releaseCollisionShape(mRetainedBodyShape);
        if (mRetainedChildShape != nullptr)
            mReleaseContext->releaseCollisionShape(mRetainedChildShape);
    }
    mRetainedBodyShape = nullptr;
    mRetainedChildShape = nullptr;
    mReleaseContext = nullptr;
    mDirty = 0;
}

void Bt2PhysicsRBObject::detach()
{
    using namespace bt2_rb_object_detail;
    removeListener();
    if (mContext != nullptr && (mFlags & (FLAG_IN_WORLD | FLAG_ATTACHED)) != 0)
    {
        if (mBody != nullptr && (mFlags & (FLAG_COMPOUND | FLAG_COMPOUND_CHILD)) != 0)
        {
            if (Bt2PhysicsUtil::CompoundUserData* data = compoundDataOf(mBody))
            {
                const int index = entryIndexOf(*data, mBody, mNode);
                btCollisionShape* shape = mBody->getCollisionShape();
                btCollisionShape* own = nullptr;
                if (index >= 0 && shape->isCompound() &&
                    index < static_cast<btCompoundShape*>(shape)->getNumChildShapes())
                    own = static_cast<btCompoundShape*>(shape)->getChildShape(index);
                else if (index == 0 && !shape->isCompound())
                    own = shape;
                if (own != nullptr)
                {
                    if (Bt2PhysicsColShapeCache::addReference(own))
                    {
                        if (mRetainedChildShape != nullptr && mReleaseContext != nullptr)
                            mReleaseContext->releaseCollisionShape(mRetainedChildShape);
                        mRetainedChildShape = own;
                        mReleaseContext = mContext;
                    }
                    else
                    {
                        physicsLog(0, "Invalid collision shape type %d to acquire.\n", own->getShapeType());
                    }
                }
            }
        }
        if ((mFlags & (FLAG_COMPOUND | FLAG_COMPOUND_CHILD)) == FLAG_COMPOUND_CHILD)
        {
            mContext->removeFromDirtyList(this);
        }
        else
        {
            if (mBody != nullptr)
            {
                if (mRetainedBodyShape != nullptr && mReleaseContext != nullptr)
                    mReleaseContext->releaseCollisionShape(mRetainedBodyShape);
                mRetainedBodyShape = mBody->getCollisionShape();
                mReleaseContext = mContext;
            }
            mContext->releaseRigidBody(this, false);
        }
    }
    eraseFromRegistry();
    mBody = nullptr;
    mDirty = 0;
    Bt2ContextPhysicsObject::detach();
}

bool Bt2PhysicsRBObject::computeAabb(const Matrix4x4& transform, Vector3& outMin, Vector3& outMax) const
{
    if (mBody == nullptr || mBody->getCollisionShape() == nullptr)
        return false;
    btTransform t;
    matrixToTransform(transform, t);
    if (const auto* state = dynamic_cast<const Bt2ScenegraphPhysicsContext::DynamicMotionState*>(mBody->getMotionState()))
        t = t * state->nodeOffset.inverse();
    btVector3 aabbMin;
    btVector3 aabbMax;
    mBody->getCollisionShape()->getAabb(t, aabbMin, aabbMax);
    outMin = Vector3(aabbMin.x(), aabbMin.y(), aabbMin.z());
    outMax = Vector3(aabbMax.x(), aabbMax.y(), aabbMax.z());
    return true;
}

void Bt2PhysicsRBObject::queueOrApply()
{
    if (mContext == nullptr || mBody == nullptr)
        return;
    if (mContext->isSimulating())
        mContext->addToDirtyList(this);
    else
        applyChanges();
}

void Bt2PhysicsRBObject::markDirty(uint32_t bits)
{
    const uint32_t old = mDirty;
    mDirty |= bits;
    if (old != 0 || mDirty == 0)
        return;
    queueOrApply();
}

void Bt2PhysicsRBObject::onWorldTransformationDirty(ScenegraphNode*, uint32_t source)
{
    if (mContext == nullptr)
        return;
    if (source == 1 && (mFlags & FLAG_KINEMATIC) == 0)
        return;
    if ((mFlags & (FLAG_COMPOUND | FLAG_COMPOUND_CHILD)) == FLAG_COMPOUND_CHILD)
    {
        if (mBody == nullptr)
            return;
        const Bt2PhysicsUtil::PhysicsUserData* data = bt2_rb_object_detail::userDataOf(mBody);
        if (data == nullptr || (data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_NODE_BOUND) == 0)
            return;
        RawTransformGroup* owner = dynamic_cast<RawTransformGroup*>(
            static_cast<const Bt2PhysicsUtil::TransformUserData*>(data)->node);
        auto* ownerObject = owner != nullptr ? dynamic_cast<Bt2PhysicsRBObject*>(owner->getPhysicsObject()) : nullptr;
        if (ownerObject != nullptr)
            ownerObject->markDirty(CHANGE_MEMBER_TRANSFORM);
        return;
    }
    markDirty(CHANGE_TRANSFORM);
}

void Bt2PhysicsRBObject::setFloat(float& member, float value, uint32_t bit)
{
    if (member == value || bt2_rb_object_detail::isNaN(value))
        return;
    member = value;
    markDirty(bit);
}

void Bt2PhysicsRBObject::setCollisionFilter(uint64_t groupAndMask)
{
    if (groupAndMask == mCollisionFilter)
        return;
    mCollisionFilter = groupAndMask;
    markDirty(CHANGE_COLLISION_FILTER);
}

void Bt2PhysicsRBObject::setRestitution(float value)
{
    setFloat(mRestitution, value, CHANGE_RESTITUTION);
}

void Bt2PhysicsRBObject::setStaticFriction(float value)
{
    setFloat(mStaticFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setDynamicFriction(float value)
{
    setFloat(mDynamicFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setRollingFriction(float value)
{
    setFloat(mRollingFriction, value, CHANGE_FRICTION);
}

void Bt2PhysicsRBObject::setLinearDamping(float value)
{
    setFloat(mLinearDamping, value, CHANGE_DAMPING);
}

void Bt2PhysicsRBObject::setAngularDamping(float value)
{
    setFloat(mAngularDamping, value, CHANGE_DAMPING);
}

void Bt2PhysicsRBObject::setDensity(float value)
{
    mFlags &= ~FLAG_EXPLICIT_MASS;
    mDensity = bt2_rb_object_detail::isNaN(value) || value < MIN_DENSITY ? MIN_DENSITY : value;
    if (mBody != nullptr)
        markDirty(CHANGE_DENSITY);
}

void Bt2PhysicsRBObject::setCenterOfMass(float x, float y, float z)
{
    using bt2_rb_object_detail::isNaN;
    if (isNaN(x) || isNaN(y) || isNaN(z))
        return;
    if ((mFlags & FLAG_CUSTOM_CENTER_OF_MASS) != 0 && mCenterOfMass[0] == x && mCenterOfMass[1] == y &&
        mCenterOfMass[2] == z)
        return;
    mCenterOfMass[0] = x;
    mCenterOfMass[1] = y;
    mCenterOfMass[2] = z;
    mFlags |= FLAG_CUSTOM_CENTER_OF_MASS;
    markDirty(CHANGE_DENSITY);
}

void Bt2PhysicsRBObject::setSolverIterationCount(uint32_t count)
{
    mSolverIterationCount = count;
    markDirty(CHANGE_SOLVER_ITERATIONS);
}

void Bt2PhysicsRBObject::setMass(float value)
{
    if ((mFlags & FLAG_RIGID_BODY) == 0 || (mFlags & FLAG_STATIC) != 0)
        return;
    mFlags |= FLAG_EXPLICIT_MASS;
    // A NaN would poison the body's island; it counts as the smallest mass.
    mMass = bt2_rb_object_detail::isNaN(value) || value < MIN_MASS ? MIN_MASS : value;
    markDirty(CHANGE_MASS);
}

void Bt2PhysicsRBObject::setInertiaScale(float x, float y, float z)
{
    using bt2_rb_object_detail::isNaN;
    if ((mFlags & (FLAG_RIGID_BODY | FLAG_DYNAMIC)) != (FLAG_RIGID_BODY | FLAG_DYNAMIC))
        return;
    if (isNaN(x) || isNaN(y) || isNaN(z))
        return;
    if (mInertiaScale[0] == x && mInertiaScale[1] == y && mInertiaScale[2] == z)
        return;
    mInertiaScale[0] = x;
    mInertiaScale[1] = y;
    mInertiaScale[2] = z;
    markDirty(CHANGE_DENSITY);
}

void Bt2PhysicsRBObject::setFrictionVelocity(float value)
{
    if ((mFlags & FLAG_RIGID_BODY) == 0)
        return;
    setFloat(mFrictionVelocity, value, CHANGE_FRICTION_VELOCITY);
}

void Bt2PhysicsRBObject::setCollisionDataProvider(CollisionDataProvider* provider)
{
    if (provider == mCollisionDataProvider)
        return;
    if (provider != nullptr)
        provider->addRef();
    if (mCollisionDataProvider != nullptr)
        mCollisionDataProvider->release();
    mCollisionDataProvider = provider;
}

void Bt2PhysicsRBObject::setComputedMassProperties(float mass, const float centre[3])
{
    mMass = mass;
    for (int i = 0; i < 3; ++i)
        mCenterOfMass[i] = centre[i];
}

float Bt2PhysicsRBObject::getVolume() const
{
    if (mContext == nullptr || mBody == nullptr)
        return 0.0f;
    const btCollisionShape* shape = mBody->getCollisionShape();
    if (shape == nullptr)
        return 0.0f;
    if (!shape->isCompound())
    {
        const auto* mass = Bt2PhysicsColShapeCache::getConvexMassProperties(shape);
        return mass != nullptr ? mass->volume : 0.0f;
    }
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    float volume = 0.0f;
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
    {
        if (const auto* mass = Bt2PhysicsColShapeCache::getConvexMassProperties(compound->getChildShape(i)))
            volume += mass->volume;
    }
    return volume;
}

void Bt2PhysicsRBObject::getVelocityAtWorldPos(const Vector3& point, Vector3& out) const
{
    out = Vector3(0.0f, 0.0f, 0.0f);
    const auto* state = mBody != nullptr
                            ? dynamic_cast<const Bt2ScenegraphPhysicsContext::DynamicMotionState*>(mBody->getMotionState())
                            : nullptr;
    if (state == nullptr || mNode == nullptr)
        return;
    const btVector3 centre = state->nodeOffset.inverse().getOrigin();
    btTransform world;
    matrixToTransform(ScenegraphNode::getWorldMatrix(mNode), world);
    const btVector3 r = btVector3(point.x, point.y, point.z) - world(centre);
    const btVector3 v(state->linearVelocity[0], state->linearVelocity[1], state->linearVelocity[2]);
    const btVector3 w(state->angularVelocity[0], state->angularVelocity[1], state->angularVelocity[2]);
    const btVector3 result = v + w.cross(r);
    out = Vector3(result.x(), result.y(), result.z());
}

void Bt2PhysicsRBObject::getVelocityAtLocalPos(const Vector3& point, Vector3& out) const
{
    out = Vector3(0.0f, 0.0f, 0.0f);
    const auto* state = mBody != nullptr
                            ? dynamic_cast<const Bt2ScenegraphPhysicsContext::DynamicMotionState*>(mBody->getMotionState())
                            : nullptr;
    if (state == nullptr || mNode == nullptr)
        return;
    const btVector3 centre = state->nodeOffset.inverse().getOrigin();
    btTransform world;
    matrixToTransform(ScenegraphNode::getWorldMatrix(mNode), world);
    const btVector3 r = world.getBasis() * (btVector3(point.x, point.y, point.z) - centre);
    const btVector3 v(state->linearVelocity[0], state->linearVelocity[1], state->linearVelocity[2]);
    const btVector3 w(state->angularVelocity[0], state->angularVelocity[1], state->angularVelocity[2]);
    const btVector3 result = v + w.cross(r);
    out = Vector3(result.x(), result.y(), result.z());
}

void Bt2PhysicsRBObject::applyFrictionVelocity(btRigidBody* body, float value)
{
    using namespace bt2_rb_object_detail;
    bool any = value != 0.0f;
    if (Bt2PhysicsUtil::CompoundUserData* data = compoundDataOf(body))
    {
        if ((data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE) != 0)
        {
            const uint32_t count = childCountOf(body);
            for (uint32_t i = 0; i < count; ++i)
            {
                if (data->entries[i].node == mNode)
                    data->entries[i].frictionVelocity = value;
                else if (data->entries[i].frictionVelocity != 0.0f)
                    any = true;
            }
        }
        else
        {
            data->entries[0].frictionVelocity = value;
        }
    }
    if (any)
    {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        body->setAnisotropicFriction(btVector3(value, 0.0f, 0.0f), Bt2PhysicsCompound::FRICTION_VELOCITY_MODE);
        return;
    }
    body->setAnisotropicFriction(btVector3(1.0f, 1.0f, 1.0f), 0);
    const int type = body->getCollisionShape() != nullptr ? body->getCollisionShape()->getShapeType() : 0;
    // Triangle meshes keep the callback for their internal-edge adjustment.
    if (type != TRIANGLE_MESH_SHAPE_PROXYTYPE && type != SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

void Bt2PhysicsRBObject::applyChanges()
{
    using namespace bt2_rb_object_detail;
    if (mDirty == 0)
        return;
    const uint32_t dirty = mDirty;
    if ((dirty & (FLAG_STATIC | FLAG_DYNAMIC | FLAG_KINEMATIC)) != 0)
    {
        if ((mFlags & FLAG_STATIC) != 0)
            mFlags &= ~(FLAG_DYNAMIC | FLAG_KINEMATIC);
        else if ((mFlags & FLAG_DYNAMIC) != 0)
            mFlags &= ~FLAG_KINEMATIC;
    }
    btRigidBody* body = mBody;
    if (body == nullptr || mContext == nullptr)
    {
        mDirty = 0;
        return;
    }
    Bt2World* world = mContext->getWorld();
    bool changed = false;
    bool becameDynamic = false;
    const bool staticBody = body->isStaticObject();

    if ((dirty & (FLAG_COLLISION_ENABLED | CHANGE_COLLISION_FILTER)) != 0)
    {
        uint64_t filter = getEffectiveCollisionFilter();
        if (Bt2PhysicsUtil::CompoundUserData* data = compoundDataOf(body))
        {
            const int index = entryIndexOf(*data, body, mNode);
            if (index >= 0)
                data->entries[index].collisionFilter = filter;
            if ((data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE) != 0)
            {
                uint64_t combined = 0;
                const uint32_t count = childCountOf(body);
                for (uint32_t i = 0; i < count; ++i)
                    combined |= data->entries[i].collisionFilter;
                filter = combined;
            }
        }
        if (btBroadphaseProxy* proxy = body->getBroadphaseHandle())
        {
            proxy->m_collisionFilterGroup = static_cast<int>(static_cast<uint32_t>(filter));
            proxy->m_collisionFilterMask = static_cast<int>(static_cast<uint32_t>(filter >> 32));
        }
        if (!staticBody)
            activateBody(body);
        changed = true;
    }

    if (!staticBody)
    {
        if ((dirty & (FLAG_DYNAMIC | FLAG_KINEMATIC)) != 0)
        {
            if ((mFlags & FLAG_DYNAMIC) != 0)
            {
                body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
                if ((body->getFlags() & BT_DISABLE_WORLD_GRAVITY) == 0)
                    body->setGravity(world->getGravity());
                body->setActivationState(ACTIVE_TAG);
                becameDynamic = true;
                activateBody(body);
            }
            else if ((mFlags & FLAG_KINEMATIC) != 0)
            {
                body->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
                body->updateInertiaTensor();
                body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                        btCollisionObject::CF_KINEMATIC_OBJECT);
                body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
                body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
                body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
                body->setIslandTag(-1);
                body->setCompanionId(-2);
                body->setHitFraction(1.0f);
                activateBody(body);
            }
        }
        if ((dirty & CHANGE_DAMPING) != 0)
            body->setDamping(std::clamp(mLinearDamping, 0.0f, 1.0f), std::clamp(mAngularDamping, 0.0f, 1.0f));

        if ((mFlags & FLAG_KINEMATIC) != 0)
        {
            btTransform oldOffset;
            if ((dirty & CHANGE_MEMBER_TRANSFORM) != 0 && Bt2PhysicsCompound::recomputeCompoundMassProperties(body, oldOffset))
            {
                activateBody(body);
                changed = true;
            }
        }
        else if ((dirty & (CHANGE_DENSITY | CHANGE_MEMBER_TRANSFORM)) != 0 || becameDynamic)
        {
            btTransform oldOffset;
            if (Bt2PhysicsCompound::recomputeCompoundMassProperties(body, oldOffset))
            {
                mContext->rebaseAttachments(body, oldOffset);
                changed = true;
                if ((dirty & CHANGE_TRANSFORM) == 0)
                {
                    auto* state = static_cast<Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState());
                    const btTransform move = oldOffset * state->nodeOffset.inverse();
                    body->setWorldTransform(body->getWorldTransform() * move);
                    body->setInterpolationWorldTransform(body->getInterpolationWorldTransform() * move);
                    body->updateInertiaTensor();
                    activateBody(body);
                }
            }
        }
        else if ((dirty & CHANGE_MASS) != 0 && body->getInvMass() != 0.0f)
        {
            const btVector3& inverse = body->getInvInertiaDiagLocal();
            btVector3 inertia(inverse.x() != 0.0f ? 1.0f / inverse.x() : 0.0f,
                              inverse.y() != 0.0f ? 1.0f / inverse.y() : 0.0f,
                              inverse.z() != 0.0f ? 1.0f / inverse.z() : 0.0f);
            inertia *= mMass * body->getInvMass();
            body->setMassProps(mMass, inertia);
            body->updateInertiaTensor();
            activateBody(body);
        }
    }

    if ((dirty & CHANGE_RESTITUTION) != 0)
        body->setRestitution(std::sqrt(std::max(mRestitution, 0.0f)));
    if ((dirty & CHANGE_FRICTION) != 0)
    {
        body->setFriction(std::sqrt(std::max(std::max(mDynamicFriction, mStaticFriction), 0.0f)));
        body->setRollingFriction(mRollingFriction);
        if (!staticBody)
            activateBody(body);
    }
    if ((dirty & CHANGE_FRICTION_VELOCITY) != 0)
    {
        applyFrictionVelocity(body, mFrictionVelocity);
        if (!staticBody)
            activateBody(body);
    }

    if ((dirty & CHANGE_TRANSFORM) != 0)
    {
        const bool kinematicBody = body->isKinematicObject();
        if (!staticBody && !kinematicBody)
        {
            body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        }
        Matrix4x4 matrix = ScenegraphNode::getWorldMatrix(mNode);
        Matrix4x4::orthonormalize(matrix);
        btTransform m;
        matrixToTransform(matrix, m);
        auto* state = dynamic_cast<Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState());
        if (kinematicBody && (mFlags & FLAG_TELEPORT) == 0)
        {
            if (state != nullptr)
                state->worldTransform = m;
            activateBody(body);
        }
        else
        {
            btTransform x = m;
            if (state != nullptr)
            {
                state->worldTransform = m;
                state->getWorldTransform(x);
            }
            body->setCenterOfMassTransform(x);
            body->setInterpolationWorldTransform(x);
            if (staticBody)
                world->updateSingleAabb(body);
            else
                activateBody(body);
            changed = true;
        }
        if (kinematicBody)
            mContext->wakeJoinedBodies(body);
        mFlags &= ~FLAG_TELEPORT;
        if (staticBody)
            physicsLog(1, "Static actor moved (%s)\n", mNode != nullptr ? mNode->getName() : "");
    }

    const uint32_t triggerBits = FLAG_TRIGGER | FLAG_TRIGGER_STAY | FLAG_TRIGGER_REPORT_STATICS;
    if ((dirty & triggerBits) != 0 || changed)
    {
        btOverlappingPairCache* pairs = world->getBroadphase()->getOverlappingPairCache();
        if (pairs != nullptr && body->getBroadphaseHandle() != nullptr)
            pairs->cleanProxyFromPairs(body->getBroadphaseHandle(), world->getDispatcher());
    }
    if ((dirty & triggerBits) != 0)
    {
        Bt2PhysicsUtil::PhysicsUserData* data = userDataOf(body);
        int flags = body->getCollisionFlags();
        if ((mFlags & FLAG_TRIGGER) != 0)
        {
            if (data != nullptr)
            {
                data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER;
                if ((mFlags & FLAG_TRIGGER_STAY) != 0)
                    data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER_REPORT_STATICS;
                else
                    data->flags &= ~Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER_REPORT_STATICS;
            }
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            if ((mFlags & FLAG_TRIGGER_REPORT_STATICS) != 0)
                flags |= Bt2PhysicsContextManager::COLLISION_FLAG_REPORT_STATICS;
            else
                flags &= ~Bt2PhysicsContextManager::COLLISION_FLAG_REPORT_STATICS;
        }
        else
        {
            if (data != nullptr)
                data->flags &= ~(Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER |
                                 Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER_REPORT_STATICS);
            flags &= ~(btCollisionObject::CF_NO_CONTACT_RESPONSE | Bt2PhysicsContextManager::COLLISION_FLAG_REPORT_STATICS);
        }
        body->setCollisionFlags(flags);
    }
    mDirty = 0;
}
