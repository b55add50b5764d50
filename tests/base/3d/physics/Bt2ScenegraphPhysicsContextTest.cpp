#include <gtest/gtest.h>

#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Matrix4x4.h"
#include "base/platform/PlatformThread.h"
#include "PhysicsTestScene.h"

namespace physics_context_test
{
using physics_test::BodyKind;
using physics_test::SceneBody;

class CountingWakeUps : public IWakeUpReport
{
public:
    void onWakeUp(ScenegraphNode* node) override { nodes.push_back(node); }
    std::vector<ScenegraphNode*> nodes;
};

class RecordingTask : public IPhysicsTask
{
public:
    explicit RecordingTask(int callsWanted = 1, int sleepMs = 0) : mCallsWanted(callsWanted), mSleepMs(sleepMs) {}
    bool run() override
    {
        ++calls;
        threadId = platformCurrentThreadId();
        if (mSleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(mSleepMs));
        return mCallsWanted < 0 || calls < mCallsWanted;
    }
    void finish(bool cancelled) override
    {
        ++finishes;
        lastCancelled = cancelled;
    }

    std::atomic<int> calls{0};
    std::atomic<uint64_t> threadId{0};
    int finishes = 0;
    bool lastCancelled = false;

private:
    int mCallsWanted;
    int mSleepMs;
};

std::string threadName(uint64_t threadId)
{
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// Records the thread of every sub-step.
std::atomic<uint64_t> gTickThread{0};
void recordTickThread(btDynamicsWorld*, btScalar)
{
    gTickThread.store(platformCurrentThreadId());
}
} // namespace physics_context_test

using namespace physics_context_test;

TEST(Bt2ScenegraphPhysicsContext, StepRequestSpendsExtraTimeOnceAndAddsItsSubSteps)
{
    struct Case
    {
        float extraTime;
        float frameTime;
        float timeScale;
        float expectedTime;
        int32_t expectedMaxSubSteps;
    };
    // 50 ms of extra time buy int(0.001 / 0.016666 x 50 + 0.5) = 3 sub-steps.
    const Case cases[] = {
        {50.0f, 16.0f, 1.0f, 66.0f, 6},
        {0.0f, 16.0f, 1.0f, 16.0f, 3},
        {100.0f, 10.0f, 1.0f, 110.0f, 9},
        {50.0f, 16.0f, 0.5f, 33.0f, 6},
        {-5.0f, 16.0f, 2.0f, 32.0f, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extraTime);
        Bt2ScenegraphPhysicsContext context;
        context.addExtraTime(c.extraTime);
        context.setTimeScale(c.timeScale);
        Bt2ScenegraphPhysicsContext::StepRequest request = context.takeStepRequest(c.frameTime);
        EXPECT_FLOAT_EQ(request.timeMs, c.expectedTime);
        EXPECT_EQ(request.maxSubSteps, c.expectedMaxSubSteps);
        EXPECT_EQ(context.getExtraTime(), c.extraTime > 0.0f ? 0.0f : c.extraTime);
    }
}

TEST(Bt2ScenegraphPhysicsContext, SyncPointStepsTheFrameLessTheSubStepsTheLimitDrops)
{
    struct Case
    {
        float extraTime;
        float frameTime;
        float unclamped;
        uint32_t subSteps;
        float physicsDt;
    };
    const Case cases[] = {
        // 66 ms: three sub-steps fall due, six are allowed; nothing is dropped.
        {50.0f, 16.0f, 66.0f, 3, 66.0f},
        // 80 ms: four fall due, three run.
        {0.0f, 80.0f, 80.0f, 3, 80.0f - 16.666f},
        // 150 ms: nine fall due, six are allowed.
        {50.0f, 100.0f, 150.0f, 6, 150.0f - 3 * 16.666f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameTime);
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(false);
        context.addExtraTime(c.extraTime);
        context.runSyncPoint(c.frameTime);
        EXPECT_FLOAT_EQ(context.getPhysicsDtUnclamped(), c.unclamped);
        EXPECT_EQ(context.getSubStepCount(), c.subSteps);
        EXPECT_NEAR(context.getPhysicsDt(), c.physicsDt, 0.01f);
        EXPECT_NEAR(context.getPhysicsDtNonInterpolated(), c.subSteps * 16.666f, 0.01f);
        EXPECT_EQ(context.getExtraTime(), 0.0f);
        EXPECT_EQ(context.getUpdateIndex(), 1u);
        EXPECT_FALSE(context.isSimulating());
    }
}

TEST(Bt2ScenegraphPhysicsContext, DisabledWithoutWorkStartsNothingButFetchCountsTheUpdate)
{
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded);
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(threaded);
        EXPECT_FLOAT_EQ(context.getPhysicsDt(), 16.666f);
        context.setEnabled(false);
        context.startSimulation(16.0f, 3);
        EXPECT_FALSE(context.isSimulating());
        context.fetchResults();
        EXPECT_EQ(context.getUpdateIndex(), 1u);
        EXPECT_EQ(context.getPhysicsDt(), 0.0f);
        EXPECT_EQ(context.getPhysicsDtUnclamped(), 0.0f);
        EXPECT_EQ(context.getSubStepCount(), 0u);
        // A frame of no time is no step either.
        context.setEnabled(true);
        context.startSimulation(0.0f, 3);
        EXPECT_FALSE(context.isSimulating());
    }
}

