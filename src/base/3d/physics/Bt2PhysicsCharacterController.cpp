#include "base/3d/physics/Bt2PhysicsCharacterController.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

#include <utility>

#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/KinematicCharacterMotion.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/MathUtil.h"

namespace bt2_character_controller_detail
{
// Characters are never skipped by Bullet's contact processing threshold test.
constexpr btScalar NO_CONTACT_PROCESSING_THRESHOLD = -3.4028235e38f;

btTransform identityAt(const btVector3& origin)
{
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(origin);
    return transform;
}

ScenegraphNode* sceneParentOf(ScenegraphNode* node)
{
    Node* parent = node->getParent();
    if (parent == nullptr || !parent->isOfType(EntityType::ScenegraphNode))
        return nullptr;
    return static_cast<ScenegraphNode*>(parent);
}
} // namespace bt2_character_controller_detail

// --- Callbacks ---

bool Bt2PhysicsCharacterController::BroadphaseArrayCallback::process(const btBroadphaseProxy* proxy)
{
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == temporaryObject || object == ghost)
        return true;
    if ((filterGroup & static_cast<uint32_t>(proxy->m_collisionFilterMask)) != 0 &&
        (filterMask & static_cast<uint32_t>(proxy->m_collisionFilterGroup)) != 0)
        results.push_back(object);
    return true;
}

btScalar Bt2PhysicsCharacterController::ContactResultCallback::addSingleResult(btManifoldPoint& point,
                                                                               const btCollisionObjectWrapper*, int,
                                                                               int, const btCollisionObjectWrapper*,
                                                                               int, int)
{
    if (point.getDistance() < 0.0f)
        hit = true;
    return 0.0f;
}

// --- Controller ---

Bt2PhysicsCharacterController::Bt2PhysicsCharacterController(Bt2ScenegraphPhysicsContext* context,
                                                             ScenegraphNode* node, float radius, float height,
                                                             float stepOffset, float slopeLimitDegrees,
                                                             uint64_t extraFilter, float pushStrength)
    : mNode(node), mContext(context), mRequestedHeight(height), mHeightForStep(height), mCurrentHeight(height),
      mExtraFilter(extraFilter), mRadius(radius), mStepOffset(stepOffset), mSlopeLimitDegrees(slopeLimitDegrees),
      mPushStrength(pushStrength)
{
    // Adding the listener lets the node re-evaluate its subtree flags, so its moves are reported.
    if (mNode != nullptr)
        mNode->addWorldTransformationDirtyListener(this);
    if (mContext != nullptr)
        mContext->registerCharacterController(this);
}

Bt2PhysicsCharacterController::~Bt2PhysicsCharacterController()
{
    release();
    if (mContext != nullptr)
        mContext->unregisterCharacterController(this);
    if (!mPhysicsCreated)
        return;
    if (mMotion->inWorld && mContext != nullptr)
        mContext->getWorld()->removeCollisionObject(mGhostObject.get());
    mMotion.reset();
    delete userData();
    mGhostObject->setUserPointer(nullptr);
    mGhostObject->setCollisionShape(nullptr);
    mGhostObject.reset();
    mCapsule.reset();
}

Bt2PhysicsUtil::TransformUserData* Bt2PhysicsCharacterController::userData() const
{
    if (!mGhostObject)
        return nullptr;
    auto* base = static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(mGhostObject->getUserPointer());
    return static_cast<Bt2PhysicsUtil::TransformUserData*>(base);
}

float Bt2PhysicsCharacterController::halfHeight() const
{
    return mCapsule ? mCapsule->getHalfHeight() : mCurrentHeight * 0.5f;
}

void Bt2PhysicsCharacterController::placeGhost(const btVector3& origin)
{
    mGhostObject->setWorldTransform(bt2_character_controller_detail::identityAt(origin));
}

void Bt2PhysicsCharacterController::createPhysicsObjects()
{
    if (mPhysicsCreated || mNode == nullptr)
        return;
    ScenegraphNode::updateWorldTransform(mNode);
    const Vector3 position = mNode->getWorldTranslation();
    const btVector3 centre(position.x, position.y + mCurrentHeight * 0.5f, position.z);

    mGhostObject = std::make_unique<btPairCachingGhostObject>();
    placeGhost(centre);
    mCapsule = std::make_unique<btCapsuleShape>(mRadius, mCurrentHeight);
    mGhostObject->setCollisionShape(mCapsule.get());
    mGhostObject->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    mGhostObject->setContactProcessingThreshold(bt2_character_controller_detail::NO_CONTACT_PROCESSING_THRESHOLD);
    auto* data = new Bt2PhysicsUtil::TransformUserData(mNode, 0);
    mGhostObject->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(data));

    mMotion = std::make_unique<KinematicCharacterMotion>(mContext, mGhostObject.get(), mCapsule.get(), mStepOffset,
                                                         mExtraFilter, mSlopeLimitDegrees, mPushStrength);
    mPhysicsCreated = true;
}

