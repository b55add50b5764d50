#include "base/3d/physics/Bt2PhysicsSerialization.h"

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <LinearMath/btConvexHullComputer.h>
#include <LinearMath/btQuaternion.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/3d/geometry/ConvexHull.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/BtTriangleInfoMap.h"
#include "base/misc/Vector3.h"

namespace bt2_physics_serialization_detail
{
constexpr uint32_t HEADER_SIZE = 16;
constexpr uint32_t BVH_HEADER_SIZE = 72;
constexpr uint32_t PLAIN_NODE_SIZE = 48;
constexpr uint32_t QUANTIZED_NODE_SIZE = 16;
constexpr uint32_t SUBTREE_HEADER_SIZE = 20;
constexpr uint32_t MAP_HEADER_SIZE = 28;
constexpr uint32_t MAP_RECORD_SIZE = 8;
constexpr int CHUNK_MARK = 0x5654;
constexpr float HULL_MIN_DISTANCE_SQ = 0.001f;
constexpr float MIN_MARGIN = 4.0000003e-5f;

static_assert(sizeof(btOptimizedBvhNodeFloatData) == PLAIN_NODE_SIZE);
static_assert(sizeof(btQuantizedBvhNodeData) == QUANTIZED_NODE_SIZE);
static_assert(sizeof(btBvhSubtreeInfoData) == SUBTREE_HEADER_SIZE);

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    if (size == 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

template <typename T>
void putValue(std::vector<uint8_t>& out, T value)
{
    putBytes(out, &value, sizeof(T));
}

template <typename T>
T getValue(const uint8_t* data, size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// The connectivity step for one triangle A against every neighbour B that the shape reports.
struct BtConnectivityProcessor : public btTriangleCallback
{
    int32_t partIdA = 0;
    int32_t triangleIndexA = 0;
    const btVector3* triangleVerticesA = nullptr;
    BtTriangleInfoMap* map = nullptr;

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override;
};

btVector3 triangleNormal(const btVector3& a, const btVector3& b, const btVector3& c)
{
    btVector3 n = (b - a).cross(c - a);
    return n.normalize();
}

void BtConnectivityProcessor::processTriangle(btVector3* triangle, int partId, int triangleIndex)
{
    if (partId == partIdA && triangleIndex == triangleIndexA)
        return;
    const btVector3* a = triangleVerticesA;
    if ((triangle[1] - triangle[0]).cross(triangle[2] - triangle[0]).length2() < map->m_equalVertexThreshold)
        return;
    if ((a[1] - a[0]).cross(a[2] - a[0]).length2() < map->m_equalVertexThreshold)
        return;
    int shared = 0;
    int sharedA[3] = {-1, -1, -1};
    int sharedB[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            if ((a[i] - triangle[j]).length2() < map->m_equalVertexThreshold)
            {
                sharedA[shared] = i;
                sharedB[shared] = j;
                if (++shared >= 3)
                    return; // a duplicate triangle
            }
        }
    if (shared != 2)
        return;
    // Edge V2V0 runs from 2 to 0, which keeps the signs of its angle right.
    if (sharedA[0] == 0 && sharedA[1] == 2)
    {
        sharedA[0] = 2;
        sharedA[1] = 0;
        std::swap(sharedB[0], sharedB[1]);
    }
    BtTriangleInfoData* info = map->find(partIdA, triangleIndexA);
    if (info == nullptr)
        return;
    info->flags |= BtTriangleInfoMap::FLAG_CONNECTED;

    const int sumA = sharedA[0] + sharedA[1];
    const int otherA = 3 - sumA;
    const int otherB = 3 - (sharedB[0] + sharedB[1]);
    btVector3 edge = a[sharedA[1]] - a[sharedA[0]];
    edge.normalize();
    const btVector3 normalA = triangleNormal(a[0], a[1], a[2]);
    const btVector3 normalB = triangleNormal(triangle[sharedB[1]], triangle[sharedB[0]], triangle[otherB]);
    btVector3 edgeCrossA = edge.cross(normalA).normalize();
    if (edgeCrossA.dot(a[otherA] - a[sharedA[0]]) < 0.0f)
        edgeCrossA *= -1.0f;
    btVector3 edgeCrossB = edge.cross(normalB).normalize();
    if (edgeCrossB.dot(triangle[otherB] - triangle[sharedB[0]]) < 0.0f)
        edgeCrossB *= -1.0f;

    btVector3 calculatedEdge = edgeCrossA.cross(edgeCrossB);
    float corrected = 0.0f;
    bool convex = false;
    if (calculatedEdge.length2() >= map->m_planarEpsilon)
    {
        calculatedEdge.normalize();
        const btVector3 calculatedNormalA = calculatedEdge.cross(edgeCrossA).normalize();
        const float angle2 = std::atan2(calculatedNormalA.dot(edgeCrossB), edgeCrossA.dot(edgeCrossB));
        const float ang4 = SIMD_PI - angle2;
        convex = normalA.dot(edgeCrossB) < 0.0f;
        corrected = convex ? ang4 : -ang4;
    }

    btVector3 axis;
    uint8_t swapFlag = 0, convexFlag = 0;
    int16_t* angle = nullptr;
    switch (sumA)
    {
    case 1:
        axis = a[0] - a[1];
        swapFlag = TRI_INFO_V0V1_SWAP_NORMALB;
        convexFlag = TRI_INFO_V0V1_CONVEX;
        angle = &info->edgeV0V1Angle;
        break;
    case 2:
        axis = a[2] - a[0];
        swapFlag = TRI_INFO_V2V0_SWAP_NORMALB;
        convexFlag = TRI_INFO_V2V0_CONVEX;
        angle = &info->edgeV2V0Angle;
        break;
    default:
        axis = a[1] - a[2];
        swapFlag = TRI_INFO_V1V2_SWAP_NORMALB;
        convexFlag = TRI_INFO_V1V2_CONVEX;
        angle = &info->edgeV1V2Angle;
        break;
    }
    const btQuaternion rotation(axis, -corrected);
    if (quatRotate(rotation, normalA).dot(normalB) < 0.0f)
        info->flags |= swapFlag;
    *angle = BtTriangleInfoMap::encodeEdgeAngle(-corrected);
    if (convex)
        info->flags |= convexFlag;
}

void nearestPointOnSegment(const btVector3& point, const btVector3& line0, const btVector3& line1, btVector3& nearest)
{
    const btVector3 delta = line1 - line0;
    if (delta.length2() < 1.4210855e-14f)
    {
        nearest = line0;
        return;
    }
    btScalar t = (point - line0).dot(delta) / delta.dot(delta);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    nearest = line0 + delta * t;
}

float signedEdgeAngle(const btVector3& edgeA, const btVector3& normalA, const btVector3& normalB)
{
    return std::atan2(normalB.dot(edgeA), normalB.dot(normalA));
}

// Rotates the contact normal about the edge back to the limit angle when it leans past it.
bool clampNormal(const btVector3& edge, const btVector3& triangleNormal, const btVector3& contactNormal, float limit,
                 btVector3& clamped)
{
    const btVector3 edgeCross = edge.cross(triangleNormal).normalize();
    const float current = signedEdgeAngle(edgeCross, triangleNormal, contactNormal);
    if ((limit < 0.0f && current < limit) || (limit >= 0.0f && current > limit))
    {
        const btQuaternion rotation(edge, limit - current);
        clamped = btMatrix3x3(rotation) * contactNormal;
        return true;
    }
    return false;
}

void reproject(btManifoldPoint& cp, const btTransform& transform)
{
    cp.m_positionWorldOnB = cp.m_positionWorldOnA - cp.m_normalWorldOnB * cp.m_distance1;
    cp.m_localPointB = transform.invXform(cp.m_positionWorldOnB);
}

// Mass properties of a closed hull from the tetrahedra its faces span with the origin, in single
// precision. False when the hull encloses no volume (a flat or degenerate cloud).
bool hullMassProperties(const btConvexHullComputer& hull, float& volume, Vector3& centre, float inertia[9])
{
    float v6 = 0.0f, sx = 0.0f, sy = 0.0f, sz = 0.0f, qx = 0.0f, qy = 0.0f, qz = 0.0f;
    float pxy = 0.0f, pxz = 0.0f, pyz = 0.0f;
    btVector3 boxMin(FLT_MAX, FLT_MAX, FLT_MAX), boxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i < hull.vertices.size(); ++i)
    {
        boxMin.setMin(hull.vertices[i]);
        boxMax.setMax(hull.vertices[i]);
    }
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3& a = hull.vertices[first->getSourceVertex()];
        int guard = hull.edges.size();
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e != first && guard-- > 0;
             e = e->getNextEdgeOfFace())
        {
            const btVector3& b = hull.vertices[e->getSourceVertex()];
            const btVector3& c = hull.vertices[e->getTargetVertex()];
            const btVector3 n = (b - a).cross(c - a);
            const float det = a.dot(n);
            auto g = [&](int k) { return a[k] * a[k] + b[k] * b[k] + c[k] * c[k] + a[k] * b[k] + a[k] * c[k] + b[k] * c[k]; };
            auto s = [&](int k) {
                const float bc = b[k] + c[k], ab = a[k] + b[k], ac = a[k] + c[k];
                return (bc * bc + ab * ab + ac * ac) * n[k];
            };
            auto p = [&](int i, int j) {
                return det * (2.0f * a[i] * a[j] + 2.0f * b[i] * b[j] + 2.0f * c[i] * c[j] + a[i] * b[j] + a[j] * b[i] +
                              a[i] * c[j] + a[j] * c[i] + b[i] * c[j] + b[j] * c[i]);
            };
            const float gx = g(0), gy = g(1), gz = g(2);
            v6 += det;
            sx += s(0);
            sy += s(1);
            sz += s(2);
            qx += det * (gy + gz);
            qy += det * (gz + gx);
            qz += det * (gx + gy);
            pxy += p(0, 1);
            pxz += p(0, 2);
            pyz += p(1, 2);
        }
    }
    const float v = v6 * 0.16666667f;
    // A flat cloud has no volume; rounding leaves a trace of one, far below the box's scale.
    const btVector3 extent = boxMax - boxMin;
    const float size = std::max(extent.x(), std::max(extent.y(), extent.z()));
    if (!std::isfinite(v) || !(v > 1e-6f * size * size * size))
        return false;
    volume = v;
    const float k = 0.020833334f / v;
    centre = Vector3(sx * k, sy * k, sz * k);
    const float u = 0.016666668f / v;
    const float w = -0.008333334f / v;
    const float tensor[9] = {qx * u, pxy * w, pxz * w, pxy * w, qy * u, pyz * w, pxz * w, pyz * w, qz * u};
    std::memcpy(inertia, tensor, sizeof(tensor));
    return true;
}
} // namespace bt2_physics_serialization_detail

