#pragma once
// The engine's small vectors. Plain float records with inline arithmetic; the world is Y-up and a
// direction is only unit length where the caller made it so.
#include <cmath>

struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    // Divides by the length unless the squared length is at most 1e-6, which leaves it unchanged.
    Vector2& normalize()
    {
        float lengthSq = x * x + y * y;
        if (lengthSq > 1e-6f)
        {
            float inv = 1.0f / std::sqrt(lengthSq);
            x *= inv;
            y *= inv;
        }
        return *this;
    }

    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
};

struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Divides by the length unless the squared length is at most 1e-6: tiny vectors keep their
    // direction undefined rather than blowing up. Returns this vector.
    Vector3& normalize()
    {
        float lengthSq = x * x + y * y + z * z;
        if (lengthSq > 1e-6f)
        {
            float length = std::sqrt(lengthSq);
            x /= length;
            y /= length;
            z /= length;
        }
        return *this;
    }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float lengthSquared() const { return x * x + y * y + z * z; }

    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    constexpr Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }
    constexpr Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    constexpr Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: x.cross(y) is z.
    constexpr Vector3 cross(const Vector3& o) const
    {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
};

constexpr Vector3 operator*(float s, const Vector3& v)
{
    return v * s;
}
