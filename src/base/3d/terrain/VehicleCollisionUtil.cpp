#include "base/3d/terrain/VehicleCollisionUtil.h"

#include <algorithm>
#include <cmath>

#include "base/3d/post/DebugRenderer.h"
#include "base/misc/PointSet.h"

namespace vehicle_collision_detail
{
inline float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Unit length when the squared length is above 1e-6, else unchanged.
inline Vector3 normalised(Vector3 v)
{
    const float lengthSquared = dot(v, v);
    if (lengthSquared > 1e-6f)
    {
        const float inv = 1.0f / std::sqrt(lengthSquared);
        v = Vector3(v.x * inv, v.y * inv, v.z * inv);
    }
    return v;
}

inline Vector3 sub(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

constexpr float STRAIGHT_COSINE = 0.99875f;
}

float VehicleCollisionUtil::buildPathFrames(uint32_t n, const Vector3* points, const Vector3& startDirection,
                                            std::vector<Vector3>& outDirections, bool& outStraight)
{
    using namespace vehicle_collision_detail;
    outDirections.assign(n, Vector3(0.0f, 0.0f, 0.0f));
    outStraight = true;
    if (n == 0)
        return 0.0f;
    outDirections[0] = startDirection;
    if (n < 2)
        return 0.0f;
    const Vector3 first = sub(points[1], points[0]);
    Vector3 s = normalised(first);
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        // The direction out of point i, measured from point i itself.
        const Vector3 t = normalised(sub(points[i + 1], points[i]));
        outDirections[i] = Vector3((t.x + s.x) * 0.5f, (t.y + s.y) * 0.5f, (t.z + s.z) * 0.5f);
        s = t;
    }
    outDirections[n - 1] = s;
    for (uint32_t i = 1; i < n; ++i)
    {
        if (dot(startDirection, outDirections[i]) < STRAIGHT_COSINE)
            outStraight = false;
    }
    return std::sqrt(dot(first, first));
}

VehicleCollisionUtil::StraightBox VehicleCollisionUtil::buildStraightBox(uint32_t n, const Vector3* points,
                                                                         const Vector3* directions, float width,
                                                                         float height)
{
    using namespace vehicle_collision_detail;
    StraightBox box;
    const Vector3 d = directions[0];
    const Vector3 forward = normalised(d);
    const Vector3 across = normalised(cross(Vector3(0.0f, 1.0f, 0.0f), forward));
    const Vector3 up = cross(forward, across);
    // The length is measured along the start direction as passed.
    const float m = dot(sub(points[n - 1], points[0]), d);
    box.centre = Vector3(points[0].x + forward.x * m * 0.5f, points[0].y + forward.y * m * 0.5f,
                         points[0].z + forward.z * m * 0.5f);
    box.halfExtents = Vector3(width * 0.5f, height * 0.5f, m * 0.5f);
    box.transform = Matrix4x4(across.x, across.y, across.z, 0.0f, up.x, up.y, up.z, 0.0f, forward.x, forward.y,
                              forward.z, 0.0f, box.centre.x, box.centre.y, box.centre.z, 1.0f);
    const float w = width * 0.5f;
    const float h = height * 0.5f;
    box.startFace[0] = Vector3(w, h, -m * 0.5f);
    box.startFace[1] = Vector3(-w, h, -m * 0.5f);
    box.startFace[2] = Vector3(w, -h, -m * 0.5f);
    box.startFace[3] = Vector3(-w, -h, -m * 0.5f);
    return box;
}

