#pragma once
// Matrix, quaternion and viewport helpers of the engine's math (see Matrix4x4.h for the
// conventions). MathUtil is a namespace rather than a class so that each area of helpers (point
// sets, solvers, geometric queries, random numbers, ...) declares its share in its own light header.
// None allocates, locks or logs; degenerate input takes the documented fall-back.
#include <cstdint>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Quaternion.h"
#include "base/misc/Vector3.h"

// The target rectangle of a viewport mapping, in the caller's units.
struct ViewportRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

namespace MathUtil
{
// Full product: the transform that applies b first, then a, so a world matrix is
// (parent world, local). out may be a or b.
void multiplyMatrix4x4(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);

// t in (0, 1): a + (b - a) * t; t >= 1: exactly b; anything else (t <= 0, not a number): exactly a.
void lerpVector3(Vector3& out, float t, const Vector3& a, const Vector3& b);
// The same for two floats.
void lerpVector2(Vector2& out, float t, const Vector2& a, const Vector2& b);

// Cofactor inverse of the 3x3 part plus the inverse translation. Fails (out untouched) when
// |det| <= 1e-36.
bool invertAffineMatrix4x4(Matrix4x4& out, const Matrix4x4& m);
// General inverse. Fails when |det| < 1e-36, leaving the unscaled adjugate in out.
bool invertMatrix4x4(Matrix4x4& out, const Matrix4x4& m);

// Euler angles of the basis with z = -v, x = z x u, y = z x x.
void getEulerAnglesFromDirection(const Vector3& u, const Vector3& v, Vector3& out);

// k when v is exactly 2^k; 0 for 0 and for every other value.
uint32_t getLog2(uint32_t v);

// Quaternion of m's 3x3 rotation part (rows must be orthonormal).
void matrixToQuaternion(Quaternion& out, const Matrix4x4& m);
// Normalised linear interpolation along the shorter arc. A zero-length result is not guarded.
void nlerpQuaternion(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
// Spherical interpolation; below an angle of 0.001 the result is exactly a.
void slerpQuaternion(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
// Euler angles (x, then y, then z) of q; Matrix4x4::compose of the result rebuilds q's rotation.
void quaternionToEuler(const Quaternion& q, Vector3& out);

// World point to viewport coordinates through view, then projection; no y flip, no check for
// points behind the eye.
void projectToViewport(float x, float y, float z, const Matrix4x4& projection, const Matrix4x4& view,
                       const ViewportRect& viewport, float& outX, float& outY, float& outDepth);
// Viewport coordinates and depth back to a world point. A singular product is not reported.
void unprojectFromViewport(float x, float y, float depth, const Matrix4x4& projection, const Matrix4x4& view,
                           const ViewportRect& viewport, float& outX, float& outY, float& outZ);

// Separating-axis test of an oriented box against an axis-aligned one. basis is 3 x 3 floats in
// Bullet's layout (row i holds the world-axis-i components of the box's three local axes); the
// axis-aligned box is given by its centre and three half extents. True when no axis separates them.
bool testOBBOverlapsAABB(const float basis[9], const Vector3& centre, const Vector3& halfExtents,
                         const Vector3& boxCentre, const float boxHalfExtents[3]);
// A cylinder along world axis (0 X, 1 Y, 2 Z) against the box [boxMin, boxMax]: its extent along the
// axis is treated as a slab, across the axis as a circle.
bool testCylinderOverlapsAABB(const float centre[3], float radius, float height, uint32_t axis,
                              const float boxMin[3], const float boxMax[3]);
// Squared distance from point to the nearest point of segment start-end; the projection is clamped
// to the segment, and a degenerate segment gives the distance to start.
float getPointSegmentDistanceSquared(const Vector3& start, const Vector3& end, const Vector3& point);
}
