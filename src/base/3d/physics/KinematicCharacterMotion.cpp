#include "base/3d/physics/KinematicCharacterMotion.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexInternalShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"

// --- Sweep callback ---

bool btKinematicClosestNotMeConvexResultCallback::needsCollision(btBroadphaseProxy* proxy0) const
{
    const auto* object = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    if (!me->checkCollideWithOverride(object))
        return false;
    return (proxy0->m_collisionFilterMask & m_collisionFilterGroup) != 0 &&
           (proxy0->m_collisionFilterGroup & m_collisionFilterMask) != 0;
}

btScalar btKinematicClosestNotMeConvexResultCallback::addSingleResult(btCollisionWorld::LocalConvexResult& convexResult,
                                                                      bool normalInWorldSpace)
{
    const btCollisionObject* hit = convexResult.m_hitCollisionObject;
    if (hit == me || hit->hasContactResponse() == false)
        return 1.0f;
    const btVector3 normal = normalInWorldSpace ? convexResult.m_hitNormalLocal
                                                : hit->getWorldTransform().getBasis() * convexResult.m_hitNormalLocal;
    if (up.dot(normal) < minSlopeDot)
        return 1.0f;
    return ClosestConvexResultCallback::addSingleResult(convexResult, normalInWorldSpace);
}

namespace kinematic_character_motion_detail
{
// How far beyond a too-steep contact the ground below is probed, and how far above and below it.
constexpr float EDGE_PROBE_DISTANCE = 0.05f;
constexpr float EDGE_PROBE_HEIGHT = 0.05f;

// The downward sweep's callback. A rounded capsule meets the edge of a step at a slant, so the
// contact normal alone would refuse every step edge and a slowly walking character could never get
// onto a step: it would land beside it and be pushed back out. A too-steep contact still counts when
// the surface just beyond it, seen from the capsule's axis, is walkable; on a steep slope that
// surface is the slope itself and the contact stays refused. Only edges up to the step height above
// the character's bottom before the step count, so nothing higher is climbed this way.
class GroundSweepCallback : public btKinematicClosestNotMeConvexResultCallback
{
public:
    GroundSweepCallback(btCollisionObject* me, const btVector3& up, btScalar minSlopeDot, const btVector3& axisPoint,
                        btScalar maxEdgeHeight)
        : btKinematicClosestNotMeConvexResultCallback(me, up, minSlopeDot), axisPoint(axisPoint),
          maxEdgeHeight(maxEdgeHeight)
    {
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& convexResult, bool normalInWorldSpace) override
    {
        const btCollisionObject* hit = convexResult.m_hitCollisionObject;
        if (hit == me || !hit->hasContactResponse())
            return 1.0f;
        const btVector3 normal = normalInWorldSpace ? convexResult.m_hitNormalLocal
                                                    : hit->getWorldTransform().getBasis() * convexResult.m_hitNormalLocal;
        if (up.dot(normal) < minSlopeDot && !isWalkableBeyond(hit, convexResult.m_hitPointLocal))
            return 1.0f;
        return ClosestConvexResultCallback::addSingleResult(convexResult, normalInWorldSpace);
    }

private:
    bool isWalkableBeyond(const btCollisionObject* object, const btVector3& point) const
    {
        if (up.dot(point) > maxEdgeHeight)
            return false;
        btVector3 outward = point - axisPoint;
        outward -= up * outward.dot(up);
        if (outward.length2() < 1e-8f)
            return false;
        const btVector3 probe = point + outward.normalized() * EDGE_PROBE_DISTANCE;
        btTransform from;
        from.setIdentity();
        from.setOrigin(probe + up * EDGE_PROBE_HEIGHT);
        btTransform to;
        to.setIdentity();
        to.setOrigin(probe - up * EDGE_PROBE_HEIGHT);
        btCollisionWorld::ClosestRayResultCallback ray(from.getOrigin(), to.getOrigin());
        btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object), object->getCollisionShape(),
                                        object->getWorldTransform(), ray);
        return ray.hasHit() && up.dot(ray.m_hitNormalWorld) >= minSlopeDot;
    }

    btVector3 axisPoint;
    btScalar maxEdgeHeight;
};
} // namespace kinematic_character_motion_detail

