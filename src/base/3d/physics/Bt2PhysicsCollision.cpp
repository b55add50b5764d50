#include "base/3d/physics/Bt2PhysicsCollision.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <algorithm>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2PhysicsCompound.h"
#include "base/3d/physics/Bt2SoftBodyHeightfieldCollisionAlgorithm.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

namespace bt2_physics_collision_detail
{
bool isTrigger(const btCollisionObject* object)
{
    return (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}

bool reportsStatics(const btCollisionObject* object)
{
    return (object->getCollisionFlags() & Bt2PhysicsContextManager::COLLISION_FLAG_REPORT_STATICS) != 0;
}

// Sleeping, disabled and fixed-base objects.
bool isInactive(const btCollisionObject* object)
{
    return !object->isActive();
}
} // namespace bt2_physics_collision_detail

// --- Collision configuration ---

btDefaultCollisionConstructionInfo Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo()
{
    btDefaultCollisionConstructionInfo info;
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = POOL_SIZE;
    info.m_defaultMaxCollisionAlgorithmPoolSize = POOL_SIZE;
    info.m_customCollisionAlgorithmMaxElementSize = getLayerAlgorithmElementSize();
    info.m_useEpaPenetrationAlgorithm = true;
    return info;
}

int Bt2PhysicsContextManager::CollisionConfiguration::getLayerAlgorithmElementSize()
{
    // Bullet sizes the slots for its own algorithms; the layer's algorithm classes join this maximum
    // as they are registered in getLayerCreateFunc.
    return std::max({MIN_ALGORITHM_ELEMENT_SIZE, Bt2PhysicsCompound::getAlgorithmSize(),
                     static_cast<int>(sizeof(Bt2ConvexHeightfieldCollisionAlgorithm)),
                     static_cast<int>(sizeof(Bt2SoftBodyHeightfieldCollisionAlgorithm))});
}

Bt2PhysicsContextManager::CollisionConfiguration::CollisionConfiguration()
    : btSoftBodyRigidBodyCollisionConfiguration(makeConstructionInfo()),
      mCompoundCreateFunc(Bt2PhysicsCompound::createCompoundCreateFunc(false)),
      mSwappedCompoundCreateFunc(Bt2PhysicsCompound::createCompoundCreateFunc(true)),
      mCompoundCompoundCreateFunc(Bt2PhysicsCompound::createCompoundCompoundCreateFunc())
{
    auto* convexTerrain = new Bt2ConvexHeightfieldCollisionAlgorithm::CreateFunc();
    convexTerrain->penetrationSolver = m_pdSolver;
    mConvexTerrainCreateFunc = convexTerrain;
    auto* swappedConvexTerrain = new Bt2ConvexHeightfieldCollisionAlgorithm::SwappedCreateFunc();
    swappedConvexTerrain->penetrationSolver = m_pdSolver;
    mSwappedConvexTerrainCreateFunc = swappedConvexTerrain;
    mSoftConcaveCreateFunc = new Bt2SoftBodyHeightfieldCollisionAlgorithm::CreateFunc();
    mSwappedSoftConcaveCreateFunc = new Bt2SoftBodyHeightfieldCollisionAlgorithm::SwappedCreateFunc();
    mSwappedSoftConcaveCreateFunc->m_swapped = true;
    mSwappedConvexTerrainCreateFunc->m_swapped = true;
}

Bt2PhysicsContextManager::CollisionConfiguration::~CollisionConfiguration()
{
    delete mCompoundCreateFunc;
    delete mSwappedCompoundCreateFunc;
    delete mCompoundCompoundCreateFunc;
    delete mConvexTerrainCreateFunc;
    delete mSwappedConvexTerrainCreateFunc;
    delete mSoftConcaveCreateFunc;
    delete mSwappedSoftConcaveCreateFunc;
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsContextManager::CollisionConfiguration::getLayerCreateFunc(int proxyType0,
                                                                                                     int proxyType1)
{
    // A wheel against a wheel is a plain convex pair; wheels against other convex shapes follow
    // Bullet's own rules.
    if (proxyType0 == WHEEL_SHAPE_TYPE && proxyType1 == WHEEL_SHAPE_TYPE)
        return m_convexConvexCreateFunc;
    auto isConcave = [](int type) { return type >= 21 && type <= 30; };
    // Soft bodies against concave shapes collide with slabs around the triangles.
    if (proxyType0 == SOFTBODY_SHAPE_PROXYTYPE && isConcave(proxyType1))
        return mSoftConcaveCreateFunc;
    if (proxyType1 == SOFTBODY_SHAPE_PROXYTYPE && isConcave(proxyType0))
        return mSwappedSoftConcaveCreateFunc;
    // Compound children are filtered one by one, which Bullet's compound algorithms cannot do. A soft
    // body meets a compound as a whole, as Bullet has it.
    if (proxyType0 == SOFTBODY_SHAPE_PROXYTYPE || proxyType1 == SOFTBODY_SHAPE_PROXYTYPE)
        return nullptr;
    if (proxyType1 == TERRAIN_SHAPE_TYPE && btBroadphaseProxy::isConvex(proxyType0))
        return mConvexTerrainCreateFunc;
    if (proxyType0 == TERRAIN_SHAPE_TYPE && btBroadphaseProxy::isConvex(proxyType1))
        return mSwappedConvexTerrainCreateFunc;
    if (proxyType0 == COMPOUND_SHAPE_PROXYTYPE && proxyType1 == COMPOUND_SHAPE_PROXYTYPE)
        return mCompoundCompoundCreateFunc;
    if (proxyType0 == COMPOUND_SHAPE_PROXYTYPE)
        return mCompoundCreateFunc;
    if (proxyType1 == COMPOUND_SHAPE_PROXYTYPE)
        return mSwappedCompoundCreateFunc;
    return nullptr;
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsContextManager::CollisionConfiguration::getCollisionAlgorithmCreateFunc(
    int proxyType0, int proxyType1)
{
    if (btCollisionAlgorithmCreateFunc* createFunc = getLayerCreateFunc(proxyType0, proxyType1))
        return createFunc;
    return btSoftBodyRigidBodyCollisionConfiguration::getCollisionAlgorithmCreateFunc(proxyType0, proxyType1);
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsContextManager::CollisionConfiguration::getClosestPointsAlgorithmCreateFunc(
    int proxyType0, int proxyType1)
{
    if (btCollisionAlgorithmCreateFunc* createFunc = getLayerCreateFunc(proxyType0, proxyType1))
        return createFunc;
    return btDefaultCollisionConfiguration::getClosestPointsAlgorithmCreateFunc(proxyType0, proxyType1);
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsContextManager::CollisionConfiguration::getOverlapAlgorithmCreateFunc(
    int proxyType0, int proxyType1)
{
    // Bullet's convex-concave algorithm walks the concave shape's triangles; the stock library has
    // no separate overlap mode of it, so its contact variant serves.
    if (btBroadphaseProxy::isConvex(proxyType0) && btBroadphaseProxy::isConcave(proxyType1))
        return m_convexConcaveCreateFunc;
    if (btBroadphaseProxy::isConcave(proxyType0) && btBroadphaseProxy::isConvex(proxyType1))
        return m_swappedConvexConcaveCreateFunc;
    return getCollisionAlgorithmCreateFunc(proxyType0, proxyType1);
}

// --- Dispatcher ---

Bt2PhysicsContextManager::Bt2CollisionDispatcher::Bt2CollisionDispatcher(CollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration)
{
    // Bullet's constructor has filled the contact and closest-point tables from the configuration.
    for (int i = 0; i < MAX_BROADPHASE_COLLISION_TYPES; ++i)
    {
        for (int j = 0; j < MAX_BROADPHASE_COLLISION_TYPES; ++j)
            mDoubleDispatchOverlap[i][j] = configuration->getOverlapAlgorithmCreateFunc(i, j);
    }
    setNearCallback(&Bt2CollisionDispatcher::nearCallback);
}

btCollisionAlgorithm* Bt2PhysicsContextManager::Bt2CollisionDispatcher::findAlgorithm(
    const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
    btPersistentManifold* sharedManifold, ebtDispatcherQueryType queryType)
{
    if (static_cast<int>(queryType) != QUERY_OVERLAP)
        return btCollisionDispatcher::findAlgorithm(body0Wrap, body1Wrap, sharedManifold, queryType);
    btCollisionAlgorithmConstructionInfo info;
    info.m_dispatcher1 = this;
    info.m_manifold = sharedManifold;
    const int type0 = body0Wrap->getCollisionShape()->getShapeType();
    const int type1 = body1Wrap->getCollisionShape()->getShapeType();
    return mDoubleDispatchOverlap[type0][type1]->CreateCollisionAlgorithm(info, body0Wrap, body1Wrap);
}

void Bt2PhysicsContextManager::Bt2CollisionDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache,
                                                                                 const btDispatcherInfo& dispatchInfo,
                                                                                 btDispatcher* dispatcher)
{
    Bt2CollisionPairCallback callback(dispatchInfo, this);
    pairCache->processAllOverlappingPairs(&callback, dispatcher, dispatchInfo);
}

void Bt2PhysicsContextManager::Bt2CollisionDispatcher::nearCallback(btBroadphasePair& pair,
                                                                    btCollisionDispatcher& dispatcher,
                                                                    const btDispatcherInfo& dispatchInfo)
{
    using namespace bt2_physics_collision_detail;
    const auto* object0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* object1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (isInactive(object0) && isInactive(object1))
        return;
    if (!object0->checkCollideWith(object1) || !object1->checkCollideWith(object0))
        return;

    btCollisionObjectWrapper wrap0(nullptr, object0->getCollisionShape(), object0, object0->getWorldTransform(), -1,
                                   -1);
    btCollisionObjectWrapper wrap1(nullptr, object1->getCollisionShape(), object1, object1->getWorldTransform(), -1,
                                   -1);
    if (pair.m_algorithm == nullptr)
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (pair.m_algorithm == nullptr)
        return;

    btManifoldResult result(&wrap0, &wrap1);
    btDispatcherInfo info = dispatchInfo;
    // Triggers only need to know that they touch; EPA's penetration depth is wasted on them.
    if (isTrigger(object0) || isTrigger(object1))
        info.m_useEpa = false;

    PairTiming& timing = getPairTiming();
    if (!timing.active)
    {
        pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
        return;
    }
    const uint64_t start = queryPerformanceCounter();
    pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
    const uint64_t end = queryPerformanceCounter();
    const float microseconds = static_cast<float>(ticksToMilliseconds(end - start) * 1000.0);
    timing.current[makePairKey(object0, object1)] += microseconds;
}

bool Bt2PhysicsContextManager::Bt2CollisionPairCallback::processOverlap(btBroadphasePair& pair)
{
    using namespace bt2_physics_collision_detail;
    const auto* object0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* object1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (isInactive(object0) && isInactive(object1))
        return isTrigger(object0) && isTrigger(object1);
    mDispatcher->getNearCallback()(pair, *mDispatcher, mDispatchInfo);
    return false;
}

// --- Pair cache ---

Bt2PhysicsContextManager::Bt2PairCache::Bt2PairCache()
{
    setOverlapFilterCallback(&mFilter);
}

bool Bt2PhysicsContextManager::Bt2PairCache::shouldPair(const btBroadphaseProxy* proxy0,
                                                        const btBroadphaseProxy* proxy1)
{
    using namespace bt2_physics_collision_detail;
    if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) == 0 ||
        (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) == 0)
        return false;
    const auto* object0 = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    const auto* object1 = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
    const bool trigger0 = isTrigger(object0);
    const bool trigger1 = isTrigger(object1);
    if (trigger0)
    {
        if (object1->isStaticObject() && !reportsStatics(object0))
            return false;
        if (!trigger1)
            return true;
        return !(object0->isStaticObject() && !reportsStatics(object1));
    }
    if (trigger1)
        return !(object0->isStaticObject() && !reportsStatics(object1));
    if (isInactive(object0) && isInactive(object1))
        return false;
    const int flags0 = object0->getCollisionFlags();
    const int flags1 = object1->getCollisionFlags();
    const int both = flags0 | flags1;
    if ((both & btCollisionObject::CF_STATIC_OBJECT) != 0 && (both & btCollisionObject::CF_KINEMATIC_OBJECT) != 0 &&
        (flags0 & btCollisionObject::CF_CHARACTER_OBJECT) == 0 && (flags1 & btCollisionObject::CF_CHARACTER_OBJECT) == 0)
        return false;
    return true;
}

// --- Broadphase ---

Bt2PhysicsContextManager::Bt2Broadphase::Bt2Broadphase(Bt2PairCache* pairCache)
    : btDbvtBroadphase(pairCache), mOwnedPairCache(pairCache)
{
}

Bt2PhysicsContextManager::Bt2Broadphase::~Bt2Broadphase()
{
    // Bullet's destructor leaves a pair cache it was given alone.
    delete mOwnedPairCache;
}

btBroadphaseProxy* Bt2PhysicsContextManager::Bt2Broadphase::createProxy(const btVector3& aabbMin,
                                                                        const btVector3& aabbMax, int shapeType,
                                                                        void* userPtr, int collisionFilterGroup,
                                                                        int collisionFilterMask,
                                                                        btDispatcher* dispatcher)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                         collisionFilterMask, dispatcher);
}

void Bt2PhysicsContextManager::Bt2Broadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void Bt2PhysicsContextManager::Bt2Broadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin,
                                                      const btVector3& aabbMax, btDispatcher* dispatcher)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
}

void Bt2PhysicsContextManager::Bt2Broadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin,
                                                      btVector3& aabbMax) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::getAabb(proxy, aabbMin, aabbMax);
}

void Bt2PhysicsContextManager::Bt2Broadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                                      btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                                      const btVector3& aabbMax)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
}

void Bt2PhysicsContextManager::Bt2Broadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                                       btBroadphaseAabbCallback& callback)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::aabbTest(aabbMin, aabbMax, callback);
}

void Bt2PhysicsContextManager::Bt2Broadphase::calculateOverlappingPairs(btDispatcher* dispatcher)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
}

void Bt2PhysicsContextManager::Bt2Broadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::getBroadphaseAabb(aabbMin, aabbMax);
}

void Bt2PhysicsContextManager::Bt2Broadphase::resetPool(btDispatcher* dispatcher)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    btDbvtBroadphase::resetPool(dispatcher);
}
