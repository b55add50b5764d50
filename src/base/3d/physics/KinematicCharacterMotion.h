#pragma once
// How a character's capsule moves through the collision world without dynamics. Every move is a
// displacement resolved against the world with convex sweeps of the capsule (up, forward with
// sliding along walls, down) and a penetration recovery; dynamic bodies the character walks into
// get an impulse. The character controller owns one record per character and calls playerStep for
// each queued move while the scene context fetches a step's results, so the physics thread is idle
// and the world's own dispatcher is used.
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <cstdint>

class Bt2ScenegraphPhysicsContext;
class btConvexShape;

// The sweep callback of the motion: the closest hit that is neither the character itself nor a
// trigger, and whose normal is at most as steep as minSlopeDot allows against up.
class btKinematicClosestNotMeConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    btKinematicClosestNotMeConvexResultCallback(btCollisionObject* me, const btVector3& up, btScalar minSlopeDot)
        : btCollisionWorld::ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), me(me), up(up),
          minSlopeDot(minSlopeDot)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy0) const override;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& convexResult, bool normalInWorldSpace) override;

    btCollisionObject* me;
    btVector3 up;
    btScalar minSlopeDot;
};

struct KinematicCharacterMotion
{
    // The move lengths below these count as no move.
    static constexpr float MIN_WALK_LENGTH_SQUARED = 1.4210855e-14f;
    static constexpr float EPSILON = 1.1920929e-7f;
    static constexpr float DEGREES_TO_RADIANS = 0.017453294f;
    static constexpr int MAX_RECOVERY_ITERATIONS = 5;
    static constexpr int MAX_SLIDE_ITERATIONS = 10;

    // slopeLimitDegrees is the steepest walkable slope; extraFilter holds the group bits in its low
    // and the mask bits in its high half; pushStrength is the controller's push value.
    KinematicCharacterMotion(Bt2ScenegraphPhysicsContext* context, btPairCachingGhostObject* ghostObject,
                             btConvexShape* convexShape, float stepHeight, uint64_t extraFilter,
                             float slopeLimitDegrees, float pushStrength);

    // One move: displacement in world units; filter holds the move's group in its low and its mask
    // in its high half. The outcome is the ghost's transform, onGround, wasOnGround and groundObject.
    void playerStep(btCollisionWorld* world, const btVector3& displacement, uint64_t filter);

    void stepUp(btCollisionWorld* world);
    void stepForwardAndStrafe(btCollisionWorld* world, const btVector3& walk);
    void stepDown(btCollisionWorld* world);
    // Whether it moved the character out of a penetration.
    bool recoverFromPenetration(btCollisionWorld* world);

    Bt2ScenegraphPhysicsContext* context;
    btPairCachingGhostObject* ghostObject;
    btConvexShape* convexShape;
    float maxPenetrationDepth = 0.0f;
    float verticalDisplacement = 0.0f;
    float maxSlopeRadians;
    float maxSlopeCosine;
    float stepHeight;
    float addedMargin = 0.02f;
    btVector3 walkDisplacement{0, 0, 0};
    btVector3 walkDirection{0, 0, 0};
    float walkLength = 0.0f;
    uint32_t filterGroup = 0;
    uint32_t filterMask = 0;
    uint32_t extraFilterGroup;
    uint32_t extraFilterMask;
    btVector3 currentPosition{0, 0, 0};
    float currentStepOffset = 0.0f;
    btVector3 targetPosition{0, 0, 0};
    btManifoldArray manifoldArray;
    bool onGround = false;
    bool wasOnGround = false;
    const btCollisionObject* groundObject = nullptr;
    btVector3 up{0, 1, 0};
    int upAxis = 1;
    float pushFactor;
    bool inWorld = false;
    bool interpolateUp = true;

private:
    // One sweep of the shape between two points (identity basis); the callback keeps the result.
    void sweep(const btVector3& from, const btVector3& to, btKinematicClosestNotMeConvexResultCallback& callback) const;
    // Half the height of the shape's straight part along its own up axis.
    float shapeHalfHeight() const;
};