// --- Motion ---

KinematicCharacterMotion::KinematicCharacterMotion(Bt2ScenegraphPhysicsContext* context,
                                                   btPairCachingGhostObject* ghostObject, btConvexShape* convexShape,
                                                   float stepHeight, uint64_t extraFilter, float slopeLimitDegrees,
                                                   float pushStrength)
    : context(context), ghostObject(ghostObject), convexShape(convexShape),
      maxSlopeRadians(slopeLimitDegrees * DEGREES_TO_RADIANS), maxSlopeCosine(std::cos(maxSlopeRadians)),
      stepHeight(stepHeight), extraFilterGroup(static_cast<uint32_t>(extraFilter)),
      extraFilterMask(static_cast<uint32_t>(extraFilter >> 32)), pushFactor(pushStrength * 0.001f)
{
}

float KinematicCharacterMotion::shapeHalfHeight() const
{
    if (convexShape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE)
        return static_cast<const btCapsuleShape*>(convexShape)->getHalfHeight();
    if (const auto* internal = dynamic_cast<const btConvexInternalShape*>(convexShape))
        return internal->getImplicitShapeDimensions()[upAxis];
    return 0.0f;
}

void KinematicCharacterMotion::sweep(const btVector3& from, const btVector3& to,
                                     btKinematicClosestNotMeConvexResultCallback& callback) const
{
    btTransform start;
    start.setIdentity();
    start.setOrigin(from);
    btTransform end;
    end.setIdentity();
    end.setOrigin(to);
    callback.m_collisionFilterGroup = static_cast<int>(filterGroup);
    callback.m_collisionFilterMask = static_cast<int>(filterMask);
    Bt2TerrainQueryMaskScope terrainMask(filterMask);
    ghostObject->convexSweepTest(convexShape, start, end, callback, 0.0f);
}

void KinematicCharacterMotion::playerStep(btCollisionWorld* world, const btVector3& displacement, uint64_t filter)
{
    walkDisplacement = displacement;
    walkDisplacement[upAxis] = 0.0f;
    verticalDisplacement = displacement[upAxis];

    if (walkDisplacement.length2() < MIN_WALK_LENGTH_SQUARED)
    {
        walkDirection.setValue(0, 0, 0);
        walkLength = 0.0f;
        if (std::fabs(verticalDisplacement) < EPSILON)
            return;
    }
    else
    {
        walkLength = walkDisplacement.length();
        if (walkLength < EPSILON)
            walkDirection.setValue(0, 0, 0);
        else
            walkDirection = walkDisplacement / walkLength;
    }

    const uint32_t group = static_cast<uint32_t>(filter);
    const uint32_t mask = static_cast<uint32_t>(filter >> 32);
    const bool sameFilter = group == filterGroup && mask == filterMask;
    if (inWorld && !sameFilter)
    {
        world->removeCollisionObject(ghostObject);
        inWorld = false;
    }
    if (!inWorld)
    {
        world->addCollisionObject(ghostObject, static_cast<int>(group | extraFilterGroup),
                                  static_cast<int>(mask | extraFilterMask));
        inWorld = true;
    }
    filterGroup = group;
    filterMask = mask;

    currentPosition = targetPosition = ghostObject->getWorldTransform().getOrigin();
    wasOnGround = onGround;
    onGround = false;
    const btMatrix3x3 basis = ghostObject->getWorldTransform().getBasis();

    stepUp(world);
    stepForwardAndStrafe(world, walkDisplacement);
    stepDown(world);

    btTransform transform(basis, currentPosition);
    ghostObject->setWorldTransform(transform);
    for (int i = 0; i < MAX_RECOVERY_ITERATIONS && recoverFromPenetration(world); ++i)
    {
    }
}