Bt2PhysicsSerialization::BtSerializerWrapper::~BtSerializerWrapper()
{
    for (btChunk* chunk : mChunks)
    {
        delete[] static_cast<uint8_t*>(chunk->m_oldPtr);
        delete chunk;
    }
    mChunks.clear();
    mChunksBySource.clear();
}

btChunk* Bt2PhysicsSerialization::BtSerializerWrapper::allocate(size_t size, int numElements)
{
    auto* chunk = new btChunk();
    chunk->m_chunkCode = 0;
    chunk->m_length = static_cast<int>(size * static_cast<size_t>(numElements));
    chunk->m_oldPtr = new uint8_t[static_cast<size_t>(chunk->m_length)]();
    chunk->m_dna_nr = 0;
    chunk->m_number = numElements;
    mChunks.push_back(chunk);
    return chunk;
}

void Bt2PhysicsSerialization::BtSerializerWrapper::finalizeChunk(btChunk* chunk, const char*, int chunkCode,
                                                                 void* oldPtr)
{
    chunk->m_chunkCode = chunkCode;
    chunk->m_dna_nr = bt2_physics_serialization_detail::CHUNK_MARK;
    mChunksBySource.emplace(oldPtr, chunk);
}

const btChunk* Bt2PhysicsSerialization::BtSerializerWrapper::findChunk(const void* address) const
{
    if (address == nullptr)
        return nullptr;
    auto found = mChunksBySource.find(address);
    return found != mChunksBySource.end() ? found->second : nullptr;
}

