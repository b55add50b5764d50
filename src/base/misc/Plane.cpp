#include "base/misc/Plane.h"

#include <cmath>

#include "base/misc/PointSet.h"

Plane& Plane::normalize()
{
    float lengthSq = normal.lengthSquared();
    if (lengthSq > 1e-6f)
    {
        float length = std::sqrt(lengthSq);
        normal = Vector3(normal.x / length, normal.y / length, normal.z / length);
        d /= length;
    }
    return *this;
}

bool Plane::intersectPlane(const Plane& other, Vector3& outPoint, Vector3& outDirection) const
{
    const Vector3& n1 = normal;
    const Vector3& n2 = other.normal;
    const float d1 = d;
    const float d2 = other.d;
    Vector3 dir = n1.cross(n2);
    if (dir.length() < 1e-6f)
    {
        outPoint = Vector3();
        outDirection = Vector3();
        return false;
    }
    float ax = std::fabs(dir.x);
    float ay = std::fabs(dir.y);
    float az = std::fabs(dir.z);
    // Zero the coordinate along which the line runs most steeply: the remaining 2x2 system has the
    // largest determinant.
    if (az > ax && az > ay)
        outPoint = Vector3((d2 * n1.y - d1 * n2.y) / dir.z, (d1 * n2.x - d2 * n1.x) / dir.z, 0.0f);
    else if (ay > ax)
        outPoint = Vector3((d1 * n2.z - d2 * n1.z) / dir.y, 0.0f, (d2 * n1.x - d1 * n2.x) / dir.y);
    else
        outPoint = Vector3(0.0f, (d2 * n1.z - d1 * n2.z) / dir.x, (d1 * n2.y - d2 * n1.y) / dir.x);
    outDirection = dir;
    outDirection.normalize();
    return true;
}

namespace MathUtil
{
void fitPlaneToPoints(Plane& outPlane, const float* points, uint32_t count)
{
    PointSet set(points, count);
    Vector3 centroid;
    centrePoints(set, centroid);
    Vector3 axis1;
    getPrincipalAxis(set, axis1);
    for (uint32_t i = 0; i < set.getNumPoints(); ++i)
    {
        float* p = set.getPoint(i);
        float along = p[0] * axis1.x + p[1] * axis1.y + p[2] * axis1.z;
        p[0] -= along * axis1.x;
        p[1] -= along * axis1.y;
        p[2] -= along * axis1.z;
    }
    Vector3 axis2;
    getPrincipalAxis(set, axis2);
    outPlane.normal = axis1.cross(axis2);
    outPlane.d = -outPlane.normal.dot(centroid);
}
}

Plane& Plane::setFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    out.normal = (p1 - p0).cross(p2 - p0);
    out.normal.normalize();
    out.d = -out.normal.dot(p0);
    return out;
}
