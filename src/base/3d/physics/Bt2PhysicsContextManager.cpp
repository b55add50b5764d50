#include "base/3d/physics/Bt2PhysicsContextManager.h"

#include <mutex>

#include "base/3d/physics/Bt2PhysicsCollision.h"
#include "base/3d/physics/Bt2PhysicsProfiler.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsSettings.h"

namespace bt2_physics_context_manager_detail
{
std::mutex gContextMutex;
Bt2ScenegraphPhysicsContext* gContext = nullptr;
} // namespace bt2_physics_context_manager_detail

Bt2ScenegraphPhysicsContext* Bt2PhysicsContextManager::getContext()
{
    using namespace bt2_physics_context_manager_detail;
    std::lock_guard<std::mutex> lock(gContextMutex);
    if (gContext == nullptr)
        gContext = new Bt2ScenegraphPhysicsContext(nullptr);
    return gContext;
}

Bt2ScenegraphPhysicsContext* Bt2PhysicsContextManager::getExistingContext()
{
    using namespace bt2_physics_context_manager_detail;
    std::lock_guard<std::mutex> lock(gContextMutex);
    return gContext;
}

void Bt2PhysicsContextManager::shutdown()
{
    using namespace bt2_physics_context_manager_detail;
    Bt2ScenegraphPhysicsContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(gContextMutex);
        context = gContext;
        gContext = nullptr;
    }
    delete context;
}

bool Bt2PhysicsContextManager::createWorld(Bt2World*& world, CollisionConfiguration*& collisionConfiguration)
{
    collisionConfiguration = new CollisionConfiguration();
    auto* dispatcher = new Bt2CollisionDispatcher(collisionConfiguration);
    auto* broadphase = new Bt2Broadphase(new Bt2PairCache());
    auto* solver = new Bt2Solver();
    world = new Bt2World(dispatcher, broadphase, solver, collisionConfiguration);
    const Vector3& gravity = PhysicsSettings::getInstance().gravity;
    world->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    world->setForceUpdateAllAabbs(false);
    return true;
}

Bt2PhysicsContextManager::PairTiming& Bt2PhysicsContextManager::getPairTiming()
{
    static PairTiming timing;
    return timing;
}

void Bt2PhysicsContextManager::switchPairTimingAndProfiling()
{
    PairTiming& timing = getPairTiming();
    timing.previous.clear();
    timing.previous.swap(timing.current);
    timing.active = timing.requested;
    Bt2PhysicsProfiler::installHooks(PhysicsSettings::getInstance().bulletProfiling);
}
