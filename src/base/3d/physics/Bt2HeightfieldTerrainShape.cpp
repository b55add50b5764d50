#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/TerrainCollisionData.h"

namespace bt2_heightfield_detail
{
thread_local uint32_t tQueryMask = 0;

constexpr int WHEEL_SHAPE_TYPE = CUSTOM_CONVEX_SHAPE_TYPE;
constexpr int CAPSULE_SHAPE_TYPE = CAPSULE_SHAPE_PROXYTYPE;

// Reports the quad's triangles to a Bullet callback with the terrain's ids.
void reportQuad(btTriangleCallback* callback, const TerrainPhysicsCell* cell, uint32_t level, uint32_t quad,
                bool first = true, bool second = true)
{
    float v[24];
    const uint32_t id = cell->getQuadTriangles(level, quad, v);
    btVector3 triangle[3];
    const int partId = static_cast<int>(cell->key);
    if (first)
    {
        triangle[0].setValue(v[0], v[1], v[2]);
        triangle[1].setValue(v[4], v[5], v[6]);
        triangle[2].setValue(v[8], v[9], v[10]);
        callback->processTriangle(triangle, partId, static_cast<int>(id));
    }
    if (second)
    {
        triangle[0].setValue(v[12], v[13], v[14]);
        triangle[1].setValue(v[16], v[17], v[18]);
        triangle[2].setValue(v[20], v[21], v[22]);
        callback->processTriangle(triangle, partId, static_cast<int>(id + 1));
    }
}

uint32_t clampCell(float g, uint32_t limit)
{
    // Truncation toward zero, then into [0, limit].
    const float t = std::trunc(g);
    if (!(t > 0.0f))
        return 0;
    if (t >= static_cast<float>(limit))
        return limit;
    return static_cast<uint32_t>(t);
}

// Passes GJK's contacts on to the real result after bending normals near the triangle's edges.
class ConvexTriangleCallback : public btDiscreteCollisionDetectorInterface::Result
{
public:
    btManifoldResult* inner = nullptr;
    const btVector3* triangle = nullptr;
    uint32_t partId = 0;
    uint32_t triangleIndex = 0;
    const TerrainPhysicsCell* cell = nullptr;
    TerrainPhysicsCellCache* cache = nullptr;
    const btCollisionObjectWrapper* terrainWrap = nullptr;
    const Bt2HeightfieldTerrainShape* shape = nullptr;
    float edgeThreshold = 0.0f;

    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override;

private:
    // False when the normal lies between the two faces' normals; border is set when the edge is the
    // terrain's border (the face normal replaces the contact normal then).
    bool correctNormal(uint32_t edge, const btVector3& nL, const btVector3& pL, btVector3& corrected,
                       bool& border) const;
};

void ConvexTriangleCallback::addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth)
{
    const btTransform& terrain = terrainWrap->getWorldTransform();
    const btVector3 nL = terrain.getBasis().transpose() * normal;
    const btVector3 pL = terrain.invXform(point);
    btScalar distances[3];
    for (int e = 0; e < 3; ++e)
    {
        const btVector3& a = triangle[e];
        const btVector3& b = triangle[(e + 1) % 3];
        const btVector3 ab = b - a;
        const btScalar lengthSq = ab.length2();
        btVector3 nearest = a;
        if (lengthSq >= btScalar(1.4210855e-14))
        {
            const btScalar t = std::clamp((pL - a).dot(ab) / lengthSq, btScalar(0), btScalar(1));
            nearest = a + ab * t;
        }
        distances[e] = (pL - nearest).length2();
    }
    uint32_t edge = distances[1] < distances[0] ? 1 : 0;
    btScalar smallest = std::min(distances[0], distances[1]);
    if (distances[2] < smallest)
    {
        edge = 2;
        smallest = distances[2];
    }
    if (smallest > edgeThreshold)
    {
        inner->addContactPoint(normal, point, depth);
        return;
    }
    btVector3 corrected = nL;
    bool changed = false;
    bool border = false;
    if (correctNormal(edge, nL, pL, corrected, border))
        changed = true;
    // Near a vertex the contact is near a second edge too: a tilt along the first edge is a tilt
    // across the second, and left alone it pushes bodies sideways wherever they pass a vertex.
    if (!border)
    {
        uint32_t second = 3;
        btScalar secondDistance = edgeThreshold;
        for (uint32_t e = 0; e < 3; ++e)
        {
            if (e != edge && distances[e] <= secondDistance)
            {
                second = e;
                secondDistance = distances[e];
            }
        }
        btVector3 again;
        if (second < 3 && correctNormal(second, corrected, pL, again, border))
        {
            corrected = again;
            changed = true;
        }
    }
    if (!changed)
    {
        inner->addContactPoint(normal, point, depth);
        return;
    }
    btVector3 nW = terrain.getBasis() * corrected;
    const btScalar length = nW.length();
    if (!(length > btScalar(0)))
    {
        inner->addContactPoint(normal, point, depth);
        return;
    }
    nW /= length;
    if (nW.dot(normal) >= btScalar(0))
    {
        // The point on the convex body stays where GJK put it.
        inner->addContactPoint(nW, point + normal * depth - nW * depth, depth);
        return;
    }
    inner->addContactPoint(normal, point, depth);
}