bool Bt2PhysicsSerialization::serializeTriangleMesh(btBvhTriangleMeshShape* shape, const Bt2PhysicsMeshInterface* mesh,
                                                    std::vector<uint8_t>& data)
{
    using namespace bt2_physics_serialization_detail;
    data.clear();
    const btOptimizedBvh* bvh = shape != nullptr ? shape->getOptimizedBvh() : nullptr;
    if (bvh == nullptr || mesh == nullptr)
        return false;
    BtSerializerWrapper wrapper;
    btQuantizedBvhFloatData header;
    std::memset(&header, 0, sizeof(header));
    bvh->serialize(&header, &wrapper);
    std::vector<uint8_t> nodes;
    if (const btChunk* plain = wrapper.findChunk(header.m_contiguousNodesPtr))
    {
        const auto* bytes = static_cast<const uint8_t*>(plain->m_oldPtr);
        nodes.assign(bytes, bytes + plain->m_length);
        for (size_t i = PLAIN_NODE_SIZE; i <= nodes.size(); i += PLAIN_NODE_SIZE)
            std::memset(nodes.data() + i - 4, 0, 4);
    }
    else if (const btChunk* quantized = wrapper.findChunk(header.m_quantizedContiguousNodesPtr))
    {
        const auto* bytes = static_cast<const uint8_t*>(quantized->m_oldPtr);
        nodes.assign(bytes, bytes + quantized->m_length);
    }
    const btChunk* subtrees = wrapper.findChunk(header.m_subTreeInfoPtr);
    // The reader finds the nodes by the counts; they must describe what is written.
    const uint64_t nodeBytes = static_cast<uint64_t>(header.m_numContiguousLeafNodes) * PLAIN_NODE_SIZE +
                               static_cast<uint64_t>(header.m_numQuantizedContiguousNodes) * QUANTIZED_NODE_SIZE;
    const uint64_t subtreeBytes = static_cast<uint64_t>(header.m_numSubtreeHeaders) * SUBTREE_HEADER_SIZE;
    if (nodeBytes != nodes.size() || subtreeBytes != (subtrees ? static_cast<uint64_t>(subtrees->m_length) : 0u))
        return false;

    BtTriangleInfoMap defaults;
    const auto* ownMap = dynamic_cast<const BtTriangleInfoMap*>(shape->getTriangleInfoMap());
    const BtTriangleInfoMap& map = ownMap != nullptr ? *ownMap : defaults;
    BtTriangleInfoMapData mapData;
    map.serialize(&mapData, &wrapper);
    const btChunk* records = wrapper.findChunk(mapData.records);
    const btChunk* offsets = wrapper.findChunk(mapData.partOffsets);

    const uint32_t vertexCount = mesh->getVertexCount();
    const uint32_t indexCount = mesh->getTriangleCount() * 3;
    const uint32_t geometryBytes = vertexCount * 12 + indexCount * 2 + (indexCount % 2 != 0 ? 2 : 0);
    const uint32_t total = HEADER_SIZE + geometryBytes + BVH_HEADER_SIZE + static_cast<uint32_t>(nodeBytes) +
                           static_cast<uint32_t>(subtreeBytes) + MAP_HEADER_SIZE +
                           static_cast<uint32_t>(mapData.recordCount) * MAP_RECORD_SIZE +
                           static_cast<uint32_t>(mapData.partCount) * 4;
    data.reserve(total);
    putValue<uint16_t>(data, TRIANGLE_MESH_MAGIC);
    putValue<uint16_t>(data, TRIANGLE_MESH_VERSION);
    putValue<uint32_t>(data, total);
    putValue<uint32_t>(data, vertexCount);
    putValue<uint32_t>(data, indexCount);
    putBytes(data, mesh->getVertices(), static_cast<size_t>(vertexCount) * 12);
    putBytes(data, mesh->getIndices(), static_cast<size_t>(indexCount) * 2);
    if (indexCount % 2 != 0)
        putValue<uint16_t>(data, 0);
    putBytes(data, header.m_bvhAabbMin.m_floats, 16);
    putBytes(data, header.m_bvhAabbMax.m_floats, 16);
    putBytes(data, header.m_bvhQuantization.m_floats, 16);
    putValue<int32_t>(data, header.m_curNodeIndex);
    putValue<int32_t>(data, header.m_useQuantization);
    putValue<int32_t>(data, header.m_numContiguousLeafNodes);
    putValue<int32_t>(data, header.m_numQuantizedContiguousNodes);
    putValue<int32_t>(data, header.m_traversalMode);
    putValue<int32_t>(data, header.m_numSubtreeHeaders);
    putBytes(data, nodes.data(), nodes.size());
    if (subtrees != nullptr)
        putBytes(data, subtrees->m_oldPtr, static_cast<size_t>(subtrees->m_length));
    putValue<float>(data, mapData.convexEpsilon);
    putValue<float>(data, mapData.planarEpsilon);
    putValue<float>(data, mapData.equalVertexThreshold);
    putValue<float>(data, mapData.edgeDistanceThreshold);
    putValue<float>(data, mapData.zeroAreaThreshold);
    putValue<int32_t>(data, mapData.recordCount);
    putValue<int32_t>(data, mapData.partCount);
    if (records != nullptr)
        putBytes(data, records->m_oldPtr, static_cast<size_t>(records->m_length));
    if (offsets != nullptr)
        putBytes(data, offsets->m_oldPtr, static_cast<size_t>(offsets->m_length));
    if (data.size() != total)
    {
        data.clear();
        return false;
    }
    return true;
}

