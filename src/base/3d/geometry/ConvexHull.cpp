#include "base/3d/geometry/ConvexHull.h"

#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/misc/MathUtil.h"

namespace convex_hull_detail
{
constexpr float MIN_DISTANCE_SQ = 0.001f;

btVector3 toBt(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

Vector3 fromBt(const btVector3& v)
{
    return Vector3(v.x(), v.y(), v.z());
}

// The support point of one cloud in world space: the direction goes into the cloud's frame
// through the inverse matrix, the point comes back through the matrix, less the position offset.
btVector3 worldSupport(const btVector3& direction, const Matrix4x4& matrix, const Matrix4x4& inverse,
                       const float* points, int32_t count, const Vector3& offset)
{
    const Vector3 local = inverse.transformDirection(fromBt(direction));
    Vector3 support;
    getPointCloudSupport(support, local, points, count > 0 ? static_cast<uint32_t>(count) : 0u);
    const Vector3 world = matrix.transformPoint(support);
    return btVector3(world.x - offset.x, world.y - offset.y, world.z - offset.z);
}
} // namespace convex_hull_detail

uint32_t packDistinctPoints(float* points, uint32_t count)
{
    using namespace convex_hull_detail;
    // Cells as wide as the distance limit: a point within it of a kept one lies in a neighbouring
    // cell, so the result is that of comparing each point with every kept one.
    const float cell = std::sqrt(MIN_DISTANCE_SQ);
    auto cellOf = [cell](float v) { return static_cast<int64_t>(std::floor(v / cell)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
        return (static_cast<uint64_t>(x) * 73856093u) ^ (static_cast<uint64_t>(y) * 19349663u) ^
               (static_cast<uint64_t>(z) * 83492791u);
    };
    std::unordered_multimap<uint64_t, uint32_t> grid;
    grid.reserve(count);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float p[3] = {points[i * 3], points[i * 3 + 1], points[i * 3 + 2]};
        // Also keeps huge coordinates out of the integer cell numbers.
        if (!(std::fabs(p[0]) < 1e15f && std::fabs(p[1]) < 1e15f && std::fabs(p[2]) < 1e15f))
            continue;
        const int64_t cx = cellOf(p[0]), cy = cellOf(p[1]), cz = cellOf(p[2]);
        bool near = false;
        for (int64_t dx = -1; dx <= 1 && !near; ++dx)
            for (int64_t dy = -1; dy <= 1 && !near; ++dy)
                for (int64_t dz = -1; dz <= 1 && !near; ++dz)
                {
                    auto range = grid.equal_range(key(cx + dx, cy + dy, cz + dz));
                    for (auto it = range.first; it != range.second && !near; ++it)
                    {
                        const float* q = points + static_cast<size_t>(it->second) * 3;
                        const float ex = p[0] - q[0], ey = p[1] - q[1], ez = p[2] - q[2];
                        near = ex * ex + ey * ey + ez * ez < MIN_DISTANCE_SQ;
                    }
                }
        if (near)
            continue;
        grid.emplace(key(cx, cy, cz), kept);
        points[kept * 3] = p[0];
        points[kept * 3 + 1] = p[1];
        points[kept * 3 + 2] = p[2];
        ++kept;
    }
    return kept;
}

void buildConvexHull(float* points, int32_t count, float*& outVertices, int32_t& outVertexCount, int32_t*& outIndices,
                     uint32_t& outTriangleCount)
{
    const uint32_t n = points != nullptr && count > 0 ? packDistinctPoints(points, static_cast<uint32_t>(count)) : 0;
    btConvexHullComputer hull;
    if (n > 0)
        hull.compute(points, 12, static_cast<int>(n), 0.0f, 0.0f);

    const int vertexCount = hull.vertices.size();
    outVertexCount = vertexCount;
    outVertices = new float[static_cast<size_t>(vertexCount) * 3];
    for (int i = 0; i < vertexCount; ++i)
        for (int k = 0; k < 3; ++k)
            outVertices[i * 3 + k] = hull.vertices[i][k];

    // Each face's vertex cycle, from the source of its naming edge along the face's next edges.
    std::vector<int32_t> indices;
    std::vector<int32_t> cycle;
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        cycle.clear();
        cycle.push_back(first->getSourceVertex());
        cycle.push_back(first->getTargetVertex());
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
             e != first && e->getTargetVertex() != cycle[0] && cycle.size() <= static_cast<size_t>(vertexCount);
             e = e->getNextEdgeOfFace())
            cycle.push_back(e->getTargetVertex());
        for (size_t k = 2; k < cycle.size(); ++k)
        {
            indices.push_back(cycle[0]);
            indices.push_back(cycle[k - 1]);
            indices.push_back(cycle[k]);
        }
    }
    outTriangleCount = static_cast<uint32_t>(indices.size() / 3);
    outIndices = new int32_t[indices.size()];
    for (size_t i = 0; i < indices.size(); ++i)
        outIndices[i] = indices[i];
}

