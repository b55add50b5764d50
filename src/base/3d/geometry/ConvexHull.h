#pragma once
// Convex hulls of point clouds for the boundary-representation code: the hull as a closed triangle
// mesh, and whether the hull of a point set touches a triangle (a GJK distance of exactly zero).
// Point arrays are packed floats, three per point. Bullet types are only forward-declared here.
#include <cstdint>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

class btVoronoiSimplexSolver;

// The input of the distance query between two point clouds, each placed by its matrix.
struct GjkPointCloudQuery
{
    Matrix4x4 matrixA;
    Matrix4x4 matrixB;
    int32_t numPointsA = 0;
    const float* pointsA = nullptr;
    int32_t numPointsB = 0;
    const float* pointsB = nullptr;
    float maximumDistanceSquared = 1e18f;
    float marginA = 0.0f;
    float marginB = 0.0f;
};

// The hull of count points as vertices (3 floats each) and triangles (3 indices each), both
// allocated with new[] and owned by the caller. Points closer than sqrt(0.001) to an earlier kept
// one, and points with a coordinate that is not finite, are dropped first; the kept points are
// packed, in input order, to the front of points, whose contents are otherwise lost. Each hull face
// is fanned from the source vertex of the edge the hull names it by.
void buildConvexHull(float* points, int32_t count, float*& outVertices, int32_t& outVertexCount,
                     int32_t*& outIndices, uint32_t& outTriangleCount);

// Drops every point closer than sqrt(0.001) to an earlier kept one, and every point with a
// coordinate that is not finite; the kept points move, in input order, to the front of points.
// Returns their number. Linear in count for spread-out clouds (a grid finds the near candidates).
uint32_t packDistinctPoints(float* points, uint32_t count);

// Whether the hull of count points and the triangle (9 floats) are at distance exactly zero.
bool convexHullIntersectsTriangle(const float* points, int32_t count, const float* triangle);

// The GJK distance loop over two point clouds. distance stays at the largest float when the loop
// ends without a result (iteration limit, or a full simplex that does not reach the origin); the
// result is then the number of iterations run, otherwise 0.
int32_t computeGjkDistance(btVoronoiSimplexSolver& solver, const GjkPointCloudQuery& query, float& distance,
                           Vector3& normal, Vector3& pointOnB);

// The point of the cloud farthest along direction (the first of equal ones); (0, 0, 0) for no points.
// A direction shorter than 0.01 counts as (1, 0, 0).
void getPointCloudSupport(Vector3& out, const Vector3& direction, const float* points, uint32_t count);
