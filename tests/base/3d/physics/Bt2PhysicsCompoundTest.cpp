#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>

#include "BodyTestScene.h"
#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsCompound.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/misc/Matrix4x4.h"

using namespace body_test;

namespace
{
// A compound root transform group with its rigid-body object.
TransformGroup* addCompoundRoot(Node& parent, const char* name, const Vector3& position)
{
    auto* group = new TransformGroup(name);
    group->setTranslation(position);
    auto* object = new Bt2PhysicsRBObject(group);
    object->setFlags(object->getFlags() | DYNAMIC | COMPOUND);
    group->setPhysicsObject(object);
    parent.insertChild(group, Node::APPEND);
    return group;
}

btVector3 principalInertia(btRigidBody* body)
{
    const btVector3& inverse = body->getInvInertiaDiagLocal();
    return btVector3(1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z());
}
} // namespace

TEST(Bt2PhysicsCompound, MassPropertiesFollowVolumesDensitiesAndPlacement)
{
    Scene scene(false);
    // One unit cube: mass 1, inertia 1/6 about each axis, centre at the node.
    QsShape* cube = addBox(*scene.root, "cube", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 0), DYNAMIC);
    // Two unit cubes at x = +-1: the centre between them, Iy and Iz grow by 2 m d^2.
    TransformGroup* pair = addCompoundRoot(*scene.root, "pair", Vector3(10, 0, 0));
    addBox(*pair, "left", Vector3(0.5f, 0.5f, 0.5f), Vector3(-1, 0, 0), DYNAMIC | MEMBER);
    addBox(*pair, "right", Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0), DYNAMIC | MEMBER);
    // A thin rod: the smallest inertia is raised to 1/80 of the largest.
    QsShape* rod = addBox(*scene.root, "rod", Vector3(5.0f, 0.1f, 0.1f), Vector3(0, 10, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());

    btRigidBody* cubeBody = bodyObject(cube)->getBody();
    ASSERT_NE(cubeBody, nullptr);
    EXPECT_NEAR(1.0f / cubeBody->getInvMass(), 1.0f, 1e-3f);
    const btVector3 cubeInertia = principalInertia(cubeBody);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(cubeInertia[axis], 1.0f / 6.0f, 1e-3f) << axis;

    btRigidBody* pairBody = bodyObject(pair)->getBody();
    ASSERT_NE(pairBody, nullptr);
    EXPECT_EQ(bodyObject(static_cast<RawTransformGroup*>(pair->getChildAt(0)))->getBody(), pairBody);
    EXPECT_NEAR(1.0f / pairBody->getInvMass(), 2.0f, 1e-3f);
    EXPECT_NEAR(pairBody->getCenterOfMassPosition().x(), 10.0f, 1e-4f);
    btVector3 pairInertia = principalInertia(pairBody);
    // The x axis keeps 2 x 1/6; the others add 2 x 1 x 1^2.
    int smallest = pairInertia.minAxis();
    EXPECT_NEAR(pairInertia[smallest], 2.0f / 6.0f, 1e-3f);
    EXPECT_NEAR(pairInertia[(smallest + 1) % 3], 2.0f / 6.0f + 2.0f, 1e-3f);

    btRigidBody* rodBody = bodyObject(rod)->getBody();
    ASSERT_NE(rodBody, nullptr);
    const btVector3 rodInertia = principalInertia(rodBody);
    const float largest = rodInertia[rodInertia.maxAxis()];
    EXPECT_NEAR(rodInertia[rodInertia.minAxis()], std::max(0.0005f, largest / 80.0f), 1e-5f);

    // An explicit mass scales the inertia with it.
    bodyObject(pair)->setMass(10.0f);
    EXPECT_NEAR(1.0f / pairBody->getInvMass(), 10.0f, 1e-3f);
    pairInertia = principalInertia(pairBody);
    EXPECT_NEAR(pairInertia[smallest], 5.0f * 2.0f / 6.0f, 1e-2f);
}

TEST(Bt2PhysicsCompound, DensityChangesRebaseTheBodyWithoutMovingItsNode)
{
    Scene scene(false);
    TransformGroup* pair = addCompoundRoot(*scene.root, "pair", Vector3(0, 5, 0));
    pair->setRotation(Vector3(0.3f, 0.2f, 0.1f));
    QsShape* left = addBox(*pair, "left", Vector3(0.5f, 0.5f, 0.5f), Vector3(-1, 0, 0), DYNAMIC | MEMBER);
    addBox(*pair, "right", Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0.5f, 0), DYNAMIC | MEMBER);
    scene.context.addToPhysics(scene.root.get());
    btRigidBody* body = bodyObject(pair)->getBody();
    ASSERT_NE(body, nullptr);
    const Matrix4x4 before = ScenegraphNode::getWorldMatrix(pair);
    const btVector3 centreBefore = body->getCenterOfMassPosition();

    bodyObject(left)->setDensity(3.0f);
    EXPECT_NEAR(1.0f / body->getInvMass(), 4.0f, 1e-3f);
    // The centre moved towards the heavy member, the node did not.
    EXPECT_GT((body->getCenterOfMassPosition() - centreBefore).length(), 0.3f);
    scene.run(5);
    const Matrix4x4& after = ScenegraphNode::getWorldMatrix(pair);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(after.m[row][column], before.m[row][column], 1e-5f) << row << " " << column;
}

