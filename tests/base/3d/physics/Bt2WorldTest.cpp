#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btPoolAllocator.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/3d/physics/Bt2PhysicsCollision.h"
#include "base/3d/physics/Bt2PhysicsProfiler.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2VehicleSolverBase.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/TransformGroup.h"
#include "PhysicsTestScene.h"

extern bool gContactCalcArea3Points;

namespace bt2_world_test
{
using physics_test::BodyKind;
using physics_test::SceneBody;
using Manager = Bt2PhysicsContextManager;

// A collision object with the given flags and activation state, for the pair filter.
struct FilterObject
{
    FilterObject(int flags, int activation, int group = 0xff, int mask = 0xff)
        : proxy(btVector3(0, 0, 0), btVector3(1, 1, 1), &object, group, mask)
    {
        object.setCollisionFlags(flags);
        object.forceActivationState(activation);
    }
    btCollisionObject object;
    btBroadphaseProxy proxy;
};

class FakeVehicle : public Bt2VehicleSolverBase
{
public:
    explicit FakeVehicle(int tag) : tag(tag) {}
    void onCollisionObjectRemoved(btCollisionObject* object, Bt2World*) override { removed.push_back(object); }
    void uniteIslands(btSimulationIslandManager*) override { ++unites; }
    int getIslandTag() const override { return tag; }
    void updateWheels(Bt2World*) override { ++wheelUpdates; }
    void prepareSolve(Bt2World*, Bt2Solver*, const btContactSolverInfo&) override { ++prepares; }
    void solveIteration(Bt2World*, Bt2Solver*, float) override { ++iterations; }
    void solveSplitImpulse(Bt2World*, Bt2Solver*, float) override { ++splitIterations; }
    void finishSolve(Bt2World*, Bt2Solver*, float) override { ++finishes; }

    int tag;
    std::vector<btCollisionObject*> removed;
    int unites = 0;
    int wheelUpdates = 0;
    int prepares = 0;
    int iterations = 0;
    int splitIterations = 0;
    int finishes = 0;
};

// Reaches the solver's group hooks with hand-made groups.
class GroupSolver : public Bt2Solver
{
public:
    void solveGroupOnce(btCollisionObject** bodies, int count, const btContactSolverInfo& info)
    {
        solveGroupCacheFriendlySetup(bodies, count, nullptr, 0, nullptr, 0, info, nullptr);
        residual = solveSingleIteration(0, bodies, count, nullptr, 0, nullptr, 0, info, nullptr);
        solveGroupCacheFriendlySplitImpulseIterations(bodies, count, nullptr, 0, nullptr, 0, info, nullptr);
        solveGroupCacheFriendlyFinish(bodies, count, info);
    }
    btScalar residual = 0.0f;
};

std::vector<int> gIterationsUsed;
void recordIterations(btDynamicsWorld* world, btScalar)
{
    gIterationsUsed.push_back(static_cast<Bt2World*>(world)->getSolver()->m_analyticsData.m_numIterationsUsed);
}

const Bt2PhysicsProfiler::Node* findChild(const Bt2PhysicsProfiler::Node* parent, const std::string& name)
{
    for (const Bt2PhysicsProfiler::Node* child = parent->firstChild; child != nullptr; child = child->nextSibling)
    {
        if (name == child->name)
            return child;
    }
    return nullptr;
}
} // namespace bt2_world_test

using namespace bt2_world_test;