bool Bt2PhysicsSerialization::deserializeTriangleMesh(const void* data, uint32_t size, Bt2PhysicsMeshInterface*& mesh,
                                                      btOptimizedBvh*& bvh, BtTriangleInfoMap*& map)
{
    using namespace bt2_physics_serialization_detail;
    mesh = nullptr;
    bvh = nullptr;
    map = nullptr;
    if (data == nullptr || size < HEADER_SIZE)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t total = getValue<uint32_t>(bytes, 4);
    if (getValue<uint16_t>(bytes, 0) != TRIANGLE_MESH_MAGIC || getValue<uint16_t>(bytes, 2) != TRIANGLE_MESH_VERSION ||
        size < total || total < HEADER_SIZE)
        return false;
    // Every section is measured against the stored total before anything is read; sizes in 64 bits
    // so that crafted counts cannot wrap.
    const uint32_t vertexCount = getValue<uint32_t>(bytes, 8);
    const uint32_t indexCount = getValue<uint32_t>(bytes, 12);
    if (indexCount % 3 != 0)
        return false;
    const uint64_t geometryBytes =
        uint64_t(vertexCount) * 12 + uint64_t(indexCount) * 2 + (indexCount % 2 != 0 ? 2u : 0u);
    const uint64_t bvhStart = HEADER_SIZE + geometryBytes;
    if (bvhStart + BVH_HEADER_SIZE > total)
        return false;
    const uint8_t* bvhHeader = bytes + bvhStart;
    const int32_t plainCount = getValue<int32_t>(bvhHeader, 56);
    const int32_t quantizedCount = getValue<int32_t>(bvhHeader, 60);
    const int32_t subtreeCount = getValue<int32_t>(bvhHeader, 68);
    // The hierarchies written here hold one kind of node; the reader points both at the same array.
    if (plainCount < 0 || quantizedCount < 0 || subtreeCount < 0 || (plainCount != 0 && quantizedCount != 0))
        return false;
    const uint64_t nodeBytes = uint64_t(plainCount) * PLAIN_NODE_SIZE + uint64_t(quantizedCount) * QUANTIZED_NODE_SIZE;
    const uint64_t subtreeBytes = uint64_t(subtreeCount) * SUBTREE_HEADER_SIZE;
    const uint64_t mapStart = bvhStart + BVH_HEADER_SIZE + nodeBytes + subtreeBytes;
    if (mapStart + MAP_HEADER_SIZE > total)
        return false;
    const uint8_t* mapHeader = bytes + mapStart;
    const int32_t recordCount = getValue<int32_t>(mapHeader, 20);
    const int32_t partCount = getValue<int32_t>(mapHeader, 24);
    if (recordCount < 0 || partCount < 0)
        return false;
    // The map ends exactly at the total: blocks of another record layout do not fit.
    if (mapStart + MAP_HEADER_SIZE + uint64_t(recordCount) * MAP_RECORD_SIZE + uint64_t(partCount) * 4 != total)
        return false;

    std::vector<uint16_t> indices(indexCount);
    if (indexCount != 0)
        std::memcpy(indices.data(), bytes + HEADER_SIZE + uint64_t(vertexCount) * 12, indices.size() * 2);
    for (uint16_t index : indices)
    {
        if (index >= vertexCount)
            return false;
    }
    // Aligned copies of the node and subtree arrays for Bullet's deserialisation.
    std::vector<uint32_t> nodeWords(static_cast<size_t>((nodeBytes + subtreeBytes) / 4));
    if (!nodeWords.empty())
        std::memcpy(nodeWords.data(), bvhHeader + BVH_HEADER_SIZE, nodeWords.size() * 4);
    const auto* nodeBase = reinterpret_cast<uint8_t*>(nodeWords.data());
    const auto* plain = reinterpret_cast<const btOptimizedBvhNodeFloatData*>(nodeBase);
    const auto* quantized = reinterpret_cast<const btQuantizedBvhNodeData*>(nodeBase);
    const auto* subtrees = reinterpret_cast<const btBvhSubtreeInfoData*>(nodeBase + nodeBytes);
    // Traversal follows escape indices and reads the triangles the leaves name without checks of its
    // own: every node must stay inside the hierarchy and every leaf name a stored triangle.
    const int64_t nodeCount = int64_t(plainCount) + quantizedCount;
    const int64_t triangleCount = indexCount / 3;
    auto leafOk = [triangleCount](int64_t part, int64_t triangle) {
        return part == 0 && triangle >= 0 && triangle < triangleCount;
    };
    for (int64_t i = 0; i < plainCount; ++i)
    {
        const int64_t escape = plain[i].m_escapeIndex;
        if (!(escape == -1 ? leafOk(plain[i].m_subPart, plain[i].m_triangleIndex) : escape >= 1 && i + escape <= nodeCount))
            return false;
    }
    constexpr int triangleBits = 31 - MAX_NUM_PARTS_IN_BITS;
    for (int64_t i = 0; i < quantizedCount; ++i)
    {
        const int64_t value = quantized[i].m_escapeIndexOrTriangleIndex;
        if (!(value >= 0 ? leafOk(value >> triangleBits, value & ((int64_t(1) << triangleBits) - 1))
                         : i - value <= nodeCount))
            return false;
    }
    for (int32_t i = 0; i < subtreeCount; ++i)
    {
        if (subtrees[i].m_rootNodeIndex < 0 || subtrees[i].m_subtreeSize < 0 ||
            int64_t(subtrees[i].m_rootNodeIndex) + subtrees[i].m_subtreeSize > nodeCount)
            return false;
    }
    const uint8_t* recordBytes = mapHeader + MAP_HEADER_SIZE;
    std::vector<int32_t> offsets(static_cast<size_t>(partCount));
    if (partCount != 0)
        std::memcpy(offsets.data(), recordBytes + uint64_t(recordCount) * MAP_RECORD_SIZE, offsets.size() * 4);
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        if (offsets[i] < 0 || offsets[i] > recordCount || (i > 0 && offsets[i] < offsets[i - 1]))
            return false;
    }

    std::vector<float> vertices(static_cast<size_t>(vertexCount) * 3);
    if (!vertices.empty())
        std::memcpy(vertices.data(), bytes + HEADER_SIZE, vertices.size() * 4);
    btQuantizedBvhFloatData header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.m_bvhAabbMin.m_floats, bvhHeader, 16);
    std::memcpy(header.m_bvhAabbMax.m_floats, bvhHeader + 16, 16);
    std::memcpy(header.m_bvhQuantization.m_floats, bvhHeader + 32, 16);
    header.m_curNodeIndex = getValue<int32_t>(bvhHeader, 48);
    header.m_useQuantization = getValue<int32_t>(bvhHeader, 52);
    header.m_numContiguousLeafNodes = plainCount;
    header.m_numQuantizedContiguousNodes = quantizedCount;
    header.m_traversalMode = getValue<int32_t>(bvhHeader, 64);
    header.m_numSubtreeHeaders = subtreeCount;
    header.m_contiguousNodesPtr = const_cast<btOptimizedBvhNodeFloatData*>(plain);
    header.m_quantizedContiguousNodesPtr = const_cast<btQuantizedBvhNodeData*>(quantized);
    header.m_subTreeInfoPtr = const_cast<btBvhSubtreeInfoData*>(subtrees);

    mesh = new Bt2PhysicsMeshInterface(vertexCount, vertices.data(), indexCount, indices.data(), false);
    void* memory = btAlignedAlloc(sizeof(btOptimizedBvh), 16);
    bvh = new (memory) btOptimizedBvh();
    bvh->deSerializeFloat(header);
    map = new BtTriangleInfoMap();
    map->m_convexEpsilon = getValue<float>(mapHeader, 0);
    map->m_planarEpsilon = getValue<float>(mapHeader, 4);
    map->m_equalVertexThreshold = getValue<float>(mapHeader, 8);
    map->m_edgeDistanceThreshold = getValue<float>(mapHeader, 12);
    map->m_zeroAreaThreshold = getValue<float>(mapHeader, 16);
    std::vector<BtTriangleInfoData> records(static_cast<size_t>(recordCount));
    if (recordCount != 0)
        std::memcpy(records.data(), recordBytes, records.size() * MAP_RECORD_SIZE);
    map->assign(recordCount, records.data(), partCount, offsets.data());
    return true;
}