TEST(Bt2PhysicsCompound, FrictionVelocityCarriesWhatRestsOnTheBelt)
{
    for (bool trigger : {false, true})
    {
        SCOPED_TRACE(trigger);
        Scene scene;
        // The belt's local X axis points along world -Z.
        QsShape* belt = addBox(*scene.root, "belt", Vector3(20.0f, 0.5f, 20.0f), Vector3(0, -0.5f, 0),
                               STATIC | (trigger ? PhysicsObject::FLAG_TRIGGER : 0u));
        belt->setRotation(Vector3(0.0f, 1.5707963f, 0.0f));
        bodyObject(belt)->setFrictionVelocity(2.0f);
        QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0.5f, 0), DYNAMIC);
        scene.context.addToPhysics(scene.root.get());
        scene.run(60);
        btRigidBody* body = bodyObject(box)->getBody();
        btTransform beltWorld;
        matrixToTransform(ScenegraphNode::getWorldMatrix(belt), beltWorld);
        const btVector3 axis = beltWorld.getBasis().getColumn(0);
        const btScalar along = body->getLinearVelocity().dot(axis);
        if (trigger)
        {
            EXPECT_NEAR(along, 0.0f, 0.1f);
        }
        else
        {
            EXPECT_NEAR(along, 2.0f, 0.1f);
            EXPECT_NEAR(ScenegraphNode::getWorldMatrix(box).getTranslation().y, 0.5f, 0.05f);
        }
    }
}

TEST(Bt2PhysicsCompound, ChildFiltersDecideBetweenCompoundsWhoseBroadphaseFiltersMeet)
{
    struct Case
    {
        const char* label;
        uint32_t filterB0[2];
        uint32_t filterB1[2];
        bool collide;
    };
    // A's children: (group 1, mask 2) and (group 4, mask 8). Either B's OR-ed filter meets A's.
    const Case cases[] = {{"disjoint children", {2, 4}, {8, 1}, false}, {"meeting children", {2, 1}, {8, 4}, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Scene scene(false);
        TransformGroup* a = addCompoundRoot(*scene.root, "a", Vector3(0, 0, 0));
        TransformGroup* b = addCompoundRoot(*scene.root, "b", Vector3(4, 0, 0));
        QsShape* a0 = addBox(*a, "a0", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, -0.5f, 0), DYNAMIC | MEMBER);
        QsShape* a1 = addBox(*a, "a1", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0.5f, 0), DYNAMIC | MEMBER);
        QsShape* b0 = addBox(*b, "b0", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, -0.5f, 0), DYNAMIC | MEMBER);
        QsShape* b1 = addBox(*b, "b1", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0.5f, 0), DYNAMIC | MEMBER);
        bodyObject(a0)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(1, 2));
        bodyObject(a1)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(4, 8));
        bodyObject(b0)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(c.filterB0[0], c.filterB0[1]));
        bodyObject(b1)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(c.filterB1[0], c.filterB1[1]));
        scene.context.addToPhysics(scene.root.get());
        btRigidBody* bodyB = bodyObject(b)->getBody();
        ASSERT_NE(bodyB, nullptr);
        EXPECT_EQ(bodyB->getBroadphaseHandle()->m_collisionFilterGroup, static_cast<int>(c.filterB0[0] | c.filterB1[0]));
        bodyB->setLinearVelocity(btVector3(-4.0f, 0.0f, 0.0f));
        scene.run(120);
        // Met, they go on together at half the speed; passed through, A never moved.
        const float xA = ScenegraphNode::getWorldMatrix(a).getTranslation().x;
        const float xB = ScenegraphNode::getWorldMatrix(b).getTranslation().x;
        if (c.collide)
        {
            EXPECT_LT(xA, -0.5f);
            EXPECT_NEAR(bodyB->getLinearVelocity().x(), -2.0f, 0.2f);
        }
        else
        {
            EXPECT_NEAR(xA, 0.0f, 1e-3f);
            EXPECT_NEAR(xB, -4.0f, 0.1f);
        }
    }
}
