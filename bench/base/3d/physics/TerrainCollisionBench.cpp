// Steps per second of 64 boxes and 64 spheres resting and rolling on a 513 x 513 terrain of gentle
// hills at level 0: the layer's heightfield shape with its cell cache and convex algorithm, against
// Bullet's btHeightfieldTerrainShape over the same 16-bit grid in the same world set-up. Each run
// drops the bodies on a fresh world and steps it 240 times; the target is at least 0.8 of Bullet's
// steps per second.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/TerrainCollisionData.h"

namespace terrain_collision_bench
{
constexpr uint32_t SIZE = 513;
constexpr float HEIGHT_UNIT = 100.0f / 65535.0f;
constexpr int STEPS = 240;

const std::vector<uint16_t>& heights()
{
    static const std::vector<uint16_t> grid = [] {
        std::vector<uint16_t> values(size_t(SIZE) * SIZE);
        for (uint32_t z = 0; z < SIZE; ++z)
        {
            for (uint32_t x = 0; x < SIZE; ++x)
                values[z * SIZE + x] = static_cast<uint16_t>(13107 + 600.0 * std::sin(x * 0.11) * std::cos(z * 0.07));
        }
        return values;
    }();
    return grid;
}

// One scene: the terrain body (built by makeTerrain) and the 128 bodies, in a fresh context.
struct Scene
{
    template <typename MakeTerrain>
    explicit Scene(MakeTerrain makeTerrain)
    {
        context.setThreaded(false);
        terrainBody.reset(makeTerrain(terrainShape));
        world()->addRigidBody(terrainBody.get(), 0xFF, 0xFF);
        for (int i = 0; i < 128; ++i)
        {
            btCollisionShape* shape = i % 2 == 0 ? static_cast<btCollisionShape*>(&box) : &sphere;
            btVector3 inertia;
            shape->calculateLocalInertia(1.0f, inertia);
            btTransform start;
            start.setIdentity();
            start.setOrigin(btVector3(-40.0f + 10.0f * (i % 8) + 0.3f * (i / 64), 24.0f,
                                      -40.0f + 10.0f * ((i / 8) % 8) + 0.7f));
            motionStates.push_back(std::make_unique<btDefaultMotionState>(start));
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, motionStates.back().get(), shape, inertia);
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world()->addRigidBody(bodies.back().get(), 0xFF, 0xFF);
        }
    }
    ~Scene()
    {
        for (auto& body : bodies)
            world()->removeRigidBody(body.get());
        world()->removeRigidBody(terrainBody.get());
    }

    Bt2World* world() { return context.getWorld(); }

    Bt2ScenegraphPhysicsContext context;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btSphereShape sphere{0.5f};
    std::unique_ptr<btCollisionShape> terrainShape;
    std::unique_ptr<btRigidBody> terrainBody;
    std::vector<std::unique_ptr<btDefaultMotionState>> motionStates;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

btRigidBody* staticBody(btCollisionShape* shape, const btVector3& origin)
{
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(origin);
    return new btRigidBody(info);
}

template <typename MakeTerrain>
void runScene(benchmark::State& state, MakeTerrain makeTerrain)
{
    int64_t steps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(makeTerrain);
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->world()->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        steps += STEPS;
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["steps_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
} // namespace terrain_collision_bench

static void BM_TerrainCollision_Layer(benchmark::State& state)
{
    using namespace terrain_collision_bench;
    std::unique_ptr<TerrainCollisionData> data;
    runScene(state, [&data](std::unique_ptr<btCollisionShape>& shape) {
        data = std::make_unique<TerrainCollisionData>(SIZE, SIZE, heights().data(), HEIGHT_UNIT);
        auto* terrain = new Bt2HeightfieldTerrainShape(data.get());
        terrain->setLocalScaling(btVector3(1, 1, 1));
        shape.reset(terrain);
        return staticBody(terrain, btVector3(0, 0, 0));
    });
}
BENCHMARK(BM_TerrainCollision_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_TerrainCollision_BulletHeightfield(benchmark::State& state)
{
    using namespace terrain_collision_bench;
    runScene(state, [](std::unique_ptr<btCollisionShape>& shape) {
        const float maxHeight = 65535.0f * HEIGHT_UNIT;
        auto* terrain = new btHeightfieldTerrainShape(SIZE, SIZE, heights().data(), HEIGHT_UNIT, 0.0f, maxHeight, 1,
                                                      PHY_SHORT, false);
        shape.reset(terrain);
        return staticBody(terrain, btVector3(0, maxHeight * 0.5f, 0));
    });
}
BENCHMARK(BM_TerrainCollision_BulletHeightfield)->Unit(benchmark::kMillisecond)->Iterations(3);
