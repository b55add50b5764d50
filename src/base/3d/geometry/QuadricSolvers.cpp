#include "base/3d/geometry/QuadricSolvers.h"

#include <algorithm>
#include <cmath>

namespace quadric_detail
{
// Ill-conditioned when the size measure outgrows the determinant: 3 s^3 > 65536 det, so a
// non-positive determinant always counts as ill-conditioned.
inline bool illConditioned3(float s, float determinant)
{
    return 3.0f * s * s * s > 65536.0f * determinant || !(determinant > 0.0f);
}

inline float at(const Quadric& q, int row, int column)
{
    return q.m[row * 4 + column];
}

inline Vector3 linear(const Quadric& q)
{
    return Vector3(q.m[12], q.m[13], q.m[14]);
}

inline Vector3 multiplyA(const Quadric& q, const Vector3& x)
{
    return Vector3(q.m[0] * x.x + q.m[1] * x.y + q.m[2] * x.z, q.m[4] * x.x + q.m[5] * x.y + q.m[6] * x.z,
                   q.m[8] * x.x + q.m[9] * x.y + q.m[10] * x.z);
}

inline float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float largestDiagonal(const Quadric& q)
{
    float s = q.m[0];
    if (q.m[5] > s)
        s = q.m[5];
    if (q.m[10] > s)
        s = q.m[10];
    return s;
}

inline float det3(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21, float a22)
{
    return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
}

inline float hypotenuse(float a, float b)
{
    const float absA = std::fabs(a);
    const float absB = std::fabs(b);
    if (absA > absB)
        return absA * std::sqrt(1.0f + (absB / absA) * (absB / absA));
    return absB == 0.0f ? 0.0f : absB * std::sqrt(1.0f + (absA / absB) * (absA / absB));
}

inline float withSign(float a, float b)
{
    return b >= 0.0f ? std::fabs(a) : -std::fabs(a);
}
}

Quadric Quadric::fromPlane(const float plane[4], float weight)
{
    Quadric q;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            q.m[r * 4 + c] = weight * plane[r] * plane[c];
    }
    return q;
}

float Quadric::evaluate(const Vector3& x) const
{
    using namespace quadric_detail;
    return dot(x, multiplyA(*this, x)) + 2.0f * dot(linear(*this), x) + m[15];
}

Quadric Quadric::translated(const Vector3& origin) const
{
    using namespace quadric_detail;
    Quadric q = *this;
    const Vector3 ao = multiplyA(*this, origin);
    const Vector3 b = linear(*this);
    const Vector3 nb(ao.x + b.x, ao.y + b.y, ao.z + b.z);
    q.m[12] = q.m[3] = nb.x;
    q.m[13] = q.m[7] = nb.y;
    q.m[14] = q.m[11] = nb.z;
    q.m[15] = dot(origin, ao) + 2.0f * dot(b, origin) + m[15];
    return q;
}

Quadric& Quadric::operator+=(const Quadric& other)
{
    for (int i = 0; i < 16; ++i)
        m[i] += other.m[i];
    return *this;
}

void lineFromPlanes(float outLine[6], const float a[4], const float b[4])
{
    using namespace quadric_detail;
    const Vector3 na(a[0], a[1], a[2]);
    const Vector3 nb(b[0], b[1], b[2]);
    const Vector3 d = cross(na, nb);
    const Vector3 m(a[3] * nb.x - b[3] * na.x, a[3] * nb.y - b[3] * na.y, a[3] * nb.z - b[3] * na.z);
    outLine[0] = d.x;
    outLine[1] = m.x;
    outLine[2] = d.y;
    outLine[3] = m.y;
    outLine[4] = d.z;
    outLine[5] = m.z;
}

void translatePlane(float outPlane[4], const float plane[4], const Vector3& origin)
{
    outPlane[0] = plane[0];
    outPlane[1] = plane[1];
    outPlane[2] = plane[2];
    outPlane[3] = plane[0] * origin.x + plane[1] * origin.y + plane[2] * origin.z + plane[3];
}

