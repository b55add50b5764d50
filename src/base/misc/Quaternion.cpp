#include "base/misc/Quaternion.h"

#include <cmath>

void Quaternion::multiply(Quaternion& out, const Quaternion& a, const Quaternion& b)
{
    Quaternion r(a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
    out = r;
}

void Quaternion::rotateVector(const Quaternion& q, const Vector3& v, Vector3& out)
{
    Quaternion t;
    multiply(t, q, Quaternion(0.0f, v.x, v.y, v.z));
    Quaternion r;
    multiply(r, t, q.conjugate());
    out = Vector3(r.x, r.y, r.z);
}

Quaternion& Quaternion::fromAxisAngle(Quaternion& out, float angle, const Vector3& axis)
{
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    float ax = axis.x, ay = axis.y, az = axis.z;
    const float lengthSquared = ax * ax + ay * ay + az * az;
    if (lengthSquared > 1e-6f)
    {
        const float inv = 1.0f / std::sqrt(lengthSquared);
        ax *= inv;
        ay *= inv;
        az *= inv;
    }
    out = Quaternion(std::cos(half), ax * s, ay * s, az * s);
    return out;
}