void KinematicCharacterMotion::stepUp(btCollisionWorld* world)
{
    const float stepPart = verticalDisplacement < 0.0f ? stepHeight : 0.0f;
    const float rise = std::max(verticalDisplacement, 0.0f);
    const float amount = stepPart + rise;
    if (amount < 0.0001f)
    {
        currentStepOffset = 0.0f;
        return;
    }
    targetPosition = currentPosition + up * amount;
    btKinematicClosestNotMeConvexResultCallback callback(ghostObject, -up, maxSlopeCosine);
    sweep(currentPosition, targetPosition, callback);
    if (!callback.hasHit())
    {
        currentPosition = targetPosition;
        currentStepOffset = stepPart;
        return;
    }
    const float oldY = currentPosition[upAxis];
    if (interpolateUp)
        currentPosition.setInterpolate3(currentPosition, targetPosition, callback.m_closestHitFraction);
    else
        currentPosition = targetPosition;
    btTransform transform = ghostObject->getWorldTransform();
    transform.setOrigin(currentPosition);
    ghostObject->setWorldTransform(transform);
    for (int i = 0; i < MAX_RECOVERY_ITERATIONS && recoverFromPenetration(world); ++i)
    {
    }
    targetPosition = currentPosition = ghostObject->getWorldTransform().getOrigin();
    const float lift = currentPosition[upAxis] - oldY - rise;
    currentStepOffset = lift < 0.0f ? 0.0f : std::min(lift, stepPart);
}

void KinematicCharacterMotion::stepForwardAndStrafe(btCollisionWorld* /*world*/, const btVector3& walk)
{
    targetPosition = currentPosition + walk;
    float remaining = 1.0f;
    const float baseHeight = currentPosition[upAxis] - currentStepOffset;
    const float halfHeight = shapeHalfHeight();

    for (int iteration = 0; iteration < MAX_SLIDE_ITERATIONS; ++iteration)
    {
        if ((currentPosition - targetPosition).length2() < 0.000001f)
            break;
        btKinematicClosestNotMeConvexResultCallback callback(ghostObject, currentPosition - targetPosition, 0.0f);
        // Capsules keep their radius as margin and ignore the change; other shapes sweep a little fatter.
        const btScalar margin = convexShape->getMargin();
        convexShape->setMargin(margin + addedMargin);
        sweep(currentPosition, targetPosition, callback);
        convexShape->setMargin(margin);
        remaining -= callback.hasHit() ? callback.m_closestHitFraction : 1.0f;

        if (!callback.hasHit())
        {
            currentPosition = targetPosition;
        }
        else
        {
            const btVector3 normal = callback.m_hitNormalWorld;
            const btVector3 point = callback.m_hitPointWorld;
            const btVector3 movement = targetPosition - currentPosition;
            const float movementLength = movement.length();
            if (movementLength > EPSILON)
            {
                const btVector3 direction = movement / movementLength;
                btVector3 reflection = direction - normal * (2.0f * direction.dot(normal));
                reflection.normalize();
                const btVector3 along = reflection - normal * reflection.dot(normal);
                targetPosition = currentPosition + along * movementLength;
            }
            // A hit above the straight part of the shape is no step: the rise of the step phase is
            // given back a little at a time, so the character cannot climb walls.
            if (point[upAxis] > baseHeight + halfHeight)
            {
                const float lowering = stepHeight * 0.25f;
                if (targetPosition[upAxis] > baseHeight)
                    targetPosition[upAxis] = std::max(targetPosition[upAxis] - lowering, baseHeight);
                if (currentPosition[upAxis] > baseHeight)
                    currentPosition[upAxis] = std::max(currentPosition[upAxis] - lowering, baseHeight);
            }
            const btVector3 next = targetPosition - currentPosition;
            const bool stop = next.length2() <= EPSILON || next.normalized().dot(walkDirection) <= 0.0f;

            // Pushed also when the walk ends at this body: walking straight into a box leaves no part
            // of the move along its face, and the box must still give way.
            btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(callback.m_hitCollisionObject));
            if (body != nullptr && !body->isStaticOrKinematicObject())
            {
                body->applyImpulse(normal * -(pushFactor * walkLength), point - body->getWorldTransform().getOrigin());
                body->activate(true);
            }
            if (stop)
                break;
        }
        if (remaining <= 0.01f)
            break;
    }
    currentStepOffset = std::max(currentPosition[upAxis] - baseHeight, 0.0f);
}

