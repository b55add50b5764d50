#pragma once
// A capsule that walks a scene node through the physics world. Scripts and the editor's
// first-person mode queue displacements; at each sync point (preStep) the node follows the capsule
// and the queued moves become the step's moves, which are performed with KinematicCharacterMotion
// while the scene context fetches the results of the next step (applyMoves). Height changes are
// applied there too, refusing to grow into geometry. As the node's world-transform listener the
// controller notices a node moved by anyone else: the queued moves are dropped and the capsule
// jumps to the node.
#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/Vector3.h"

struct KinematicCharacterMotion;
class Bt2ScenegraphPhysicsContext;
class btCapsuleShape;
class btPairCachingGhostObject;

class Bt2PhysicsCharacterController : public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    // Bits of getCollisionFlags; only the ground bit is ever set.
    static constexpr uint32_t COLLISION_SIDES = 0x1;
    static constexpr uint32_t COLLISION_UP = 0x2;
    static constexpr uint32_t COLLISION_DOWN = 0x4;
    // Lifts a resized capsule off the ground it stood on.
    static constexpr float HEIGHT_CHANGE_CLEARANCE = 0.0001f;

    struct Move
    {
        float displacement[3];
        uint32_t filterGroup;
        uint32_t filterMask;
    };

    // Collects the objects whose broadphase boxes overlap a resized capsule's box.
    class BroadphaseArrayCallback : public btBroadphaseAabbCallback
    {
    public:
        BroadphaseArrayCallback(const btCollisionObject* temporaryObject, const btCollisionObject* ghost,
                                uint32_t filterGroup, uint32_t filterMask)
            : temporaryObject(temporaryObject), ghost(ghost), filterGroup(filterGroup), filterMask(filterMask)
        {
        }
        bool process(const btBroadphaseProxy* proxy) override;

        const btCollisionObject* temporaryObject;
        const btCollisionObject* ghost;
        btAlignedObjectArray<const btCollisionObject*> results;
        uint32_t filterGroup;
        uint32_t filterMask;
    };

    // Whether a contact test found a penetrating point.
    class ContactResultCallback : public btCollisionWorld::ContactResultCallback
    {
    public:
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int partId0,
                                 int index0, const btCollisionObjectWrapper* wrapper1, int partId1,
                                 int index1) override;

        bool hit = false;
    };

    // height is the straight part of the capsule between its hemispheres; the node marks the centre
    // of the lower hemisphere. extraFilter: group bits in the low, mask bits in the high half, always
    // added to the ghost's filter. No physics object exists before the first preStep.
    Bt2PhysicsCharacterController(Bt2ScenegraphPhysicsContext* context, ScenegraphNode* node, float radius,
                                  float height, float stepOffset, float slopeLimitDegrees, uint64_t extraFilter,
                                  float pushStrength);
    ~Bt2PhysicsCharacterController() override;
    Bt2PhysicsCharacterController(const Bt2PhysicsCharacterController&) = delete;
    Bt2PhysicsCharacterController& operator=(const Bt2PhysicsCharacterController&) = delete;

    void createPhysicsObjects();
    // At the sync point.
    void preStep();
    // While the results of a step that simulated time are fetched.
    void applyMoves();
    // Leaves the node; the character is ignored by queries and reports from now on.
    void release();

    void onNodeReleased(ScenegraphNode* node) override;
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

    // --- Requests (main thread, between sync points) ---
    void addMove(const Vector3& displacement, uint32_t filterGroup, uint32_t filterMask);
    void setRequestedHeight(float height, uint32_t filterGroup, uint32_t filterMask);
    // The capsule's straight part as of the last sync point.
    float getCurrentHeight() const { return mCurrentHeight; }
    float getRequestedHeight() const { return mRequestedHeight; }
    // The node's position at the next sync point; the queued moves are dropped.
    void setRequestedPosition(const Vector3& position);
    uint32_t getCollisionFlags() const { return mCollisionFlags; }
    // The entity id of the node the character stood on at the last sync point, 0 when none.
    uint32_t getGroundEntityId() const { return mGroundEntityId; }

    // A body that is destroyed is no ground any more.
    void forgetGroundObject(const btCollisionObject* object);
    // Whether the character collides with object; false for any object before the physics exist.
    bool collidesWith(const btCollisionObject* object) const;
    // Adds or removes object from the ghost's list of objects it never collides with; creates the
    // physics objects first when needed.
    void setPairCollision(const btCollisionObject* object, bool enable);

    ScenegraphNode* getNode() const { return mNode; }
    bool isPhysicsCreated() const { return mPhysicsCreated; }
    btPairCachingGhostObject* getGhostObject() const { return mGhostObject.get(); }
    btCapsuleShape* getCapsule() const { return mCapsule.get(); }
    KinematicCharacterMotion* getMotion() const { return mMotion.get(); }
    float getRadius() const { return mRadius; }
    size_t getPendingMoveCount() const { return mPendingMoves.size(); }
    size_t getCurrentMoveCount() const { return mCurrentMoves.size(); }

private:
    // Half the capsule's straight part as the shape has it now.
    float halfHeight() const;
    // The ghost at identity basis with the given origin.
    void placeGhost(const btVector3& origin);
    // The node's world translation becomes position (through its parent's frame).
    void moveNodeTo(const Vector3& position);
    // Whether the capsule, resized to height, would penetrate geometry accepted by the step's height
    // filter at centre.
    bool isHeightBlocked(float height, const btVector3& centre) const;
    Bt2PhysicsUtil::TransformUserData* userData() const;

    std::unique_ptr<KinematicCharacterMotion> mMotion;
    std::unique_ptr<btPairCachingGhostObject> mGhostObject;
    std::unique_ptr<btCapsuleShape> mCapsule;
    ScenegraphNode* mNode;
    Bt2ScenegraphPhysicsContext* mContext;
    std::vector<Move> mPendingMoves;
    std::vector<Move> mCurrentMoves;
    uint32_t mCollisionFlags = 0;
    uint32_t mGroundEntityId = 0;
    bool mTransformDirty = false;
    bool mSyncingNode = false;
    bool mPositionRequested = false;
    Vector3 mRequestedPosition;
    float mRequestedHeight;
    float mHeightForStep;
    float mCurrentHeight;
    uint64_t mExtraFilter;
    uint32_t mHeightFilterGroup = 0;
    uint32_t mHeightFilterMask = 0;
    uint32_t mStepHeightFilterGroup = 0;
    uint32_t mStepHeightFilterMask = 0;
    float mRadius;
    float mStepOffset;
    float mSlopeLimitDegrees;
    float mPushStrength;
    bool mPhysicsCreated = false;
};
