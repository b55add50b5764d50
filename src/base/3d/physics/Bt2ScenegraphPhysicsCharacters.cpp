// The context's table of character controllers: creation and removal by id, the pair-collision
// exclusions, and the deletion of removed controllers at the sync point.
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

#include "base/3d/physics/Bt2PhysicsCharacterController.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Entity.h"

uint32_t Bt2ScenegraphPhysicsContext::createCharacterController(ScenegraphNode* node, float radius, float height,
                                                                 float stepOffset, float slopeLimitDegrees,
                                                                 uint64_t extraFilter, float pushStrength)
{
    const uint32_t id = ++mCharacterControllerIdCounter;
    mCharacterControllers[id] = std::make_unique<Bt2PhysicsCharacterController>(
        this, node, radius, height, stepOffset, slopeLimitDegrees, extraFilter, pushStrength);
    return id;
}

void Bt2ScenegraphPhysicsContext::removeCharacterController(uint32_t id)
{
    auto found = mCharacterControllers.find(id);
    if (found == mCharacterControllers.end())
        return;
    found->second->release();
    mPendingControllerRemovals.push_back(id);
}

Bt2PhysicsCharacterController* Bt2ScenegraphPhysicsContext::getCharacterController(uint32_t id) const
{
    auto found = mCharacterControllers.find(id);
    return found != mCharacterControllers.end() ? found->second.get() : nullptr;
}

void Bt2ScenegraphPhysicsContext::deleteRemovedControllers()
{
    std::vector<uint32_t> removals;
    removals.swap(mPendingControllerRemovals);
    for (uint32_t id : removals)
        mCharacterControllers.erase(id);
}

void Bt2ScenegraphPhysicsContext::setCharacterControllerPairCollision(Bt2PhysicsCharacterController* controller,
                                                                      ScenegraphNode* node, bool enable)
{
    if (controller == nullptr || node == nullptr)
        return;
    if (isSimulating())
    {
        mCommandQueue.push(PhysicsCommand::make(node, PhysicsCommand::CCT_PAIR_COLLISION,
                                                PhysicsCommand::CctPairCollision{controller, enable ? uint8_t(1) : uint8_t(0)}));
        return;
    }
    if (!node->isOfType(EntityType::RawTransformGroup))
        return;
    auto* object = dynamic_cast<Bt2PhysicsRBObject*>(static_cast<RawTransformGroup*>(node)->getPhysicsObject());
    if (object == nullptr || object->getBody() == nullptr)
        return;
    controller->setPairCollision(object->getBody(), enable);
}

void Bt2ScenegraphPhysicsContext::registerCharacterController(Bt2PhysicsCharacterController* controller)
{
    mLiveControllers.push_back(controller);
}

void Bt2ScenegraphPhysicsContext::unregisterCharacterController(Bt2PhysicsCharacterController* controller)
{
    mLiveControllers.erase(std::remove(mLiveControllers.begin(), mLiveControllers.end(), controller),
                           mLiveControllers.end());
}
