#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <limits>
#include <memory>

#include "BodyTestScene.h"
#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/misc/Matrix4x4.h"
#include "support/CaptureLogSink.h"

using namespace body_test;

namespace
{
Vector3 worldPosition(ScenegraphNode* node)
{
    return ScenegraphNode::getWorldMatrix(node).getTranslation();
}

void run(Bt2ScenegraphPhysicsContext& context, int syncPoints)
{
    for (int i = 0; i < syncPoints; ++i)
        context.runSyncPoint(STEP_MS);
}
} // namespace

TEST(Bt2PhysicsRBObject, SettersStoreSaneValuesAndSkipUnchangedOnes)
{
    TransformGroup node("n");
    Bt2PhysicsRBObject object(&node);
    object.setFlags(object.getFlags() | DYNAMIC);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    object.setRestitution(0.0f);
    EXPECT_EQ(object.getChangeMask(), 0u);
    object.setRestitution(nan);
    EXPECT_EQ(object.getRestitution(), 0.0f);
    EXPECT_EQ(object.getChangeMask(), 0u);

    object.setDensity(0.0f);
    EXPECT_FLOAT_EQ(object.getDensity(), 1e-4f);
    object.setDensity(nan);
    EXPECT_FLOAT_EQ(object.getDensity(), 1e-4f);
    object.setMass(0.0f);
    EXPECT_FLOAT_EQ(object.getMass(), 1e-5f);
    object.setMass(nan);
    EXPECT_FLOAT_EQ(object.getMass(), 1e-5f);
    EXPECT_NE(object.getFlags() & Bt2PhysicsRBObject::FLAG_EXPLICIT_MASS, 0u);
    object.setDensity(2.0f);
    EXPECT_EQ(object.getFlags() & Bt2PhysicsRBObject::FLAG_EXPLICIT_MASS, 0u);

    object.setCenterOfMass(1.0f, 2.0f, 3.0f);
    object.setCenterOfMass(nan, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(object.getCenterOfMass()[0], 1.0f);
    object.setInertiaScale(2.0f, 1.0f, 1.0f);
    object.setInertiaScale(1.0f, nan, 1.0f);
    EXPECT_FLOAT_EQ(object.getInertiaScale()[0], 2.0f);
    EXPECT_FLOAT_EQ(object.getInertiaScale()[1], 1.0f);

    // A clone keeps the material and drops mass, inertia scale and the world bits.
    object.setMass(7.0f);
    object.setFlags(object.getFlags() | PhysicsObject::FLAG_IN_WORLD);
    std::unique_ptr<PhysicsObject> copy(object.clone(&node));
    auto* clone = dynamic_cast<Bt2PhysicsRBObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_FLOAT_EQ(clone->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(clone->getInertiaScale()[0], 1.0f);
    EXPECT_EQ(clone->getFlags() & (Bt2PhysicsRBObject::FLAG_EXPLICIT_MASS | PhysicsObject::FLAG_IN_WORLD), 0u);
    EXPECT_FLOAT_EQ(clone->getCenterOfMass()[1], 2.0f);
    EXPECT_EQ(clone->getChangeMask(), 0u);

    // Static objects take no mass.
    Bt2PhysicsRBObject still(&node);
    still.setFlags(still.getFlags() | STATIC);
    still.setMass(5.0f);
    EXPECT_FLOAT_EQ(still.getMass(), 1.0f);
    EXPECT_EQ(still.getVolume(), 0.0f);
}

TEST(Bt2ScenegraphPhysicsContext, BoxFallsOntoTheGroundAndSleeps)
{
    Scene scene;
    addBox(*scene.root, "ground", Vector3(10.0f, 0.5f, 10.0f), Vector3(0.0f, -0.5f, 0.0f), STATIC);
    QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(1.0f, 5.0f, 2.0f), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    Bt2PhysicsRBObject* object = bodyObject(box);
    ASSERT_NE(object->getBody(), nullptr);
    EXPECT_NE(object->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    EXPECT_NEAR(object->getMass(), 1.0f, 0.01f);
    EXPECT_NEAR(object->getVolume(), 1.0f, 0.01f);
    run(scene.context, 300);
    const Vector3 p = worldPosition(box);
    EXPECT_NEAR(p.y, 0.5f, 0.02f);
    EXPECT_NEAR(p.x, 1.0f, 1e-3f);
    EXPECT_NEAR(p.z, 2.0f, 1e-3f);
    EXPECT_FALSE(object->getBody()->isActive());
}

TEST(Bt2ScenegraphPhysicsContext, SettersDuringAStepQueueTheBodyOnce)
{
    Scene scene;
    QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 5, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    Bt2PhysicsRBObject* object = bodyObject(box);
    btRigidBody* body = object->getBody();
    ASSERT_NE(body, nullptr);

    scene.context.setThreaded(true);
    scene.context.startSimulation(STEP_MS, 1);
    ASSERT_TRUE(scene.context.isSimulating());
    object->setRestitution(0.0f);
    EXPECT_EQ(scene.context.getDirtyCount(), 0u);
    object->setRestitution(0.25f);
    object->setLinearDamping(0.5f);
    EXPECT_EQ(scene.context.getDirtyCount(), 1u);
    EXPECT_FLOAT_EQ(body->getRestitution(), 0.0f);
    scene.context.fetchResults();
    scene.context.processCommands();
    EXPECT_EQ(scene.context.getDirtyCount(), 0u);
    EXPECT_FLOAT_EQ(body->getRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(body->getLinearDamping(), 0.5f);
    EXPECT_EQ(object->getChangeMask(), 0u);
    // Outside a step a setter applies at once.
    object->setStaticFriction(0.81f);
    EXPECT_FLOAT_EQ(body->getFriction(), 0.9f);
}

TEST(Bt2ScenegraphPhysicsContext, MovedNodesPlaceTheirBodies)
{
    Scene scene;
    addBox(*scene.root, "ground", Vector3(10.0f, 0.5f, 10.0f), Vector3(0.0f, -0.5f, 0.0f), STATIC);
    QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0.5f, 0), DYNAMIC);
    QsShape* mover = addBox(*scene.root, "mover", Vector3(0.5f, 0.5f, 0.5f), Vector3(5, 3, 0), KINEMATIC);
    scene.context.addToPhysics(scene.root.get());
    btRigidBody* body = bodyObject(box)->getBody();
    run(scene.context, 200);
    ASSERT_FALSE(body->isActive());

    // A sleeping dynamic body whose node moves wakes up at the new place without velocity.
    box->setTranslation(Vector3(3.0f, 4.0f, 0.0f));
    EXPECT_TRUE(body->isActive());
    EXPECT_NEAR(body->getWorldTransform().getOrigin().x(), 3.0f, 1e-5f);
    EXPECT_NEAR(body->getWorldTransform().getOrigin().y(), 4.0f, 1e-5f);
    EXPECT_EQ(body->getLinearVelocity().length(), 0.0f);
    run(scene.context, 3);
    EXPECT_LT(worldPosition(box).y, 4.0f);

    // A kinematic body follows its node during the next step.
    btRigidBody* kinematic = bodyObject(mover)->getBody();
    mover->setTranslation(Vector3(6.0f, 3.0f, 0.0f));
    EXPECT_NEAR(kinematic->getWorldTransform().getOrigin().x(), 5.0f, 1e-5f);
    run(scene.context, 1);
    EXPECT_NEAR(kinematic->getWorldTransform().getOrigin().x(), 6.0f, 1e-4f);
    EXPECT_NEAR(worldPosition(mover).x, 6.0f, 1e-5f);
}

TEST(Bt2ScenegraphPhysicsContext, RemovedAndAddedAgainKeepsTheCachedShape)
{
    Scene scene;
    CaptureLogSink log;
    QsShape* ground = addBox(*scene.root, "ground", Vector3(10.0f, 0.5f, 10.0f), Vector3(), STATIC);
    QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 5, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    EXPECT_EQ(countContaining(log, "Warning: Mesh cooking 'ground'\n"), 1u);
    const btCollisionShape* mesh = bodyObject(ground)->getBody()->getCollisionShape();
    const btCollisionShape* hull =
        static_cast<btCompoundShape*>(bodyObject(box)->getBody()->getCollisionShape())->getChildShape(0);
    for (int round = 0; round < 2; ++round)
    {
        scene.context.removeFromPhysics(scene.root.get());
        EXPECT_EQ(bodyObject(ground)->getBody(), nullptr);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(mesh), 1u);
        scene.context.addToPhysics(scene.root.get());
        EXPECT_EQ(bodyObject(ground)->getBody()->getCollisionShape(), mesh);
        EXPECT_EQ(static_cast<btCompoundShape*>(bodyObject(box)->getBody()->getCollisionShape())->getChildShape(0),
                  hull);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(mesh), 1u);
    }
    EXPECT_EQ(countContaining(log, "Mesh cooking"), 1u);
    // Without keeping the objects the settings go, and the shapes with them.
    scene.context.removeFromPhysics(scene.root.get(), false);
    EXPECT_EQ(dynamic_cast<Bt2PhysicsRBObject*>(ground->getPhysicsObject()), nullptr);
    EXPECT_EQ(scene.context.getShapeCache().getEntryCount(), 0u);
}