void Bt2PhysicsCharacterController::moveNodeTo(const Vector3& position)
{
    using namespace bt2_character_controller_detail;
    // The position is a world position: below a placed parent it is taken into the parent's frame.
    Vector3 local = position;
    if (ScenegraphNode* parent = sceneParentOf(mNode))
    {
        Matrix4x4 inverseParent;
        if (MathUtil::invertAffineMatrix4x4(inverseParent, ScenegraphNode::getWorldMatrix(parent)))
            local = inverseParent.transformPoint(position);
    }
    if (mNode->isOfType(EntityType::TransformGroup))
    {
        static_cast<TransformGroup*>(mNode)->setTranslation(local);
    }
    else if (mNode->isOfType(EntityType::RawTransformGroup))
    {
        Matrix4x4 matrix = mNode->getLocalMatrix();
        matrix.setTranslation(local);
        auto* group = static_cast<RawTransformGroup*>(mNode);
        group->setLocalMatrix(matrix);
        group->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 0);
    }
    ScenegraphNode::updateWorldTransform(mNode);
}

void Bt2PhysicsCharacterController::preStep()
{
    // A controller whose node went away keeps nothing to perform: its last moves would otherwise be
    // repeated at every step until the controller is removed.
    if (mNode == nullptr)
    {
        mPendingMoves.clear();
        mCurrentMoves.clear();
        return;
    }
    if (!mPhysicsCreated)
    {
        createPhysicsObjects();
        mTransformDirty = false;
    }
    else if (mTransformDirty)
    {
        // Someone else moved the node: the capsule follows it.
        const Vector3 position = mNode->getWorldTranslation();
        placeGhost(btVector3(position.x, position.y + halfHeight(), position.z));
        mTransformDirty = false;
    }
    else
    {
        const btVector3& origin = mGhostObject->getWorldTransform().getOrigin();
        mSyncingNode = true;
        moveNodeTo(Vector3(origin.x(), origin.y() - halfHeight(), origin.z()));
        mSyncingNode = false;
    }
    if (mPositionRequested)
    {
        placeGhost(btVector3(mRequestedPosition.x, mRequestedPosition.y + halfHeight(), mRequestedPosition.z));
        mPositionRequested = false;
    }

    std::swap(mPendingMoves, mCurrentMoves);
    mPendingMoves.clear();
    mHeightForStep = mRequestedHeight;
    mCurrentHeight = 2.0f * halfHeight();
    mStepHeightFilterGroup = mHeightFilterGroup;
    mStepHeightFilterMask = mHeightFilterMask;

    mCollisionFlags = mMotion->onGround ? COLLISION_DOWN : 0;
    mGroundEntityId = 0;
    if (mMotion->groundObject != nullptr)
    {
        const auto* base = static_cast<const Bt2PhysicsUtil::UserDataBaseClass*>(mMotion->groundObject->getUserPointer());
        const auto* data = dynamic_cast<const Bt2PhysicsUtil::TransformUserData*>(base);
        if (data != nullptr && data->isReportable() && data->node != nullptr)
            mGroundEntityId = data->node->getId();
    }
}