bool ConvexTriangleCallback::correctNormal(uint32_t edge, const btVector3& nL, const btVector3& pL,
                                           btVector3& corrected, bool& border) const
{
    const btVector3& a = triangle[edge];
    const btVector3& b = triangle[(edge + 1) % 3];
    const btVector3& c = triangle[(edge + 2) % 3];
    const btVector3 e = b - a;
    const btVector3 nT = e.cross(c - a);
    const float t = (pL.x() - a.x()) * e.x() + (pL.z() - a.z()) * e.z();
    float d[4];
    if (!shape->getCollisionData()->getNeighbourVertex(partId, triangleIndex, edge, t, cell, cache, d))
    {
        corrected = nT;
        border = true;
        return true;
    }
    const btVector3 dv(d[0], d[1], d[2]);
    const btVector3 nN = (dv - a).cross(e);
    const btScalar s = nT.cross(nN).dot(e) >= btScalar(0) ? btScalar(1) : btScalar(-1);
    const btVector3 ePrime = e * s;
    const btVector3 m1 = ePrime.cross(nT);
    const btScalar d1 = nL.dot(m1);
    if (d1 < btScalar(0))
    {
        corrected = nL - m1 * (d1 / m1.length2());
        return true;
    }
    const btVector3 m2 = ePrime.cross(nN);
    const btScalar d2 = nL.dot(m2);
    if (d2 > btScalar(0))
    {
        corrected = nL - m2 * (d2 / m2.length2());
        return true;
    }
    return false;
}
} // namespace bt2_heightfield_detail

// --- Query mask ---

Bt2TerrainQueryMaskScope::Bt2TerrainQueryMaskScope(uint32_t mask) : mPrevious(bt2_heightfield_detail::tQueryMask)
{
    bt2_heightfield_detail::tQueryMask = mask;
}

Bt2TerrainQueryMaskScope::~Bt2TerrainQueryMaskScope()
{
    bt2_heightfield_detail::tQueryMask = mPrevious;
}

uint32_t Bt2TerrainQueryMaskScope::current()
{
    return bt2_heightfield_detail::tQueryMask;
}

// --- Shape ---

Bt2HeightfieldTerrainShape::Bt2HeightfieldTerrainShape(TerrainCollisionData* data)
    : mSizeX(data->gridSizeX), mMaxHeight(data->maxRawHeight), mSizeZ(data->gridSizeZ), mData(data),
      mLocalScaling(1.0f, 1.0f, 1.0f)
{
    m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
}

void Bt2HeightfieldTerrainShape::getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const
{
    const btVector3 half(mLocalScaling.x() * mSizeX * 0.5f, mLocalScaling.y() * mMaxHeight * 0.5f,
                         mLocalScaling.z() * mSizeZ * 0.5f);
    const btVector3 centre = transform(btVector3(0.0f, half.y(), 0.0f));
    const btMatrix3x3 absolute = transform.getBasis().absolute();
    const btScalar margin = getMargin();
    const btVector3 extent = btVector3(absolute[0].dot(half), absolute[1].dot(half), absolute[2].dot(half)) +
                             btVector3(margin, margin, margin);
    aabbMin = centre - extent;
    aabbMax = centre + extent;
}

void Bt2HeightfieldTerrainShape::setLocalScaling(const btVector3& scaling)
{
    mLocalScaling = scaling;
    mData->setLocalScaling(scaling.x(), scaling.y(), scaling.z());
}