TEST(Bt2ScenegraphPhysicsContext, NodesAddedDuringAStepGetBodiesAtTheSyncPoint)
{
    Scene scene;
    scene.context.setThreaded(true);
    scene.context.startSimulation(STEP_MS, 1);
    QsShape* box = addBox(*scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 5, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    scene.context.addToPhysics(scene.root.get());
    EXPECT_EQ(scene.context.getPendingCount(), 2u);
    EXPECT_EQ(bodyObject(box)->getBody(), nullptr);
    scene.context.fetchResults();
    scene.context.processCommands();
    EXPECT_NE(bodyObject(box)->getBody(), nullptr);
    // A plain node's placeholder went back to a plain record.
    EXPECT_EQ(dynamic_cast<Bt2ContextPhysicsObject*>(scene.root->getPhysicsObject()), nullptr);
    EXPECT_NE(scene.root->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);

    // Removed during a step: the body stays, marked, until the next sync point.
    scene.context.startSimulation(STEP_MS, 1);
    btRigidBody* body = bodyObject(box)->getBody();
    scene.context.removeFromPhysics(box, false);
    EXPECT_EQ(scene.context.getDeferredDestructionCount(), 1u);
    EXPECT_TRUE(static_cast<Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer())->isRemovalRequested());
    scene.context.fetchResults();
    scene.context.processCommands();
    EXPECT_EQ(scene.context.getDeferredDestructionCount(), 0u);
    EXPECT_EQ(scene.context.getShapeCache().getEntryCount(), 0u);
}

