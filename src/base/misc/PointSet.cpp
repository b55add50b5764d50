#include "base/misc/PointSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/misc/Matrix4x4.h"

namespace point_set_detail
{
constexpr float SMALLEST_NORMAL = 1.1754944e-38f;
constexpr float FLOAT_MAX = 3.4028235e38f;
constexpr float EPSILON_23 = 1.1920929e-7f;

inline float signedCbrt(float v)
{
    return v >= 0.0f ? std::cbrt(v) : -std::cbrt(-v);
}

// Normalises v into out; (0, 0, 0) when its length is below the smallest normal float.
inline bool normalizeOrZero(const Vector3& v, Vector3& out)
{
    float length = v.length();
    if (!(length >= SMALLEST_NORMAL))
    {
        out = Vector3();
        return false;
    }
    out = Vector3(v.x / length, v.y / length, v.z / length);
    return true;
}

// Removes each point's component along the axis and records the extent of those components.
inline void projectOut(PointSet& set, const Vector3& axis, float& outMin, float& outMax)
{
    float lo = FLOAT_MAX;
    float hi = -FLOAT_MAX;
    const uint32_t count = set.getNumPoints();
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = set.getPoint(i);
        float d = p[0] * axis.x + p[1] * axis.y + p[2] * axis.z;
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
        p[0] -= d * axis.x;
        p[1] -= d * axis.y;
        p[2] -= d * axis.z;
    }
    outMin = lo;
    outMax = hi;
}

inline float cross2D(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

struct HullPoint
{
    float x;
    float y;
    uint32_t index;
};

inline float turn(const HullPoint& o, const HullPoint& a, const HullPoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
}

namespace MathUtil
{
void centrePoints(PointSet& pointSet, Vector3& outCentroid)
{
    const uint32_t count = pointSet.getNumPoints();
    if (count == 0)
    {
        outCentroid = Vector3();
        return;
    }
    Vector3 sum;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = pointSet.getPoint(i);
        sum += Vector3(p[0], p[1], p[2]);
    }
    float inv = 1.0f / static_cast<float>(count);
    outCentroid = sum * inv;
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = pointSet.getPoint(i);
        p[0] -= outCentroid.x;
        p[1] -= outCentroid.y;
        p[2] -= outCentroid.z;
    }
}

void computeCovariance(const PointSet& pointSet, Covariance& out)
{
    Covariance c;
    const uint32_t count = pointSet.getNumPoints();
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = pointSet.getPoint(i);
        c.xx += p[0] * p[0];
        c.xy += p[0] * p[1];
        c.xz += p[0] * p[2];
        c.yy += p[1] * p[1];
        c.yz += p[1] * p[2];
        c.zz += p[2] * p[2];
    }
    float largest = 0.0f;
    for (float v : {c.xx, c.xy, c.xz, c.yy, c.yz, c.zz})
        largest = std::max(largest, std::fabs(v));
    if (largest > 1.0f)
    {
        c.xx /= largest;
        c.xy /= largest;
        c.xz /= largest;
        c.yy /= largest;
        c.yz /= largest;
        c.zz /= largest;
    }
    out = c;
}

float getEigenvector(const Covariance& a, float lambda, Vector3& outVector)
{
    const float dxx = a.xx - lambda;
    const float dyy = a.yy - lambda;
    const float dzz = a.zz - lambda;
    const float cof[6] = {
        dyy * dzz - a.yz * a.yz,   // C00
        a.yz * a.xz - a.xy * dzz,  // C01
        a.xy * a.yz - dyy * a.xz,  // C02
        dxx * dzz - a.xz * a.xz,   // C11
        a.xy * a.xz - a.yz * dxx,  // C12
        dxx * dyy - a.xy * a.xy,   // C22
    };
    int best = 0;
    for (int i = 1; i < 6; ++i)
    {
        if (std::fabs(cof[i]) > std::fabs(cof[best]))
            best = i;
    }
    Vector3 v;
    if (best == 0)
        v = Vector3(cof[0], cof[1], cof[2]);
    else if (best == 1 || best == 3)
        v = Vector3(cof[1], cof[3], cof[4]);
    else
        v = Vector3(cof[2], cof[4], cof[5]);
    if (!point_set_detail::normalizeOrZero(v, outVector))
        return 0.0f;
    return lambda;
}

