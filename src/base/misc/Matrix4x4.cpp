#include "base/misc/Matrix4x4.h"

#include <cmath>

#include "base/misc/MathUtil.h"
#include "base/misc/Quaternion.h"

namespace matrix4x4_detail
{
constexpr float HALF_PI = 1.5707964f;

// The scale band inside which a length counts as exactly 1.
inline bool isNearOne(float v)
{
    return v >= 0.99999f && v <= 1.00001f;
}

inline void normalizeRowIfNeeded(float* row)
{
    float lengthSq = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    if (lengthSq > 1e-6f)
    {
        float inv = 1.0f / std::sqrt(lengthSq);
        if (!isNearOne(inv))
        {
            row[0] *= inv;
            row[1] *= inv;
            row[2] *= inv;
        }
    }
}
}

Matrix4x4::Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
{
}

Matrix4x4& Matrix4x4::operator+=(const Matrix4x4& other)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] += other.m[r][c];
    return *this;
}

bool Matrix4x4::operator==(const Matrix4x4& other) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c])
                return false;
    return true;
}

void Matrix4x4::setIdentity()
{
    *this = Matrix4x4();
}

void Matrix4x4::setRow(int row, const Vector3& v, float w)
{
    m[row][0] = v.x;
    m[row][1] = v.y;
    m[row][2] = v.z;
    m[row][3] = w;
}

Vector3 Matrix4x4::transformPoint(const Vector3& p) const
{
    return Vector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                   p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                   p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

Vector3 Matrix4x4::transformDirection(const Vector3& d) const
{
    return Vector3(d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                   d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]);
}

float Matrix4x4::getMaxScaledAxisLength() const
{
    float l0 = getRow(0).lengthSquared();
    float l1 = getRow(1).lengthSquared();
    float l2 = getRow(2).lengthSquared();
    float largest = l0 > l1 ? l0 : l1;
    largest = largest > l2 ? largest : l2;
    return std::sqrt(largest);
}

void Matrix4x4::getMaxScaledAxisLength(const Matrix4x4& m, float factor, float* out)
{
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 row = m.getRow(i) * factor;
        const float l = row.lengthSquared();
        largest = l > largest ? l : largest;
    }
    *out = std::sqrt(largest);
}