TEST(Bt2ScenegraphPhysicsContext, StaticCompoundBecomesOneStaticBodyPerMember)
{
    Scene scene;
    CaptureLogSink log;
    auto* group = new TransformGroup("shelf");
    auto* object = new Bt2PhysicsRBObject(group);
    object->setFlags(object->getFlags() | STATIC | COMPOUND);
    group->setPhysicsObject(object);
    scene.root->insertChild(group, Node::APPEND);
    QsShape* a = addBox(*group, "a", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 0), STATIC | MEMBER);
    QsShape* b = addBox(*group, "b", Vector3(0.5f, 0.5f, 0.5f), Vector3(2, 0, 0), STATIC | MEMBER);
    scene.context.addToPhysics(scene.root.get());
    EXPECT_EQ(countContaining(log, "Warning: static shape 'a' is marked COMPOUND_CHILD\n"), 1u);
    EXPECT_EQ(countContaining(log, "Warning: static shape 'b' is marked COMPOUND_CHILD\n"), 1u);
    ASSERT_NE(bodyObject(a)->getBody(), nullptr);
    ASSERT_NE(bodyObject(b)->getBody(), nullptr);
    EXPECT_NE(bodyObject(a)->getBody(), bodyObject(b)->getBody());
    EXPECT_TRUE(bodyObject(a)->getBody()->isStaticObject());
    EXPECT_EQ(bodyObject(a)->getFlags() & MEMBER, 0u);

    // A static shape marked COMPOUND itself is warned about and built as a plain static body.
    QsShape* c = addBox(*scene.root, "c", Vector3(0.5f, 0.5f, 0.5f), Vector3(5, 0, 0), STATIC | COMPOUND);
    scene.context.addToPhysics(c);
    EXPECT_EQ(countContaining(log, "Warning: static shape 'c' is marked COMPOUND\nThese are not compatible settings "
                                   "and may cause a crash; COMPOUND flag will be removed\n"),
              1u);
    ASSERT_NE(bodyObject(c)->getBody(), nullptr);
    EXPECT_EQ(bodyObject(c)->getFlags() & COMPOUND, 0u);
}