bool Bt2PhysicsSerialization::serializeConvexMesh(uint32_t count, const Vector3* points, std::vector<uint8_t>& buffer)
{
    using namespace bt2_physics_serialization_detail;
    buffer.clear();
    if (count < 3 || points == nullptr)
        return false;
    std::vector<float> packed(static_cast<size_t>(count) * 3);
    for (uint32_t i = 0; i < count; ++i)
    {
        packed[i * 3] = points[i].x;
        packed[i * 3 + 1] = points[i].y;
        packed[i * 3 + 2] = points[i].z;
    }
    uint32_t vertexCount = 0;
    btVector3* vertices = nullptr;
    float margin = 0.0f, volume = 0.0f, inertia[9];
    Vector3 centre;
    if (!cookConvexMesh(count, packed.data(), vertexCount, vertices, margin, volume, centre, inertia))
        return false;
    buffer.reserve(CONVEX_MESH_HEADER_SIZE + static_cast<size_t>(vertexCount) * 12);
    putValue<uint16_t>(buffer, CONVEX_MESH_MAGIC);
    putValue<uint16_t>(buffer, CONVEX_MESH_VERSION);
    putValue<uint32_t>(buffer, vertexCount);
    putValue<float>(buffer, margin);
    putValue<float>(buffer, volume);
    putValue<float>(buffer, centre.x);
    putValue<float>(buffer, centre.y);
    putValue<float>(buffer, centre.z);
    putBytes(buffer, inertia, sizeof(inertia));
    for (uint32_t i = 0; i < vertexCount; ++i)
        putBytes(buffer, vertices[i].m_floats, 12);
    btAlignedFree(vertices);
    return true;
}

