#include "base/misc/GeometryQueries.h"

#include <cmath>
#include <memory>

namespace geometry_queries_detail
{
inline float cross2D(const Vector2& a, const Vector2& b)
{
    return a.x * b.y - a.y * b.x;
}

struct Vec3d
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

template <typename Index>
void computeTangents(uint32_t vertexCount, const float* positions, const float* normals, const float* uvs,
                     uint32_t triangleCount, const Index* indices, float* outTangents)
{
    std::unique_ptr<Vec3d[]> tangentSums(new Vec3d[vertexCount]);
    std::unique_ptr<Vec3d[]> bitangentSums(new Vec3d[vertexCount]);

    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t i0 = indices[3 * t];
        const uint32_t i1 = indices[3 * t + 1];
        const uint32_t i2 = indices[3 * t + 2];
        // An index past the vertex arrays would write outside them: such a triangle is skipped.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const double s1 = static_cast<double>(uvs[2 * i1]) - uvs[2 * i0];
        const double t1 = static_cast<double>(uvs[2 * i1 + 1]) - uvs[2 * i0 + 1];
        const double s2 = static_cast<double>(uvs[2 * i2]) - uvs[2 * i0];
        const double t2 = static_cast<double>(uvs[2 * i2 + 1]) - uvs[2 * i0 + 1];
        const double det = s1 * t2 - s2 * t1;
        if (std::fabs(det) <= 1e-8)
            continue;
        const double r = 1.0 / det;
        double e1[3];
        double e2[3];
        for (int k = 0; k < 3; ++k)
        {
            e1[k] = static_cast<double>(positions[3 * i1 + k]) - positions[3 * i0 + k];
            e2[k] = static_cast<double>(positions[3 * i2 + k]) - positions[3 * i0 + k];
        }
        const Vec3d sdir{(t2 * e1[0] - t1 * e2[0]) * r, (t2 * e1[1] - t1 * e2[1]) * r, (t2 * e1[2] - t1 * e2[2]) * r};
        const Vec3d tdir{(s1 * e2[0] - s2 * e1[0]) * r, (s1 * e2[1] - s2 * e1[1]) * r, (s1 * e2[2] - s2 * e1[2]) * r};
        for (uint32_t corner : {i0, i1, i2})
        {
            tangentSums[corner].x += sdir.x;
            tangentSums[corner].y += sdir.y;
            tangentSums[corner].z += sdir.z;
            bitangentSums[corner].x += tdir.x;
            bitangentSums[corner].y += tdir.y;
            bitangentSums[corner].z += tdir.z;
        }
    }

    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const double nx = normals[3 * v], ny = normals[3 * v + 1], nz = normals[3 * v + 2];
        const Vec3d& t = tangentSums[v];
        const Vec3d& b = bitangentSums[v];
        const double nt = nx * t.x + ny * t.y + nz * t.z;
        const double gx = t.x - nx * nt, gy = t.y - ny * nt, gz = t.z - nz * nt;
        const double lengthSq = gx * gx + gy * gy + gz * gz;
        float* out = outTangents + 4 * static_cast<size_t>(v);
        if (lengthSq > 1e-8)
        {
            const double length = std::sqrt(lengthSq);
            out[0] = static_cast<float>(gx / length);
            out[1] = static_cast<float>(gy / length);
            out[2] = static_cast<float>(gz / length);
        }
        else
        {
            out[0] = 1.0f;
            out[1] = 0.0f;
            out[2] = 0.0f;
        }
        const double cx = ny * t.z - nz * t.y, cy = nz * t.x - nx * t.z, cz = nx * t.y - ny * t.x;
        out[3] = (cx * b.x + cy * b.y + cz * b.z) >= 0.0 ? 1.0f : -1.0f;
    }
}
}