void Bt2HeightfieldTerrainShape::calculateLocalInertia(btScalar, btVector3& inertia) const
{
    inertia.setValue(0.0f, 0.0f, 0.0f);
}

uint32_t Bt2HeightfieldTerrainShape::getQueryLevel(uint32_t mask) const
{
    uint32_t level = 0;
    if (mDisplacementFilter.group != 0 && (mask & mDisplacementFilter.mask) != 0)
        level = 2;
    else if (mDetailFilter.group != 0 && (mask & mDetailFilter.mask) != 0)
        level = 1;
    return std::min(level, mMaxLevel);
}

uint32_t Bt2HeightfieldTerrainShape::getBodyLevel(uint32_t group, uint32_t mask) const
{
    uint32_t level = 0;
    if ((group & mDisplacementFilter.group) != 0 && (mask & mDisplacementFilter.mask) != 0)
        level = 2;
    else if ((group & mDetailFilter.group) != 0 && (mask & mDetailFilter.mask) != 0)
        level = 1;
    return std::min(level, mMaxLevel);
}

void Bt2HeightfieldTerrainShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                                     const btVector3& aabbMax) const
{
    using namespace bt2_heightfield_detail;
    TerrainPhysicsCellCache* cache = mData->getCellCache();
    uint32_t mask = 0;
    auto* ray = dynamic_cast<btTriangleRaycastCallback*>(callback);
    if (auto* filtered = dynamic_cast<Bt2FilteredTriangleCallback*>(callback))
        mask = filtered->filterMask;
    else if (ray != nullptr || dynamic_cast<btTriangleConvexcastCallback*>(callback) != nullptr)
        mask = tQueryMask;
    const uint32_t level = getQueryLevel(mask);
    if (ray != nullptr)
    {
        walkRay(callback, ray->m_from, ray->m_to, level);
        return;
    }

    const float sx = mLocalScaling.x();
    const float sz = mLocalScaling.z();
    const uint32_t samplesX = mData->width;
    const uint32_t samplesZ = mData->height;
    const float gMinX = (aabbMin.x() - mData->minX) / sx;
    const float gMaxX = (aabbMax.x() - mData->minX) / sx;
    const float gMinZ = (aabbMin.z() - mData->minZ) / sz;
    const float gMaxZ = (aabbMax.z() - mData->minZ) / sz;
    const uint32_t x0 = clampCell(gMinX, samplesX - 1);
    const uint32_t z0 = clampCell(gMinZ, samplesZ - 1);
    // trunc(g) + 1, clamped to [0, samples].
    const float tx = std::trunc(gMaxX) + 1.0f;
    const float tz = std::trunc(gMaxZ) + 1.0f;
    const uint32_t x1 = tx > 0.0f ? static_cast<uint32_t>(std::min(tx, static_cast<float>(samplesX))) : 0;
    const uint32_t z1 = tz > 0.0f ? static_cast<uint32_t>(std::min(tz, static_cast<float>(samplesZ))) : 0;
    const float boxMin[3] = {aabbMin.x(), aabbMin.y(), aabbMin.z()};
    const float boxMax[3] = {aabbMax.x(), aabbMax.y(), aabbMax.z()};
    for (uint32_t z = z0; z < z1; ++z)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            TerrainPhysicsCell* cell = cache->acquireCell(x, z, level);
            if (cell == nullptr)
                continue;
            const uint32_t effective = cell->getEffectiveLevel(level);
            const TerrainCollisionLevel& lv = mData->levels[effective];
            uint32_t firstX = 0, firstZ = 0, countX = 0, countZ = 0;
            if (!cell->getQuadRange(effective, boxMin, boxMax, firstX, firstZ, countX, countZ))
            {
                for (uint32_t quad = 0; quad < lv.quadCount; ++quad)
                    reportQuad(callback, cell, effective, quad);
            }
            else
            {
                for (uint32_t qz = firstZ; qz < firstZ + countZ; ++qz)
                {
                    for (uint32_t qx = firstX; qx < firstX + countX; ++qx)
                        reportQuad(callback, cell, effective, qx + (qz << lv.shiftX));
                }
            }
            TerrainPhysicsCellCache::releaseCell(cell);
        }
    }
}

