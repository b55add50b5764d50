#include "base/misc/MathUtil.h"

#include <algorithm>
#include <cmath>

namespace math_util_detail
{
constexpr float HALF_PI = 1.5707964f;

// Row vector (x, y, z, w) times m, all four components.
inline void transformRow4(const Matrix4x4& m, const float in[4], float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}
}

namespace MathUtil
{
void multiplyMatrix4x4(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b)
{
    // Computed into a local so that out may alias an input; the compiler keeps it in registers.
    float r[4][4];
    for (int i = 0; i < 4; ++i)
    {
        const float* bi = b.m[i];
        r[i][0] = bi[0] * a.m[0][0] + bi[1] * a.m[1][0] + bi[2] * a.m[2][0] + bi[3] * a.m[3][0];
        r[i][1] = bi[0] * a.m[0][1] + bi[1] * a.m[1][1] + bi[2] * a.m[2][1] + bi[3] * a.m[3][1];
        r[i][2] = bi[0] * a.m[0][2] + bi[1] * a.m[1][2] + bi[2] * a.m[2][2] + bi[3] * a.m[3][2];
        r[i][3] = bi[0] * a.m[0][3] + bi[1] * a.m[1][3] + bi[2] * a.m[2][3] + bi[3] * a.m[3][3];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = r[i][j];
}

void lerpVector3(Vector3& out, float t, const Vector3& a, const Vector3& b)
{
    if (t > 0.0f && t < 1.0f)
        out = Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    else if (t >= 1.0f)
        out = b;
    else
        out = a;
}

void lerpVector2(Vector2& out, float t, const Vector2& a, const Vector2& b)
{
    if (t > 0.0f && t < 1.0f)
        out = Vector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    else if (t >= 1.0f)
        out = b;
    else
        out = a;
}

bool invertAffineMatrix4x4(Matrix4x4& out, const Matrix4x4& m)
{
    const float(*a)[4] = m.m;
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c10 = a[0][1] * a[2][2] - a[0][2] * a[2][1];
    float c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    float det = a[0][0] * c00 - a[1][0] * c10 + a[2][0] * c20;
    if (!(std::fabs(det) > 1e-36f))
        return false;
    float inv = 1.0f / det;
    Matrix4x4 r;
    r.m[0][0] = c00 * inv;
    r.m[0][1] = -c10 * inv;
    r.m[0][2] = c20 * inv;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(a[3][0] * r.m[0][j] + a[3][1] * r.m[1][j] + a[3][2] * r.m[2][j]);
    r.m[3][3] = 1.0f;
    out = r;
    return true;
}

bool invertMatrix4x4(Matrix4x4& out, const Matrix4x4& mat)
{
    const float* m = &mat.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // First row of m against the first column of the adjugate.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    float* o = &out.m[0][0];
    if (std::fabs(det) < 1e-36f)
    {
        for (int i = 0; i < 16; ++i)
            o[i] = inv[i];
        return false;
    }
    float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        o[i] = inv[i] * scale;
    return true;
}

void getEulerAnglesFromDirection(const Vector3& u, const Vector3& v, Vector3& out)
{
    Vector3 z = -v;
    Vector3 x = z.cross(u);
    x.normalize();
    Vector3 y = z.cross(x);
    y.normalize();
    Matrix4x4 basis;
    basis.setRow(0, x, 0.0f);
    basis.setRow(1, y, 0.0f);
    basis.setRow(2, z, 0.0f);
    Matrix4x4::getEulerAngles(basis, out);
}

uint32_t getLog2(uint32_t v)
{
    if (v == 0 || (v & (v - 1)) != 0)
        return 0;
    uint32_t k = 0;
    while (v > 1)
    {
        v >>= 1;
        ++k;
    }
    return k;
}

void matrixToQuaternion(Quaternion& out, const Matrix4x4& matrix)
{
    const float(*m)[4] = matrix.m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace >= 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        float r = 0.5f / s;
        out = Quaternion(s * 0.5f, (m[1][2] - m[2][1]) * r, (m[2][0] - m[0][2]) * r, (m[0][1] - m[1][0]) * r);
    }
    else if (m[2][2] > (m[0][0] > m[1][1] ? m[0][0] : m[1][1]))
    {
        float s = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
        float r = 0.5f / s;
        out = Quaternion((m[0][1] - m[1][0]) * r, (m[2][0] + m[0][2]) * r, (m[2][1] + m[1][2]) * r, s * 0.5f);
    }
    else if (m[0][0] < m[1][1])
    {
        float s = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f);
        float r = 0.5f / s;
        out = Quaternion((m[2][0] - m[0][2]) * r, (m[1][0] + m[0][1]) * r, s * 0.5f, (m[2][1] + m[1][2]) * r);
    }
    else
    {
        float s = std::sqrt(m[0][0] - m[2][2] - m[1][1] + 1.0f);
        float r = 0.5f / s;
        out = Quaternion((m[1][2] - m[2][1]) * r, s * 0.5f, (m[1][0] + m[0][1]) * r, (m[2][0] + m[0][2]) * r);
    }
}

void nlerpQuaternion(Quaternion& out, const Quaternion& a, const Quaternion& b, float t)
{
    // q and -q are the same rotation: interpolate towards the nearer one.
    Quaternion target = a.dot(b) >= 0.0f ? b : Quaternion(-b.w, -b.x, -b.y, -b.z);
    Quaternion r(a.w + (target.w - a.w) * t, a.x + (target.x - a.x) * t, a.y + (target.y - a.y) * t,
                 a.z + (target.z - a.z) * t);
    float inv = 1.0f / std::sqrt(r.dot(r));
    out = Quaternion(r.w * inv, r.x * inv, r.y * inv, r.z * inv);
}

