#include "base/3d/physics/Bt2SoftBodyHeightfieldCollisionAlgorithm.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btSubSimplexConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <BulletSoftBody/btSoftBody.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btIDebugDraw.h>

#include <cstring>

namespace bt2_soft_heightfield_detail
{
bool isConcaveType(int type)
{
    return type >= 21 && type <= 30;
}

uint32_t floatBits(btScalar value)
{
    const float f = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Casts a sphere against each triangle and keeps the earliest hit.
class SphereCastCallback : public Bt2FilteredTriangleCallback
{
public:
    SphereCastCallback(const btTransform& from, const btTransform& to, btScalar radius, btScalar best)
        : mFrom(from), mTo(to), mRadius(radius), best(best)
    {
    }

    void processTriangle(btVector3* triangle, int, int) override
    {
        btTransform identity;
        identity.setIdentity();
        btSphereShape sphere(mRadius);
        btTriangleShape triangleShape(triangle[0], triangle[1], triangle[2]);
        btVoronoiSimplexSolver simplex;
        btSubsimplexConvexCast cast(&sphere, &triangleShape, &simplex);
        btConvexCast::CastResult result;
        result.m_fraction = best;
        if (cast.calcTimeOfImpact(mFrom, mTo, identity, identity, result) && result.m_fraction < best)
            best = result.m_fraction;
    }

    btTransform mFrom;
    btTransform mTo;
    btScalar mRadius;
    btScalar best;
};
} // namespace bt2_soft_heightfield_detail

unsigned int Bt2SoftBodyHeightfieldTriangleCallback::TriangleKey::getHash() const
{
    using bt2_soft_heightfield_detail::floatBits;
    // Only x and z: triangles of one place share a bucket whatever their heights.
    uint32_t key = 0;
    for (const btVector3& vertex : vertices)
        key += floatBits(vertex.x()) + floatBits(vertex.z());
    key += ~(key << 15);
    key ^= (key >> 10);
    key += (key << 3);
    key ^= (key >> 6);
    key += ~(key << 11);
    key ^= (key >> 16);
    return key;
}

Bt2SoftBodyHeightfieldTriangleCallback::Bt2SoftBodyHeightfieldTriangleCallback(btDispatcher* dispatcher,
                                                                               btSoftBody* softBody,
                                                                               const btCollisionObject* triBody)
    : mSoftBody(softBody), mTriBody(triBody), mAabbMin(0, 0, 0), mAabbMax(0, 0, 0), mDispatcher(dispatcher)
{
    filterMask = 0;
}

Bt2SoftBodyHeightfieldTriangleCallback::~Bt2SoftBodyHeightfieldTriangleCallback()
{
    clearCache();
}

void Bt2SoftBodyHeightfieldTriangleCallback::removeSlab(btConvexHullShape* shape)
{
    if (mSoftBody != nullptr && mSoftBody->getWorldInfo() != nullptr)
        mSoftBody->getWorldInfo()->m_sparsesdf.RemoveReferences(shape);
    delete shape;
}

void Bt2SoftBodyHeightfieldTriangleCallback::clearCache()
{
    for (int i = 0; i < mSlabCache.size(); ++i)
        removeSlab(mSlabCache.getAtIndex(i)->shape);
    mSlabCache.clear();
}

void Bt2SoftBodyHeightfieldTriangleCallback::setTimeStepAndCounters(btScalar margin,
                                                                    const btCollisionObjectWrapper* triWrap,
                                                                    const btDispatcherInfo& dispatchInfo,
                                                                    btManifoldResult* resultOut)
{
    mDispatchInfo = &dispatchInfo;
    mResultOut = resultOut;
    mCollisionMarginTriangle = margin + SLAB_HALF_THICKNESS;
    btVector3 softMin, softMax;
    mSoftBody->getAabb(softMin, softMax);
    const btVector3 centre = (softMin + softMax) * btScalar(0.5);
    const btVector3 extent = (softMax - softMin) * btScalar(0.5);
    btTransform toCentre;
    toCentre.setIdentity();
    toCentre.setOrigin(centre);
    const btTransform local = triWrap->getWorldTransform().inverse() * toCentre;
    btTransformAabb(extent, mCollisionMarginTriangle, local, mAabbMin, mAabbMax);

    ++mPassCounter;
    for (int i = 0; i < mSlabCache.size();)
    {
        SlabEntry* entry = mSlabCache.getAtIndex(i);
        if (mPassCounter - entry->stamp > MAX_IDLE_PASSES)
        {
            btConvexHullShape* shape = entry->shape;
            const TriangleKey key = mSlabCache.getKeyAtIndex(i);
            mSlabCache.remove(key);
            removeSlab(shape);
            // The entry that took this position is examined next.
            continue;
        }
        ++i;
    }
}

void Bt2SoftBodyHeightfieldTriangleCallback::processTriangle(btVector3* triangle, int partId, int triangleIndex)
{
    const btTransform& triTransform = mTriBody->getWorldTransform();
    if (mDispatchInfo != nullptr && mDispatchInfo->m_debugDraw != nullptr &&
        (mDispatchInfo->m_debugDraw->getDebugMode() & btIDebugDraw::DBG_DrawWireframe) != 0)
    {
        const btVector3 colour(1, 1, 0);
        btIDebugDraw* draw = mDispatchInfo->m_debugDraw;
        draw->drawLine(triTransform(triangle[0]), triTransform(triangle[1]), colour);
        draw->drawLine(triTransform(triangle[1]), triTransform(triangle[2]), colour);
        draw->drawLine(triTransform(triangle[2]), triTransform(triangle[0]), colour);
    }

    TriangleKey key;
    key.vertices[0] = triangle[0];
    key.vertices[1] = triangle[1];
    key.vertices[2] = triangle[2];
    btConvexHullShape* slab = nullptr;
    if (SlabEntry* found = mSlabCache.find(key))
    {
        slab = found->shape;
        found->stamp = mPassCounter;
    }
    else
    {
        const btVector3 up(0, SLAB_HALF_THICKNESS, 0);
        const btVector3 points[6] = {triangle[0] + up, triangle[1] + up, triangle[2] + up,
                                     triangle[0] - up, triangle[1] - up, triangle[2] - up};
        slab = new btConvexHullShape(&points[0].getX(), 6, sizeof(btVector3));
        SlabEntry entry;
        entry.shape = slab;
        entry.stamp = mPassCounter;
        mSlabCache.insert(key, entry);
        ++mSlabsBuilt;
    }
    slab->setUserPointer(mTriBody->getCollisionShape()->getUserPointer());

    btCollisionObjectWrapper softWrap(nullptr, mSoftBody->getCollisionShape(), mSoftBody,
                                      mSoftBody->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper triangleWrap(nullptr, slab, mTriBody, triTransform, partId, triangleIndex);
    const ebtDispatcherQueryType queryType = mResultOut->m_closestPointDistanceThreshold > 0
                                                 ? BT_CLOSEST_POINT_ALGORITHMS
                                                 : BT_CONTACT_POINT_ALGORITHMS;
    btCollisionAlgorithm* algorithm = mDispatcher->findAlgorithm(&softWrap, &triangleWrap, nullptr, queryType);
    if (algorithm == nullptr)
        return;
    algorithm->processCollision(&softWrap, &triangleWrap, *mDispatchInfo, mResultOut);
    algorithm->~btCollisionAlgorithm();
    mDispatcher->freeCollisionAlgorithm(algorithm);
}

btCollisionAlgorithm* Bt2SoftBodyHeightfieldCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2SoftBodyHeightfieldCollisionAlgorithm));
    return new (memory) Bt2SoftBodyHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, false);
}