bool minimizeQuadric(Vector3& outPoint, const Quadric& quadric, bool strict)
{
    using namespace quadric_detail;
    const Quadric& q = quadric;
    const float determinant =
        det3(at(q, 0, 0), at(q, 0, 1), at(q, 0, 2), at(q, 1, 0), at(q, 1, 1), at(q, 1, 2), at(q, 2, 0), at(q, 2, 1),
             at(q, 2, 2));
    if (illConditioned3(largestDiagonal(q), determinant))
    {
        if (strict)
            return false;
        outPoint = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    const Vector3 r(-q.m[12], -q.m[13], -q.m[14]);
    const float x = det3(r.x, at(q, 0, 1), at(q, 0, 2), r.y, at(q, 1, 1), at(q, 1, 2), r.z, at(q, 2, 1), at(q, 2, 2));
    const float y = det3(at(q, 0, 0), r.x, at(q, 0, 2), at(q, 1, 0), r.y, at(q, 1, 2), at(q, 2, 0), r.z, at(q, 2, 2));
    const float z = det3(at(q, 0, 0), at(q, 0, 1), r.x, at(q, 1, 0), at(q, 1, 1), r.y, at(q, 2, 0), at(q, 2, 1), r.z);
    outPoint = Vector3(x / determinant, y / determinant, z / determinant);
    return true;
}

bool minimizeQuadricOnLine(Vector3& outPoint, const Quadric& quadric, const float line[6], bool strict)
{
    using namespace quadric_detail;
    const Vector3 d(line[0], line[2], line[4]);
    const Vector3 m(line[1], line[3], line[5]);
    const float lengthSquared = dot(d, d);
    // Parallel planes meet nowhere: there is no line to fall back to either.
    if (lengthSquared == 0.0f)
        return false;
    const Vector3 dm = cross(d, m);
    const Vector3 p0(dm.x / lengthSquared, dm.y / lengthSquared, dm.z / lengthSquared);
    const float dad = dot(d, multiplyA(quadric, d));
    if (illConditioned3(largestDiagonal(quadric), dad))
    {
        if (strict)
            return false;
        outPoint = p0;
        return true;
    }
    const Vector3 ap = multiplyA(quadric, p0);
    const Vector3 b = linear(quadric);
    const float t = -dot(d, Vector3(ap.x + b.x, ap.y + b.y, ap.z + b.z)) / dad;
    outPoint = Vector3(p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z);
    return true;
}

bool minimizeQuadricOnPlane(Vector3& outPoint, const Quadric& quadric, const float plane[4], bool strict)
{
    using namespace quadric_detail;
    const Vector3 n(plane[0], plane[1], plane[2]);
    // The axis along the normal's smallest component gives a tangent that is never degenerate.
    Vector3 k(1.0f, 0.0f, 0.0f);
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    if (ay < ax && ay <= az)
        k = Vector3(0.0f, 1.0f, 0.0f);
    else if (az < ax && az < ay)
        k = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 t1 = cross(n, k);
    const float l1 = dot(t1, t1);
    if (l1 > 1e-6f)
    {
        const float inv = 1.0f / std::sqrt(l1);
        t1 = Vector3(t1.x * inv, t1.y * inv, t1.z * inv);
    }
    Vector3 t2 = cross(n, t1);
    const float l2 = dot(t2, t2);
    if (l2 > 1e-6f)
    {
        const float inv = 1.0f / std::sqrt(l2);
        t2 = Vector3(t2.x * inv, t2.y * inv, t2.z * inv);
    }
    const float nn = dot(n, n);
    const Vector3 p0 = nn > 0.0f ? Vector3(-plane[3] * n.x / nn, -plane[3] * n.y / nn, -plane[3] * n.z / nn)
                                 : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 at1 = multiplyA(quadric, t1);
    const Vector3 at2 = multiplyA(quadric, t2);
    const float m00 = dot(t1, at1);
    const float m01 = dot(t1, at2);
    const float m10 = dot(t2, at1);
    const float m11 = dot(t2, at2);
    const Vector3 ap = multiplyA(quadric, p0);
    const Vector3 b = linear(quadric);
    const Vector3 g(ap.x + b.x, ap.y + b.y, ap.z + b.z);
    const float r0 = -dot(t1, g);
    const float r1 = -dot(t2, g);
    const float s = std::max(m00, m11);
    const float determinant = m00 * m11 - m01 * m10;
    if (s * s > 65536.0f * determinant || !(determinant > 0.0f))
    {
        if (strict)
            return false;
        outPoint = p0;
        return true;
    }
    const float y1 = (r0 * m11 - m01 * r1) / determinant;
    const float y2 = (m00 * r1 - r0 * m10) / determinant;
    outPoint = Vector3(p0.x + y1 * t1.x + y2 * t2.x, p0.y + y1 * t1.y + y2 * t2.y, p0.z + y1 * t1.z + y2 * t2.z);
    return true;
}

bool intersectThreePlanes(Vector3& outPoint, const float a[4], const float b[4], const float c[4])
{
    using namespace quadric_detail;
    float s = 0.0f;
    for (int i = 0; i < 3; ++i)
        s = std::max({s, std::fabs(a[i]), std::fabs(b[i]), std::fabs(c[i])});
    const float determinant = det3(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
    if (illConditioned3(s, std::fabs(determinant)))
        return false;
    const float x = det3(-a[3], a[1], a[2], -b[3], b[1], b[2], -c[3], c[1], c[2]);
    const float y = det3(a[0], -a[3], a[2], b[0], -b[3], b[2], c[0], -c[3], c[2]);
    const float z = det3(a[0], a[1], -a[3], b[0], b[1], -b[3], c[0], c[1], -c[3]);
    outPoint = Vector3(x / determinant, y / determinant, z / determinant);
    return true;
}

Quadric& combineBoundingQuadric(Quadric& out, const Quadric& qa, const Quadric& qb)
{
    using namespace quadric_detail;
    Quadric sum = qa;
    sum += qb;
    const float block[9] = {sum.m[0], sum.m[1], sum.m[2], sum.m[4], sum.m[5], sum.m[6], sum.m[8], sum.m[9], sum.m[10]};
    float u[9];
    float singular[3];
    float v[9];
    computeSvd3x3(block, u, singular, v);
    Vector3 axis[3];
    Vector3 left[3];
    for (int i = 0; i < 3; ++i)
    {
        axis[i] = Vector3(v[0 * 3 + i], v[1 * 3 + i], v[2 * 3 + i]);
        left[i] = Vector3(u[0 * 3 + i], u[1 * 3 + i], u[2 * 3 + i]);
    }
    // Least-squares centre: directions without weight contribute no offset.
    const Vector3 minusB(-sum.m[12], -sum.m[13], -sum.m[14]);
    Vector3 centre(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        if (singular[i] >= 1e-6f * singular[0] && singular[i] > 0.0f)
        {
            const float component = dot(left[i], minusB) / singular[i];
            centre = Vector3(centre.x + component * axis[i].x, centre.y + component * axis[i].y,
                             centre.z + component * axis[i].z);
        }
    }
    float weight[3];
    for (int i = 0; i < 3; ++i)
    {
        float bound[2];
        const Quadric* inputs[2] = {&qa, &qb};
        for (int q = 0; q < 2; ++q)
        {
            const Vector3 ai = multiplyA(*inputs[q], axis[i]);
            float row = dot(axis[i], ai);
            for (int j = 0; j < 3; ++j)
            {
                if (j != i)
                    row += std::fabs(dot(axis[j], ai));
            }
            bound[q] = row;
        }
        weight[i] = std::max(bound[0], bound[1]);
    }
    const float constant = std::min(qa.evaluate(centre), qb.evaluate(centre));
    // sum_i w_i (e_i . (x - c))^2 + K, written out as a quadric.
    Quadric result;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            float value = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                const float ar = r == 0 ? axis[i].x : (r == 1 ? axis[i].y : axis[i].z);
                const float ac = c == 0 ? axis[i].x : (c == 1 ? axis[i].y : axis[i].z);
                value += weight[i] * ar * ac;
            }
            result.m[r * 4 + c] = value;
        }
    }
    const Vector3 ac = multiplyA(result, centre);
    result.m[3] = result.m[12] = -ac.x;
    result.m[7] = result.m[13] = -ac.y;
    result.m[11] = result.m[14] = -ac.z;
    result.m[15] = dot(centre, ac) + constant;
    out = result;
    return out;
}