void Bt2PhysicsCharacterController::applyMoves()
{
    if (!mPhysicsCreated || mContext == nullptr)
        return;
    Bt2World* world = mContext->getWorld();
    for (const Move& move : mCurrentMoves)
    {
        const btVector3 displacement(move.displacement[0], move.displacement[1], move.displacement[2]);
        const uint64_t filter = static_cast<uint64_t>(move.filterGroup) | (static_cast<uint64_t>(move.filterMask) << 32);
        mMotion->playerStep(world, displacement, filter);
    }

    if (mHeightForStep == mCurrentHeight)
        return;
    const float radius = mCapsule->getRadius();
    mCapsule->setImplicitShapeDimensions(btVector3(radius, mHeightForStep * 0.5f, radius));
    // The bottom of the capsule stays where it was.
    const btVector3 centre = mGhostObject->getWorldTransform().getOrigin() +
                             btVector3(0, (mHeightForStep - mCurrentHeight) * 0.5f + HEIGHT_CHANGE_CLEARANCE, 0);
    if (mHeightForStep >= mCurrentHeight && isHeightBlocked(mHeightForStep, centre))
    {
        // Refused for this step; the request stays and is tried again at the next one.
        mCapsule->setImplicitShapeDimensions(btVector3(radius, mCurrentHeight * 0.5f, radius));
        return;
    }
    placeGhost(centre);
    if (btBroadphaseProxy* proxy = mGhostObject->getBroadphaseHandle())
    {
        // The contacts of the old size must not survive the new one.
        world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
        mGhostObject->getOverlappingPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
    }
}

bool Bt2PhysicsCharacterController::isHeightBlocked(float height, const btVector3& centre) const
{
    Bt2World* world = mContext->getWorld();
    btCollisionObject probe;
    probe.setCollisionShape(mCapsule.get());
    probe.setWorldTransform(bt2_character_controller_detail::identityAt(centre));
    probe.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);

    const float radius = mCapsule->getRadius();
    const btVector3 extent(radius, height * 0.5f + radius, radius);
    BroadphaseArrayCallback candidates(&probe, mGhostObject.get(), mStepHeightFilterGroup, mStepHeightFilterMask);
    world->getBroadphase()->aabbTest(centre - extent, centre + extent, candidates);
    for (int i = 0; i < candidates.results.size(); ++i)
    {
        ContactResultCallback contact;
        world->contactPairTest(&probe, const_cast<btCollisionObject*>(candidates.results[i]), contact);
        if (contact.hit)
            return true;
    }
    return false;
}

void Bt2PhysicsCharacterController::release()
{
    if (mNode != nullptr)
    {
        mNode->removeWorldTransformationDirtyListener(this);
        mNode = nullptr;
    }
    mPendingMoves.clear();
    mCurrentMoves.clear();
    if (Bt2PhysicsUtil::TransformUserData* data = userData())
        data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
}

void Bt2PhysicsCharacterController::onNodeReleased(ScenegraphNode* node)
{
    if (node != mNode)
        return;
    mNode = nullptr;
    mPendingMoves.clear();
    mCurrentMoves.clear();
    // The ghost stays in the world until the controller goes; its record must not lead queries and
    // trigger reports to the destroyed node.
    if (Bt2PhysicsUtil::TransformUserData* data = userData())
    {
        data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
        data->node = nullptr;
    }
}

void Bt2PhysicsCharacterController::onWorldTransformationDirty(ScenegraphNode*, uint32_t)
{
    if (mSyncingNode)
        return;
    mTransformDirty = true;
    mPendingMoves.clear();
}

void Bt2PhysicsCharacterController::addMove(const Vector3& displacement, uint32_t filterGroup, uint32_t filterMask)
{
    mPendingMoves.push_back(Move{{displacement.x, displacement.y, displacement.z}, filterGroup, filterMask});
}

void Bt2PhysicsCharacterController::setRequestedHeight(float height, uint32_t filterGroup, uint32_t filterMask)
{
    mRequestedHeight = height;
    mHeightFilterGroup = filterGroup;
    mHeightFilterMask = filterMask;
}

void Bt2PhysicsCharacterController::setRequestedPosition(const Vector3& position)
{
    mRequestedPosition = position;
    mPositionRequested = true;
    mPendingMoves.clear();
}

void Bt2PhysicsCharacterController::forgetGroundObject(const btCollisionObject* object)
{
    if (mMotion && mMotion->groundObject == object)
        mMotion->groundObject = nullptr;
}

bool Bt2PhysicsCharacterController::collidesWith(const btCollisionObject* object) const
{
    return mGhostObject && mGhostObject->checkCollideWithOverride(object);
}

void Bt2PhysicsCharacterController::setPairCollision(const btCollisionObject* object, bool enable)
{
    if (object == nullptr)
        return;
    createPhysicsObjects();
    if (!mGhostObject)
        return;
    if (enable)
        mGhostObject->setIgnoreCollisionCheck(object, false);
    else if (mGhostObject->checkCollideWithOverride(object))
        mGhostObject->setIgnoreCollisionCheck(object, true);
}
