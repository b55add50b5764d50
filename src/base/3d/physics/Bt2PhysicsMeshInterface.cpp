#include "base/3d/physics/Bt2PhysicsMeshInterface.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bt2_physics_mesh_interface_detail
{
constexpr float WELD_DISTANCE = 1e-4f;

bool differs(float a, float b)
{
    return std::fabs(a - b) > WELD_DISTANCE;
}
} // namespace bt2_physics_mesh_interface_detail

Bt2PhysicsMeshInterface::Bt2PhysicsMeshInterface(uint32_t vertexCount, const float* vertices, uint32_t indexCount,
                                                 const uint16_t* indices, bool weld)
{
    using namespace bt2_physics_mesh_interface_detail;
    if (!weld)
    {
        mVertexCount = vertexCount;
        mTriangleCount = indexCount / 3;
        mVertices.assign(vertices, vertices + static_cast<size_t>(vertexCount) * 3);
        mIndices.assign(indices, indices + static_cast<size_t>(mTriangleCount) * 3);
        return;
    }
    std::vector<uint32_t> order(vertexCount);
    std::iota(order.begin(), order.end(), 0u);
    // The tolerance makes this order intransitive for some inputs; the stable sort stays within the
    // range whatever the comparisons say, where std::sort may not.
    std::stable_sort(order.begin(), order.end(), [vertices](uint32_t a, uint32_t b) {
        const float* p = vertices + static_cast<size_t>(a) * 3;
        const float* q = vertices + static_cast<size_t>(b) * 3;
        if (differs(p[0], q[0]))
            return p[0] < q[0];
        if (differs(p[1], q[1]))
            return p[1] < q[1];
        return p[2] < q[2];
    });
    std::vector<uint32_t> remap(vertexCount);
    uint32_t unique = 0;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        if (i > 0)
        {
            const float* p = vertices + static_cast<size_t>(order[i - 1]) * 3;
            const float* q = vertices + static_cast<size_t>(order[i]) * 3;
            if (differs(p[0], q[0]) || differs(p[1], q[1]) || differs(p[2], q[2]))
                ++unique;
        }
        remap[order[i]] = unique;
    }
    mVertexCount = vertexCount > 0 ? unique + 1 : 0;
    mVertices.assign(static_cast<size_t>(mVertexCount) * 3, 0.0f);
    // Input order: the last vertex of a group wins.
    for (uint32_t i = 0; i < vertexCount; ++i)
        std::copy_n(vertices + static_cast<size_t>(i) * 3, 3, mVertices.begin() + static_cast<size_t>(remap[i]) * 3);
    mIndices.reserve(indexCount);
    for (uint32_t t = 0; t + 2 < indexCount; t += 3)
    {
        uint16_t a = 0, b = 0, c = 0;
        if (indices[t] >= vertexCount || indices[t + 1] >= vertexCount || indices[t + 2] >= vertexCount)
            continue;
        a = static_cast<uint16_t>(remap[indices[t]]);
        b = static_cast<uint16_t>(remap[indices[t + 1]]);
        c = static_cast<uint16_t>(remap[indices[t + 2]]);
        if (a == b || b == c || a == c)
            continue;
        mIndices.push_back(a);
        mIndices.push_back(b);
        mIndices.push_back(c);
    }
    mTriangleCount = static_cast<uint32_t>(mIndices.size() / 3);
}

void Bt2PhysicsMeshInterface::getLockedVertexIndexBase(unsigned char** vertexBase, int& numVerts,
                                                       PHY_ScalarType& type, int& stride, unsigned char** indexBase,
                                                       int& indexStride, int& numFaces, PHY_ScalarType& indicesType,
                                                       int)
{
    *vertexBase = reinterpret_cast<unsigned char*>(mVertices.data());
    *indexBase = reinterpret_cast<unsigned char*>(mIndices.data());
    numVerts = static_cast<int>(mVertexCount);
    type = PHY_FLOAT;
    stride = 12;
    indexStride = 6;
    numFaces = static_cast<int>(mTriangleCount);
    indicesType = PHY_SHORT;
}

void Bt2PhysicsMeshInterface::getLockedReadOnlyVertexIndexBase(const unsigned char** vertexBase, int& numVerts,
                                                               PHY_ScalarType& type, int& stride,
                                                               const unsigned char** indexBase, int& indexStride,
                                                               int& numFaces, PHY_ScalarType& indicesType, int) const
{
    *vertexBase = reinterpret_cast<const unsigned char*>(mVertices.data());
    *indexBase = reinterpret_cast<const unsigned char*>(mIndices.data());
    numVerts = static_cast<int>(mVertexCount);
    type = PHY_FLOAT;
    stride = 12;
    indexStride = 6;
    numFaces = static_cast<int>(mTriangleCount);
    indicesType = PHY_SHORT;
}
