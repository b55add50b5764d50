// Steps per second of a scene of bodies made from scene nodes: 1,000 dynamic unit boxes dropped in
// a 10 x 10 x 10 lattice onto a static ground, stepped through the sync point inline (the nodes
// written back after every step), against bare Bullet on the same scene: the same shapes (taken
// from the layer's shape cache), masses and inertia, 20 iterations, split impulse, the same fixed
// step, Bullet's default motion states. Each run steps a fresh scene 120 times; the target is at
// least 0.8 of bare Bullet's steps per second.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/IndexedTriangleSet.h"

namespace physics_bodies_bench
{
constexpr int LATTICE = 10;
constexpr int STEPS = 120;
constexpr float STEP_MS = 16.666f;

std::unique_ptr<IndexedTriangleSet> makeBoxSet(const Vector3& half)
{
    static const uint16_t indices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(8, 0);
    for (uint32_t i = 0; i < 8; ++i)
    {
        float* p = set->mPositions.get() + 3 * static_cast<size_t>(i);
        p[0] = (i & 1) ? half.x : -half.x;
        p[1] = (i & 2) ? half.y : -half.y;
        p[2] = (i & 4) ? half.z : -half.z;
    }
    set->allocateIndices(36);
    for (uint32_t i = 0; i < 36; ++i)
        set->setIndex(indices[i], i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 8, 0, 36, 1.0f, 0.0f, 1.0f, 0.0f));
    return set;
}

QsShape* addShape(TransformGroup& root, const char* name, Geometry* geometry, const Vector3& position, uint32_t flags)
{
    auto* shape = new QsShape(name, geometry);
    shape->setTranslation(position);
    auto* body = new Bt2PhysicsRBObject(shape);
    body->setFlags(body->getFlags() | PhysicsObject::FLAG_RIGID_BODY | flags);
    shape->setPhysicsObject(body);
    root.insertChild(shape, Node::APPEND);
    return shape;
}

Vector3 latticePosition(int i)
{
    return Vector3(static_cast<float>(i % LATTICE) * 1.5f, 2.0f + static_cast<float>(i / (LATTICE * LATTICE)) * 1.5f,
                   static_cast<float>((i / LATTICE) % LATTICE) * 1.5f);
}

// The scene of scene nodes in its own inline context; the boxes' bodies give the bare scene its
// shapes, masses and inertia.
struct NodeScene
{
    NodeScene()
    {
        context.setThreaded(false);
        auto* groundGeometry = new IndexedTriangleSetGeometry("ground", makeBoxSet(Vector3(50.0f, 0.5f, 50.0f)),
                                                              Vector3(), 0.0f, 0, nullptr);
        ground = addShape(*root, "ground", groundGeometry, Vector3(7.0f, -0.5f, 7.0f), PhysicsObject::FLAG_STATIC);
        auto* boxGeometry =
            new IndexedTriangleSetGeometry("box", makeBoxSet(Vector3(0.5f, 0.5f, 0.5f)), Vector3(), 0.0f, 0, nullptr);
        for (int i = 0; i < LATTICE * LATTICE * LATTICE; ++i)
            boxes.push_back(addShape(*root, "box", boxGeometry, latticePosition(i), PhysicsObject::FLAG_DYNAMIC));
        context.addToPhysics(root.get());
    }
    ~NodeScene()
    {
        context.removeFromPhysics(root.get(), false);
        root.reset();
    }

    btRigidBody* bodyOf(QsShape* shape) const
    {
        return static_cast<Bt2PhysicsRBObject*>(shape->getPhysicsObject())->getBody();
    }

    Bt2ScenegraphPhysicsContext context;
    std::unique_ptr<TransformGroup> root = std::make_unique<TransformGroup>("root");
    QsShape* ground = nullptr;
    std::vector<QsShape*> boxes;
};

// Bare Bullet over the node scene's shapes.
struct BareScene
{
    explicit BareScene(const NodeScene& source)
    {
        broadphase = std::make_unique<btDbvtBroadphase>();
        configuration = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
        solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                          configuration.get());
        world->getSolverInfo().m_numIterations = 20;
        world->getSolverInfo().m_splitImpulse = 1;
        world->getDispatchInfo().m_enableSatConvex = true;

        btRigidBody* groundSource = source.bodyOf(source.ground);
        addBody(0.0f, groundSource->getCollisionShape(), groundSource->getWorldTransform(), btVector3(0, 0, 0),
                groundSource);
        for (QsShape* box : source.boxes)
        {
            btRigidBody* from = source.bodyOf(box);
            const btVector3& inverse = from->getInvInertiaDiagLocal();
            const btVector3 inertia(1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z());
            // Its own compound over the cached hull, placed as the node scene's.
            auto* from_compound = static_cast<btCompoundShape*>(from->getCollisionShape());
            auto* compound = new btCompoundShape(false, 1);
            compound->addChildShape(from_compound->getChildTransform(0), from_compound->getChildShape(0));
            compounds.emplace_back(compound);
            addBody(1.0f / from->getInvMass(), compound, from->getWorldTransform(), inertia, from);
        }
    }
    ~BareScene()
    {
        for (auto& body : bodies)
            world->removeRigidBody(body.get());
    }

    void addBody(float mass, btCollisionShape* shape, const btTransform& start, const btVector3& inertia,
                 const btRigidBody* from)
    {
        motionStates.push_back(std::make_unique<btDefaultMotionState>(start));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motionStates.back().get(), shape, inertia);
        info.m_friction = from->getFriction();
        info.m_restitution = from->getRestitution();
        info.m_linearDamping = from->getLinearDamping();
        info.m_angularDamping = from->getAngularDamping();
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world->addRigidBody(bodies.back().get());
    }

    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::vector<std::unique_ptr<btCompoundShape>> compounds;
    std::vector<std::unique_ptr<btDefaultMotionState>> motionStates;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

void BM_SceneNodeBodiesThroughTheSyncPoint(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<NodeScene>();
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->context.runSyncPoint(STEP_MS);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * STEPS);
}
BENCHMARK(BM_SceneNodeBodiesThroughTheSyncPoint)->Unit(benchmark::kMillisecond);

void BM_BareBulletSameScene(benchmark::State& state)
{
    const float fixedStep = PhysicsSettings::getInstance().fixedTimeStep;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto source = std::make_unique<NodeScene>();
        auto bare = std::make_unique<BareScene>(*source);
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            bare->world->stepSimulation(STEP_MS * 0.001f, 3, fixedStep);
        state.PauseTiming();
        bare.reset();
        source.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * STEPS);
}
BENCHMARK(BM_BareBulletSameScene)->Unit(benchmark::kMillisecond);
} // namespace physics_bodies_bench