namespace MathUtil
{
bool getClosestPointsOnLines(const Vector3& p, const Vector3& u, const Vector3& q, const Vector3& v,
                             Vector3& outPoint1, Vector3& outPoint2)
{
    const Vector3 w = p - q;
    const float a = u.dot(u);
    const float b = u.dot(v);
    const float c = v.dot(v);
    const float d = u.dot(w);
    const float e = v.dot(w);
    const float D = a * c - b * b;
    float s;
    float t;
    bool result;
    if (D >= 1e-6f)
    {
        s = (b * e - c * d) / D;
        t = (a * e - b * d) / D;
        result = true;
    }
    else
    {
        s = 0.0f;
        t = c < b ? d / b : e / c;
        result = false;
    }
    outPoint1 = p + u * s;
    outPoint2 = q + v * t;
    return result;
}

bool isPointInQuad2D(const Vector2& point, const Vector2& q1, const Vector2& q2, const Vector2& q3, const Vector2& q4)
{
    using geometry_queries_detail::cross2D;
    const float k[4] = {cross2D(point - q2, q1 - q2), cross2D(point - q3, q2 - q3), cross2D(point - q4, q3 - q4),
                        cross2D(point - q1, q4 - q1)};
    bool allNonNegative = true;
    bool nonePositive = true;
    for (float v : k)
    {
        allNonNegative &= v >= 0.0f;
        nonePositive &= !(v > 0.0f);
    }
    return allNonNegative || nonePositive;
}

bool isPointInPolygon2D(const Vector2& point, const std::vector<Vector2>& polygon)
{
    bool inside = false;
    const size_t count = polygon.size();
    for (size_t i = 0, j = count - 1; i < count; j = i++)
    {
        const Vector2& vi = polygon[i];
        const Vector2& vj = polygon[j];
        if ((point.y < vi.y) != (point.y < vj.y) &&
            point.x < (vj.x - vi.x) * (point.y - vi.y) / (vj.y - vi.y) + vi.x)
            inside = !inside;
    }
    return inside;
}

bool intersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                          const Vector3& c, float& outT)
{
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    const Vector3 h = direction.cross(e2);
    const float det = e1.dot(h);
    // Back faces and rays parallel to the plane miss.
    if (!(det >= 1e-6f))
        return false;
    const Vector3 s = origin - a;
    const float u = s.dot(h);
    if (u < -1e-4f || u > det + 1e-4f)
        return false;
    const Vector3 q = s.cross(e1);
    const float v = direction.dot(q);
    if (v < -1e-4f || u + v > det + 1e-4f)
        return false;
    const float t = e2.dot(q);
    if (!(t >= 0.0f))
        return false;
    outT = t / det;
    return true;
}

bool intersectSegments2D(const Vector2& p0, const Vector2& p1, const Vector2& q0, const Vector2& q1, float& outX,
                         float& outY)
{
    if (p0 == p1 || q0 == q1)
        return false;
    if (p0 == q0 || p0 == q1 || p1 == q0 || p1 == q1)
        return false;
    const Vector2 delta = p1 - p0;
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    const Vector2 d(delta.x / length, delta.y / length);
    const float k0 = d.x * (q0.y - p0.y) - d.y * (q0.x - p0.x);
    const float k1 = d.x * (q1.y - p0.y) - d.y * (q1.x - p0.x);
    const float s0 = d.x * (q0.x - p0.x) + d.y * (q0.y - p0.y);
    const float s1 = d.x * (q1.x - p0.x) + d.y * (q1.y - p0.y);
    if ((k0 >= 0.0f && k1 >= 0.0f) || (k0 < 0.0f && k1 < 0.0f))
        return false;
    const float s = (s0 - s1) * k1 / (k1 - k0) + s1;
    if (!(s >= 0.0f && s <= length))
        return false;
    outX = p0.x + s * d.x;
    outY = p0.y + s * d.y;
    return true;
}

float getSquaredDistancePointSegment(const Vector3& a, const Vector3& b, const Vector3& p)
{
    const Vector3 ab = b - a;
    const float f = (p - a).dot(ab) / ab.lengthSquared();
    if (!(f >= 0.0f))
        return (p - a).lengthSquared();
    if (f > 1.0f)
        return (p - b).lengthSquared();
    return (p - (a + ab * f)).lengthSquared();
}

float getSquaredDistancePointTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Voronoi regions of the corners, then the edges, then the face.
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    const Vector3 ap = p - a;
    const float d1 = ab.dot(ap);
    const float d2 = ac.dot(ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return ap.lengthSquared();

    const Vector3 bp = p - b;
    const float d3 = ab.dot(bp);
    const float d4 = ac.dot(bp);
    if (d3 >= 0.0f && d4 <= d3)
        return bp.lengthSquared();

    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        const float v = d1 / (d1 - d3);
        return (p - (a + ab * v)).lengthSquared();
    }

    const Vector3 cp = p - c;
    const float d5 = ab.dot(cp);
    const float d6 = ac.dot(cp);
    if (d6 >= 0.0f && d5 <= d6)
        return cp.lengthSquared();

    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        return (p - (a + ac * w)).lengthSquared();
    }

    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return (p - (b + (c - b) * w)).lengthSquared();
    }

    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom;
    const float w = vc * denom;
    return (p - (a + ab * v + ac * w)).lengthSquared();
}