void slerpQuaternion(Quaternion& out, const Quaternion& a, const Quaternion& b, float t)
{
    float c = a.dot(b);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    float theta = std::acos(c);
    if (std::fabs(theta) < 0.001f)
    {
        out = a;
        return;
    }
    float sinTheta = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / sinTheta;
    float wb = std::sin(t * theta) / sinTheta;
    if (c >= 0.0f)
    {
        out = Quaternion(wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z);
        return;
    }
    Quaternion r(wb * b.w - wa * a.w, wb * b.x - wa * a.x, wb * b.y - wa * a.y, wb * b.z - wa * a.z);
    float length = std::sqrt(r.dot(r));
    out = Quaternion(r.w / length, r.x / length, r.y / length, r.z / length);
}

void quaternionToEuler(const Quaternion& q, Vector3& out)
{
    float e = q.w * q.y - q.x * q.z;
    if (e > 0.49999f)
    {
        out = Vector3(0.0f, math_util_detail::HALF_PI, 2.0f * std::atan2(q.z, q.w));
        return;
    }
    if (e < -0.49999f)
    {
        out = Vector3(0.0f, -math_util_detail::HALF_PI, 2.0f * std::atan2(q.z, q.w));
        return;
    }
    out.x = std::atan2(2.0f * (q.y * q.z + q.x * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    out.y = std::asin(2.0f * e);
    out.z = std::atan2(2.0f * (q.x * q.y + q.z * q.w), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
}

void projectToViewport(float x, float y, float z, const Matrix4x4& projection, const Matrix4x4& view,
                       const ViewportRect& viewport, float& outX, float& outY, float& outDepth)
{
    Matrix4x4 viewProjection;
    multiplyMatrix4x4(viewProjection, projection, view);
    const float in[4] = {x, y, z, 1.0f};
    float clip[4];
    math_util_detail::transformRow4(viewProjection, in, clip);
    float invW = 1.0f / clip[3];
    float ndcX = clip[0] * invW;
    float ndcY = clip[1] * invW;
    outX = (ndcX + 1.0f) * viewport.width * 0.5f + viewport.x;
    outY = (ndcY + 1.0f) * viewport.height * 0.5f + viewport.y;
    outDepth = clip[2] * invW;
}

void unprojectFromViewport(float x, float y, float depth, const Matrix4x4& projection, const Matrix4x4& view,
                           const ViewportRect& viewport, float& outX, float& outY, float& outZ)
{
    Matrix4x4 viewProjection;
    multiplyMatrix4x4(viewProjection, projection, view);
    Matrix4x4 inverse;
    invertMatrix4x4(inverse, viewProjection);
    const float in[4] = {(x - viewport.x) * 2.0f / viewport.width - 1.0f,
                         (y - viewport.y) * 2.0f / viewport.height - 1.0f, depth, 1.0f};
    float world[4];
    math_util_detail::transformRow4(inverse, in, world);
    float invW = 1.0f / world[3];
    outX = world[0] * invW;
    outY = world[1] * invW;
    outZ = world[2] * invW;
}

bool testOBBOverlapsAABB(const float basis[9], const Vector3& centre, const Vector3& halfExtents,
                         const Vector3& boxCentre, const float boxHalfExtents[3])
{
    const float a[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    const float* b = boxHalfExtents;
    const float t[3] = {centre.x - boxCentre.x, centre.y - boxCentre.y, centre.z - boxCentre.z};
    float absBasis[3][3];
    bool nearlyParallel = false;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            // The epsilon keeps the cross-product axes sound when two edges are almost parallel.
            absBasis[i][j] = std::fabs(basis[i * 3 + j]) + 1e-6f;
            if (absBasis[i][j] > 0.9999f)
                nearlyParallel = true;
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        const float radius = absBasis[i][0] * a[0] + absBasis[i][1] * a[1] + absBasis[i][2] * a[2] + b[i];
        if (std::fabs(t[i]) > radius)
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        const float projected = t[0] * basis[j] + t[1] * basis[3 + j] + t[2] * basis[6 + j];
        const float radius = absBasis[0][j] * b[0] + absBasis[1][j] * b[1] + absBasis[2][j] * b[2] + a[j];
        if (std::fabs(projected) > radius)
            return false;
    }
    if (nearlyParallel)
        return true;
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            // Axis: world axis i crossed with the box's axis j.
            const float projected = t[i2] * basis[i1 * 3 + j] - t[i1] * basis[i2 * 3 + j];
            const float radius = b[i1] * absBasis[i2][j] + b[i2] * absBasis[i1][j] + a[j1] * absBasis[i][j2] +
                                 a[j2] * absBasis[i][j1];
            if (std::fabs(projected) > radius)
                return false;
        }
    }
    return true;
}

bool testCylinderOverlapsAABB(const float centre[3], float radius, float height, uint32_t axis,
                              const float boxMin[3], const float boxMax[3])
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float extent = i == axis ? height * 0.5f : radius;
        float outside = 0.0f;
        if (centre[i] < boxMin[i])
            outside = boxMin[i] - centre[i];
        else if (centre[i] > boxMax[i])
            outside = centre[i] - boxMax[i];
        if (outside > extent)
            return false;
        if (i != axis)
            sum += outside * outside;
    }
    return sum <= radius * radius;
}

float getPointSegmentDistanceSquared(const Vector3& start, const Vector3& end, const Vector3& point)
{
    const Vector3 segment = end - start;
    const Vector3 offset = point - start;
    const float lengthSq = segment.lengthSquared();
    float t = lengthSq > 0.0f ? offset.dot(segment) / lengthSq : 0.0f;
    if (!(t > 0.0f))
        return offset.lengthSquared();
    t = std::min(t, 1.0f);
    return (offset - segment * t).lengthSquared();
}
}