TEST(Bt2World, ContextBuildsTheWorldWithTheLayersSettings)
{
    Bt2ScenegraphPhysicsContext context;
    Bt2World* world = context.getWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->getGravity(), btVector3(0.0f, -9.81f, 0.0f));
    EXPECT_FALSE(world->getForceUpdateAllAabbs());
    const btContactSolverInfo& info = world->getSolverInfo();
    EXPECT_EQ(info.m_numIterations, 20);
    EXPECT_FLOAT_EQ(info.m_splitImpulsePenetrationThreshold, -0.04f);
    const int modeBits = SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING |
                         SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
    EXPECT_EQ(info.m_solverMode & modeBits, modeBits);
    EXPECT_FLOAT_EQ(gContactBreakingThreshold, 0.04f);
    EXPECT_FALSE(gContactCalcArea3Points);
    EXPECT_FLOAT_EQ(context.getFixedTimeStep(), 0.016666f);
    EXPECT_EQ(context.getMaxSubSteps(), 3);

    EXPECT_NE(dynamic_cast<Manager::Bt2Broadphase*>(world->getBroadphase()), nullptr);
    EXPECT_NE(dynamic_cast<Manager::Bt2PairCache*>(world->getBroadphase()->getOverlappingPairCache()), nullptr);
    auto* dispatcher = dynamic_cast<Manager::Bt2CollisionDispatcher*>(world->getDispatcher());
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->getNearCallback(), &Manager::Bt2CollisionDispatcher::nearCallback);
    EXPECT_EQ(world->getSolver(), world->getConstraintSolver());

    Manager::CollisionConfiguration* configuration = context.getCollisionConfiguration();
    btPoolAllocator* algorithms = configuration->getCollisionAlgorithmPool();
    EXPECT_GE(algorithms->getElementSize(), Manager::CollisionConfiguration::MIN_ALGORITHM_ELEMENT_SIZE);
    EXPECT_GE(algorithms->getElementSize(), static_cast<int>(sizeof(btConvexConcaveCollisionAlgorithm)));
    EXPECT_EQ(algorithms->getMaxCount(), 4096);
    EXPECT_EQ(configuration->getPersistentManifoldPool()->getMaxCount(), 4096);

    const btSoftBodyWorldInfo& soft = world->getSoftBodyWorldInfo();
    EXPECT_FLOAT_EQ(soft.air_density, 1.2f);
    EXPECT_FLOAT_EQ(soft.m_maxDisplacement, 0.4f);
    EXPECT_EQ(soft.m_gravity, btVector3(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(soft.m_broadphase, world->getBroadphase());
    EXPECT_EQ(soft.m_dispatcher, world->getDispatcher());
    EXPECT_NE(world->getSoftBodySolver(), nullptr);
}

TEST(Bt2World, PairFilterDecidesWhichProxiesPair)
{
    const int none = 0;
    const int fixed = btCollisionObject::CF_STATIC_OBJECT;
    const int kinematic = btCollisionObject::CF_KINEMATIC_OBJECT;
    const int trigger = btCollisionObject::CF_NO_CONTACT_RESPONSE;
    const int statics = Manager::COLLISION_FLAG_REPORT_STATICS;
    const int character = btCollisionObject::CF_CHARACTER_OBJECT;
    struct Case
    {
        const char* what;
        int flags0;
        int state0;
        int flags1;
        int state1;
        bool pair;
    };
    const Case cases[] = {
        {"two awake bodies", none, ACTIVE_TAG, none, ACTIVE_TAG, true},
        {"awake and sleeping", none, ACTIVE_TAG, none, ISLAND_SLEEPING, true},
        {"two sleeping bodies", none, ISLAND_SLEEPING, none, ISLAND_SLEEPING, false},
        {"sleeping and disabled", none, ISLAND_SLEEPING, none, DISABLE_SIMULATION, false},
        {"two statics", fixed, ISLAND_SLEEPING, fixed, ISLAND_SLEEPING, false},
        {"static and kinematic", fixed, ISLAND_SLEEPING, kinematic, DISABLE_DEACTIVATION, false},
        {"kinematic and static", kinematic, ACTIVE_TAG, fixed, ISLAND_SLEEPING, false},
        {"two kinematics", kinematic, DISABLE_DEACTIVATION, kinematic, DISABLE_DEACTIVATION, true},
        {"character and static", kinematic | character, ACTIVE_TAG, fixed, ISLAND_SLEEPING, true},
        {"trigger and static", trigger, ACTIVE_TAG, fixed, ISLAND_SLEEPING, false},
        {"static and trigger", fixed, ISLAND_SLEEPING, trigger, ACTIVE_TAG, false},
        {"trigger reporting statics and static", trigger | statics, ACTIVE_TAG, fixed, ISLAND_SLEEPING, true},
        {"static and trigger reporting statics", fixed, ISLAND_SLEEPING, trigger | statics, ACTIVE_TAG, true},
        {"sleeping trigger and sleeping body", trigger, ISLAND_SLEEPING, none, ISLAND_SLEEPING, true},
        {"two triggers", trigger, ACTIVE_TAG, trigger, ACTIVE_TAG, true},
        {"static trigger and trigger", trigger | fixed, ISLAND_SLEEPING, trigger, ACTIVE_TAG, false},
        {"static trigger and trigger reporting statics", trigger | fixed, ISLAND_SLEEPING, trigger | statics, ACTIVE_TAG,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FilterObject a(c.flags0, c.state0);
        FilterObject b(c.flags1, c.state1);
        EXPECT_EQ(Manager::Bt2PairCache::shouldPair(&a.proxy, &b.proxy), c.pair);
    }
    // Filter groups and masks must meet both ways, triggers or not.
    FilterObject group1(trigger, ACTIVE_TAG, 0x1, 0xff);
    FilterObject mask2(none, ACTIVE_TAG, 0xff, 0x2);
    EXPECT_FALSE(Manager::Bt2PairCache::shouldPair(&group1.proxy, &mask2.proxy));
    EXPECT_FALSE(Manager::Bt2PairCache::shouldPair(&mask2.proxy, &group1.proxy));
}

TEST(Bt2World, StaticAndKinematicBodiesNeverPairButTwoKinematicsDo)
{
    struct Case
    {
        BodyKind first;
        BodyKind second;
        int pairs;
    };
    for (const Case c : {Case{BodyKind::Static, BodyKind::Kinematic, 0}, Case{BodyKind::Kinematic, BodyKind::Kinematic, 1},
                         Case{BodyKind::Static, BodyKind::Dynamic, 1}})
    {
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(false);
        std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
        TransformGroup* a = physics_test::makeNode("a", Vector3(0.0f, 0.0f, 0.0f));
        TransformGroup* b = physics_test::makeNode("b", Vector3(0.5f, 0.0f, 0.0f));
        root->insertChild(a, Node::APPEND);
        root->insertChild(b, Node::APPEND);
        SceneBody first(context, a, c.first);
        SceneBody second(context, b, c.second);
        context.runSyncPoint(20.0f);
        EXPECT_EQ(context.getWorld()->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(), c.pairs);
    }
}

TEST(Bt2World, SleepingTriggerPairsLeaveAtDispatchAndSleepingBodyPairsStayUnprocessed)
{
    struct Case
    {
        bool triggers;
        bool sleeping;
        int pairsAfter;
        bool processed;
    };
    const Case cases[] = {
        {true, true, 0, false},
        {false, true, 1, false},
        {false, false, 1, true},
        {true, false, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triggers);
        SCOPED_TRACE(c.sleeping);
        Bt2ScenegraphPhysicsContext context;
        std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
        TransformGroup* a = physics_test::makeNode("a", Vector3(0.0f, 0.0f, 0.0f));
        TransformGroup* b = physics_test::makeNode("b", Vector3(0.5f, 0.0f, 0.0f));
        root->insertChild(a, Node::APPEND);
        root->insertChild(b, Node::APPEND);
        SceneBody first(context, a, BodyKind::Dynamic);
        SceneBody second(context, b, BodyKind::Dynamic);
        btOverlappingPairCache* pairs = context.getWorld()->getBroadphase()->getOverlappingPairCache();
        // The broadphase paired the two awake bodies when they were added.
        ASSERT_EQ(pairs->getNumOverlappingPairs(), 1);
        for (SceneBody* body : {&first, &second})
        {
            if (c.triggers)
                body->body->setCollisionFlags(body->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            if (c.sleeping)
                body->body->forceActivationState(ISLAND_SLEEPING);
        }
        btDispatcher* dispatcher = context.getWorld()->getDispatcher();
        dispatcher->dispatchAllCollisionPairs(pairs, context.getWorld()->getDispatchInfo(), dispatcher);
        ASSERT_EQ(pairs->getNumOverlappingPairs(), c.pairsAfter);
        if (c.pairsAfter > 0)
        {
            EXPECT_EQ(pairs->getOverlappingPairArray()[0].m_algorithm != nullptr, c.processed);
        }
    }
}

TEST(Bt2World, EverySubStepRunsTheFullSolverIterationCount)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* ground = physics_test::makeNode("ground", Vector3(0.0f, -0.5f, 0.0f));
    root->insertChild(ground, Node::APPEND);
    SceneBody groundBody(context, ground, BodyKind::Static);
    std::vector<std::unique_ptr<SceneBody>> stack;
    for (int i = 0; i < 3; ++i)
    {
        TransformGroup* box = physics_test::makeNode("box", Vector3(0.0f, 0.5f + static_cast<float>(i), 0.0f));
        root->insertChild(box, Node::APPEND);
        stack.push_back(std::make_unique<SceneBody>(context, box, BodyKind::Dynamic));
        stack.back()->body->setActivationState(DISABLE_DEACTIVATION);
    }
    // Bullet's own loop would stop after the first iteration at this threshold.
    context.getWorld()->getSolverInfo().m_leastSquaresResidualThreshold = 1e30f;
    context.getWorld()->setInternalTickCallback(&recordIterations);
    gIterationsUsed.clear();
    for (int i = 0; i < 4; ++i)
        context.runSyncPoint(20.0f);
    ASSERT_GE(gIterationsUsed.size(), 4u);
    for (int used : gIterationsUsed)
        EXPECT_EQ(used, 20);
    EXPECT_EQ(context.getWorld()->getSolver()->m_analyticsData.m_remainingLeastSquaresResidual, Bt2Solver::NO_RESIDUAL);
    // The stack rests: the solver kept it where it was.
    EXPECT_NEAR(stack.back()->motionState->worldTransform.getOrigin().y(), 2.5f, 0.05f);
}

TEST(Bt2World, SolverGroupGetsTheVehiclesWhoseIslandTagsItSpans)
{
    struct Case
    {
        int lowTag;
        int highTag;
        int firstVehicle;
        std::vector<int> prepared;
    };
    const Case cases[] = {
        {3, 5, 1, {3, 5}},
        {4, 4, 4, {}},
        {0, 10, 0, {1, 3, 5, 7}},
        {6, 7, 3, {7}},
        {8, 9, 4, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lowTag);
        std::vector<std::unique_ptr<FakeVehicle>> owned;
        btAlignedObjectArray<Bt2VehicleSolverBase*> vehicles;
        for (int tag : {1, 3, 5, 7})
        {
            owned.push_back(std::make_unique<FakeVehicle>(tag));
            vehicles.push_back(owned.back().get());
        }
        btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
        btRigidBody low(1.0f, nullptr, &shape);
        btRigidBody high(1.0f, nullptr, &shape);
        low.setIslandTag(c.lowTag);
        high.setIslandTag(c.highTag);
        btCollisionObject* bodies[2] = {&low, &high};
        GroupSolver solver;
        solver.setWorld(&vehicles, nullptr);
        btContactSolverInfo info;
        info.m_numIterations = 3;
        solver.solveGroupOnce(bodies, 2, info);
        EXPECT_EQ(solver.getFirstGroupVehicle(), c.firstVehicle);
        EXPECT_EQ(solver.getGroupVehicleCount(), static_cast<int>(c.prepared.size()));
        EXPECT_EQ(solver.residual, Bt2Solver::NO_RESIDUAL);
        std::vector<int> prepared;
        for (const auto& vehicle : owned)
        {
            const bool inGroup = vehicle->prepares == 1;
            if (inGroup)
                prepared.push_back(vehicle->tag);
            EXPECT_EQ(vehicle->iterations, inGroup ? 1 : 0);
            // Split impulse runs every iteration, without an early end.
            EXPECT_EQ(vehicle->splitIterations, inGroup ? 3 : 0);
            EXPECT_EQ(vehicle->finishes, inGroup ? 1 : 0);
        }
        EXPECT_EQ(prepared, c.prepared);
    }
}

TEST(Bt2World, VehiclesAreSortedByIslandAndHearOfEveryStepAndRemoval)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    FakeVehicle five(5);
    FakeVehicle one(1);
    FakeVehicle three(3);
    btAlignedObjectArray<Bt2VehicleSolverBase*>& vehicles = context.getWorld()->getVehicleSolvers();
    vehicles.push_back(&five);
    vehicles.push_back(&one);
    vehicles.push_back(&three);
    std::unique_ptr<TransformGroup> node(physics_test::makeNode("body", Vector3(0.0f, 0.0f, 0.0f)));
    {
        SceneBody body(context, node.get(), BodyKind::Dynamic);
        // 40 ms: two sub-steps.
        context.runSyncPoint(40.0f);
        EXPECT_EQ(vehicles[0], &one);
        EXPECT_EQ(vehicles[1], &three);
        EXPECT_EQ(vehicles[2], &five);
        for (FakeVehicle* vehicle : {&one, &three, &five})
        {
            EXPECT_EQ(vehicle->wheelUpdates, 2);
            EXPECT_EQ(vehicle->unites, 2);
        }
        btGhostObject ghost;
        btBoxShape shape(btVector3(1.0f, 1.0f, 1.0f));
        ghost.setCollisionShape(&shape);
        context.getWorld()->addCollisionObject(&ghost, 0xff, 0xff);
        ASSERT_EQ(context.getWorld()->getGhostObjects().size(), 1);
        context.getWorld()->removeCollisionObject(&ghost);
        EXPECT_EQ(context.getWorld()->getGhostObjects().size(), 0);
        EXPECT_EQ(one.removed, std::vector<btCollisionObject*>{&ghost});
        one.removed.clear();
        five.removed.clear();
        btRigidBody* removed = body.body;
        // The body leaves through removeRigidBody, which tells every vehicle.
        context.getWorld()->removeCollisionObject(removed);
        EXPECT_EQ(one.removed, std::vector<btCollisionObject*>{removed});
        EXPECT_EQ(five.removed, std::vector<btCollisionObject*>{removed});
        EXPECT_EQ(context.getWorld()->getNonStaticRigidBodies().size(), 0);
        context.getWorld()->addRigidBody(removed, 0xff, 0xff);
    }
    vehicles.clear();
}

TEST(Bt2World, OnlyAwakeMovableObjectsGetNewBoxes)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* fixedNode = physics_test::makeNode("fixed", Vector3(0.0f, 0.0f, 0.0f));
    TransformGroup* sleeperNode = physics_test::makeNode("sleeper", Vector3(10.0f, 0.0f, 0.0f));
    TransformGroup* awakeNode = physics_test::makeNode("awake", Vector3(20.0f, 0.0f, 0.0f));
    root->insertChild(fixedNode, Node::APPEND);
    root->insertChild(sleeperNode, Node::APPEND);
    root->insertChild(awakeNode, Node::APPEND);
    SceneBody fixed(context, fixedNode, BodyKind::Static);
    SceneBody sleeper(context, sleeperNode, BodyKind::Dynamic);
    SceneBody awake(context, awakeNode, BodyKind::Dynamic);
    sleeper.body->forceActivationState(ISLAND_SLEEPING);
    for (SceneBody* body : {&fixed, &sleeper, &awake})
    {
        btTransform moved = body->body->getWorldTransform();
        moved.getOrigin() += btVector3(0.0f, 100.0f, 0.0f);
        body->body->setWorldTransform(moved);
    }
    context.runSyncPoint(20.0f);
    btBroadphaseInterface* broadphase = context.getWorld()->getBroadphase();
    btVector3 low;
    btVector3 high;
    broadphase->getAabb(fixed.body->getBroadphaseHandle(), low, high);
    EXPECT_LT(high.y(), 1.0f);
    broadphase->getAabb(sleeper.body->getBroadphaseHandle(), low, high);
    EXPECT_LT(high.y(), 1.0f);
    broadphase->getAabb(awake.body->getBroadphaseHandle(), low, high);
    EXPECT_GT(low.y(), 90.0f);
}

