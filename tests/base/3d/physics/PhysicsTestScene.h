#pragma once
// Bodies for the physics tests: a scene node with a rigid-body object, a Bullet box body with a
// motion state and a user record that leads back to the node, added to a context's world. The tests
// make them by hand, as the node-to-physics code would.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/scene/TransformGroup.h"

namespace physics_test
{
enum class BodyKind
{
    Dynamic,
    Kinematic,
    Static,
};

// A box body of half extent 0.5 for node, in context's world. The node is not owned.
class SceneBody
{
public:
    // Filter group and mask as the rigid-body object's defaults.
    static constexpr int DEFAULT_FILTER = 0xff;

    SceneBody(Bt2ScenegraphPhysicsContext& context, TransformGroup* node, BodyKind kind, float mass = 1.0f)
        : mContext(context), mShape(btVector3(0.5f, 0.5f, 0.5f))
    {
        node->setPhysicsObject(new Bt2PhysicsRBObject(node));
        btTransform identity;
        identity.setIdentity();
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        const float bodyMass = kind == BodyKind::Dynamic ? mass : 0.0f;
        if (bodyMass > 0.0f)
            mShape.calculateLocalInertia(bodyMass, inertia);
        if (kind != BodyKind::Static)
            motionState = new Bt2ScenegraphPhysicsContext::DynamicMotionState(&context, node, identity);
        btRigidBody::btRigidBodyConstructionInfo info(bodyMass, motionState, &mShape, inertia);
        if (kind == BodyKind::Static)
        {
            Matrix4x4 world = ScenegraphNode::getWorldMatrix(node);
            matrixToTransform(world, info.m_startWorldTransform);
        }
        body = new btRigidBody(info);
        if (motionState != nullptr)
            motionState->body = body;
        if (kind == BodyKind::Kinematic)
        {
            body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                    btCollisionObject::CF_KINEMATIC_OBJECT);
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        userData = new Bt2PhysicsUtil::TransformUserData(node, 0);
        body->setUserPointer(userData);
        context.getWorld()->addRigidBody(body, DEFAULT_FILTER, DEFAULT_FILTER);
    }

    ~SceneBody()
    {
        mContext.getWorld()->removeRigidBody(body);
        delete body;
        delete motionState;
        delete userData;
    }

    SceneBody(const SceneBody&) = delete;
    SceneBody& operator=(const SceneBody&) = delete;

    btRigidBody* body = nullptr;
    Bt2ScenegraphPhysicsContext::DynamicMotionState* motionState = nullptr;
    Bt2PhysicsUtil::TransformUserData* userData = nullptr;

private:
    Bt2ScenegraphPhysicsContext& mContext;
    btBoxShape mShape;
};

// A node with its translation set.
inline TransformGroup* makeNode(const char* name, const Vector3& translation)
{
    auto* node = new TransformGroup(name);
    node->setTranslation(translation);
    return node;
}
} // namespace physics_test