VehicleCollisionUtil::SweptHull VehicleCollisionUtil::buildSweptHull(uint32_t n, const Vector3* points,
                                                                     const Vector3* directions, float width,
                                                                     float height)
{
    using namespace vehicle_collision_detail;
    SweptHull hull;
    if (n == 0)
        return hull;
    const float halfWidth = width * 0.5f;
    // Side points in the ground plane: (x, z) pairs, A then B per path point.
    std::vector<float> sides(size_t(n) * 4);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3& p = points[i];
        const Vector3& d = directions[i];
        sides[4 * i] = p.x + d.z * halfWidth;
        sides[4 * i + 1] = p.z - d.x * halfWidth;
        sides[4 * i + 2] = p.x - d.z * halfWidth;
        sides[4 * i + 3] = p.z + d.x * halfWidth;
    }
    const Vector3& d0 = directions[0];
    const Vector3& dn = directions[n - 1];
    const float f = dot(d0, dn);
    if (f < 0.995f)
    {
        const float c = std::sqrt((f + 1.0f) * 0.5f);
        const Vector3 span = sub(points[n - 1], points[0]);
        const float s = (1.0f - c) / (1.0f + c) * dot(span, span) * 0.25f;
        if (s > 0.0225f)
        {
            const float g = std::min(2.0f * (std::sqrt(s) - 0.15f), 0.9f * width);
            float* a = &sides[4 * size_t(n - 1)];
            float* b = a + 2;
            float ex = b[0] - a[0];
            float ez = b[1] - a[1];
            const float lengthSquared = ex * ex + ez * ez;
            if (lengthSquared > 1e-6f)
            {
                const float inv = 1.0f / std::sqrt(lengthSquared);
                ex *= inv;
                ez *= inv;
            }
            if (dn.x * d0.z - dn.z * d0.x >= 0.0f)
            {
                a[0] += g * ex;
                a[1] += g * ez;
            }
            else
            {
                b[0] -= g * ex;
                b[1] -= g * ez;
            }
        }
    }
    std::vector<uint32_t> indices;
    buildConvexHull2D(sides.data(), 2 * sizeof(float), 2 * n, indices);
    const size_t k = indices.size();
    hull.points.resize(2 * k);
    for (size_t j = 0; j < k; ++j)
    {
        const uint32_t index = indices[j];
        const float y = points[index / 2].y;
        hull.points[j] = Vector3(sides[2 * index], y + height * 0.5f, sides[2 * index + 1]);
        hull.points[k + j] = Vector3(sides[2 * index], y - height * 0.5f, sides[2 * index + 1]);
    }
    const float y0 = points[0].y;
    hull.referenceFace[0] = Vector3(sides[0], y0 - height * 0.5f, sides[1]);
    hull.referenceFace[1] = Vector3(sides[2], y0 - height * 0.5f, sides[3]);
    hull.referenceFace[2] = Vector3(sides[0], y0 + height * 0.5f, sides[1]);
    hull.referenceFace[3] = Vector3(sides[2], y0 + height * 0.5f, sides[3]);
    return hull;
}

void VehicleCollisionUtil::drawPrism(uint32_t count, const Vector3* points, DebugRenderer& target)
{
    const DebugColour blue{0.0f, 0.0f, 1.0f, 1.0f};
    const uint32_t k = count / 2;
    for (uint32_t j = 0; j < k; ++j)
    {
        const uint32_t next = (j + 1) % k;
        target.drawLine(points[j], blue, points[next], blue, DebugRenderer::CATEGORY_ALWAYS);
        target.drawLine(points[k + j], blue, points[k + next], blue, DebugRenderer::CATEGORY_ALWAYS);
        target.drawLine(points[j], blue, points[k + j], blue, DebugRenderer::CATEGORY_ALWAYS);
    }
}

void VehicleCollisionUtil::debugDraw(uint32_t n, const Vector3* points, const Vector3* directions, float width,
                                     float height, DebugRenderer& target, bool straight)
{
    if (n == 0)
        return;
    if (straight)
    {
        const StraightBox box = buildStraightBox(n, points, directions, width, height);
        const float w = box.halfExtents.x;
        const float h = box.halfExtents.y;
        const float l = box.halfExtents.z;
        const float local[8][3] = {{w, h, -l}, {-w, h, -l}, {-w, h, l}, {w, h, l},
                                   {w, -h, -l}, {-w, -h, -l}, {-w, -h, l}, {w, -h, l}};
        const auto& m = box.transform.m;
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i)
        {
            const float x = local[i][0], y = local[i][1], z = local[i][2];
            corners[i] = Vector3(box.centre.x + x * m[0][0] + y * m[1][0] + z * m[2][0],
                                 box.centre.y + x * m[0][1] + y * m[1][1] + z * m[2][1],
                                 box.centre.z + x * m[0][2] + y * m[1][2] + z * m[2][2]);
        }
        drawPrism(8, corners, target);
        return;
    }
    const SweptHull hull = buildSweptHull(n, points, directions, width, height);
    drawPrism(uint32_t(hull.points.size()), hull.points.data(), target);
}
