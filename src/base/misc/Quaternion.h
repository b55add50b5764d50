#pragma once
// The engine's rotation quaternion, stored w, x, y, z (w the scalar part). Rotations use unit
// quaternions and the Hamilton product; q rotates v as q * v * conj(q). Script functions exchange
// quaternions as x, y, z, w: the binding layer reorders.
#include "base/misc/Vector3.h"

struct Quaternion
{
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    constexpr float dot(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
    constexpr Quaternion conjugate() const { return Quaternion(w, -x, -y, -z); }
    constexpr bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }

    // Hamilton product a * b (b's rotation applied first). out may be a or b.
    static void multiply(Quaternion& out, const Quaternion& a, const Quaternion& b);
    // this = this * q.
    Quaternion& operator*=(const Quaternion& q)
    {
        multiply(*this, *this, q);
        return *this;
    }
    // The rotation by angle (radians) about axis; the axis is made unit length when it has a length
    // (squared above 1e-6), so a zero axis gives (cos(angle / 2), 0, 0, 0).
    static Quaternion& fromAxisAngle(Quaternion& out, float angle, const Vector3& axis);
    // out = q * (0, v) * conj(q); q is taken as unit length.
    static void rotateVector(const Quaternion& q, const Vector3& v, Vector3& out);
};