bool Bt2PhysicsSerialization::cookConvexMesh(uint32_t count, float* points, uint32_t& vertexCount, btVector3*& vertices,
                                             float& margin, float& volume, Vector3& centre, float inertia[9])
{
    using namespace bt2_physics_serialization_detail;
    vertexCount = 0;
    vertices = nullptr;
    const uint32_t kept = points != nullptr ? packDistinctPoints(points, count) : 0;
    if (kept < 4)
        return false;
    btConvexHullComputer full;
    full.compute(points, 12, static_cast<int>(kept), 0.0f, 0.0f);
    float hullVolume = 0.0f;
    Vector3 hullCentre;
    float hullInertia[9];
    if (!hullMassProperties(full, hullVolume, hullCentre, hullInertia))
        return false;
    btConvexHullComputer shrunk;
    const float shrink = shrunk.compute(points, 12, static_cast<int>(kept), 0.04f, 0.2f);
    reduceHullVertices(shrunk);
    const int remaining = shrunk.vertices.size();
    if (remaining < 4)
        return false;
    std::vector<btVector3> distinct;
    distinct.reserve(static_cast<size_t>(remaining));
    for (int i = 0; i < remaining; ++i)
    {
        bool near = false;
        for (const btVector3& v : distinct)
            near = near || (v - shrunk.vertices[i]).length2() < HULL_MIN_DISTANCE_SQ;
        if (!near)
            distinct.push_back(shrunk.vertices[i]);
    }
    vertexCount = static_cast<uint32_t>(distinct.size());
    vertices = static_cast<btVector3*>(btAlignedAlloc(sizeof(btVector3) * distinct.size(), 16));
    for (size_t i = 0; i < distinct.size(); ++i)
        new (&vertices[i]) btVector3(distinct[i]);
    margin = shrink > MIN_MARGIN ? shrink : MIN_MARGIN;
    volume = hullVolume;
    centre = hullCentre;
    std::memcpy(inertia, hullInertia, sizeof(hullInertia));
    return true;
}

void Bt2PhysicsSerialization::reduceHullVertices(btConvexHullComputer& hull)
{
    struct FacePlane
    {
        btVector3 normal{0.0f, 0.0f, 0.0f};
        float d = FLT_MAX;
        std::vector<int> vertices;
    };
    const int faceCount = hull.faces.size();
    std::vector<FacePlane> planes(static_cast<size_t>(faceCount));
    for (int f = 0; f < faceCount; ++f)
    {
        FacePlane& plane = planes[static_cast<size_t>(f)];
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3& g = hull.vertices[first->getSourceVertex()];
        plane.vertices.push_back(first->getTargetVertex());
        bool found = false;
        int guard = hull.edges.size();
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e != first && guard-- > 0;
             e = e->getNextEdgeOfFace())
        {
            plane.vertices.push_back(e->getTargetVertex());
            if (found)
                continue;
            const btVector3 n = (hull.vertices[e->getSourceVertex()] - g).cross(hull.vertices[e->getTargetVertex()] - g);
            if (n.length2() > 1e-5f)
            {
                plane.normal = n / n.length();
                plane.d = -plane.normal.dot(g);
                found = true;
            }
        }
    }

    std::vector<int> pendingFaces(static_cast<size_t>(faceCount));
    for (int f = 0; f < faceCount; ++f)
        pendingFaces[static_cast<size_t>(f)] = f;
    std::vector<uint8_t> used(static_cast<size_t>(hull.vertices.size()), 0);
    std::vector<int> group;
    std::vector<HullPoint2D> points, outline;
    std::vector<uint8_t> collected(used.size(), 0);
    while (!pendingFaces.empty())
    {
        const int reference = pendingFaces.back();
        pendingFaces.pop_back();
        const FacePlane& ref = planes[static_cast<size_t>(reference)];
        if (ref.d == FLT_MAX)
        {
            for (int v : ref.vertices)
                used[static_cast<size_t>(v)] = 1;
            continue;
        }
        group.assign(1, reference);
        for (size_t i = pendingFaces.size(); i-- > 0;)
        {
            if (planes[static_cast<size_t>(pendingFaces[i])].normal.dot(ref.normal) > 0.999f)
            {
                group.push_back(pendingFaces[i]);
                pendingFaces[i] = pendingFaces.back();
                pendingFaces.pop_back();
            }
        }
        points.clear();
        btVector3 normal = ref.normal;
        if (group.size() == 1)
        {
            for (int v : ref.vertices)
                points.push_back(HullPoint2D{hull.vertices[v], 0.0f, v});
        }
        else
        {
            normal.setZero();
            for (int f : group)
            {
                normal += planes[static_cast<size_t>(f)].normal;
                for (int v : planes[static_cast<size_t>(f)].vertices)
                {
                    if (collected[static_cast<size_t>(v)])
                        continue;
                    collected[static_cast<size_t>(v)] = 1;
                    points.push_back(HullPoint2D{hull.vertices[v], 0.0f, v});
                }
            }
            for (const HullPoint2D& p : points)
                collected[static_cast<size_t>(p.index)] = 0;
            normal.normalize();
        }
        grahamScanConvexHull2D(points, outline, normal);
        for (const HullPoint2D& p : outline)
            used[static_cast<size_t>(p.index)] = 1;
    }
    for (int i = hull.vertices.size() - 1; i >= 0; --i)
    {
        if (used[static_cast<size_t>(i)])
            continue;
        const int last = hull.vertices.size() - 1;
        hull.vertices.swap(i, last);
        std::swap(used[static_cast<size_t>(i)], used[static_cast<size_t>(last)]);
        hull.vertices.pop_back();
    }
}