TEST(Bt2ScenegraphPhysicsContext, CompoundListsAreLimited)
{
    Scene scene;
    CaptureLogSink log;
    auto* group = new TransformGroup("pile");
    auto* object = new Bt2PhysicsRBObject(group);
    object->setFlags(object->getFlags() | DYNAMIC | COMPOUND);
    group->setPhysicsObject(object);
    scene.root->insertChild(group, Node::APPEND);
    Geometry* geometry = makeBoxGeometry("brick", Vector3(0.1f, 0.1f, 0.1f));
    for (int i = 0; i < 41; ++i)
        addShape(*group, "brick", geometry, Vector3(static_cast<float>(i), 0, 0), DYNAMIC | MEMBER);
    scene.context.addToPhysics(scene.root.get());
    EXPECT_EQ(object->getBody(), nullptr);
    EXPECT_NE(object->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    EXPECT_EQ(countContaining(log, "Error: Failed to create compound pile with 41 children. Maximum is 40\n"), 1u);
}

TEST(Bt2ScenegraphPhysicsContext, TriggerAndFilterChangesReachTheBody)
{
    Scene scene;
    TransformGroup* group = new TransformGroup("pair");
    auto* rootObject = new Bt2PhysicsRBObject(group);
    rootObject->setFlags(rootObject->getFlags() | DYNAMIC | COMPOUND);
    group->setPhysicsObject(rootObject);
    scene.root->insertChild(group, Node::APPEND);
    QsShape* a = addBox(*group, "a", Vector3(0.5f, 0.5f, 0.5f), Vector3(-1, 0, 0), DYNAMIC | MEMBER);
    QsShape* b = addBox(*group, "b", Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0), DYNAMIC | MEMBER);
    bodyObject(a)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(0x1, 0x10));
    bodyObject(b)->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(0x2, 0x20));
    scene.context.addToPhysics(scene.root.get());
    btRigidBody* body = rootObject->getBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(bodyObject(a)->getBody(), body);
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterGroup, 0x3);
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterMask, 0x30);

    // Collision off on one member: the other's filter stays in the body's.
    bodyObject(a)->setFlags(bodyObject(a)->getFlags() & ~PhysicsObject::FLAG_COLLISION_ENABLED);
    bodyObject(a)->markDirty(PhysicsObject::FLAG_COLLISION_ENABLED);
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterGroup, 0x2);
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterMask, 0x20);

    // Trigger on and off: no contact response and the user record's trigger bit follow.
    auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer());
    rootObject->setFlags(rootObject->getFlags() | PhysicsObject::FLAG_TRIGGER);
    rootObject->markDirty(PhysicsObject::FLAG_TRIGGER);
    EXPECT_FALSE(body->hasContactResponse());
    EXPECT_NE(data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER, 0u);
    rootObject->setFlags(rootObject->getFlags() & ~PhysicsObject::FLAG_TRIGGER);
    rootObject->markDirty(PhysicsObject::FLAG_TRIGGER);
    EXPECT_TRUE(body->hasContactResponse());
    EXPECT_EQ(data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER, 0u);

    // The registry names the body's owner.
    EXPECT_EQ(Bt2PhysicsRBObject::findByBody(body), rootObject);
}

TEST(Bt2ScenegraphPhysicsContext, ScriptJointsGoWithTheirBodies)
{
    Scene scene;
    QsShape* a = addBox(*scene.root, "a", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 5, 0), DYNAMIC);
    QsShape* b = addBox(*scene.root, "b", Vector3(0.5f, 0.5f, 0.5f), Vector3(2, 5, 0), DYNAMIC);
    QsShape* c = addBox(*scene.root, "c", Vector3(0.5f, 0.5f, 0.5f), Vector3(4, 5, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    btRigidBody* bodyA = bodyObject(a)->getBody();
    btRigidBody* bodyB = bodyObject(b)->getBody();
    btRigidBody* bodyC = bodyObject(c)->getBody();
    auto* now = new btPoint2PointConstraint(*bodyA, *bodyB, btVector3(1, 0, 0), btVector3(-1, 0, 0));
    auto* later = new btPoint2PointConstraint(*bodyB, *bodyC, btVector3(1, 0, 0), btVector3(-1, 0, 0));
    scene.context.getWorld()->addConstraint(now);
    scene.context.getWorld()->addConstraint(later);
    scene.context.registerJoint(1, now, false);
    scene.context.registerJoint(2, later, true);
    ASSERT_NE(scene.context.getJointIdsOf(bodyB), nullptr);
    EXPECT_EQ(scene.context.getJointIdsOf(bodyB)->size(), 2u);

    // Outside a step the joint goes with the body at once.
    scene.context.removeFromPhysics(a, false);
    EXPECT_FALSE(scene.context.hasJoint(1));
    EXPECT_EQ(scene.context.getJointIdsOf(bodyB)->size(), 1u);

    // During a step it waits for the sync point.
    scene.context.setThreaded(true);
    scene.context.startSimulation(STEP_MS, 1);
    scene.context.removeFromPhysics(c, false);
    EXPECT_TRUE(scene.context.hasJoint(2));
    EXPECT_EQ(scene.context.getJointIdsOf(bodyB), nullptr);
    scene.context.fetchResults();
    scene.context.processCommands();
    EXPECT_FALSE(scene.context.hasJoint(2));
    EXPECT_EQ(scene.context.getWorld()->getNumConstraints(), 0);
}

TEST(Bt2ScenegraphPhysicsContext, ScaledBodiesRestOnTheirScaledShapes)
{
    Scene scene;
    addBox(*scene.root, "ground", Vector3(10.0f, 0.5f, 10.0f), Vector3(0.0f, -0.5f, 0.0f), STATIC);
    QsShape* box = addBox(*scene.root, "big", Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 4, 0), DYNAMIC);
    box->setScale(Vector3(2.0f, 2.0f, 2.0f));
    scene.context.addToPhysics(scene.root.get());
    EXPECT_NEAR(bodyObject(box)->getMass(), 8.0f, 0.05f);
    run(scene.context, 200);
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(box);
    EXPECT_NEAR(world.getTranslation().y, 1.0f, 0.02f);
    EXPECT_NEAR(world.getTranslation().x, 0.0f, 1e-3f);
}