TEST(Bt2ScenegraphPhysicsContext, QueuedWorkRunsAStepOfNoTimeWhileDisabled)
{
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded);
        RecordingTask task;
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(threaded);
        context.setEnabled(false);
        context.addTask(&task);
        // Still pending: a one-shot task starts nothing before the sync point takes it over.
        context.startSimulation(16.0f, 3);
        EXPECT_FALSE(context.isSimulating());
        context.processCommands();
        context.startSimulation(16.0f, 3);
        EXPECT_TRUE(context.isSimulating());
        context.fetchResults();
        EXPECT_EQ(task.calls.load(), 1);
        EXPECT_EQ(task.finishes, 1);
        EXPECT_FALSE(task.lastCancelled);
        EXPECT_EQ(context.getSubStepCount(), 0u);
    }
    // Inline mode starts for a pending incremental task at once; threaded mode waits for the
    // sync point to hand it over.
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded);
        RecordingTask task;
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(threaded);
        context.setEnabled(false);
        context.addIncrementalTask(&task);
        context.startSimulation(16.0f, 3);
        EXPECT_EQ(context.isSimulating(), !threaded);
        context.fetchResults();
        context.processCommands();
        context.startSimulation(16.0f, 3);
        context.fetchResults();
        EXPECT_EQ(task.calls.load(), 1);
        EXPECT_EQ(task.finishes, 1);
    }
}

TEST(Bt2ScenegraphPhysicsContext, StepRunsOnThePhysicsThreadInThreadedModeAndInlineOnTheCaller)
{
    Bt2ScenegraphPhysicsContext context;
    const uint64_t physicsThread = context.getPhysicsThreadId();
    ASSERT_NE(physicsThread, 0u);
    EXPECT_EQ(threadName(physicsThread), "PhysicsThread");
    context.getWorld()->setInternalTickCallback(&recordTickThread);

    gTickThread.store(0);
    context.runSyncPoint(20.0f);
    context.runSyncPoint(20.0f);
    EXPECT_EQ(gTickThread.load(), physicsThread);
    context.fetchResults();

    context.setThreaded(false);
    gTickThread.store(0);
    context.runSyncPoint(20.0f);
    EXPECT_EQ(gTickThread.load(), platformCurrentThreadId());
}

