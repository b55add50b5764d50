#pragma once
// Soft bodies (ropes) against concave shapes, the terrain in particular: every triangle under the
// soft body's box becomes a thin convex slab (the triangle extruded 0.06 up and down the shape's y
// axis) that Bullet's soft-body-versus-convex algorithm collides with. Slabs are cached per pair,
// keyed by the triangle's vertices, and dropped after more than 10 passes without use, so a rope
// lying still builds no new hulls.
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <LinearMath/btHashMap.h>

#include <cstdint>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"

class btConvexHullShape;
class btSoftBody;
class btCollisionObject;

class Bt2SoftBodyHeightfieldTriangleCallback : public Bt2FilteredTriangleCallback
{
public:
    static constexpr float SLAB_HALF_THICKNESS = 0.06f;
    static constexpr uint64_t MAX_IDLE_PASSES = 10;

    struct TriangleKey
    {
        btVector3 vertices[3];

        unsigned int getHash() const;
        bool equals(const TriangleKey& other) const
        {
            return vertices[0] == other.vertices[0] && vertices[1] == other.vertices[1] &&
                   vertices[2] == other.vertices[2];
        }
    };
    struct SlabEntry
    {
        btConvexHullShape* shape = nullptr;
        uint64_t stamp = 0;
    };

    Bt2SoftBodyHeightfieldTriangleCallback(btDispatcher* dispatcher, btSoftBody* softBody,
                                           const btCollisionObject* triBody);
    ~Bt2SoftBodyHeightfieldTriangleCallback() override;

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override;
    void setTimeStepAndCounters(btScalar margin, const btCollisionObjectWrapper* triWrap,
                                const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut);
    void clearCache();

    const btVector3& getAabbMin() const { return mAabbMin; }
    const btVector3& getAabbMax() const { return mAabbMax; }
    int getSlabCount() const { return mSlabCache.size(); }
    uint64_t getSlabsBuilt() const { return mSlabsBuilt; }

private:
    void removeSlab(btConvexHullShape* shape);

    btSoftBody* mSoftBody;
    const btCollisionObject* mTriBody;
    btVector3 mAabbMin;
    btVector3 mAabbMax;
    btManifoldResult* mResultOut = nullptr;
    btDispatcher* mDispatcher;
    const btDispatcherInfo* mDispatchInfo = nullptr;
    btScalar mCollisionMarginTriangle = 0;
    btHashMap<TriangleKey, SlabEntry> mSlabCache;
    uint64_t mPassCounter = 0;
    uint64_t mSlabsBuilt = 0;
};

class Bt2SoftBodyHeightfieldCollisionAlgorithm : public btCollisionAlgorithm
{
public:
    struct CreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };
    struct SwappedCreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };

    Bt2SoftBodyHeightfieldCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                                             const btCollisionObjectWrapper* body0Wrap,
                                             const btCollisionObjectWrapper* body1Wrap, bool swapped);
    ~Bt2SoftBodyHeightfieldCollisionAlgorithm() override = default;

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    void getAllContactManifolds(btManifoldArray&) override {}

    const Bt2SoftBodyHeightfieldTriangleCallback& getTriangleCallback() const { return mTriangleCallback; }

private:
    bool mSwapped;
    Bt2SoftBodyHeightfieldTriangleCallback mTriangleCallback;
};