void KinematicCharacterMotion::stepDown(btCollisionWorld* /*world*/)
{
    float drop = 0.0f;
    if (verticalDisplacement < 0.0f)
    {
        drop = -verticalDisplacement;
        // Snap to the ground: walking down a slope or a step keeps the character on it.
        if (drop > 0.0f && drop < stepHeight && wasOnGround)
            drop = stepHeight;
    }
    const float currentStepOffsetBeforeDown = currentStepOffset;
    targetPosition -= up * (drop + currentStepOffset);
    if ((targetPosition - currentPosition).length2() < MIN_WALK_LENGTH_SQUARED)
        return;
    // The character's bottom before this move's step-up phase lifted it.
    btVector3 aabbMin;
    btVector3 aabbMax;
    btTransform start;
    start.setIdentity();
    start.setOrigin(currentPosition);
    convexShape->getAabb(start, aabbMin, aabbMax);
    const btScalar maxEdgeHeight = aabbMin[upAxis] - currentStepOffsetBeforeDown + stepHeight;
    kinematic_character_motion_detail::GroundSweepCallback callback(ghostObject, up, maxSlopeCosine, currentPosition,
                                                                    maxEdgeHeight);
    sweep(currentPosition, targetPosition, callback);
    if (callback.hasHit())
    {
        currentPosition.setInterpolate3(currentPosition, targetPosition, callback.m_closestHitFraction);
        verticalDisplacement = 0.0f;
        onGround = true;
        groundObject = callback.m_hitCollisionObject;
    }
    else
    {
        currentPosition = targetPosition;
        groundObject = nullptr;
    }
}

bool KinematicCharacterMotion::recoverFromPenetration(btCollisionWorld* world)
{
    btDispatcher* dispatcher = world->getDispatcher();
    if (ghostObject->getBroadphaseHandle() != nullptr)
    {
        btVector3 aabbMin;
        btVector3 aabbMax;
        convexShape->getAabb(ghostObject->getWorldTransform(), aabbMin, aabbMax);
        world->getBroadphase()->setAabb(ghostObject->getBroadphaseHandle(), aabbMin, aabbMax, dispatcher);
    }
    dispatcher->dispatchAllCollisionPairs(ghostObject->getOverlappingPairCache(), world->getDispatchInfo(), dispatcher);

    currentPosition = ghostObject->getWorldTransform().getOrigin();
    bool moved = false;
    btBroadphasePairArray& pairs = ghostObject->getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i)
    {
        manifoldArray.resize(0);
        btBroadphasePair& pair = pairs[i];
        const auto* object0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* object1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        if (!object0->hasContactResponse() || !object1->hasContactResponse())
            continue;
        if (pair.m_algorithm != nullptr)
            pair.m_algorithm->getAllContactManifolds(manifoldArray);

        int count = 0;
        for (int m = 0; m < manifoldArray.size(); ++m)
        {
            for (int p = 0; p < manifoldArray[m]->getNumContacts(); ++p)
            {
                if (manifoldArray[m]->getContactPoint(p).getDistance() < 0.0f)
                    ++count;
            }
        }
        // The push-out of one pair is the mean depth of its points, not their sum.
        const float scale = 1.0f / static_cast<float>(std::max(count, 1));
        for (int m = 0; m < manifoldArray.size(); ++m)
        {
            btPersistentManifold* manifold = manifoldArray[m];
            const float sign = manifold->getBody0() == ghostObject ? -1.0f : 1.0f;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const float distance = point.getDistance();
                if (distance < -maxPenetrationDepth)
                {
                    currentPosition += point.m_normalWorldOnB * (sign * distance * 1.02f * scale);
                    moved = true;
                }
            }
        }
    }
    btTransform transform = ghostObject->getWorldTransform();
    transform.setOrigin(currentPosition);
    ghostObject->setWorldTransform(transform);
    return moved;
}