TEST(Bt2World, OverlapQueriesWalkConcaveShapesWithTheConvexConcaveAlgorithm)
{
    Bt2ScenegraphPhysicsContext context;
    auto* dispatcher = static_cast<Manager::Bt2CollisionDispatcher*>(context.getWorld()->getDispatcher());
    Manager::CollisionConfiguration* configuration = context.getCollisionConfiguration();
    for (int i = 0; i < MAX_BROADPHASE_COLLISION_TYPES; ++i)
    {
        for (int j = 0; j < MAX_BROADPHASE_COLLISION_TYPES; ++j)
            ASSERT_EQ(dispatcher->getOverlapCreateFunc(i, j), configuration->getOverlapAlgorithmCreateFunc(i, j));
    }
    // A convex pair and a compound pair get the contact algorithms.
    EXPECT_EQ(configuration->getOverlapAlgorithmCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE),
              configuration->getCollisionAlgorithmCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE));
    EXPECT_EQ(configuration->getOverlapAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE),
              configuration->getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE));
    // The wheel type against itself is a plain convex pair.
    EXPECT_EQ(configuration->getCollisionAlgorithmCreateFunc(CUSTOM_CONVEX_SHAPE_TYPE, CUSTOM_CONVEX_SHAPE_TYPE),
              configuration->getCollisionAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE));

    btTriangleMesh mesh;
    mesh.addTriangle(btVector3(-5, 0, -5), btVector3(5, 0, -5), btVector3(0, 0, 5));
    btBvhTriangleMeshShape concave(&mesh, true);
    btSphereShape sphere(1.0f);
    btCollisionObject meshObject;
    meshObject.setCollisionShape(&concave);
    btCollisionObject sphereObject;
    sphereObject.setCollisionShape(&sphere);
    btCollisionObjectWrapper meshWrap(nullptr, &concave, &meshObject, meshObject.getWorldTransform(), -1, -1);
    btCollisionObjectWrapper sphereWrap(nullptr, &sphere, &sphereObject, sphereObject.getWorldTransform(), -1, -1);
    const auto overlap = static_cast<ebtDispatcherQueryType>(Manager::QUERY_OVERLAP);
    for (bool swapped : {false, true})
    {
        btCollisionAlgorithm* algorithm = swapped ? dispatcher->findAlgorithm(&meshWrap, &sphereWrap, nullptr, overlap)
                                                  : dispatcher->findAlgorithm(&sphereWrap, &meshWrap, nullptr, overlap);
        ASSERT_NE(algorithm, nullptr);
        EXPECT_NE(dynamic_cast<btConvexConcaveCollisionAlgorithm*>(algorithm), nullptr);
        algorithm->~btCollisionAlgorithm();
        dispatcher->freeCollisionAlgorithm(algorithm);
    }
}