TEST(Bt2ScenegraphPhysicsContext, MovingBodyMovesItsNodeBelowItsParent)
{
    struct Case
    {
        bool threaded;
        int syncPointsUntilMoved;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}})
    {
        SCOPED_TRACE(c.threaded);
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(c.threaded);
        std::unique_ptr<TransformGroup> parent(physics_test::makeNode("parent", Vector3(10.0f, 0.0f, 0.0f)));
        parent->setRotation(Vector3(0.0f, 0.5f, 0.0f));
        TransformGroup* node = physics_test::makeNode("box", Vector3(0.0f, 5.0f, 0.0f));
        parent->insertChild(node, Node::APPEND);
        const Vector3 start = ScenegraphNode::getWorldMatrix(node).getTranslation();
        {
            SceneBody box(context, node, BodyKind::Dynamic);
            box.body->setLinearVelocity(btVector3(1.0f, 0.0f, 0.0f));
            box.body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
            for (int i = 1; i < c.syncPointsUntilMoved; ++i)
            {
                context.runSyncPoint(40.0f);
                EXPECT_EQ(ScenegraphNode::getWorldMatrix(node).getTranslation().x, start.x);
            }
            // Threaded, the sync point that delivers the move without starting the next step, so
            // that the simulated pose holds still while it is compared.
            if (c.threaded)
            {
                context.fetchResults();
                context.processCommands();
            }
            else
            {
                context.runSyncPoint(40.0f);
            }
            const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
            const btVector3& simulated = box.motionState->worldTransform.getOrigin();
            EXPECT_GT(world.getTranslation().x, start.x + 0.01f);
            EXPECT_NEAR(world.getTranslation().x, simulated.x(), 1e-4f);
            EXPECT_NEAR(world.getTranslation().y, 5.0f, 1e-4f);
            EXPECT_NEAR(world.getTranslation().z, simulated.z(), 1e-4f);
            // The local matrix holds the pose relative to the parent.
            Matrix4x4 recomposed;
            Matrix4x4::multiplyAffine(recomposed, ScenegraphNode::getWorldMatrix(parent.get()), node->getLocalMatrix());
            EXPECT_NEAR(recomposed.getTranslation().x, simulated.x(), 1e-4f);
            EXPECT_NEAR(node->getLocalMatrix().getTranslation().y, 5.0f, 1e-4f);
            EXPECT_FLOAT_EQ(box.motionState->linearVelocity[0], 1.0f);
        }
    }
}

TEST(Bt2ScenegraphPhysicsContext, SimulatedPoseDropsTheNodeScale)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    std::unique_ptr<TransformGroup> node(physics_test::makeNode("scaled", Vector3(0.0f, 0.0f, 0.0f)));
    node->setScale(Vector3(2.0f, 2.0f, 2.0f));
    SceneBody box(context, node.get(), BodyKind::Dynamic);
    box.body->setAngularVelocity(btVector3(0.0f, 1.0f, 0.0f));
    context.runSyncPoint(40.0f);
    Vector3 scale;
    Matrix4x4::getScale(node->getLocalMatrix(), scale);
    EXPECT_NEAR(scale.x, 1.0f, 1e-4f);
    EXPECT_NEAR(scale.y, 1.0f, 1e-4f);
    EXPECT_NEAR(scale.z, 1.0f, 1e-4f);
}

TEST(Bt2ScenegraphPhysicsContext, WakeUpReportsComeForABodyThatRestedAndOnlyWithTheReportBit)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    CountingWakeUps wakeUps;
    context.addWakeUpReport(&wakeUps);
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* watched = physics_test::makeNode("watched", Vector3(0.0f, 0.0f, 0.0f));
    TransformGroup* unwatched = physics_test::makeNode("unwatched", Vector3(5.0f, 0.0f, 0.0f));
    root->insertChild(watched, Node::APPEND);
    root->insertChild(unwatched, Node::APPEND);
    SceneBody watchedBody(context, watched, BodyKind::Dynamic);
    SceneBody unwatchedBody(context, unwatched, BodyKind::Dynamic);
    watched->getPhysicsObject()->setFlags(watched->getPhysicsObject()->getFlags() | PhysicsObject::FLAG_WAKE_UP_REPORT);

    // Moving at every sync point, from the first one on: no report.
    for (int i = 0; i < 3; ++i)
        context.runSyncPoint(20.0f);
    EXPECT_TRUE(wakeUps.nodes.empty());

    // One sync point at rest, then moving again: one report, for the watched node only.
    context.setEnabled(false);
    context.runSyncPoint(20.0f);
    context.setEnabled(true);
    context.runSyncPoint(20.0f);
    context.runSyncPoint(20.0f);
    ASSERT_EQ(wakeUps.nodes.size(), 1u);
    EXPECT_EQ(wakeUps.nodes[0], watched);

    // Without the bit the same pause reports nothing.
    watched->getPhysicsObject()->setFlags(watched->getPhysicsObject()->getFlags() & ~PhysicsObject::FLAG_WAKE_UP_REPORT);
    context.setEnabled(false);
    context.runSyncPoint(20.0f);
    context.setEnabled(true);
    context.runSyncPoint(20.0f);
    EXPECT_EQ(wakeUps.nodes.size(), 1u);
}

