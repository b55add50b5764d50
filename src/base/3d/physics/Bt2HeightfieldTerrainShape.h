#pragma once
// The terrain as a Bullet concave shape. It stores no heights: triangles come cell by cell from the
// terrain's TerrainCollisionData through the calling thread's cell cache, at the level of detail
// that the caller's collision filter selects (0 the height grid, 1 the detail layer, 2 the
// displacement level). Rays walk the grid cell by cell instead of enumerating a box; convex bodies
// collide through Bt2ConvexHeightfieldCollisionAlgorithm, which runs GJK per triangle and bends
// normals near inner edges, so that bodies sliding over the terrain do not catch on seams.
//
// Triangle ids: part id = cellX | (cellZ << 16); triangle index = ((level << 27) | quad) << 1, plus 1
// for the second triangle of a quad.
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <cstdint>

class TerrainCollisionData;
class btConvexPenetrationDepthSolver;
class btManifoldResult;
class btPersistentManifold;
struct btCollisionObjectWrapper;

// A triangle callback of the layer that carries its own collision filter mask (the soft-body slab
// callback, debug drawing). Bullet's own callbacks read the calling thread's query mask instead.
class Bt2FilteredTriangleCallback : public btTriangleCallback
{
public:
    uint32_t filterMask = 0;
};

// The collision filter mask of the world query running on this thread, which Bullet's ray and sweep
// bridge callbacks cannot carry themselves. Set around each query; 0 outside.
class Bt2TerrainQueryMaskScope
{
public:
    explicit Bt2TerrainQueryMaskScope(uint32_t mask);
    ~Bt2TerrainQueryMaskScope();
    Bt2TerrainQueryMaskScope(const Bt2TerrainQueryMaskScope&) = delete;
    Bt2TerrainQueryMaskScope& operator=(const Bt2TerrainQueryMaskScope&) = delete;

    static uint32_t current();

private:
    uint32_t mPrevious;
};

class Bt2HeightfieldTerrainShape : public btConcaveShape
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    struct Filter
    {
        uint32_t mask = 0;
        uint32_t group = 0;
    };

    // The data is not owned and must outlive the shape.
    explicit Bt2HeightfieldTerrainShape(TerrainCollisionData* data);
    ~Bt2HeightfieldTerrainShape() override = default;

    void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override;
    void setLocalScaling(const btVector3& scaling) override;
    const btVector3& getLocalScaling() const override { return mLocalScaling; }
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
    const char* getName() const override { return "HEIGHTFIELD"; }
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;

    // The level a query with this filter mask sees, and one a body with this filter sees.
    uint32_t getQueryLevel(uint32_t mask) const;
    uint32_t getBodyLevel(uint32_t group, uint32_t mask) const;

    // The contacts of a convex body with the terrain, into result.
    void collideConvex(const btCollisionObjectWrapper* terrainWrap, const btCollisionObjectWrapper* convexWrap,
                       btConvexPenetrationDepthSolver* penetrationSolver, btManifoldResult* result) const;

    TerrainCollisionData* getCollisionData() const { return mData; }
    float getSizeX() const { return mSizeX; }
    float getSizeZ() const { return mSizeZ; }
    float getMaxHeight() const { return mMaxHeight; }
    uint32_t getMaxLevel() const { return mMaxLevel; }
    void setMaxLevel(uint32_t level) { mMaxLevel = level; }
    const Filter& getDetailFilter() const { return mDetailFilter; }
    const Filter& getDisplacementFilter() const { return mDisplacementFilter; }
    void setFilters(const Filter& detail, const Filter& displacement)
    {
        mDetailFilter = detail;
        mDisplacementFilter = displacement;
    }

private:
    void walkRay(btTriangleCallback* callback, const btVector3& from, const btVector3& to, uint32_t level) const;

    float mSizeX;
    float mMaxHeight;
    float mSizeZ;
    TerrainCollisionData* mData;
    uint32_t mMaxLevel = 0xFFFFFFFFu;
    btVector3 mLocalScaling;
    Filter mDetailFilter;
    Filter mDisplacementFilter;
};

class Bt2ConvexHeightfieldCollisionAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    struct CreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btConvexPenetrationDepthSolver* penetrationSolver = nullptr;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };
    struct SwappedCreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btConvexPenetrationDepthSolver* penetrationSolver = nullptr;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };

    Bt2ConvexHeightfieldCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                                           const btCollisionObjectWrapper* body0Wrap,
                                           const btCollisionObjectWrapper* body1Wrap, bool swapped,
                                           btConvexPenetrationDepthSolver* penetrationSolver);
    ~Bt2ConvexHeightfieldCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    void getAllContactManifolds(btManifoldArray& manifoldArray) override;

    btPersistentManifold* getManifold() const { return mManifold; }

private:
    bool mSwapped;
    btPersistentManifold* mManifold;
    btConvexPenetrationDepthSolver* mPenetrationSolver;
};
