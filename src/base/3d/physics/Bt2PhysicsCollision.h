#pragma once
// The collision side of the physics world: the collision configuration with its dispatch rules,
// the dispatcher with its overlap-query table and its own pair processing, the pair cache with the
// layer's pair filter, and a broadphase whose every operation runs under one lock, so that scene
// queries of other threads can walk it while the physics thread steps.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>

#include <mutex>

#include "base/3d/physics/Bt2PhysicsContextManager.h"

class Bt2PhysicsContextManager::CollisionConfiguration : public btSoftBodyRigidBodyCollisionConfiguration
{
public:
    // The least element size of the collision-algorithm pool.
    static constexpr int MIN_ALGORITHM_ELEMENT_SIZE = 272;
    static constexpr int POOL_SIZE = 4096;
    // The shape types of the layer's wheel and terrain shapes.
    static constexpr int WHEEL_SHAPE_TYPE = CUSTOM_CONVEX_SHAPE_TYPE;
    static constexpr int TERRAIN_SHAPE_TYPE = CUSTOM_CONCAVE_SHAPE_TYPE;

    // No outside pools, 4096 manifolds and 4096 algorithm slots, slots large enough for the layer's
    // own algorithms, EPA on.
    static btDefaultCollisionConstructionInfo makeConstructionInfo();
    // Bullet's pool allocator hands out fixed slots and ignores the requested size in release
    // builds: every algorithm the layer puts in the pool must fit one slot.
    static int getLayerAlgorithmElementSize();

    CollisionConfiguration();
    ~CollisionConfiguration() override;

    btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1) override;
    btCollisionAlgorithmCreateFunc* getClosestPointsAlgorithmCreateFunc(int proxyType0, int proxyType1) override;
    // The overlap-query algorithms: a convex shape against a concave one walks the concave shape's
    // triangles with Bullet's convex-concave algorithm (never the layer's heightfield algorithms);
    // every other pair as getCollisionAlgorithmCreateFunc.
    btCollisionAlgorithmCreateFunc* getOverlapAlgorithmCreateFunc(int proxyType0, int proxyType1);

private:
    // The layer's own rows, checked before Bullet's rules; null where Bullet's rules apply.
    btCollisionAlgorithmCreateFunc* getLayerCreateFunc(int proxyType0, int proxyType1);

    // Compound pairs: the layer's algorithms, which filter children.
    btCollisionAlgorithmCreateFunc* mCompoundCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* mSwappedCompoundCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* mCompoundCompoundCreateFunc = nullptr;
    // Convex and soft bodies against the terrain (and soft bodies against any concave shape).
    btCollisionAlgorithmCreateFunc* mConvexTerrainCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* mSwappedConvexTerrainCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* mSoftConcaveCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* mSwappedSoftConcaveCreateFunc = nullptr;
};

class Bt2PhysicsContextManager::Bt2CollisionDispatcher : public btCollisionDispatcher
{
public:
    explicit Bt2CollisionDispatcher(CollisionConfiguration* configuration);

    // Query types 1 and 2 as Bullet; QUERY_OVERLAP from the overlap table.
    btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                                        btPersistentManifold* sharedManifold, ebtDispatcherQueryType queryType) override;
    void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& dispatchInfo,
                                   btDispatcher* dispatcher) override;

    // The narrow phase of one pair (also installed as this dispatcher's near callback): nothing
    // when both objects are inactive or a collide-with check refuses; otherwise the pair's
    // algorithm (found once) runs without EPA when either object is a trigger, timed while per-pair
    // timing is active. No time-of-impact pass.
    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& dispatchInfo);

    btCollisionAlgorithmCreateFunc* getOverlapCreateFunc(int proxyType0, int proxyType1) const
    {
        return mDoubleDispatchOverlap[proxyType0][proxyType1];
    }

private:
    btCollisionAlgorithmCreateFunc* mDoubleDispatchOverlap[MAX_BROADPHASE_COLLISION_TYPES][MAX_BROADPHASE_COLLISION_TYPES];
};

class Bt2PhysicsContextManager::Bt2CollisionPairCallback : public btOverlapCallback
{
public:
    Bt2CollisionPairCallback(const btDispatcherInfo& dispatchInfo, Bt2CollisionDispatcher* dispatcher)
        : mDispatchInfo(dispatchInfo), mDispatcher(dispatcher)
    {
    }

    // A pair of two inactive objects is dropped (true) when both are triggers and kept unprocessed
    // otherwise; every other pair goes through the dispatcher's near callback.
    bool processOverlap(btBroadphasePair& pair) override;

private:
    const btDispatcherInfo& mDispatchInfo;
    Bt2CollisionDispatcher* mDispatcher;
};

class Bt2PhysicsContextManager::Bt2PairCache : public btHashedOverlappingPairCache
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // The pair filter: whether the broadphase may pair two proxies. Filter groups and masks must
    // meet; a trigger pairs with everything but static objects (unless it reports statics); two
    // plain objects do not pair while both are inactive, nor when one is static and the other
    // kinematic (unless one is a character).
    static bool shouldPair(const btBroadphaseProxy* proxy0, const btBroadphaseProxy* proxy1);

    Bt2PairCache();

    bool needsBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        return shouldPair(proxy0, proxy1);
    }

private:
    // The stock pair cache asks its filter callback before it adds a pair; this is how the layer's
    // filter reaches it.
    struct Filter : btOverlapFilterCallback
    {
        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
        {
            return shouldPair(proxy0, proxy1);
        }
    };
    Filter mFilter;
};

class Bt2PhysicsContextManager::Bt2Broadphase : public btDbvtBroadphase
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // Takes over the pair cache; it goes with the broadphase.
    explicit Bt2Broadphase(Bt2PairCache* pairCache);
    ~Bt2Broadphase();

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void resetPool(btDispatcher* dispatcher) override;

    // The lock every operation above holds; callers that need several operations as one hold it
    // too (it is recursive).
    std::recursive_mutex& getMutex() const { return mMutex; }

private:
    Bt2PairCache* mOwnedPairCache;
    mutable std::recursive_mutex mMutex;
};
