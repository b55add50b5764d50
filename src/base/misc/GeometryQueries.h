#pragma once
// Geometric questions for physics queries, traffic, animals, picking, tree cutting and mesh import:
// closest points, point-in-shape tests, overlap tests, ray and segment intersections and per-vertex
// tangents. Single precision unless stated; nothing allocates except the tangent builders.
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

// A rectangle on the ground plane (x and z): the axis is the unit direction of its length.
struct OrientedRect
{
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float axisX = 1.0f;
    float axisZ = 0.0f;
    float halfAcross = 0.0f;
    float halfAlong = 0.0f;
    float margin = 0.0f;
};

namespace MathUtil
{
// Closest points of line 1 (p + s u) and line 2 (q + t v). Parallel lines give false with point 1 = p.
bool getClosestPointsOnLines(const Vector3& p, const Vector3& u, const Vector3& q, const Vector3& v,
                             Vector3& outPoint1, Vector3& outPoint2);
// Convex quad of either winding; the boundary counts as inside.
bool isPointInQuad2D(const Vector2& point, const Vector2& q1, const Vector2& q2, const Vector2& q3, const Vector2& q4);
// Even-odd rule; an empty polygon gives false.
bool isPointInPolygon2D(const Vector2& point, const std::vector<Vector2>& polygon);
// Front faces only (counter-clockwise a, b, c seen from the ray origin); the hit may lie up to 1e-4
// (in units of the determinant) outside an edge. outT is in units of the direction's length.
bool intersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                          const Vector3& c, float& outT);
// Proper crossings only: segments that share an end point or lie on one line do not intersect.
bool intersectSegments2D(const Vector2& p0, const Vector2& p1, const Vector2& q0, const Vector2& q1, float& outX,
                         float& outY);
float getSquaredDistancePointSegment(const Vector3& a, const Vector3& b, const Vector3& p);
float getSquaredDistancePointTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
// Touching counts as overlapping.
bool testSphereBox(const Vector3& centre, float radius, const Vector3& boxMin, const Vector3& boxMax);
// Cylinder along principal axis 0, 1 or 2 with the given full height.
bool testCylinderBox(const Vector3& centre, float radius, float height, uint32_t axis, const Vector3& boxMin,
                     const Vector3& boxMax);
// Separating-axis test of box B against box A, both given in A's frame: rotation[i][j] is A's axis i
// dotted with B's axis j (B's axes are the columns, the transpose of an engine matrix's rows).
bool testOrientedBoxesOverlap(const float rotation[3][3], const Vector3& centreB, const Vector3& halfExtentsB,
                              const Vector3& centreA, const Vector3& halfExtentsA);
// Touching counts; margin adds to both rectangles' own margins.
bool testOrientedRectsOverlap(const OrientedRect& a, const OrientedRect& b, float margin);
// The rectangle's corner furthest in direction (x, z), pushed out by the margin along the direction.
Vector2& getOrientedRectSupportPoint(const OrientedRect& rect, const Vector2& direction, Vector2& outPoint);

// Per-vertex tangents (x, y, z, handedness w = +-1) from positions, normals and texture coordinates.
// A vertex without usable texture-coordinate gradients gets (1, 0, 0, 1).
void computeTangents16(uint32_t vertexCount, const float* positions, const float* normals, const float* uvs,
                       uint32_t triangleCount, const uint16_t* indices, float* outTangents);
void computeTangents32(uint32_t vertexCount, const float* positions, const float* normals, const float* uvs,
                       uint32_t triangleCount, const uint32_t* indices, float* outTangents);
}
