// Synchronous closest-hit raycasts with details into a scene of 1,000 static unit boxes: 100,000 rays
// through the context (hit reporting included) against the same rays through Bullet's own rayTest
// with its ClosestRayResultCallback on the same world. The target is at most 1.3 times Bullet's time.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/scene/TransformGroup.h"

namespace scene_query_bench
{
constexpr int BOXES = 1000;
constexpr int RAYS = 100000;

struct Scene
{
    Scene() : shape(btVector3(0.5f, 0.5f, 0.5f)), node("box")
    {
        context.setThreaded(false);
        userData = std::make_unique<Bt2PhysicsUtil::TransformUserData>(&node, 0);
        for (int i = 0; i < BOXES; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &shape);
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(
                btVector3(static_cast<float>(i % 10) * 3.0f, static_cast<float>((i / 10) % 10) * 3.0f,
                          static_cast<float>(i / 100) * 3.0f));
            auto body = std::make_unique<btRigidBody>(info);
            body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData.get()));
            context.getWorld()->addRigidBody(body.get(), 0xff, 0xff);
            bodies.push_back(std::move(body));
        }
    }
    ~Scene()
    {
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }

    // Ray i: from below the lattice's floor upwards through one column.
    static void ray(int i, btVector3& from, btVector3& to)
    {
        const float x = static_cast<float>(i % 10) * 3.0f + static_cast<float>(i % 7) * 0.05f;
        const float z = static_cast<float>((i / 10) % 10) * 3.0f + static_cast<float>(i % 5) * 0.05f;
        from = btVector3(x, -5.0f, z);
        to = btVector3(x, 40.0f, z);
    }

    Bt2ScenegraphPhysicsContext context;
    btBoxShape shape;
    TransformGroup node;
    std::unique_ptr<Bt2PhysicsUtil::TransformUserData> userData;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

struct CountingReport : IRaycastReport
{
    bool onRaycastHit(ScenegraphNode*, const Vector3&, float distance, const Vector3&, int32_t, ScenegraphNode*,
                      bool) override
    {
        sum += distance;
        return true;
    }
    float sum = 0.0f;
};

void BM_ContextClosestRaycast(benchmark::State& state)
{
    Scene scene;
    CountingReport report;
    for (auto _ : state)
    {
        for (int i = 0; i < RAYS; ++i)
        {
            btVector3 from, to;
            Scene::ray(i, from, to);
            scene.context.raycast(Vector3(from.x(), from.y(), from.z()), Vector3(0, 1, 0), &report, 45.0f, true,
                                  0xffffffffu, true, 0);
        }
    }
    benchmark::DoNotOptimize(report.sum);
}
BENCHMARK(BM_ContextClosestRaycast)->Unit(benchmark::kMillisecond);

void BM_BulletClosestRaycast(benchmark::State& state)
{
    Scene scene;
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < RAYS; ++i)
        {
            btVector3 from, to;
            Scene::ray(i, from, to);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            scene.context.getWorld()->rayTest(from, to, callback);
            if (callback.hasHit())
                sum += callback.m_closestHitFraction;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BulletClosestRaycast)->Unit(benchmark::kMillisecond);
} // namespace scene_query_bench