void Matrix4x4::multiplyAffine(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b)
{
    // Computed into a local so that out may alias an input.
    float r[4][3];
    for (int i = 0; i < 3; ++i)
    {
        const float* bi = b.m[i];
        r[i][0] = bi[0] * a.m[0][0] + bi[1] * a.m[1][0] + bi[2] * a.m[2][0];
        r[i][1] = bi[0] * a.m[0][1] + bi[1] * a.m[1][1] + bi[2] * a.m[2][1];
        r[i][2] = bi[0] * a.m[0][2] + bi[1] * a.m[1][2] + bi[2] * a.m[2][2];
    }
    const float* t = b.m[3];
    r[3][0] = t[0] * a.m[0][0] + t[1] * a.m[1][0] + t[2] * a.m[2][0] + a.m[3][0];
    r[3][1] = t[0] * a.m[0][1] + t[1] * a.m[1][1] + t[2] * a.m[2][1] + a.m[3][1];
    r[3][2] = t[0] * a.m[0][2] + t[1] * a.m[1][2] + t[2] * a.m[2][2] + a.m[3][2];
    for (int i = 0; i < 4; ++i)
    {
        out.m[i][0] = r[i][0];
        out.m[i][1] = r[i][1];
        out.m[i][2] = r[i][2];
        out.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void Matrix4x4::getScale(const Matrix4x4& m, Vector3& out)
{
    for (int i = 0; i < 3; ++i)
    {
        float length = m.getRow(i).length();
        if (length > 0.99999f && length < 1.00001f)
            length = 1.0f;
        out[i] = length;
    }
}

void Matrix4x4::removeScale(const Matrix4x4& m, Matrix4x4& out)
{
    Matrix4x4 r;
    for (int i = 0; i < 3; ++i)
    {
        Vector3 row = m.getRow(i);
        float lengthSq = row.lengthSquared();
        if (lengthSq > 1e-6f)
        {
            float length = std::sqrt(lengthSq);
            row = Vector3(row.x / length, row.y / length, row.z / length);
        }
        r.setRow(i, row, 0.0f);
    }
    r.setRow(3, m.getRow(3), 1.0f);
    out = r;
}

void Matrix4x4::orthonormalize(Matrix4x4& m)
{
    using matrix4x4_detail::isNearOne;
    float* r0 = m.m[0];
    float* r1 = m.m[1];
    float* r2 = m.m[2];

    matrix4x4_detail::normalizeRowIfNeeded(r0);

    // A row almost parallel to the previous one is left alone: removing the shared component would
    // leave nothing to normalise.
    float d01 = r1[0] * r0[0] + r1[1] * r0[1] + r1[2] * r0[2];
    if (!isNearOne(d01))
    {
        for (int c = 0; c < 3; ++c)
            r1[c] -= d01 * r0[c];
    }
    matrix4x4_detail::normalizeRowIfNeeded(r1);

    float d02 = r2[0] * r0[0] + r2[1] * r0[1] + r2[2] * r0[2];
    float d12 = r2[0] * r1[0] + r2[1] * r1[1] + r2[2] * r1[2];
    if (!(isNearOne(d02) && isNearOne(d12)))
    {
        for (int c = 0; c < 3; ++c)
            r2[c] -= d02 * r0[c] + d12 * r1[c];
    }
    matrix4x4_detail::normalizeRowIfNeeded(r2);
}

Matrix4x4& Matrix4x4::rotateAboutAxis(Matrix4x4& m, float angle, int axis)
{
    static const int ROW_P[3] = {1, 2, 0};
    static const int ROW_Q[3] = {2, 0, 1};
    // Only the principal axes exist; another index would address rows outside the matrix.
    if (axis < 0 || axis > 2)
        return m;
    float* p = m.m[ROW_P[axis]];
    float* q = m.m[ROW_Q[axis]];
    float c = std::cos(angle);
    float s = std::sin(angle);
    for (int col = 0; col < 4; ++col)
    {
        float pv = p[col];
        float qv = q[col];
        p[col] = pv * c + qv * s;
        q[col] = qv * c - pv * s;
    }
    return m;
}

Matrix4x4& Matrix4x4::setRotationFromAxisAngle(Matrix4x4& m, float angle, const Vector3& axis)
{
    float lengthSq = axis.lengthSquared();
    if (!(lengthSq != 0.0f) || lengthSq != lengthSq)
        return m;
    float s = std::sin(angle * 0.5f) / std::sqrt(lengthSq);
    Quaternion q(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
    return setRotationFromQuaternion(m, q);
}

Matrix4x4& Matrix4x4::setRotationFromQuaternion(Matrix4x4& m, const Quaternion& q)
{
    float w = q.w, x = q.x, y = q.y, z = q.z;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (w * z + x * y);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[2][0] = 2.0f * (w * y + x * z);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

void Matrix4x4::setRotationFromDirection(Matrix4x4& m, const Vector3& direction, const Vector3& up)
{
    Vector3 z = direction;
    z.normalize();
    Vector3 x = up.cross(z);
    x.normalize();
    Vector3 y = z.cross(x);
    for (int c = 0; c < 3; ++c)
    {
        m.m[0][c] = x[c];
        m.m[1][c] = y[c];
        m.m[2][c] = z[c];
    }
}

Matrix4x4& Matrix4x4::compose(Matrix4x4& out, const Vector3& rotation, const Vector3& scale, const Vector3& translation)
{
    out.setIdentity();
    out.setTranslation(translation);
    rotateAboutAxis(out, rotation.z, 2);
    rotateAboutAxis(out, rotation.y, 1);
    rotateAboutAxis(out, rotation.x, 0);
    for (int i = 0; i < 3; ++i)
    {
        out.m[i][0] *= scale[i];
        out.m[i][1] *= scale[i];
        out.m[i][2] *= scale[i];
    }
    return out;
}

void Matrix4x4::setLookAtView(Matrix4x4& out, const Vector3& eye, const Vector3& direction, const Vector3& up)
{
    Vector3 d = direction;
    d.normalize();
    Vector3 r = d.cross(up);
    r.normalize();
    Vector3 u = r.cross(d);
    out.m[0][0] = r.x;
    out.m[0][1] = u.x;
    out.m[0][2] = -d.x;
    out.m[0][3] = 0.0f;
    out.m[1][0] = r.y;
    out.m[1][1] = u.y;
    out.m[1][2] = -d.y;
    out.m[1][3] = 0.0f;
    out.m[2][0] = r.z;
    out.m[2][1] = u.z;
    out.m[2][2] = -d.z;
    out.m[2][3] = 0.0f;
    out.m[3][0] = -r.dot(eye);
    out.m[3][1] = -u.dot(eye);
    out.m[3][2] = d.dot(eye);
    out.m[3][3] = 1.0f;
}

void Matrix4x4::getEulerAngles(const Matrix4x4& m, Vector3& out, const Vector3* scale)
{
    float kx = 1.0f, ky = 1.0f, kz = 1.0f;
    if (scale)
    {
        if (scale->x != 0.0f)
            kx = 1.0f / scale->x;
        if (scale->y != 0.0f)
            ky = 1.0f / scale->y;
        if (scale->z != 0.0f)
            kz = 1.0f / scale->z;
    }
    float s = -(kx * m.m[0][2]);
    float c2 = 1.0f - s * s;
    float c;
    if (c2 > 1e-5f)
    {
        c = std::sqrt(c2);
        float invC = 1.0f / c;
        out.x = std::atan2(ky * m.m[1][2] * invC, kz * m.m[2][2] * invC);
        out.z = std::atan2(kx * m.m[0][1] * invC, kx * m.m[0][0] * invC);
    }
    else
    {
        // Pitch at +-90 degrees: x and z turn about the same axis; x takes the whole turn.
        c = 0.0f;
        out.x = std::atan2(-(kz * m.m[2][1]), ky * m.m[1][1]);
        out.z = std::atan2(0.0f, 1.0f);
    }
    out.y = std::atan2(s, c);
}

bool Matrix4x4::getEulerAnglesChecked(const Matrix4x4& m, Vector3& out)
{
    float a = m.m[0][2];
    if (a >= 0.9999f)
    {
        out = Vector3(-std::atan2(m.m[1][0], m.m[1][1]), -matrix4x4_detail::HALF_PI, 0.0f);
        return false;
    }
    if (a <= -0.9999f)
    {
        out = Vector3(-std::atan2(m.m[1][0], m.m[1][1]), matrix4x4_detail::HALF_PI, 0.0f);
        return false;
    }
    out = Vector3(std::atan2(m.m[1][2], m.m[2][2]), -std::asin(a), std::atan2(m.m[0][1], m.m[0][0]));
    return true;
}

void Matrix4x4::setDirection(const Vector3& direction, const Vector3& up, Matrix4x4& out) const
{
    // Read everything of this matrix first: out may be this matrix.
    Vector3 row0 = getRow(0);
    Vector3 row1 = getRow(1);
    Vector3 translation = getTranslation();

    Vector3 z = direction;
    float zLength = z.length();
    if (zLength > 1e-4f)
        z = Vector3(z.x / zLength, z.y / zLength, z.z / zLength);
    Vector3 x = up.cross(z);
    if (x.length() < 1e-4f)
        x = row1.cross(z);
    Vector3 y;
    float xLength = x.length();
    if (xLength >= 1e-4f)
    {
        x = Vector3(x.x / xLength, x.y / xLength, x.z / xLength);
        y = z.cross(x);
    }
    else
    {
        y = z.cross(row0);
        y.normalize();
        x = y.cross(z);
    }
    out.setRow(0, x, 0.0f);
    out.setRow(1, y, 0.0f);
    out.setRow(2, z, 0.0f);
    out.setRow(3, translation, 1.0f);
}

void Matrix4x4::wrapWithTranslations(const Vector3& a, const Matrix4x4& M, const Vector3& b, Matrix4x4& out)
{
    Matrix4x4 ta;
    ta.setTranslation(a);
    Matrix4x4 tb;
    tb.setTranslation(b);
    Matrix4x4 aM;
    multiplyAffine(aM, ta, M);
    MathUtil::multiplyMatrix4x4(out, aM, tb);
}

void Matrix4x4::setPerspective(float fieldOfView, float nearDistance, float farDistance, bool infiniteFar,
                               Matrix4x4& out)
{
    float f = 1.0f / std::tan(fieldOfView * 0.5f);
    out = Matrix4x4(f, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, -1.0f, 0, 0, 0, 0);
    if (infiniteFar)
    {
        out.m[2][2] = 0.0f;
        out.m[3][2] = nearDistance;
    }
    else
    {
        out.m[2][2] = nearDistance / (farDistance - nearDistance);
        out.m[3][2] = nearDistance * farDistance / (farDistance - nearDistance);
    }
}

void Matrix4x4::setPerspectiveOffCenter(float left, float right, float bottom, float top, float nearDistance,
                                        float farDistance, bool infiniteFar, Matrix4x4& out)
{
    out = Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out.m[0][0] = 2.0f / (right - left);
    out.m[1][1] = 2.0f / (top - bottom);
    out.m[2][0] = (left + right) / (right - left);
    out.m[2][1] = (bottom + top) / (top - bottom);
    out.m[2][3] = -1.0f;
    if (infiniteFar)
    {
        out.m[2][2] = 0.0f;
        out.m[3][2] = nearDistance;
    }
    else
    {
        out.m[2][2] = nearDistance / (farDistance - nearDistance);
        out.m[3][2] = nearDistance * farDistance / (farDistance - nearDistance);
    }
}

void Matrix4x4::setOrthographicOffCenter(float left, float right, float bottom, float top, float nearDistance,
                                         float farDistance, Matrix4x4& out)
{
    out = Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out.m[0][0] = 2.0f / (right - left);
    out.m[1][1] = 2.0f / (top - bottom);
    out.m[2][2] = 1.0f / (farDistance - nearDistance);
    out.m[3][0] = -(left + right) / (right - left);
    out.m[3][1] = -(bottom + top) / (top - bottom);
    out.m[3][2] = nearDistance / (farDistance - nearDistance) + 1.0f;
    out.m[3][3] = 1.0f;
}

void Matrix4x4::setCubeMapFaceRotation(uint32_t face, Matrix4x4& out)
{
    static const float ROWS[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, // +X
        {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},   // -X
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // +Y
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // -Y
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  // +Z
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},  // -Z
    };
    if (face > 5)
        return;
    for (int r = 0; r < 3; ++r)
        out.setRow(r, Vector3(ROWS[face][r][0], ROWS[face][r][1], ROWS[face][r][2]), 0.0f);
    out.setRow(3, Vector3(0, 0, 0), 1.0f);
}