TEST(Bt2ScenegraphPhysicsContext, AwakeKinematicBodyPublishesVelocitiesButKeepsItsNode)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    CountingWakeUps wakeUps;
    context.addWakeUpReport(&wakeUps);
    std::unique_ptr<TransformGroup> node(physics_test::makeNode("mover", Vector3(0.0f, 0.0f, 0.0f)));
    SceneBody mover(context, node.get(), BodyKind::Kinematic);
    node->getPhysicsObject()->setFlags(node->getPhysicsObject()->getFlags() | PhysicsObject::FLAG_WAKE_UP_REPORT);
    const Matrix4x4 local = node->getLocalMatrix();

    for (int i = 1; i <= 4; ++i)
    {
        // The node drives the body: 0.5 units along x per sync point of one sub-step (the first
        // four frames of 20 ms each make one).
        mover.motionState->worldTransform.setOrigin(btVector3(0.5f * static_cast<float>(i), 0.0f, 0.0f));
        if (i == 3)
        {
            // A pause does not make the next move a wake-up for a kinematic body.
            context.setEnabled(false);
            context.runSyncPoint(20.0f);
            context.setEnabled(true);
        }
        context.runSyncPoint(20.0f);
        EXPECT_NEAR(mover.motionState->linearVelocity[0], 0.5f / 0.016666f, 0.5f) << i;
        EXPECT_EQ(mover.motionState->moveState & 1u, 0u);
        EXPECT_TRUE(node->getLocalMatrix() == local);
    }
    EXPECT_TRUE(wakeUps.nodes.empty());
}

TEST(Bt2ScenegraphPhysicsContext, BodyBeingRemovedKeepsItsNodeAndPublishesItsVelocities)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    std::unique_ptr<TransformGroup> node(physics_test::makeNode("going", Vector3(0.0f, 3.0f, 0.0f)));
    SceneBody body(context, node.get(), BodyKind::Dynamic);
    body.userData->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    const Matrix4x4 local = node->getLocalMatrix();
    context.runSyncPoint(40.0f);
    EXPECT_TRUE(node->getLocalMatrix() == local);
    EXPECT_LT(body.motionState->linearVelocity[1], -0.1f);
}

TEST(Bt2ScenegraphPhysicsContext, MotionStateIsQueuedOnceAndLeavesTheListWhenDestroyed)
{
    Bt2ScenegraphPhysicsContext context;
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* a = physics_test::makeNode("a", Vector3(0.0f, 0.0f, 0.0f));
    TransformGroup* b = physics_test::makeNode("b", Vector3(3.0f, 0.0f, 0.0f));
    root->insertChild(a, Node::APPEND);
    root->insertChild(b, Node::APPEND);
    auto bodyA = std::make_unique<SceneBody>(context, a, BodyKind::Dynamic);
    SceneBody bodyB(context, b, BodyKind::Dynamic);

    // Three sub-steps, one entry each.
    context.startSimulation(50.0f, 3);
    context.fetchResults();
    ASSERT_EQ(context.getMovedList().size(), 2);
    // Going while queued: the sync point never meets it.
    bodyA.reset();
    ASSERT_EQ(context.getMovedList().size(), 1);
    EXPECT_EQ(context.getMovedList()[0], bodyB.motionState);
    const uint32_t counter = context.getSyncCounter();
    context.processCommands();
    EXPECT_EQ(context.getMovedList().size(), 0);
    EXPECT_EQ(context.getSyncCounter(), counter + 1);
    EXPECT_LT(ScenegraphNode::getWorldMatrix(b).getTranslation().y, 0.0f);
}