TEST(Bt2World, BroadphaseOperationsWaitForItsLock)
{
    Bt2ScenegraphPhysicsContext context;
    auto* broadphase = static_cast<Manager::Bt2Broadphase*>(context.getWorld()->getBroadphase());
    btDispatcher* dispatcher = context.getWorld()->getDispatcher();
    struct NoHits : btBroadphaseAabbCallback
    {
        bool process(const btBroadphaseProxy*) override { return true; }
    };
    struct NoRayHits : btBroadphaseRayCallback
    {
        bool process(const btBroadphaseProxy*) override { return true; }
    };
    const std::vector<std::function<void()>> operations = {
        [&] {
            NoHits hits;
            broadphase->aabbTest(btVector3(-1, -1, -1), btVector3(1, 1, 1), hits);
        },
        [&] {
            NoRayHits hits;
            broadphase->rayTest(btVector3(0, 10, 0), btVector3(0, -10, 0), hits);
        },
        [&] { broadphase->calculateOverlappingPairs(dispatcher); },
        [&] {
            btVector3 low;
            btVector3 high;
            broadphase->getBroadphaseAabb(low, high);
        },
    };
    for (size_t i = 0; i < operations.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::atomic<bool> done{false};
        std::unique_lock<std::recursive_mutex> held(broadphase->getMutex());
        std::thread worker([&] {
            operations[i]();
            done.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load());
        held.unlock();
        worker.join();
        EXPECT_TRUE(done.load());
    }
}

TEST(Bt2World, PairTimingCoversTheLastFetchedStepWhileRequested)
{
    Manager::PairTiming& timing = Manager::getPairTiming();
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    TransformGroup* ground = physics_test::makeNode("ground", Vector3(0.0f, -0.5f, 0.0f));
    TransformGroup* box = physics_test::makeNode("box", Vector3(0.0f, 0.5f, 0.0f));
    root->insertChild(ground, Node::APPEND);
    root->insertChild(box, Node::APPEND);
    SceneBody groundBody(context, ground, BodyKind::Static);
    SceneBody boxBody(context, box, BodyKind::Dynamic);

    timing.requested = true;
    // The step of this sync point ran before the switch-over: it is not timed.
    context.runSyncPoint(20.0f);
    EXPECT_TRUE(timing.active);
    EXPECT_TRUE(timing.previous.empty());
    context.runSyncPoint(20.0f);
    ASSERT_EQ(timing.previous.size(), 1u);
    const Manager::PairKey key = Manager::makePairKey(boxBody.body, groundBody.body);
    EXPECT_LT(key.first, key.second);
    ASSERT_EQ(timing.previous.count(key), 1u);
    EXPECT_GE(timing.previous[key], 0.0f);
    EXPECT_TRUE(timing.current.empty());

    timing.requested = false;
    context.runSyncPoint(20.0f);
    EXPECT_FALSE(timing.active);
    context.runSyncPoint(20.0f);
    EXPECT_TRUE(timing.previous.empty());
}

TEST(Bt2World, ProfileZonesFormATreePerSteppingThreadWhileProfiling)
{
    PhysicsSettings& settings = PhysicsSettings::getInstance();
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        Bt2ScenegraphPhysicsContext context;
        context.setThreaded(threaded);
        settings.bulletProfiling = true;
        // The hooks follow the switch at the next fetch.
        context.runSyncPoint(20.0f);
        context.runSyncPoint(20.0f);
        context.runSyncPoint(20.0f);
        context.fetchResults();
        Bt2PhysicsProfileIterator* iterator = context.getSteppingProfileIterator();
        ASSERT_NE(iterator, nullptr);
        ASSERT_TRUE(iterator->isValid());
        EXPECT_EQ(iterator->getThreadIndex(),
                  threaded ? context.getPhysicsProfileIterator()->getThreadIndex()
                           : Bt2PhysicsProfiler::getCurrentThreadIndex());
        const Bt2PhysicsProfiler::Node* root = Bt2PhysicsProfiler::getRoot(iterator->getThreadIndex());
        const Bt2PhysicsProfiler::Node* step = findChild(root, "internalSingleStepSimulation");
        ASSERT_NE(step, nullptr);
        // The tree covers the last step: one sub-step of 20 ms.
        EXPECT_EQ(step->totalCalls, 1u);
        EXPECT_NE(findChild(step, "vehicleCollisionDetection"), nullptr);
        const Bt2PhysicsProfiler::Node* detection = findChild(step, "performDiscreteCollisionDetection");
        ASSERT_NE(detection, nullptr);
        EXPECT_NE(findChild(detection, "updateAabbs"), nullptr);
        EXPECT_NE(findChild(detection, "dispatchAllCollisionPairs"), nullptr);
        EXPECT_NE(findChild(root, "solveSoftConstraints"), nullptr);

        // The iterator walks the same tree.
        bool found = false;
        for (iterator->first(); !iterator->isDone(); iterator->next())
            found = found || std::string(iterator->getCurrentName()) == "internalSingleStepSimulation";
        EXPECT_TRUE(found);

        settings.bulletProfiling = false;
        context.runSyncPoint(20.0f);
        context.runSyncPoint(20.0f);
        context.fetchResults();
        EXPECT_EQ(step->totalCalls, 0u);
    }
    Bt2PhysicsProfiler::installHooks(false);
}

