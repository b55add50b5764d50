#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsCharacterController.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/KinematicCharacterMotion.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/scene/TransformGroup.h"

namespace
{
// The editor's first-person settings.
constexpr float RADIUS = 0.4f;
constexpr float HEIGHT = 1.05f;
constexpr float STEP_OFFSET = 0.6f;
constexpr float SLOPE_DEGREES = 45.0f;
constexpr float PUSH = 80.0f;
constexpr uint32_t FILTER = 0xff;
constexpr float FRAME_MS = 16.666f;

// A box body of a scene node, as the node-to-physics code would make it.
struct Box
{
    Box(Bt2ScenegraphPhysicsContext& context, const btVector3& centre, const btVector3& half, float mass,
        int group = FILTER)
        : context(context), shape(half), node(std::make_unique<TransformGroup>("box"))
    {
        node->setTranslation(Vector3(centre.x(), centre.y(), centre.z()));
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape.calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(centre);
        body = std::make_unique<btRigidBody>(info);
        userData = std::make_unique<Bt2PhysicsUtil::TransformUserData>(node.get(), 0);
        body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData.get()));
        context.getWorld()->addRigidBody(body.get(), group, FILTER);
        inWorld = true;
    }
    ~Box() { removeFromWorld(); }
    void removeFromWorld()
    {
        if (inWorld)
            context.getWorld()->removeRigidBody(body.get());
        inWorld = false;
    }

    Bt2ScenegraphPhysicsContext& context;
    btBoxShape shape;
    std::unique_ptr<TransformGroup> node;
    std::unique_ptr<Bt2PhysicsUtil::TransformUserData> userData;
    std::unique_ptr<btRigidBody> body;
    bool inWorld = false;
};

// An inline-stepped scene with a floor whose top is at y = 0 and one character standing on it at
// the origin (its node marks the centre of the capsule's lower hemisphere).
class CharacterScene : public ::testing::Test
{
protected:
    CharacterScene()
    {
        context.setThreaded(false);
        floor = addBox(btVector3(0, -0.5f, 0), btVector3(20, 0.5f, 20), 0.0f);
        characterNode = std::make_unique<TransformGroup>("character");
        characterNode->setTranslation(Vector3(0, RADIUS, 0));
    }

    Box* addBox(const btVector3& centre, const btVector3& half, float mass, int group = FILTER)
    {
        boxes.push_back(std::make_unique<Box>(context, centre, half, mass, group));
        context.getWorld()->updateAabbs();
        return boxes.back().get();
    }

    Bt2PhysicsCharacterController* createCharacter()
    {
        id = context.createCharacterController(characterNode.get(), RADIUS, HEIGHT, STEP_OFFSET, SLOPE_DEGREES, 0,
                                               PUSH);
        return context.getCharacterController(id);
    }

    // One sync point per frame; moves queued before it are performed at the next one.
    void walk(Bt2PhysicsCharacterController* controller, int frames, const Vector3& move = Vector3(0.05f, -0.1f, 0),
              uint32_t group = FILTER, uint32_t mask = FILTER)
    {
        for (int i = 0; i < frames; ++i)
        {
            controller->addMove(move, group, mask);
            context.runSyncPoint(FRAME_MS);
        }
    }

    Vector3 nodePosition() { return characterNode->getWorldTranslation(); }
    static btVector3 ghostOrigin(Bt2PhysicsCharacterController* controller)
    {
        return controller->getGhostObject()->getWorldTransform().getOrigin();
    }

    Bt2ScenegraphPhysicsContext context;
    std::vector<std::unique_ptr<Box>> boxes;
    Box* floor = nullptr;
    std::unique_ptr<TransformGroup> characterNode;
    uint32_t id = 0;
};