void Bt2PhysicsSerialization::grahamScanConvexHull2D(std::vector<HullPoint2D>& points, std::vector<HullPoint2D>& hull,
                                                     const btVector3& normal)
{
    hull.clear();
    if (points.size() < 2)
    {
        for (size_t i = 0; i < points.size(); ++i)
            hull.push_back(points[0]);
        return;
    }
    btVector3 axis0;
    if (std::fabs(normal.z()) > 0.70710677f)
    {
        const float k = 1.0f / std::sqrt(normal.y() * normal.y() + normal.z() * normal.z());
        axis0.setValue(0.0f, -normal.z() * k, normal.y() * k);
    }
    else
    {
        const float k = 1.0f / std::sqrt(normal.x() * normal.x() + normal.y() * normal.y());
        axis0.setValue(-normal.y() * k, normal.x() * k, 0.0f);
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (points[i].position.dot(axis0) < points[0].position.dot(axis0))
            std::swap(points[0], points[i]);
    }
    const btVector3 anchor = points[0].position;
    points[0].angle = -1e30f;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const btVector3 d = points[i].position - anchor;
        const float length = d.length();
        // A copy of the anchor sorts right after it instead of giving the sort a not-a-number.
        points[i].angle = length > 0.0f ? axis0.cross(d).dot(normal) / length : -1e30f;
    }
    std::sort(points.begin() + 1, points.end(), [&anchor](const HullPoint2D& a, const HullPoint2D& b) {
        if (a.angle != b.angle)
            return a.angle < b.angle;
        const float da = (a.position - anchor).length2(), db = (b.position - anchor).length2();
        if (da != db)
            return da < db;
        return a.index < b.index;
    });
    // A turn counts as convex when its doubled triangle area exceeds 0.01, measured for outlines at
    // least a unit across; smaller outlines scale the limit with their squared size, or the corners
    // of every small face would count as straight and small hulls would lose them.
    float sizeSq = 0.0f;
    for (const HullPoint2D& p : points)
        sizeSq = std::max(sizeSq, (p.position - anchor).length2());
    const float straight = std::min(0.01f, 0.01f * sizeSq);
    points.push_back(points[0]);
    hull.push_back(points[0]);
    hull.push_back(points[1]);
    for (size_t i = 2; i < points.size(); ++i)
    {
        const btVector3& p = points[i].position;
        while (hull.size() > 1)
        {
            const btVector3& a = hull[hull.size() - 2].position;
            const btVector3& b = hull.back().position;
            if ((a - b).cross(a - p).dot(normal) > straight)
                break;
            hull.pop_back();
        }
        hull.push_back(points[i]);
    }
    if (hull.size() > 1 && hull.back().index == hull.front().index)
        hull.pop_back();
    if (hull.size() > 2)
    {
        const btVector3& l = hull.back().position;
        const btVector3& f = hull.front().position;
        const btVector3& s = hull[1].position;
        if ((l - f).cross(l - s).dot(normal) <= straight)
            hull.erase(hull.begin());
    }
    points.pop_back();
}

void Bt2PhysicsSerialization::generateInternalEdgeInfo(btBvhTriangleMeshShape* shape, BtTriangleInfoMap* map)
{
    using namespace bt2_physics_serialization_detail;
    if (shape == nullptr || map == nullptr || shape->getTriangleInfoMap() != nullptr)
        return;
    shape->setTriangleInfoMap(map);
    btStridingMeshInterface* meshInterface = shape->getMeshInterface();
    const btVector3& scaling = meshInterface->getScaling();
    for (int part = 0; part < meshInterface->getNumSubParts(); ++part)
    {
        const unsigned char* vertexBase = nullptr;
        const unsigned char* indexBase = nullptr;
        int vertexCount = 0, stride = 0, indexStride = 0, faceCount = 0;
        PHY_ScalarType type = PHY_FLOAT, indexType = PHY_INTEGER;
        meshInterface->getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, type, stride, &indexBase, indexStride,
                                                        faceCount, indexType, part);
        const int32_t partId = map->appendPart(faceCount);
        btVector3 vertices[3];
        for (int t = 0; t < faceCount; ++t)
        {
            const unsigned char* face = indexBase + static_cast<size_t>(t) * indexStride;
            for (int j = 2; j >= 0; --j)
            {
                const int index = indexType == PHY_SHORT ? reinterpret_cast<const uint16_t*>(face)[j]
                                                         : static_cast<int>(reinterpret_cast<const uint32_t*>(face)[j]);
                const unsigned char* v = vertexBase + static_cast<size_t>(index) * stride;
                if (type == PHY_FLOAT)
                {
                    const auto* f = reinterpret_cast<const float*>(v);
                    vertices[j].setValue(f[0] * scaling.x(), f[1] * scaling.y(), f[2] * scaling.z());
                }
                else
                {
                    const auto* d = reinterpret_cast<const double*>(v);
                    vertices[j].setValue(static_cast<btScalar>(d[0] * scaling.x()),
                                         static_cast<btScalar>(d[1] * scaling.y()),
                                         static_cast<btScalar>(d[2] * scaling.z()));
                }
            }
            btVector3 boxMin(1e18f, 1e18f, 1e18f), boxMax(-1e18f, -1e18f, -1e18f);
            for (const btVector3& v : vertices)
            {
                boxMin.setMin(v);
                boxMax.setMax(v);
            }
            BtConnectivityProcessor processor;
            processor.partIdA = partId;
            processor.triangleIndexA = t;
            processor.triangleVerticesA = vertices;
            processor.map = map;
            shape->processAllTriangles(&processor, boxMin, boxMax);
        }
        meshInterface->unLockReadOnlyVertexBase(part);
    }
}