bool testSphereBox(const Vector3& centre, float radius, const Vector3& boxMin, const Vector3& boxMax)
{
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c = centre[axis];
        if (c >= boxMin[axis])
        {
            const float gap = c - boxMax[axis];
            if (gap > 0.0f)
            {
                if (gap > radius)
                    return false;
                sum += gap * gap;
            }
        }
        else
        {
            const float gap = c - boxMin[axis];
            if (!(gap >= -radius))
                return false;
            sum += gap * gap;
        }
    }
    return sum <= radius * radius;
}

bool testCylinderBox(const Vector3& centre, float radius, float height, uint32_t axis, const Vector3& boxMin,
                     const Vector3& boxMax)
{
    float sum = 0.0f;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const bool alongAxis = k == axis;
        const float allowed = alongAxis ? height * 0.5f : radius;
        const float c = centre[static_cast<int>(k)];
        float gap;
        if (c >= boxMin[static_cast<int>(k)])
        {
            gap = c - boxMax[static_cast<int>(k)];
            if (!(gap > 0.0f))
                continue;
            if (gap > allowed)
                return false;
        }
        else
        {
            gap = c - boxMin[static_cast<int>(k)];
            if (!(gap >= -allowed))
                return false;
        }
        if (!alongAxis)
            sum += gap * gap;
    }
    return sum <= radius * radius;
}

bool testOrientedBoxesOverlap(const float R[3][3], const Vector3& centreB, const Vector3& halfExtentsB,
                              const Vector3& centreA, const Vector3& halfExtentsA)
{
    const Vector3 T = centreB - centreA;
    const Vector3& a = halfExtentsA;
    const Vector3& b = halfExtentsB;
    // The epsilon keeps nearly parallel edges from producing a cross-product axis of zero length.
    float absR[3][3];
    bool nearlyParallel = false;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            absR[i][j] = std::fabs(R[i][j]) + 1e-6f;
            nearlyParallel |= absR[i][j] > 0.9999f;
        }
    }

    for (int i = 0; i < 3; ++i)
    {
        const float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (std::fabs(T[i]) > a[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        const float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        const float t = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        if (std::fabs(t) > ra + b[j])
            return false;
    }
    if (nearlyParallel)
        return true;

    // The nine axes A_i x B_j.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            const float t = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            if (std::fabs(t) > ra + rb)
                return false;
        }
    }
    return true;
}

bool testOrientedRectsOverlap(const OrientedRect& a, const OrientedRect& b, float margin)
{
    const float s = std::fabs(b.axisX * a.axisZ - a.axisX * b.axisZ);
    const float c = std::fabs(a.axisX * b.axisX + a.axisZ * b.axisZ);
    const float extra = margin + a.margin + b.margin;
    const float dx = b.centreX - a.centreX;
    const float dz = b.centreZ - a.centreZ;
    return b.halfAlong * s + b.halfAcross * c + a.halfAcross + extra >= std::fabs(a.axisX * dz - a.axisZ * dx) &&
           b.halfAcross * s + b.halfAlong * c + a.halfAlong + extra >= std::fabs(a.axisX * dx + a.axisZ * dz) &&
           a.halfAlong * s + a.halfAcross * c + b.halfAcross + extra >= std::fabs(b.axisX * dz - b.axisZ * dx) &&
           a.halfAcross * s + a.halfAlong * c + b.halfAlong + extra >= std::fabs(b.axisX * dx + b.axisZ * dz);
}

Vector2& getOrientedRectSupportPoint(const OrientedRect& rect, const Vector2& direction, Vector2& outPoint)
{
    const Vector2 axis(rect.axisX, rect.axisZ);
    const Vector2 across(-rect.axisZ, rect.axisX);
    Vector2 point(rect.centreX, rect.centreZ);
    const float acrossSign = across.x * direction.x + across.y * direction.y >= 0.0f ? 1.0f : -1.0f;
    const float alongSign = axis.x * direction.x + axis.y * direction.y >= 0.0f ? 1.0f : -1.0f;
    point = point + across * (rect.halfAcross * acrossSign);
    point = point + axis * (rect.halfAlong * alongSign);
    point = point + direction * rect.margin;
    outPoint = point;
    return outPoint;
}

void computeTangents16(uint32_t vertexCount, const float* positions, const float* normals, const float* uvs,
                       uint32_t triangleCount, const uint16_t* indices, float* outTangents)
{
    geometry_queries_detail::computeTangents(vertexCount, positions, normals, uvs, triangleCount, indices,
                                             outTangents);
}

void computeTangents32(uint32_t vertexCount, const float* positions, const float* normals, const float* uvs,
                       uint32_t triangleCount, const uint32_t* indices, float* outTangents)
{
    geometry_queries_detail::computeTangents(vertexCount, positions, normals, uvs, triangleCount, indices,
                                             outTangents);
}
}
