#pragma once
// Helpers over point lists: principal axes of a point cloud, the oriented box of a mesh, the 2D
// convex hull, ear-clipping triangulation and the radical-inverse sequence. They allocate only
// private working copies and report nothing to the log.
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

struct Matrix4x4;

// A working copy of points (packed x, y, z). The statistics helpers change it in place.
struct PointSet
{
    std::vector<float> coords;

    PointSet() = default;
    PointSet(const float* points, uint32_t count) : coords(points, points + 3 * static_cast<size_t>(count)) {}

    uint32_t getNumPoints() const { return static_cast<uint32_t>(coords.size() / 3); }
    float* getPoint(uint32_t i) { return &coords[3 * static_cast<size_t>(i)]; }
    const float* getPoint(uint32_t i) const { return &coords[3 * static_cast<size_t>(i)]; }
};

// Upper triangle of the symmetric 3x3 second-moment matrix.
struct Covariance
{
    float xx = 0.0f;
    float xy = 0.0f;
    float xz = 0.0f;
    float yy = 0.0f;
    float yz = 0.0f;
    float zz = 0.0f;
};

namespace MathUtil
{
// Moves every point by minus the centroid ((0, 0, 0) for an empty set).
void centrePoints(PointSet& pointSet, Vector3& outCentroid);
// Sums of the products about the coordinate origin, divided by the largest magnitude when that
// exceeds 1 (only the eigenvector directions are used).
void computeCovariance(const PointSet& pointSet, Covariance& out);
// Unit eigenvector of the covariance's eigenvalue of largest magnitude (closed form); returns that
// eigenvalue. All-equal eigenvalues (an empty set among them) give (1, 0, 0).
float getPrincipalAxis(const PointSet& pointSet, Vector3& outAxis);
// Eigenvector of a simple eigenvalue from the largest cofactor of A - lambda I; (0, 0, 0) and 0 when
// it vanishes. Returns lambda otherwise.
float getEigenvector(const Covariance& covariance, float lambda, Vector3& outVector);
// An eigenvector of a repeated eigenvalue (perpendicular to the rank-one rows of A - lambda I).
void getEigenvectorOfDoubleRoot(const Covariance& covariance, float lambda, Vector3& outVector);

// Oriented box around the points: rows 0 to 2 of outMatrix are the box axes, row 3 its centre, plus
// the half extents. Enclosing, not always the tightest. (The overload for a boundary representation
// is in Brep.h.)
void computeOrientedBoundingBox(PointSet set, Matrix4x4& outMatrix, float outHalfExtents[3]);

// Signed area of a polygon given as packed (x, y) pairs; positive counter-clockwise (y up).
float computePolygonArea2D(const float* points, uint32_t count);
// Whether the corner (V[u], V[v], V[w]) turns left by at least 1e-9 and no other of the first n
// listed points lies inside the triangle or on its edges.
bool isPolygonEar2D(const float* points, uint32_t u, uint32_t v, uint32_t w, uint32_t n, const uint32_t* indices);

// Van der Corput value of i in the given base; 0 gives 0.
float radicalInverse(uint32_t i, uint32_t base);
}

// Convex hull of count points whose x and y floats start every strideBytes bytes. outIndices gets
// the hull's point indices counter-clockwise (y up) from the smallest point (by x, then y), without
// collinear points; fewer than two points give an empty hull.
void buildConvexHull2D(const void* points, uint32_t strideBytes, uint32_t count, std::vector<uint32_t>& outIndices);
// Ear clipping of a simple polygon of count packed (x, y) pairs; index triples are appended to
// outIndices. Returns false when it gets stuck (the triples appended so far stay).
bool triangulatePolygon2D(const float* points, uint32_t count, std::vector<uint16_t>& outIndices);