TEST_F(CharacterScene, CreatedOnTheNodeAndTheNodeStaysWithoutMoves)
{
    characterNode->setTranslation(Vector3(0, 0, 0));
    Bt2PhysicsCharacterController* controller = createCharacter();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(controller->isPhysicsCreated());
    context.runSyncPoint(FRAME_MS);
    ASSERT_TRUE(controller->isPhysicsCreated());
    EXPECT_NEAR(ghostOrigin(controller).y(), 0.525f, 1e-6f);
    context.runSyncPoint(FRAME_MS);
    context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(nodePosition().y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(controller->getCurrentHeight(), HEIGHT);
    EXPECT_EQ(context.getCharacterController(99), nullptr);
}

struct ObstacleCase
{
    const char* name;
    float height;
    int group;
    bool passes;
    float expectedY;
};

// A 0.5 high step is climbed, a 1.5 high wall stops the character, and a wall outside the move's
// filter is walked through.
TEST_F(CharacterScene, ClimbsStepsStopsAtWallsAndPassesFilteredBodies)
{
    const ObstacleCase cases[] = {
        {"step", 0.5f, FILTER, true, 0.5f + RADIUS},
        {"wall", 1.5f, FILTER, false, RADIUS},
        {"filtered wall", 1.5f, 0x100, true, RADIUS},
    };
    for (const ObstacleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        characterNode = std::make_unique<TransformGroup>("character");
        characterNode->setTranslation(Vector3(0, RADIUS, 0));
        // From x = 2 to x = 4; a step runs on further than the walk.
        const float depth = c.height < 1.0f ? 4.0f : 1.0f;
        Box* obstacle = addBox(btVector3(2.0f + depth, c.height * 0.5f, 0), btVector3(depth, c.height * 0.5f, 3),
                               0.0f, c.group);
        Bt2PhysicsCharacterController* controller = createCharacter();
        walk(controller, 70);
        context.runSyncPoint(FRAME_MS);
        const Vector3 position = nodePosition();
        if (c.passes)
            EXPECT_GT(position.x, 3.0f);
        else
            EXPECT_NEAR(position.x, 2.0f - RADIUS, 0.05f);
        EXPECT_NEAR(position.y, c.expectedY, 0.05f);
        EXPECT_TRUE((controller->getCollisionFlags() & Bt2PhysicsCharacterController::COLLISION_DOWN) != 0);
        context.removeCharacterController(id);
        context.runSyncPoint(FRAME_MS);
        obstacle->removeFromWorld();
    }
}

TEST_F(CharacterScene, StandingOnABodyReportsItsNodeAndTheGroundFlag)
{
    Bt2PhysicsCharacterController* controller = createCharacter();
    walk(controller, 5, Vector3(0, -0.1f, 0));
    context.runSyncPoint(FRAME_MS);
    EXPECT_EQ(controller->getCollisionFlags(), Bt2PhysicsCharacterController::COLLISION_DOWN);
    ASSERT_NE(floor->node->getId(), 0u);
    EXPECT_EQ(controller->getGroundEntityId(), floor->node->getId());

    // A body being removed is no ground, and a destroyed one is forgotten.
    floor->userData->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    context.runSyncPoint(FRAME_MS);
    EXPECT_EQ(controller->getGroundEntityId(), 0u);
    floor->userData->flags &= ~Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    controller->forgetGroundObject(floor->body.get());
    EXPECT_EQ(controller->getMotion()->groundObject, nullptr);

    // In the air nothing is set.
    characterNode->setTranslation(Vector3(0, 5, 0));
    context.runSyncPoint(FRAME_MS);
    walk(controller, 2, Vector3(0, -0.01f, 0));
    context.runSyncPoint(FRAME_MS);
    EXPECT_EQ(controller->getCollisionFlags(), 0u);
    EXPECT_EQ(controller->getGroundEntityId(), 0u);
}

// A slope steeper than the limit is no ground: the character slides down it until the floor.
TEST_F(CharacterScene, ASteepSlopeIsNoGround)
{
    Box* slope = addBox(btVector3(0, 3, 0), btVector3(4, 0.25f, 2), 0.0f);
    btTransform tilted = slope->body->getWorldTransform();
    tilted.setRotation(btQuaternion(btVector3(0, 0, 1), SIMD_PI / 3.0f));
    slope->body->setWorldTransform(tilted);
    context.getWorld()->updateAabbs();
    characterNode->setTranslation(Vector3(-0.6f, 4.5f, 0));
    Bt2PhysicsCharacterController* controller = createCharacter();
    context.runSyncPoint(FRAME_MS);
    bool groundedAboveTheFloor = false;
    for (int i = 0; i < 120; ++i)
    {
        controller->addMove(Vector3(0, -0.1f, 0), FILTER, FILTER);
        context.runSyncPoint(FRAME_MS);
        if (nodePosition().y > RADIUS + 0.1f && controller->getCollisionFlags() != 0)
            groundedAboveTheFloor = true;
    }
    EXPECT_FALSE(groundedAboveTheFloor);
    // Pushed off downhill on the way.
    EXPECT_LT(nodePosition().x, -1.0f);
    EXPECT_NEAR(nodePosition().y, RADIUS, 0.05f);
    EXPECT_EQ(controller->getGroundEntityId(), floor->node->getId());
}

TEST_F(CharacterScene, WalkingIntoADynamicBoxWakesItAndPushesItAway)
{
    // Higher than a step, so the character cannot climb onto it.
    Box* box = addBox(btVector3(1.5f, 0.5f, 0), btVector3(0.5f, 0.5f, 0.5f), 0.02f);
    box->body->setActivationState(ISLAND_SLEEPING);
    const float startX = box->body->getWorldTransform().getOrigin().x();
    Bt2PhysicsCharacterController* controller = createCharacter();
    walk(controller, 8);
    EXPECT_EQ(box->body->getActivationState(), ISLAND_SLEEPING);
    walk(controller, 40);
    EXPECT_NE(box->body->getActivationState(), ISLAND_SLEEPING);
    EXPECT_GT(box->body->getWorldTransform().getOrigin().x(), startX + 0.3f);
    EXPECT_NEAR(box->body->getWorldTransform().getOrigin().z(), 0.0f, 0.05f);
}

TEST_F(CharacterScene, GrowingUnderACeilingIsRefusedUntilTheCeilingGoes)
{
    Box* ceiling = addBox(btVector3(0, 2.25f, 0), btVector3(3, 0.25f, 3), 0.0f);
    Bt2PhysicsCharacterController* controller = createCharacter();
    context.runSyncPoint(FRAME_MS);
    const float bottom = ghostOrigin(controller).y() - controller->getCapsule()->getHalfHeight() - RADIUS;
    EXPECT_NEAR(bottom, 0.0f, 1e-5f);

    controller->setRequestedHeight(1.5f, FILTER, FILTER);
    for (int i = 0; i < 4; ++i)
        context.runSyncPoint(FRAME_MS);
    EXPECT_FLOAT_EQ(controller->getCurrentHeight(), HEIGHT);
    EXPECT_FLOAT_EQ(controller->getCapsule()->getHalfHeight(), HEIGHT * 0.5f);

    ceiling->removeFromWorld();
    context.runSyncPoint(FRAME_MS);
    EXPECT_FLOAT_EQ(controller->getCurrentHeight(), 1.5f);
    const float newBottom = ghostOrigin(controller).y() - controller->getCapsule()->getHalfHeight() - RADIUS;
    EXPECT_NEAR(newBottom, bottom + Bt2PhysicsCharacterController::HEIGHT_CHANGE_CLEARANCE, 1e-5f);

    // Shrinking is never refused.
    addBox(btVector3(0, 2.25f, 0), btVector3(3, 0.25f, 3), 0.0f);
    controller->setRequestedHeight(1.0f, FILTER, FILTER);
    context.runSyncPoint(FRAME_MS);
    context.runSyncPoint(FRAME_MS);
    EXPECT_FLOAT_EQ(controller->getCurrentHeight(), 1.0f);
}

TEST_F(CharacterScene, ANodeMovedByOthersDropsTheMovesAndTakesTheCapsule)
{
    Bt2PhysicsCharacterController* controller = createCharacter();
    context.runSyncPoint(FRAME_MS);
    controller->addMove(Vector3(1, 0, 0), FILTER, FILTER);
    characterNode->setTranslation(Vector3(3, RADIUS, 1));
    EXPECT_EQ(controller->getPendingMoveCount(), 0u);
    context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(ghostOrigin(controller).x(), 3.0f, 1e-5f);
    EXPECT_NEAR(ghostOrigin(controller).y(), RADIUS + HEIGHT * 0.5f, 1e-5f);
    EXPECT_NEAR(ghostOrigin(controller).z(), 1.0f, 1e-5f);

    // A requested position drops the queued moves too and is reached in two sync points.
    controller->addMove(Vector3(1, 0, 0), FILTER, FILTER);
    controller->setRequestedPosition(Vector3(-2, 1, 0));
    EXPECT_EQ(controller->getPendingMoveCount(), 0u);
    context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(ghostOrigin(controller).x(), -2.0f, 1e-5f);
    EXPECT_NEAR(ghostOrigin(controller).y(), 1.0f + HEIGHT * 0.5f, 1e-5f);
    context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(nodePosition().x, -2.0f, 1e-5f);
    EXPECT_NEAR(nodePosition().y, 1.0f, 1e-5f);
}

TEST_F(CharacterScene, TheNodeFollowsTheCapsuleBelowAPlacedParent)
{
    auto parent = std::make_unique<TransformGroup>("parent");
    parent->setTranslation(Vector3(10, 0, 0));
    parent->insertChild(characterNode.get(), Node::APPEND);
    Bt2PhysicsCharacterController* controller = createCharacter();
    walk(controller, 10, Vector3(0.05f, -0.1f, 0));
    context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(nodePosition().x, ghostOrigin(controller).x(), 1e-4f);
    EXPECT_NEAR(nodePosition().x, 10.5f, 0.02f);
    parent->removeChildAt(0, false);
}

TEST_F(CharacterScene, ANodeLessControllerDropsItsMoves)
{
    Bt2PhysicsCharacterController* controller = createCharacter();
    context.runSyncPoint(FRAME_MS);
    controller->addMove(Vector3(0.2f, 0, 0), FILTER, FILTER);
    context.runSyncPoint(FRAME_MS);
    ASSERT_EQ(controller->getCurrentMoveCount(), 1u);
    characterNode.reset();
    EXPECT_EQ(controller->getNode(), nullptr);
    EXPECT_EQ(controller->getCurrentMoveCount(), 0u);
    const btVector3 before = ghostOrigin(controller);
    controller->addMove(Vector3(0.2f, 0, 0), FILTER, FILTER);
    for (int i = 0; i < 3; ++i)
        context.runSyncPoint(FRAME_MS);
    EXPECT_NEAR(ghostOrigin(controller).x(), before.x(), 1e-6f);
    EXPECT_EQ(controller->getPendingMoveCount(), 0u);
    // The ghost's record no longer leads to the destroyed node.
    const auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(
        static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(controller->getGhostObject()->getUserPointer()));
    EXPECT_FALSE(data->isReportable());

    context.removeCharacterController(id);
    EXPECT_NE(context.getCharacterController(id), nullptr);
    context.runSyncPoint(FRAME_MS);
    EXPECT_EQ(context.getCharacterController(id), nullptr);
    EXPECT_EQ(context.getCharacterControllerCount(), 0u);
}

TEST_F(CharacterScene, RemovedControllerLeavesTheWorldAtTheNextSyncPoint)
{
    Bt2PhysicsCharacterController* controller = createCharacter();
    walk(controller, 3);
    btPairCachingGhostObject* ghost = controller->getGhostObject();
    ASSERT_TRUE(controller->getMotion()->inWorld);
    context.removeCharacterController(id);
    const auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(
        static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(ghost->getUserPointer()));
    EXPECT_TRUE(data->isRemovalRequested());
    EXPECT_EQ(characterNode->getWorldTransformListeners().size(), 0u);
    const int before = context.getWorld()->getNumCollisionObjects();
    context.runSyncPoint(FRAME_MS);
    EXPECT_EQ(context.getWorld()->getNumCollisionObjects(), before - 1);
}

TEST_F(CharacterScene, PairCollisionExclusionIsRecordedOnce)
{
    Box* box = addBox(btVector3(5, 0.5f, 0), btVector3(0.5f, 0.5f, 0.5f), 0.0f);
    box->node->setPhysicsObject(new Bt2PhysicsRBObject(box->node.get()));
    auto* object = static_cast<Bt2PhysicsRBObject*>(box->node->getPhysicsObject());
    object->attachBody(&context, box->body.get());
    Bt2PhysicsCharacterController* controller = createCharacter();

    // Before any step the exclusion makes the physics objects.
    context.setCharacterControllerPairCollision(controller, box->node.get(), false);
    ASSERT_TRUE(controller->isPhysicsCreated());
    context.setCharacterControllerPairCollision(controller, box->node.get(), false);
    EXPECT_FALSE(controller->collidesWith(box->body.get()));
    context.setCharacterControllerPairCollision(controller, box->node.get(), true);
    EXPECT_TRUE(controller->collidesWith(box->body.get()));
}

// A character sunk into the floor is pushed out by 1.02 times the depth of its contact.
TEST_F(CharacterScene, PenetrationRecoveryPushesOutByTheContactDepth)
{
    Bt2PhysicsCharacterController* controller = createCharacter();
    walk(controller, 2, Vector3(0, -0.1f, 0));
    context.runSyncPoint(FRAME_MS);
    KinematicCharacterMotion* motion = controller->getMotion();
    ASSERT_TRUE(motion->inWorld);
    // Sunk 0.1 into the floor: the capsule's one contact with the floor is 0.1 deep.
    btTransform transform = controller->getGhostObject()->getWorldTransform();
    const float restY = transform.getOrigin().y();
    transform.getOrigin().setY(restY - 0.1f);
    controller->getGhostObject()->setWorldTransform(transform);
    EXPECT_TRUE(motion->recoverFromPenetration(context.getWorld()));
    const float lifted = controller->getGhostObject()->getWorldTransform().getOrigin().y() - (restY - 0.1f);
    EXPECT_NEAR(lifted, 0.102f, 0.01f);
}
} // namespace

namespace
{
// With the step on the physics thread, the moves run at the fetch, while that thread waits.
TEST(CharacterThreaded, WalksWithAThreadedStep)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(true);
    Box floor(context, btVector3(0, -0.5f, 0), btVector3(20, 0.5f, 20), 0.0f);
    TransformGroup node("character");
    node.setTranslation(Vector3(0, RADIUS, 0));
    const uint32_t id = context.createCharacterController(&node, RADIUS, HEIGHT, STEP_OFFSET, SLOPE_DEGREES, 0, PUSH);
    Bt2PhysicsCharacterController* controller = context.getCharacterController(id);
    for (int i = 0; i < 20; ++i)
    {
        controller->addMove(Vector3(0.05f, -0.1f, 0), FILTER, FILTER);
        context.runSyncPoint(FRAME_MS);
    }
    context.fetchResults();
    context.processCommands();
    EXPECT_GT(node.getWorldTranslation().x, 0.8f);
    EXPECT_NEAR(node.getWorldTranslation().y, RADIUS, 0.01f);
    EXPECT_EQ(controller->getGroundEntityId(), floor.node->getId());
    context.removeCharacterController(id);
    context.processCommands();
}
} // namespace