void computeSvd3x3(const float matrix[9], float outU[9], float outSingular[3], float outV[9])
{
    using quadric_detail::hypotenuse;
    using quadric_detail::withSign;
    constexpr int N = 3;
    float a[N][N];
    float v[N][N] = {};
    float w[N] = {};
    float rv1[N] = {};
    for (int r = 0; r < N; ++r)
    {
        for (int c = 0; c < N; ++c)
            a[r][c] = matrix[r * N + c];
    }

    // Householder reduction to bidiagonal form.
    float g = 0.0f;
    float scale = 0.0f;
    float anorm = 0.0f;
    int l = 0;
    for (int i = 0; i < N; ++i)
    {
        l = i + 1;
        rv1[i] = scale * g;
        g = 0.0f;
        float s = 0.0f;
        scale = 0.0f;
        for (int k = i; k < N; ++k)
            scale += std::fabs(a[k][i]);
        if (scale != 0.0f)
        {
            for (int k = i; k < N; ++k)
            {
                a[k][i] /= scale;
                s += a[k][i] * a[k][i];
            }
            const float f = a[i][i];
            g = -withSign(std::sqrt(s), f);
            const float h = f * g - s;
            a[i][i] = f - g;
            for (int j = l; j < N; ++j)
            {
                float sum = 0.0f;
                for (int k = i; k < N; ++k)
                    sum += a[k][i] * a[k][j];
                const float factor = sum / h;
                for (int k = i; k < N; ++k)
                    a[k][j] += factor * a[k][i];
            }
            for (int k = i; k < N; ++k)
                a[k][i] *= scale;
        }
        w[i] = scale * g;
        g = 0.0f;
        s = 0.0f;
        scale = 0.0f;
        if (i != N - 1)
        {
            for (int k = l; k < N; ++k)
                scale += std::fabs(a[i][k]);
            if (scale != 0.0f)
            {
                for (int k = l; k < N; ++k)
                {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                const float f = a[i][l];
                g = -withSign(std::sqrt(s), f);
                const float h = f * g - s;
                a[i][l] = f - g;
                for (int k = l; k < N; ++k)
                    rv1[k] = a[i][k] / h;
                for (int j = l; j < N; ++j)
                {
                    float sum = 0.0f;
                    for (int k = l; k < N; ++k)
                        sum += a[j][k] * a[i][k];
                    for (int k = l; k < N; ++k)
                        a[j][k] += sum * rv1[k];
                }
                for (int k = l; k < N; ++k)
                    a[i][k] *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    // Right-hand transformations.
    for (int i = N - 1; i >= 0; --i)
    {
        if (i < N - 1)
        {
            if (g != 0.0f)
            {
                for (int j = l; j < N; ++j)
                    v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j < N; ++j)
                {
                    float sum = 0.0f;
                    for (int k = l; k < N; ++k)
                        sum += a[i][k] * v[k][j];
                    for (int k = l; k < N; ++k)
                        v[k][j] += sum * v[k][i];
                }
            }
            for (int j = l; j < N; ++j)
                v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = rv1[i];
        l = i;
    }
    // Left-hand transformations.
    for (int i = N - 1; i >= 0; --i)
    {
        l = i + 1;
        g = w[i];
        for (int j = l; j < N; ++j)
            a[i][j] = 0.0f;
        if (g != 0.0f)
        {
            g = 1.0f / g;
            for (int j = l; j < N; ++j)
            {
                float sum = 0.0f;
                for (int k = l; k < N; ++k)
                    sum += a[k][i] * a[k][j];
                const float factor = (sum / a[i][i]) * g;
                for (int k = i; k < N; ++k)
                    a[k][j] += factor * a[k][i];
            }
            for (int j = i; j < N; ++j)
                a[j][i] *= g;
        }
        else
        {
            for (int j = i; j < N; ++j)
                a[j][i] = 0.0f;
        }
        a[i][i] += 1.0f;
    }
    // Implicitly shifted QR sweeps on the bidiagonal form.
    for (int k = N - 1; k >= 0; --k)
    {
        for (int iteration = 1; iteration <= 30; ++iteration)
        {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l)
            {
                nm = l - 1;
                if (std::fabs(rv1[l]) + anorm == anorm)
                {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm)
                    break;
            }
            if (cancel)
            {
                float c = 0.0f;
                float s = 1.0f;
                for (int i = l; i <= k; ++i)
                {
                    const float f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w[i];
                    float h = hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < N; ++j)
                    {
                        const float y = a[j][nm];
                        const float z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            float z = w[k];
            if (l == k)
            {
                if (z < 0.0f)
                {
                    w[k] = -z;
                    for (int j = 0; j < N; ++j)
                        v[j][k] = -v[j][k];
                }
                break;
            }
            if (iteration == 30)
            {
                // Accepted as it stands, sign included.
                break;
            }
            float x = w[l];
            nm = k - 1;
            float y = w[nm];
            g = rv1[nm];
            float h = rv1[k];
            float f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
            g = hypotenuse(f, 1.0f);
            f = ((x - z) * (x + z) + h * ((y / (f + withSign(g, f))) - h)) / x;
            float c = 1.0f;
            float s = 1.0f;
            for (int j = l; j <= nm; ++j)
            {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < N; ++jj)
                {
                    const float vx = v[jj][j];
                    const float vz = v[jj][i];
                    v[jj][j] = vx * c + vz * s;
                    v[jj][i] = vz * c - vx * s;
                }
                z = hypotenuse(f, h);
                w[j] = z;
                if (z != 0.0f)
                {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < N; ++jj)
                {
                    const float ay = a[jj][j];
                    const float az = a[jj][i];
                    a[jj][j] = ay * c + az * s;
                    a[jj][i] = az * c - ay * s;
                }
            }
            rv1[l] = 0.0f;
            rv1[k] = f;
            w[k] = x;
        }
    }
    // Decreasing order, columns of U and V alongside.
    int order[N] = {0, 1, 2};
    std::stable_sort(order, order + N, [&w](int p, int q) { return w[p] > w[q]; });
    for (int c = 0; c < N; ++c)
    {
        const int from = order[c];
        outSingular[c] = w[from];
        for (int r = 0; r < N; ++r)
        {
            outU[r * N + c] = a[r][from];
            outV[r * N + c] = v[r][from];
        }
    }
}
