#pragma once
// A plane as normal and distance, four floats in that order. A point p is inside (on the positive
// side) when normal . p + d > 0.
#include <cstdint>

#include "base/misc/Vector3.h"

struct Plane
{
    Vector3 normal = Vector3(0.0f, 1.0f, 0.0f);
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(float nx, float ny, float nz, float d_) : normal(nx, ny, nz), d(d_) {}

    // normal . p + d: positive inside.
    float getDistance(const Vector3& p) const { return normal.x * p.x + normal.y * p.y + normal.z * p.z + d; }

    // The plane through three points: normal (p1 - p0) x (p2 - p0), normalised as Vector3::normalize
    // does, and d = -normal . p0.
    static Plane& setFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2);

    // Divides all four components by the normal's length unless its squared length is at most 1e-6.
    Plane& normalize();
    // The line where this plane meets the other: a point on it and its unit direction. Parallel
    // planes (direction shorter than 1e-6) give false with both outputs zero.
    bool intersectPlane(const Plane& other, Vector3& outPoint, Vector3& outDirection) const;
};

namespace MathUtil
{
// Least-squares plane of count points (packed x, y, z): normal = the product of the two principal
// axes (not renormalised), passing through the centroid.
void fitPlaneToPoints(Plane& outPlane, const float* points, uint32_t count);
}