void getEigenvectorOfDoubleRoot(const Covariance& a, float lambda, Vector3& outVector)
{
    const float dxx = a.xx - lambda;
    const float dyy = a.yy - lambda;
    const float dzz = a.zz - lambda;
    const float candidates[6] = {a.xy, dxx, a.xz, dyy, a.yz, dzz};
    int best = 0;
    for (int i = 1; i < 6; ++i)
    {
        if (std::fabs(candidates[i]) > std::fabs(candidates[best]))
            best = i;
    }
    Vector3 v;
    switch (best)
    {
    case 5:
        v = Vector3(0.0f, lambda - a.zz, a.yz);
        break;
    case 3:
    case 4:
        v = Vector3(0.0f, -a.yz, dyy);
        break;
    case 2:
        v = Vector3(a.xz, 0.0f, -dxx);
        break;
    default:
        v = Vector3(-a.xy, dxx, 0.0f);
        break;
    }
    point_set_detail::normalizeOrZero(v, outVector);
}

float getPrincipalAxis(const PointSet& pointSet, Vector3& outAxis)
{
    Covariance a;
    computeCovariance(pointSet, a);
    const float f = a.xx + a.yy + a.zz;
    const float g = a.xx * a.yy + a.xx * a.zz + a.yy * a.zz - a.xy * a.xy - a.xz * a.xz - a.yz * a.yz;
    const float det = 2.0f * a.xy * a.xz * a.yz + a.xx * a.yy * a.zz - a.xx * a.yz * a.yz - a.yy * a.xz * a.xz -
                      a.zz * a.xy * a.xy;
    // Eigenvalues are f/3 + y for the roots of y^3 + p y + q.
    const float p = g - f * f / 3.0f;
    const float q = f * g / 3.0f - 2.0f * f * f * f / 27.0f - det;
    const float D = p * p * p / 27.0f + q * q / 4.0f;
    const float tolerance = q * q * point_set_detail::EPSILON_23;

    if (D >= tolerance)
    {
        outAxis = Vector3(1.0f, 0.0f, 0.0f);
        return a.xx;
    }
    const float third = f / 3.0f;
    if (D < -tolerance)
    {
        const float r = std::cbrt(std::sqrt(q * q / 4.0f - D));
        const float phi = std::atan2(std::sqrt(-D), -q / 2.0f);
        const float c = std::cos(phi / 3.0f);
        const float s = std::sin(phi / 3.0f);
        const float roots[3] = {third + 2.0f * r * c, third - r * (c + 1.7320508f * s),
                                third - r * (c - 1.7320508f * s)};
        int best = 0;
        for (int i = 1; i < 3; ++i)
        {
            if (std::fabs(roots[i]) > std::fabs(roots[best]))
                best = i;
        }
        getEigenvector(a, roots[best], outAxis);
        return roots[best];
    }
    const float u = point_set_detail::signedCbrt(q / 2.0f);
    const float repeated = third + u;
    const float simple = third - 2.0f * u;
    if (std::fabs(repeated) > std::fabs(simple))
    {
        getEigenvectorOfDoubleRoot(a, repeated, outAxis);
        return repeated;
    }
    getEigenvector(a, simple, outAxis);
    return simple;
}

void computeOrientedBoundingBox(PointSet set, Matrix4x4& outMatrix, float outHalfExtents[3])
{
    const size_t count = set.coords.size() / 3;
    outMatrix.setIdentity();
    if (count == 0)
    {
        outHalfExtents[0] = outHalfExtents[1] = outHalfExtents[2] = 0.0f;
        return;
    }
    Vector3 axes[3];
    float centre[3];
    for (int i = 0; i < 3; ++i)
    {
        Vector3 axis;
        getPrincipalAxis(set, axis);
        // Points that span fewer than three dimensions leave a zero covariance, whose axis (1, 0, 0)
        // may repeat an axis already found; the box then needs a perpendicular axis instead to stay
        // a proper frame.
        bool parallel = false;
        for (int j = 0; j < i; ++j)
            parallel |= std::fabs(axis.dot(axes[j])) > 1e-3f;
        if (parallel)
        {
            if (i == 2)
            {
                axis = axes[0].cross(axes[1]);
            }
            else
            {
                const Vector3& a0 = axes[0];
                Vector3 helper = std::fabs(a0.x) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
                axis = a0.cross(helper);
            }
            axis.normalize();
        }
        float lo;
        float hi;
        point_set_detail::projectOut(set, axis, lo, hi);
        axes[i] = axis;
        outMatrix.setRow(i, axis, 0.0f);
        centre[i] = (hi + lo) / 2.0f;
        outHalfExtents[i] = (hi - lo) / 2.0f;
    }
    outMatrix.setRow(3, axes[0] * centre[0] + axes[1] * centre[1] + axes[2] * centre[2], 1.0f);
}

