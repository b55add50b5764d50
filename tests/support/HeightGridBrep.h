#pragma once
// A height grid turned into a representation ready for simplification, the way the terrain's
// occluder builder prepares its patches: points on a unit grid (x, y) with z the height, two
// upward-facing triangles per cell, no welding and no attributes, quadric A = the planes of the four
// triangles a point forms with its right, upper, left and lower neighbours plus the squared distance
// to the point, quadric B = the same planes alone, and the border bits of the patch's edges.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/3d/geometry/Brep.h"
#include "base/3d/geometry/QuadricSolvers.h"

namespace height_grid
{
inline float terrainNoise(int x, int y)
{
    // A few smooth waves plus a small hash-based roughness: hills with some texture.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    h ^= h >> 15;
    const float rough = float(h & 0xFFFF) / 65535.0f - 0.5f;
    return 6.0f * std::sin(float(x) * 0.07f) * std::cos(float(y) * 0.05f) + 2.5f * std::sin(float(x + 2 * y) * 0.19f) +
           0.4f * rough;
}

inline Brep* build(int size, float (*height)(int, int), float distanceWeight = 1.0f)
{
    const auto index = [size](int x, int y) { return uint16_t(y * size + x); };
    std::vector<float> positions;
    positions.reserve(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
            positions.insert(positions.end(), {float(x), float(y), height(x, y)});
    }
    const auto point = [&](int x, int y) {
        const float* p = &positions[3 * size_t(index(x, y))];
        return Vector3(p[0], p[1], p[2]);
    };
    std::vector<BrepPointPayload> a(size_t(size) * size);
    std::vector<BrepPointPayload> b(size_t(size) * size);
    std::vector<uint8_t> bits(size_t(size) * size, 0);
    const int dx[4] = {1, 0, -1, 0};
    const int dy[4] = {0, 1, 0, -1};
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            Quadric planes;
            const Vector3 p = point(x, y);
            for (int k = 0; k < 4; ++k)
            {
                const int x1 = x + dx[k], y1 = y + dy[k];
                const int x2 = x + dx[(k + 1) % 4], y2 = y + dy[(k + 1) % 4];
                if (x1 < 0 || x1 >= size || y1 < 0 || y1 >= size || x2 < 0 || x2 >= size || y2 < 0 || y2 >= size)
                    continue;
                const Vector3 p1 = point(x1, y1);
                const Vector3 p2 = point(x2, y2);
                Vector3 n((p1.y - p.y) * (p2.z - p.z) - (p1.z - p.z) * (p2.y - p.y),
                          (p1.z - p.z) * (p2.x - p.x) - (p1.x - p.x) * (p2.z - p.z),
                          (p1.x - p.x) * (p2.y - p.y) - (p1.y - p.y) * (p2.x - p.x));
                n.normalize();
                const float plane[4] = {n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z)};
                planes += Quadric::fromPlane(plane);
            }
            Quadric distance;
            const float w2 = distanceWeight * distanceWeight;
            distance.m[0] = distance.m[5] = distance.m[10] = w2;
            distance.m[3] = distance.m[12] = -w2 * p.x;
            distance.m[7] = distance.m[13] = -w2 * p.y;
            distance.m[11] = distance.m[14] = -w2 * p.z;
            distance.m[15] = w2 * (p.x * p.x + p.y * p.y + p.z * p.z);
            Quadric qa = planes;
            qa += distance;
            const size_t i = index(x, y);
            std::copy(qa.m, qa.m + 16, a[i].values);
            std::copy(planes.m, planes.m + 16, b[i].values);
            bits[i] = uint8_t((x == size - 1 ? 1 : 0) | (x == 0 ? 2 : 0) | (y == size - 1 ? 4 : 0) | (y == 0 ? 8 : 0));
        }
    }
    std::vector<BrepTriangleInput> triangles;
    for (int y = 0; y + 1 < size; ++y)
    {
        for (int x = 0; x + 1 < size; ++x)
        {
            BrepTriangleInput t;
            const uint16_t c00 = index(x, y), c10 = index(x + 1, y), c01 = index(x, y + 1), c11 = index(x + 1, y + 1);
            t.point[0] = c00;
            t.point[1] = c10;
            t.point[2] = c11;
            triangles.push_back(t);
            t.point[0] = c00;
            t.point[1] = c11;
            t.point[2] = c01;
            triangles.push_back(t);
        }
    }
    return new Brep(uint32_t(size) * size, positions.data(), 0, nullptr, uint32_t(triangles.size()), triangles.data(),
                    false, false, a.data(), b.data(), bits.data());
}
}