void Bt2HeightfieldTerrainShape::walkRay(btTriangleCallback* callback, const btVector3& from, const btVector3& to,
                                         uint32_t level) const
{
    using namespace bt2_heightfield_detail;
    TerrainPhysicsCellCache* cache = mData->getCellCache();
    const uint32_t cellsX = mData->width - 1;
    const uint32_t cellsZ = mData->height - 1;
    const double sx = mLocalScaling.x();
    const double sy = mLocalScaling.y();
    const double sz = mLocalScaling.z();
    const double fx = (from.x() - mData->minX) / sx;
    const double fy = from.y() / sy;
    const double fz = (from.z() - mData->minZ) / sz;
    const double tx = (to.x() - mData->minX) / sx;
    const double ty = to.y() / sy;
    const double tz = (to.z() - mData->minZ) / sz;

    if (fx == tx && fz == tz)
    {
        // A vertical ray meets one triangle; a point beside the grid meets none.
        if (!(fx >= 0.0 && fx <= cellsX && fz >= 0.0 && fz <= cellsZ))
            return;
        const uint32_t cx = std::min(clampCell(static_cast<float>(fx), cellsX), cellsX - 1);
        const uint32_t cz = std::min(clampCell(static_cast<float>(fz), cellsZ), cellsZ - 1);
        TerrainPhysicsCell* cell = cache->acquireCell(cx, cz, level);
        if (cell == nullptr)
            return;
        const uint32_t effective = cell->getEffectiveLevel(level);
        const TerrainCollisionLevel& lv = mData->levels[effective];
        const double px = (fx - cx) * lv.quadsX;
        const double pz = (fz - cz) * lv.quadsZ;
        const uint32_t qx = std::min<uint32_t>(static_cast<uint32_t>(std::max(std::floor(px), 0.0)), lv.quadMaskX);
        const uint32_t qz = std::min<uint32_t>(static_cast<uint32_t>(std::max(std::floor(pz), 0.0)), lv.quadMaskZ);
        const bool second = (px - qx) + (pz - qz) > 1.0;
        reportQuad(callback, cell, effective, qx + (qz << lv.shiftX), !second, second);
        TerrainPhysicsCellCache::releaseCell(cell);
        return;
    }

    const double dx = tx - fx;
    const double dy = ty - fy;
    const double dz = tz - fz;
    double tEnter = 0.0;
    double tExit = 1.0;
    auto clip = [&](double start, double delta, double high) {
        if (delta == 0.0)
            return;
        double t0 = (0.0 - start) / delta;
        double t1 = (high - start) / delta;
        if (t0 > t1)
            std::swap(t0, t1);
        tEnter = std::max(tEnter, t0);
        tExit = std::min(tExit, t1);
    };
    clip(fx, dx, cellsX);
    clip(fy, dy, mMaxHeight);
    clip(fz, dz, cellsZ);
    if (tEnter > tExit)
        return;
    // A ray that runs beside the grid on an axis it does not move along meets nothing.
    if ((dx == 0.0 && (fx < 0.0 || fx > cellsX)) || (dz == 0.0 && (fz < 0.0 || fz > cellsZ)) ||
        (dy == 0.0 && (fy < 0.0 || fy > mMaxHeight)))
        return;

    const double inf = std::numeric_limits<double>::infinity();
    const double ex = fx + dx * tEnter;
    const double ez = fz + dz * tEnter;
    int cx = static_cast<int>(std::min(std::floor(ex), static_cast<double>(cellsX - 1)));
    int cz = static_cast<int>(std::min(std::floor(ez), static_cast<double>(cellsZ - 1)));
    cx = std::max(cx, 0);
    cz = std::max(cz, 0);
    const int stepX = dx >= 0.0 ? 1 : -1;
    const int stepZ = dz >= 0.0 ? 1 : -1;
    double nextX = dx != 0.0 ? (cx + (stepX > 0 ? 1 : 0) - fx) / dx : inf;
    double nextZ = dz != 0.0 ? (cz + (stepZ > 0 ? 1 : 0) - fz) / dz : inf;
    double t = tEnter;
    while (cx >= 0 && cz >= 0 && cx < static_cast<int>(cellsX) && cz < static_cast<int>(cellsZ))
    {
        TerrainPhysicsCell* cell = cache->acquireCell(static_cast<uint32_t>(cx), static_cast<uint32_t>(cz), level);
        if (cell == nullptr)
            break;
        const uint32_t effective = cell->getEffectiveLevel(level);
        if (effective == 0)
        {
            reportQuad(callback, cell, 0, 0);
        }
        else
        {
            const TerrainCollisionLevel& lv = mData->levels[effective];
            const double qsx = 1.0 / lv.quadsX;
            const double qsz = 1.0 / lv.quadsZ;
            const double px = (fx + dx * t - cx) * lv.quadsX;
            const double pz = (fz + dz * t - cz) * lv.quadsZ;
            int qx = std::clamp(static_cast<int>(std::floor(px)), 0, static_cast<int>(lv.quadMaskX));
            int qz = std::clamp(static_cast<int>(std::floor(pz)), 0, static_cast<int>(lv.quadMaskZ));
            double quadNextX = dx != 0.0 ? (cx + (qx + (stepX > 0 ? 1 : 0)) * qsx - fx) / dx : inf;
            double quadNextZ = dz != 0.0 ? (cz + (qz + (stepZ > 0 ? 1 : 0)) * qsz - fz) / dz : inf;
            while (qx >= 0 && qz >= 0 && qx < static_cast<int>(lv.quadsX) && qz < static_cast<int>(lv.quadsZ))
            {
                reportQuad(callback, cell, effective, static_cast<uint32_t>(qx) + (static_cast<uint32_t>(qz) << lv.shiftX));
                if (quadNextX < quadNextZ)
                {
                    if (quadNextX > tExit)
                        break;
                    qx += stepX;
                    quadNextX += qsx / std::abs(dx);
                }
                else
                {
                    if (quadNextZ > tExit)
                        break;
                    qz += stepZ;
                    quadNextZ += qsz / std::abs(dz);
                }
            }
        }
        TerrainPhysicsCellCache::releaseCell(cell);
        if (nextX < nextZ)
        {
            t = nextX;
            if (t > tExit)
                break;
            cx += stepX;
            nextX += 1.0 / std::abs(dx);
        }
        else
        {
            t = nextZ;
            if (t > tExit)
                break;
            cz += stepZ;
            nextZ += 1.0 / std::abs(dz);
        }
    }
}