void Bt2PhysicsSerialization::adjustInternalEdgeContacts(btManifoldPoint& cp, const btCollisionObjectWrapper* meshWrap,
                                                         const btCollisionObjectWrapper*, int partId, int index)
{
    using namespace bt2_physics_serialization_detail;
    if (meshWrap == nullptr || meshWrap->getCollisionShape() == nullptr ||
        meshWrap->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
        return;
    const btCollisionShape* objectShape = meshWrap->getCollisionObject()->getCollisionShape();
    const btBvhTriangleMeshShape* mesh = nullptr;
    if (objectShape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        mesh = static_cast<const btScaledBvhTriangleMeshShape*>(objectShape)->getChildShape();
    else if (objectShape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        mesh = static_cast<const btBvhTriangleMeshShape*>(objectShape);
    if (mesh == nullptr)
        return;
    const auto* map = dynamic_cast<const BtTriangleInfoMap*>(mesh->getTriangleInfoMap());
    if (map == nullptr)
        return;
    const BtTriangleInfoData* info = map->find(partId, index);
    if (info == nullptr || (info->flags & BtTriangleInfoMap::FLAG_CONNECTED) == 0)
        return;

    const auto* triangle = static_cast<const btTriangleShape*>(meshWrap->getCollisionShape());
    btVector3 v[3];
    for (int i = 0; i < 3; ++i)
        triangle->getVertex(i, v[i]);
    const btVector3 normal = triangleNormal(v[0], v[1], v[2]);
    const btTransform& transform = meshWrap->getWorldTransform();
    const btMatrix3x3& basis = transform.getBasis();
    btVector3 localNormal = basis.transpose() * cp.m_normalWorldOnB;
    localNormal.normalize();
    const btVector3 contact = cp.m_localPointB;

    struct EdgeInfo
    {
        float angle;
        uint8_t convexFlag;
        uint8_t swapFlag;
        int from;
        int to;
    };
    const EdgeInfo edges[3] = {
        {BtTriangleInfoMap::decodeEdgeAngle(info->edgeV0V1Angle), TRI_INFO_V0V1_CONVEX, TRI_INFO_V0V1_SWAP_NORMALB, 0, 1},
        {BtTriangleInfoMap::decodeEdgeAngle(info->edgeV1V2Angle), TRI_INFO_V1V2_CONVEX, TRI_INFO_V1V2_SWAP_NORMALB, 1, 2},
        {BtTriangleInfoMap::decodeEdgeAngle(info->edgeV2V0Angle), TRI_INFO_V2V0_CONVEX, TRI_INFO_V2V0_SWAP_NORMALB, 2, 0},
    };
    float distances[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    int best = -1;
    float bestDistance = 1e18f;
    for (int e = 0; e < 3; ++e)
    {
        if (!(std::fabs(edges[e].angle) < map->m_maxEdgeAngleThreshold))
            continue;
        btVector3 nearest;
        nearestPointOnSegment(contact, v[edges[e].from], v[edges[e].to], nearest);
        distances[e] = (contact - nearest).length();
        if (distances[e] < bestDistance)
        {
            best = e;
            bestDistance = distances[e];
        }
    }

    bool nearEdge = false;
    int concaveHits = 0;
    for (int e = 0; e < 3; ++e)
    {
        const EdgeInfo& edge = edges[e];
        if (!(std::fabs(edge.angle) < map->m_maxEdgeAngleThreshold) || !(distances[e] < map->m_edgeDistanceThreshold) ||
            best != e)
            continue;
        nearEdge = true;
        if (edge.angle == 0.0f)
        {
            ++concaveHits;
            continue;
        }
        const btVector3 axis = v[edge.from] - v[edge.to];
        const float swap = (info->flags & edge.convexFlag) != 0 ? 1.0f : -1.0f;
        const btVector3 nA = swap * normal;
        btVector3 computedB = quatRotate(btQuaternion(axis, edge.angle), normal);
        if ((info->flags & edge.swapFlag) != 0)
            computedB *= -1.0f;
        const btVector3 nB = swap * computedB;
        if (localNormal.dot(nA) < map->m_convexEpsilon && localNormal.dot(nB) < map->m_convexEpsilon)
        {
            ++concaveHits;
            continue;
        }
        // The first edge clamps the normalised normal, the others the current one as it stands.
        const btVector3 current = e == 0 ? localNormal : basis.transpose() * cp.m_normalWorldOnB;
        btVector3 clamped;
        if (clampNormal(axis, nA, current, edge.angle, clamped) && clamped.dot(normal) > 0.0f)
        {
            cp.m_normalWorldOnB = basis * clamped;
            reproject(cp, transform);
        }
    }
    if (nearEdge && concaveHits > 0 && normal.dot(localNormal) >= 0.0f)
    {
        cp.m_normalWorldOnB = basis * normal;
        reproject(cp, transform);
    }
}