TEST(Bt2ScenegraphPhysicsContext, NodesAddedDuringAStepWaitForTheSyncPoint)
{
    Bt2ScenegraphPhysicsContext context;
    context.startSimulation(16.0f, 3);
    ASSERT_TRUE(context.isSimulating());
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    auto* child = new TransformGroup("child");
    root->insertChild(child, Node::APPEND);
    context.addToPhysics(root.get());
    // Each node of the subtree waits on its own.
    EXPECT_EQ(context.getPendingCount(), 2u);
    EXPECT_EQ(child->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    context.fetchResults();
    EXPECT_EQ(child->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    context.processCommands();
    EXPECT_EQ(context.getPendingCount(), 0u);
    EXPECT_NE(root->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    EXPECT_NE(child->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
}

TEST(Bt2ScenegraphPhysicsContext, OneShotTasksRunAfterTheStepAndFinishAtTheNextFetch)
{
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded);
        RecordingTask task;
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(threaded);
        context.addTask(&task);
        context.runSyncPoint(16.0f);
        // Inline mode ran this sync point's step before the sync point took the task over.
        if (!threaded)
        {
            EXPECT_EQ(task.calls.load(), 0);
        }
        context.runSyncPoint(16.0f);
        EXPECT_EQ(task.calls.load(), 1);
        EXPECT_EQ(task.threadId.load(), threaded ? context.getPhysicsThreadId() : platformCurrentThreadId());
        EXPECT_EQ(task.finishes, 1);
        EXPECT_FALSE(task.lastCancelled);
        context.runSyncPoint(16.0f);
        context.fetchResults();
        EXPECT_EQ(task.calls.load(), 1);
        EXPECT_EQ(task.finishes, 1);
        EXPECT_EQ(context.getCurrentTask(), nullptr);
    }
}

TEST(Bt2ScenegraphPhysicsContext, InlineIncrementalTasksGetAboutFiveMillisecondsAFrame)
{
    RecordingTask task(-1, 2);
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    context.setEnabled(false);
    context.addIncrementalTask(&task);
    context.processCommands();
    // 2 ms a call: the budget test after each call ends the frame's share after at most three
    // calls (fewer when the machine is slow), and the task goes on at the next frame.
    int before = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        context.runSyncPoint(16.0f);
        const int calls = task.calls.load() - before;
        EXPECT_GE(calls, 1);
        EXPECT_LE(calls, 3);
        before = task.calls.load();
    }
    EXPECT_EQ(task.finishes, 0);
}

TEST(Bt2ScenegraphPhysicsContext, ThreadedIncrementalTasksYieldWhenTheMainThreadWaits)
{
    RecordingTask endless(-1);
    RecordingTask twice(2);
    Bt2ScenegraphPhysicsContext context;
    context.addIncrementalTask(&endless);
    context.addIncrementalTask(&twice);
    context.processCommands();
    context.startSimulation(16.0f, 3);
    while (endless.calls.load() < 10)
        std::this_thread::yield();
    // Returns: the physics thread stops its passes once the main thread waits.
    context.fetchResults();
    EXPECT_GE(endless.calls.load(), 10);
    EXPECT_EQ(twice.calls.load(), 2);
    EXPECT_EQ(twice.finishes, 1);
    EXPECT_EQ(endless.finishes, 0);
    EXPECT_EQ(context.getCurrentIncrementalTask(), nullptr);
}

TEST(Bt2ScenegraphPhysicsContext, DestructionHandsBackEveryTaskAsCancelled)
{
    RecordingTask pending;
    RecordingTask current;
    RecordingTask incremental(-1);
    {
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(false);
        context.addTask(&current);
        context.addIncrementalTask(&incremental);
        context.processCommands();
        context.addTask(&pending);
    }
    for (RecordingTask* task : {&pending, &current, &incremental})
    {
        EXPECT_EQ(task->finishes, 1);
        EXPECT_TRUE(task->lastCancelled);
    }
    EXPECT_EQ(pending.calls.load(), 0);
}

TEST(Bt2ScenegraphPhysicsContext, UpdateIndexTellsWhetherAStepWasSimulated)
{
    struct Case
    {
        bool threaded;
        uint16_t updateIndex;
        uint16_t asked;
        bool simulated;
    };
    const Case cases[] = {
        {false, 5, 4, true},      {false, 5, 5, false},    {false, 5, 6, false},
        {true, 5, 4, false},      {true, 5, 3, true},      {false, 2, 65535, true},
        {false, 0, 0x7FFF, false}, {false, 0, 0x8000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked);
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(c.threaded);
        for (uint16_t i = 0; i < c.updateIndex; ++i)
            context.fetchResults();
        EXPECT_EQ(context.getUpdateIndex(), c.updateIndex);
        EXPECT_EQ(context.isPhysicsUpdateIndexSimulated(c.asked), c.simulated);
    }
}

namespace physics_context_test
{
// A user record that counts its deletions.
class CountedUserData : public Bt2PhysicsUtil::UserDataBaseClass
{
public:
    explicit CountedUserData(int& deletions) : mDeletions(deletions) {}
    ~CountedUserData() override { ++mDeletions; }

private:
    int& mDeletions;
};
} // namespace physics_context_test

TEST(Bt2ScenegraphPhysicsContext, ConstraintsToDeleteGoAtTheSyncPointAndWakeTheMovableBodiesTheyHeld)
{
    Bt2ScenegraphPhysicsContext context;
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* a = physics_test::makeNode("a", Vector3(0.0f, 0.0f, 0.0f));
    TransformGroup* b = physics_test::makeNode("b", Vector3(2.0f, 0.0f, 0.0f));
    TransformGroup* ground = physics_test::makeNode("ground", Vector3(0.0f, -5.0f, 0.0f));
    root->insertChild(a, Node::APPEND);
    root->insertChild(b, Node::APPEND);
    root->insertChild(ground, Node::APPEND);
    SceneBody bodyA(context, a, BodyKind::Dynamic);
    SceneBody bodyB(context, b, BodyKind::Dynamic);
    SceneBody groundBody(context, ground, BodyKind::Static);
    int deletions = 0;
    auto* linked = new btPoint2PointConstraint(*bodyA.body, *bodyB.body, btVector3(1, 0, 0), btVector3(-1, 0, 0));
    linked->setUserConstraintPtr(new CountedUserData(deletions));
    auto* onGround = new btPoint2PointConstraint(*bodyB.body, *groundBody.body, btVector3(0, -1, 0), btVector3(2, 4, 0));
    // Hung on Bullet's fixed body, without a user record.
    auto* hung = new btPoint2PointConstraint(*bodyA.body, btVector3(0, 1, 0));
    for (btTypedConstraint* constraint : {static_cast<btTypedConstraint*>(linked), static_cast<btTypedConstraint*>(onGround),
                                          static_cast<btTypedConstraint*>(hung)})
        context.getWorld()->addConstraint(constraint);
    for (SceneBody* body : {&bodyA, &bodyB, &groundBody})
        body->body->setActivationState(ISLAND_SLEEPING);

    // Asked for during a step: the world belongs to the step until the sync point.
    context.startSimulation(16.0f, 3);
    ASSERT_TRUE(context.isSimulating());
    context.addConstraintToDelete(linked);
    context.addConstraintToDelete(onGround);
    context.addConstraintToDelete(hung);
    context.fetchResults();
    EXPECT_EQ(context.getWorld()->getNumConstraints(), 3);
    for (SceneBody* body : {&bodyA, &bodyB, &groundBody})
        body->body->setActivationState(ISLAND_SLEEPING);
    context.processCommands();
    EXPECT_EQ(context.getWorld()->getNumConstraints(), 0);
    EXPECT_EQ(context.getConstraintsToDeleteCount(), 0u);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(bodyA.body->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(bodyB.body->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(bodyA.body->getNumConstraintRefs(), 0);
    // A static body is not woken.
    EXPECT_EQ(groundBody.body->getActivationState(), ISLAND_SLEEPING);
}

TEST(Bt2ScenegraphPhysicsContext, ConstraintsStillWaitingGoWithTheContext)
{
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape.calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &shape, inertia);
    auto body = std::make_unique<btRigidBody>(info);
    int deletions = 0;
    {
        Bt2ScenegraphPhysicsContext context;
        context.getWorld()->addRigidBody(body.get());
        auto* constraint = new btPoint2PointConstraint(*body, btVector3(0, 1, 0));
        constraint->setUserConstraintPtr(new CountedUserData(deletions));
        context.getWorld()->addConstraint(constraint);
        context.addConstraintToDelete(constraint);
        context.getWorld()->removeRigidBody(body.get());
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(body->getNumConstraintRefs(), 0);
}

TEST(Bt2ScenegraphPhysicsContext, TheModeStaysWhileAStepIsOut)
{
    Bt2ScenegraphPhysicsContext context;
    context.startSimulation(16.0f, 3);
    ASSERT_TRUE(context.isSimulating());
    // Switching now would leave the physics thread's step unwaited for.
    context.setThreaded(false);
    EXPECT_TRUE(context.isThreaded());
    context.fetchResults();
    EXPECT_FALSE(context.isSimulating());
    EXPECT_EQ(context.getSubStepCount(), 0u);
    context.setThreaded(false);
    EXPECT_FALSE(context.isThreaded());
}