TEST(Bt2PhysicsProfiler, AnEndedThreadsIndexAndTreeGoToTheNextThreadEmpty)
{
    int32_t firstIndex = -2;
    std::thread first([&] {
        firstIndex = Bt2PhysicsProfiler::getCurrentThreadIndex();
        Bt2PhysicsProfiler::enterZone("zone");
        Bt2PhysicsProfiler::leaveZone();
        // A leave without its enter stays at the root.
        Bt2PhysicsProfiler::leaveZone();
        Bt2PhysicsProfiler::enterZone("other");
        Bt2PhysicsProfiler::leaveZone();
    });
    first.join();
    ASSERT_GE(firstIndex, 0);
    const Bt2PhysicsProfiler::Node* root = Bt2PhysicsProfiler::getRoot(firstIndex);
    ASSERT_NE(findChild(root, "zone"), nullptr);
    EXPECT_EQ(findChild(root, "zone")->totalCalls, 1u);
    EXPECT_NE(findChild(root, "other"), nullptr);

    int32_t secondIndex = -2;
    std::thread second([&] { secondIndex = Bt2PhysicsProfiler::getCurrentThreadIndex(); });
    second.join();
    EXPECT_EQ(secondIndex, firstIndex);
    EXPECT_EQ(Bt2PhysicsProfiler::getRoot(secondIndex)->firstChild, nullptr);
}