float computePolygonArea2D(const float* points, uint32_t count)
{
    if (count == 0)
        return 0.0f;
    float sum = 0.0f;
    uint32_t prev = count - 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        sum += points[2 * prev] * points[2 * i + 1] - points[2 * i] * points[2 * prev + 1];
        prev = i;
    }
    return sum * 0.5f;
}

bool isPolygonEar2D(const float* points, uint32_t u, uint32_t v, uint32_t w, uint32_t n, const uint32_t* indices)
{
    using point_set_detail::cross2D;
    const float ax = points[2 * indices[u]], ay = points[2 * indices[u] + 1];
    const float bx = points[2 * indices[v]], by = points[2 * indices[v] + 1];
    const float cx = points[2 * indices[w]], cy = points[2 * indices[w] + 1];
    if ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax) < 1e-9f)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i == u || i == v || i == w)
            continue;
        const float px = points[2 * indices[i]], py = points[2 * indices[i] + 1];
        if (cross2D(cx - bx, cy - by, px - bx, py - by) >= 0.0f && cross2D(ax - cx, ay - cy, px - cx, py - cy) >= 0.0f &&
            cross2D(bx - ax, by - ay, px - ax, py - ay) >= 0.0f)
            return false;
    }
    return true;
}

float radicalInverse(uint32_t i, uint32_t base)
{
    // Bases below 2 have no digits: base 1 would never shrink i and base 0 would divide by zero.
    if (base < 2)
        return 0.0f;
    const float invBase = 1.0f / static_cast<float>(base);
    float weight = invBase;
    float result = 0.0f;
    while (i > 0)
    {
        uint32_t digit = i % base;
        result += static_cast<float>(digit) * weight;
        i = static_cast<uint32_t>(std::floor(static_cast<float>(i) * invBase));
        weight *= invBase;
    }
    return result;
}
}

void buildConvexHull2D(const void* points, uint32_t strideBytes, uint32_t count, std::vector<uint32_t>& outIndices)
{
    using point_set_detail::HullPoint;
    using point_set_detail::turn;
    outIndices.clear();
    if (count < 2)
        return;
    std::vector<HullPoint> sorted(count);
    const unsigned char* bytes = static_cast<const unsigned char*>(points);
    for (uint32_t i = 0; i < count; ++i)
    {
        float xy[2];
        std::memcpy(xy, bytes + static_cast<size_t>(i) * strideBytes, sizeof(xy));
        sorted[i] = HullPoint{xy[0], xy[1], i};
    }
    std::sort(sorted.begin(), sorted.end(), [](const HullPoint& a, const HullPoint& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });

    std::vector<HullPoint> hull;
    hull.reserve(2 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        while (hull.size() >= 2 && turn(hull[hull.size() - 2], hull.back(), sorted[i]) <= 0.0f)
            hull.pop_back();
        hull.push_back(sorted[i]);
    }
    const size_t lowerSize = hull.size() + 1;
    for (uint32_t i = count - 1; i-- > 0;)
    {
        while (hull.size() >= lowerSize && turn(hull[hull.size() - 2], hull.back(), sorted[i]) <= 0.0f)
            hull.pop_back();
        hull.push_back(sorted[i]);
    }
    // The upper chain ends at the starting point again.
    hull.pop_back();
    outIndices.reserve(hull.size());
    for (const HullPoint& p : hull)
        outIndices.push_back(p.index);
}

bool triangulatePolygon2D(const float* points, uint32_t count, std::vector<uint16_t>& outIndices)
{
    // Triples are 16-bit: a larger polygon cannot be described without wrapping indices.
    if (count > 0x10000)
        return false;
    uint32_t n = count;
    if (n < 3)
        return true;
    std::vector<uint32_t> list(n);
    const bool counterClockwise = MathUtil::computePolygonArea2D(points, count) > 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        list[i] = counterClockwise ? i : n - 1 - i;

    uint32_t attempts = 2 * n;
    uint32_t cursor = n - 1;
    while (n > 2)
    {
        if (attempts == 0)
            return false;
        uint32_t u = cursor < n ? cursor : 0;
        uint32_t v = u + 1 < n ? u + 1 : 0;
        uint32_t w = v + 1 < n ? v + 1 : 0;
        cursor = v;
        if (!MathUtil::isPolygonEar2D(points, u, v, w, n, list.data()))
        {
            --attempts;
            continue;
        }
        outIndices.push_back(static_cast<uint16_t>(list[u]));
        outIndices.push_back(static_cast<uint16_t>(list[v]));
        outIndices.push_back(static_cast<uint16_t>(list[w]));
        list.erase(list.begin() + v);
        --n;
        attempts = 2 * n;
    }
    return true;
}