btCollisionAlgorithm* Bt2SoftBodyHeightfieldCollisionAlgorithm::SwappedCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2SoftBodyHeightfieldCollisionAlgorithm));
    return new (memory) Bt2SoftBodyHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, true);
}

Bt2SoftBodyHeightfieldCollisionAlgorithm::Bt2SoftBodyHeightfieldCollisionAlgorithm(
    const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap, bool swapped)
    : btCollisionAlgorithm(info), mSwapped(swapped),
      mTriangleCallback(info.m_dispatcher1,
                        static_cast<btSoftBody*>(const_cast<btCollisionObject*>(
                            (swapped ? body1Wrap : body0Wrap)->getCollisionObject())),
                        (swapped ? body0Wrap : body1Wrap)->getCollisionObject())
{
}

void Bt2SoftBodyHeightfieldCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                                const btCollisionObjectWrapper* body1Wrap,
                                                                const btDispatcherInfo& dispatchInfo,
                                                                btManifoldResult* resultOut)
{
    using namespace bt2_soft_heightfield_detail;
    const btCollisionObjectWrapper* triWrap = mSwapped ? body0Wrap : body1Wrap;
    if (!isConcaveType(triWrap->getCollisionShape()->getShapeType()))
        return;
    const auto* concave = static_cast<const btConcaveShape*>(triWrap->getCollisionShape());
    mTriangleCallback.setTimeStepAndCounters(concave->getMargin(), triWrap, dispatchInfo, resultOut);
    concave->processAllTriangles(&mTriangleCallback, mTriangleCallback.getAabbMin(), mTriangleCallback.getAabbMax());
}

btScalar Bt2SoftBodyHeightfieldCollisionAlgorithm::calculateTimeOfImpact(btCollisionObject* body0,
                                                                         btCollisionObject* body1,
                                                                         const btDispatcherInfo&, btManifoldResult*)
{
    using namespace bt2_soft_heightfield_detail;
    btCollisionObject* soft = mSwapped ? body1 : body0;
    btCollisionObject* tri = mSwapped ? body0 : body1;
    const btScalar motion =
        (soft->getInterpolationWorldTransform().getOrigin() - soft->getWorldTransform().getOrigin()).length2();
    if (motion < soft->getCcdSquareMotionThreshold())
        return btScalar(1);
    const btTransform triInverse = tri->getWorldTransform().inverse();
    const btTransform from = triInverse * soft->getWorldTransform();
    const btTransform to = triInverse * soft->getInterpolationWorldTransform();
    const btScalar radius = soft->getCcdSweptSphereRadius();
    if (!isConcaveType(tri->getCollisionShape()->getShapeType()))
        return btScalar(1);
    btVector3 boxMin = from.getOrigin();
    btVector3 boxMax = from.getOrigin();
    boxMin.setMin(to.getOrigin());
    boxMax.setMax(to.getOrigin());
    boxMin -= btVector3(radius, radius, radius);
    boxMax += btVector3(radius, radius, radius);
    SphereCastCallback callback(from, to, radius, soft->getHitFraction());
    static_cast<btConcaveShape*>(tri->getCollisionShape())->processAllTriangles(&callback, boxMin, boxMax);
    if (callback.best < soft->getHitFraction())
    {
        soft->setHitFraction(callback.best);
        return callback.best;
    }
    return btScalar(1);
}