void Bt2HeightfieldTerrainShape::collideConvex(const btCollisionObjectWrapper* terrainWrap,
                                               const btCollisionObjectWrapper* convexWrap,
                                               btConvexPenetrationDepthSolver* penetrationSolver,
                                               btManifoldResult* result) const
{
    using namespace bt2_heightfield_detail;
    const auto* convex = static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    const btScalar margin = getMargin();
    const btTransform& terrainWorld = terrainWrap->getWorldTransform();
    const btTransform& convexWorld = convexWrap->getWorldTransform();
    const btTransform local = terrainWorld.inverseTimes(convexWorld);
    btVector3 boxMin, boxMax;
    convex->getAabb(local, boxMin, boxMax);
    if (margin != btScalar(0))
    {
        boxMin -= btVector3(margin, margin, margin);
        boxMax += btVector3(margin, margin, margin);
    }

    const uint32_t samplesX = mData->width;
    const uint32_t samplesZ = mData->height;
    const float sx = mLocalScaling.x();
    const float sz = mLocalScaling.z();
    const uint32_t x0 = clampCell((boxMin.x() - mData->minX) / sx, samplesX - 1);
    const uint32_t z0 = clampCell((boxMin.z() - mData->minZ) / sz, samplesZ - 1);
    const float tx = std::trunc((boxMax.x() - mData->minX) / sx) + 1.0f;
    const float tz = std::trunc((boxMax.z() - mData->minZ) / sz) + 1.0f;
    const uint32_t x1 = tx > 0.0f ? static_cast<uint32_t>(std::min(tx, static_cast<float>(samplesX))) : 0;
    const uint32_t z1 = tz > 0.0f ? static_cast<uint32_t>(std::min(tz, static_cast<float>(samplesZ))) : 0;
    if (x0 >= x1 || z0 >= z1)
        return;

    // The body's filter: a compound child's own entry, else the proxy's.
    const btCollisionObject* convexObject = convexWrap->getCollisionObject();
    uint32_t group = 0;
    uint32_t mask = 0;
    auto* data = static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(convexObject->getUserPointer());
    auto* physicsData = dynamic_cast<Bt2PhysicsUtil::PhysicsUserData*>(data);
    const btBroadphaseProxy* proxy = convexObject->getBroadphaseHandle();
    if (physicsData != nullptr && (physicsData->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE) != 0 &&
        (physicsData->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND) != 0 && convexWrap->m_index >= 0)
    {
        const auto* compound = static_cast<Bt2PhysicsUtil::CompoundUserData*>(physicsData);
        const uint64_t filter = compound->entries[convexWrap->m_index].collisionFilter;
        group = static_cast<uint32_t>(filter);
        mask = static_cast<uint32_t>(filter >> 32);
    }
    else if (proxy != nullptr)
    {
        group = static_cast<uint32_t>(proxy->m_collisionFilterGroup);
        mask = static_cast<uint32_t>(proxy->m_collisionFilterMask);
    }
    uint32_t level = getBodyLevel(group, mask);
    const int convexType = convex->getShapeType();
    // Only wheels and capsules press into the displacement level.
    if (convexType != WHEEL_SHAPE_TYPE && convexType != CAPSULE_SHAPE_TYPE)
        level = std::min<uint32_t>(level, 1);

    TerrainPhysicsCellCache* cache = mData->getCellCache();
    const float boxMinArray[3] = {boxMin.x(), boxMin.y(), boxMin.z()};
    const float boxMaxArray[3] = {boxMax.x(), boxMax.y(), boxMax.z()};
    const btPersistentManifold* manifold = result->getPersistentManifold();
    const btScalar breaking = manifold != nullptr ? manifold->getContactBreakingThreshold() : btScalar(0.02);
    const btScalar maxDistance = convex->getMargin() + margin + breaking;
    const bool terrainIsBody0 = result->getBody0Wrap()->getCollisionObject() == terrainWrap->getCollisionObject();

    for (uint32_t z = z0; z < z1; ++z)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            TerrainPhysicsCell* cell = cache->acquireCell(x, z, level);
            if (cell == nullptr)
                continue;
            const uint32_t effective = cell->getEffectiveLevel(level);
            const TerrainCollisionLevel& lv = mData->levels[effective];
            const float edgeThreshold = lv.quadSizeX * lv.quadSizeX * 0.025f;
            auto collideQuad = [&](uint32_t quad) {
                float v[24];
                const uint32_t id = cell->getQuadTriangles(effective, quad, v);
                for (uint32_t half = 0; half < 2; ++half)
                {
                    const float* p = v + half * 12;
                    const float top = std::max({p[1], p[5], p[9]});
                    const float bottom = std::min({p[1], p[5], p[9]});
                    if (top < boxMin.y() || bottom > boxMax.y())
                        continue;
                    btVector3 triangle[3] = {btVector3(p[0], p[1], p[2]), btVector3(p[4], p[5], p[6]),
                                             btVector3(p[8], p[9], p[10])};
                    btTriangleShape triangleShape(triangle[0], triangle[1], triangle[2]);
                    triangleShape.setMargin(margin);
                    const int triangleIndex = static_cast<int>(id + half);
                    btCollisionObjectWrapper triWrap(terrainWrap, &triangleShape, terrainWrap->getCollisionObject(),
                                                     terrainWorld, static_cast<int>(cell->key), triangleIndex);
                    const btCollisionObjectWrapper* saved = nullptr;
                    if (terrainIsBody0)
                    {
                        saved = result->getBody0Wrap();
                        result->setBody0Wrap(&triWrap);
                        result->setShapeIdentifiersA(static_cast<int>(cell->key), triangleIndex);
                    }
                    else
                    {
                        saved = result->getBody1Wrap();
                        result->setBody1Wrap(&triWrap);
                        result->setShapeIdentifiersB(static_cast<int>(cell->key), triangleIndex);
                    }
                    ConvexTriangleCallback callback;
                    callback.inner = result;
                    callback.triangle = triangle;
                    callback.partId = cell->key;
                    callback.triangleIndex = static_cast<uint32_t>(triangleIndex);
                    callback.cell = cell;
                    callback.cache = cache;
                    callback.terrainWrap = terrainWrap;
                    callback.shape = this;
                    callback.edgeThreshold = edgeThreshold;

                    btVoronoiSimplexSolver simplex;
                    btGjkPairDetector gjk(convex, &triangleShape, &simplex, penetrationSolver);
                    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
                    input.m_transformA = convexWorld;
                    input.m_transformB = terrainWorld;
                    input.m_maximumDistanceSquared = maxDistance * maxDistance;
                    gjk.getClosestPoints(input, callback, nullptr);

                    if (terrainIsBody0)
                        result->setBody0Wrap(saved);
                    else
                        result->setBody1Wrap(saved);
                }
            };
            uint32_t firstX = 0, firstZ = 0, countX = 0, countZ = 0;
            if (!cell->getQuadRange(effective, boxMinArray, boxMaxArray, firstX, firstZ, countX, countZ))
            {
                for (uint32_t quad = 0; quad < lv.quadCount; ++quad)
                    collideQuad(quad);
            }
            else
            {
                for (uint32_t qz = firstZ; qz < firstZ + countZ; ++qz)
                {
                    for (uint32_t qx = firstX; qx < firstX + countX; ++qx)
                        collideQuad(qx + (qz << lv.shiftX));
                }
            }
            TerrainPhysicsCellCache::releaseCell(cell);
        }
    }
}