void getPointCloudSupport(Vector3& out, const Vector3& direction, const float* points, uint32_t count)
{
    Vector3 d(1.0f, 0.0f, 0.0f);
    const float lengthSq = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (lengthSq >= 1e-4f)
    {
        const float inv = 1.0f / std::sqrt(lengthSq);
        d = Vector3(direction.x * inv, direction.y * inv, direction.z * inv);
    }
    out = Vector3(0.0f, 0.0f, 0.0f);
    float best = -FLT_MAX;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = points + static_cast<size_t>(i) * 3;
        const float dot = p[0] * d.x + p[1] * d.y + p[2] * d.z;
        if (dot > best)
        {
            best = dot;
            out = Vector3(p[0], p[1], p[2]);
        }
    }
}

int32_t computeGjkDistance(btVoronoiSimplexSolver& solver, const GjkPointCloudQuery& query, float& distance,
                           Vector3& normal, Vector3& pointOnB)
{
    using namespace convex_hull_detail;
    distance = FLT_MAX;
    solver.reset();
    // Repeated support points must be recognised exactly, not within Bullet's default threshold.
    solver.setEqualVertexThreshold(0.0f);
    Matrix4x4 inverseA, inverseB;
    if (!MathUtil::invertAffineMatrix4x4(inverseA, query.matrixA) ||
        !MathUtil::invertAffineMatrix4x4(inverseB, query.matrixB))
        return 0;
    const Vector3 ta = query.matrixA.getTranslation();
    const Vector3 tb = query.matrixB.getTranslation();
    const Vector3 offset((ta.x + tb.x) * 0.5f, (ta.y + tb.y) * 0.5f, (ta.z + tb.z) * 0.5f);

    btVector3 v(0.0f, 1.0f, 0.0f);
    btScalar d2 = 1e18f;
    int32_t iterations = 0;
    for (;;)
    {
        const btVector3 p = worldSupport(-v, query.matrixA, inverseA, query.pointsA, query.numPointsA, offset);
        const btVector3 q = worldSupport(v, query.matrixB, inverseB, query.pointsB, query.numPointsB, offset);
        const btVector3 w = p - q;
        const btScalar delta = v.dot(w);
        if (delta > 0.0f && delta * delta > d2 * query.maximumDistanceSquared)
            break;
        if (solver.inSimplex(w))
            break;
        if (d2 - delta <= d2 * 1e-6f)
            break;
        solver.addVertex(w, p, q);
        btVector3 closest;
        if (!solver.closest(closest))
            break;
        const btScalar closestSq = closest.length2();
        if (closestSq < 1e-6f)
        {
            v = closest;
            break;
        }
        if (d2 - closestSq <= SIMD_EPSILON * d2)
        {
            d2 = closestSq;
            break;
        }
        v = closest;
        d2 = closestSq;
        if (iterations > 1000 || solver.fullSimplex())
            return iterations + 1;
        ++iterations;
    }

    const btScalar lengthSq = v.length2();
    btVector3 pA(0.0f, 0.0f, 0.0f), pB(0.0f, 0.0f, 0.0f);
    if (solver.numVertices() > 0)
        solver.compute_points(pA, pB);
    if (lengthSq <= 1.4210855e-14f)
    {
        distance = 0.0f;
    }
    else
    {
        const btScalar length = std::sqrt(lengthSq);
        distance = length - query.marginA - query.marginB;
        normal = fromBt(v / length);
        pB += v * (query.marginB / length);
    }
    pointOnB = Vector3(pB.x() + offset.x, pB.y() + offset.y, pB.z() + offset.z);
    return 0;
}

bool convexHullIntersectsTriangle(const float* points, int32_t count, const float* triangle)
{
    GjkPointCloudQuery query;
    query.numPointsA = count;
    query.pointsA = points;
    query.numPointsB = 3;
    query.pointsB = triangle;
    query.maximumDistanceSquared = 1e18f;
    btVoronoiSimplexSolver solver;
    float distance = FLT_MAX;
    Vector3 normal, pointOnB;
    computeGjkDistance(solver, query, distance, normal, pointOnB);
    return distance == 0.0f;
}