// --- Convex-heightfield algorithm ---

btCollisionAlgorithm* Bt2ConvexHeightfieldCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2ConvexHeightfieldCollisionAlgorithm));
    return new (memory) Bt2ConvexHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, false, penetrationSolver);
}

btCollisionAlgorithm* Bt2ConvexHeightfieldCollisionAlgorithm::SwappedCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2ConvexHeightfieldCollisionAlgorithm));
    return new (memory) Bt2ConvexHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, true, penetrationSolver);
}

Bt2ConvexHeightfieldCollisionAlgorithm::Bt2ConvexHeightfieldCollisionAlgorithm(
    const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap, bool swapped, btConvexPenetrationDepthSolver* penetrationSolver)
    : btActivatingCollisionAlgorithm(info, body0Wrap, body1Wrap), mSwapped(swapped), mManifold(nullptr),
      mPenetrationSolver(penetrationSolver)
{
    const btCollisionObject* convex = (swapped ? body1Wrap : body0Wrap)->getCollisionObject();
    const btCollisionObject* terrain = (swapped ? body0Wrap : body1Wrap)->getCollisionObject();
    mManifold = m_dispatcher->getNewManifold(convex, terrain);
}

Bt2ConvexHeightfieldCollisionAlgorithm::~Bt2ConvexHeightfieldCollisionAlgorithm()
{
    if (mManifold != nullptr)
    {
        m_dispatcher->clearManifold(mManifold);
        m_dispatcher->releaseManifold(mManifold);
    }
}

void Bt2ConvexHeightfieldCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                              const btCollisionObjectWrapper* body1Wrap,
                                                              const btDispatcherInfo&, btManifoldResult* resultOut)
{
    const btCollisionObjectWrapper* terrainWrap = mSwapped ? body0Wrap : body1Wrap;
    const btCollisionObjectWrapper* convexWrap = mSwapped ? body1Wrap : body0Wrap;
    if (terrainWrap->getCollisionShape()->getShapeType() != CUSTOM_CONCAVE_SHAPE_TYPE)
        return;
    // Concave and compound shapes meet the terrain elsewhere, or not at all.
    if (convexWrap->getCollisionShape()->getShapeType() >= CONCAVE_SHAPES_START_HERE)
        return;
    const auto* shape = static_cast<const Bt2HeightfieldTerrainShape*>(terrainWrap->getCollisionShape());
    resultOut->setPersistentManifold(mManifold);
    mManifold->setBodies(convexWrap->getCollisionObject(), terrainWrap->getCollisionObject());
    shape->collideConvex(terrainWrap, convexWrap, mPenetrationSolver, resultOut);
    if (mManifold->getNumContacts() > 0)
        resultOut->refreshContactPoints();
}

btScalar Bt2ConvexHeightfieldCollisionAlgorithm::calculateTimeOfImpact(btCollisionObject*, btCollisionObject*,
                                                                       const btDispatcherInfo&, btManifoldResult*)
{
    return btScalar(1);
}

void Bt2ConvexHeightfieldCollisionAlgorithm::getAllContactManifolds(btManifoldArray& manifoldArray)
{
    if (mManifold != nullptr)
        manifoldArray.push_back(mManifold);
}
