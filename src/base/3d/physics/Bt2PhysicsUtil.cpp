#include "base/3d/physics/Bt2PhysicsUtil.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Vector3.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"

namespace bt2_physics_util_detail
{
// Reaches the hierarchy's stored fields, which Bullet keeps protected, through member pointers
// named by a derived class.
struct BvhFields : btQuantizedBvh
{
    static constexpr btVector3 btQuantizedBvh::*aabbMin = &BvhFields::m_bvhAabbMin;
    static constexpr btVector3 btQuantizedBvh::*aabbMax = &BvhFields::m_bvhAabbMax;
    static constexpr btVector3 btQuantizedBvh::*quantization = &BvhFields::m_bvhQuantization;
    static constexpr int btQuantizedBvh::*curNodeIndex = &BvhFields::m_curNodeIndex;
    static constexpr bool btQuantizedBvh::*useQuantization = &BvhFields::m_useQuantization;
    static constexpr NodeArray btQuantizedBvh::*contiguousNodes = &BvhFields::m_contiguousNodes;
    static constexpr QuantizedNodeArray btQuantizedBvh::*quantizedNodes = &BvhFields::m_quantizedContiguousNodes;
    static constexpr btTraversalMode btQuantizedBvh::*traversalMode = &BvhFields::m_traversalMode;
    static constexpr BvhSubtreeInfoArray btQuantizedBvh::*subtreeHeaders = &BvhFields::m_SubtreeHeaders;
};

constexpr uint32_t BVH_HEADER_SIZE = 72;
constexpr uint32_t PLAIN_NODE_SIZE = 48;
constexpr uint32_t QUANTIZED_NODE_SIZE = 16;
constexpr uint32_t SUBTREE_HEADER_SIZE = 20;
constexpr uint32_t MAP_HEADER_SIZE = 28;
// Key, flags and the three edge angles of one triangle.
constexpr uint32_t MAP_RECORD_SIZE = 20;
constexpr float HULL_MIN_DISTANCE_SQ = 0.001f;

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

template <typename T>
void putValue(std::vector<uint8_t>& out, T value)
{
    putBytes(out, &value, sizeof(T));
}

void putVector4(std::vector<uint8_t>& out, const btVector3& v)
{
    for (int i = 0; i < 4; ++i)
        putValue<float>(out, v.m_floats[i]);
}

class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    template <typename T>
    bool read(T& value)
    {
        if (mSize - mPos < sizeof(T))
            return false;
        std::memcpy(&value, mData + mPos, sizeof(T));
        mPos += sizeof(T);
        return true;
    }
    const uint8_t* take(size_t size)
    {
        if (mSize - mPos < size)
            return nullptr;
        const uint8_t* p = mData + mPos;
        mPos += size;
        return p;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

bool readVector4(ByteReader& reader, btVector3FloatData& out)
{
    for (float& f : out.m_floats)
    {
        if (!reader.read(f))
            return false;
    }
    return true;
}

// Points closer than the hull distance to a kept one are dropped; a grid of that cell size finds the
// candidates among the neighbouring cells.
void keepDistinctPoints(const float* points, uint32_t count, std::vector<float>& kept)
{
    const float cell = std::sqrt(HULL_MIN_DISTANCE_SQ);
    auto cellOf = [cell](float v) { return static_cast<int64_t>(std::floor(v / cell)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
        return (static_cast<uint64_t>(x) * 73856093u) ^ (static_cast<uint64_t>(y) * 19349663u) ^
               (static_cast<uint64_t>(z) * 83492791u);
    };
    std::unordered_multimap<uint64_t, uint32_t> grid;
    kept.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = points + static_cast<size_t>(i) * 3;
        const int64_t cx = cellOf(p[0]), cy = cellOf(p[1]), cz = cellOf(p[2]);
        bool near = false;
        for (int64_t dx = -1; dx <= 1 && !near; ++dx)
            for (int64_t dy = -1; dy <= 1 && !near; ++dy)
                for (int64_t dz = -1; dz <= 1 && !near; ++dz)
                {
                    auto range = grid.equal_range(key(cx + dx, cy + dy, cz + dz));
                    for (auto it = range.first; it != range.second && !near; ++it)
                    {
                        const float* q = kept.data() + static_cast<size_t>(it->second) * 3;
                        const float ex = p[0] - q[0], ey = p[1] - q[1], ez = p[2] - q[2];
                        near = ex * ex + ey * ey + ez * ez < HULL_MIN_DISTANCE_SQ;
                    }
                }
        if (near)
            continue;
        grid.emplace(key(cx, cy, cz), static_cast<uint32_t>(kept.size() / 3));
        kept.insert(kept.end(), p, p + 3);
    }
}

// Volume, centre and inertia per unit mass of a closed hull, from the tetrahedra its faces span
// with a point inside.
bool computeHullMass(const btConvexHullComputer& hull, float& volume, float centre[3], float inertia[9])
{
    const int vertexCount = hull.vertices.size();
    if (vertexCount < 4)
        return false;
    double ref[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < vertexCount; ++i)
        for (int k = 0; k < 3; ++k)
            ref[k] += hull.vertices[i][k];
    for (double& r : ref)
        r /= vertexCount;
    double vol = 0.0;
    double first[3] = {0.0, 0.0, 0.0};
    double cov[3][3] = {};
    auto addTetrahedron = [&](const btVector3& pa, const btVector3& pb, const btVector3& pc) {
        double a[3], b[3], c[3];
        for (int k = 0; k < 3; ++k)
        {
            a[k] = pa[k] - ref[k];
            b[k] = pb[k] - ref[k];
            c[k] = pc[k] - ref[k];
        }
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        vol += det / 6.0;
        for (int k = 0; k < 3; ++k)
            first[k] += det / 24.0 * (a[k] + b[k] + c[k]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                cov[i][j] += det / 120.0 *
                             (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + (a[i] + b[i] + c[i]) * (a[j] + b[j] + c[j]));
    };
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* edge = &hull.edges[hull.faces[f]];
        const int v0 = edge->getSourceVertex();
        int v1 = edge->getTargetVertex();
        edge = edge->getNextEdgeOfFace();
        while (edge->getTargetVertex() != v0)
        {
            const int v2 = edge->getTargetVertex();
            addTetrahedron(hull.vertices[v0], hull.vertices[v1], hull.vertices[v2]);
            v1 = v2;
            edge = edge->getNextEdgeOfFace();
        }
    }
    if (vol < 0.0)
    {
        vol = -vol;
        for (double& v : first)
            v = -v;
        for (auto& row : cov)
            for (double& v : row)
                v = -v;
    }
    if (!(vol > 0.0))
        return false;
    double c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = first[k] / vol;
    // Covariance about the centre, then the inertia tensor, both per unit mass.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cov[i][j] = cov[i][j] / vol - c[i] * c[j];
    const double trace = cov[0][0] + cov[1][1] + cov[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inertia[i * 3 + j] = static_cast<float>((i == j ? trace : 0.0) - cov[i][j]);
    volume = static_cast<float>(vol);
    for (int k = 0; k < 3; ++k)
        centre[k] = static_cast<float>(c[k] + ref[k]);
    return true;
}
} // namespace bt2_physics_util_detail

btBvhTriangleMeshShape* Bt2PhysicsUtil::createBvhTriangleMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* bvh,
                                                                   btTriangleInfoMap* map)
{
    void* memory = btAlignedAlloc(sizeof(btBvhTriangleMeshShape), 16);
    auto* shape = new (memory) btBvhTriangleMeshShape(mesh, true, bvh == nullptr);
    if (bvh)
    {
        const btVector3 scaling = shape->getLocalScaling();
        if ((scaling - btVector3(1, 1, 1)).length2() > SIMD_EPSILON)
        {
            mesh->setScaling(btVector3(1, 1, 1));
            shape->recalcLocalAabb();
        }
        shape->setOptimizedBvh(bvh);
    }
    if (!map)
    {
        map = new btTriangleInfoMap();
        btGenerateInternalEdgeInfo(shape, map);
    }
    shape->setTriangleInfoMap(map);
    return shape;
}

void Bt2PhysicsUtil::destroyBvhTriangleMeshShape(btBvhTriangleMeshShape* shape)
{
    if (!shape)
        return;
    btTriangleInfoMap* map = shape->getTriangleInfoMap();
    btOptimizedBvh* bvh = shape->getOwnsBvh() ? nullptr : shape->getOptimizedBvh();
    btStridingMeshInterface* mesh = shape->getMeshInterface();
    shape->~btBvhTriangleMeshShape();
    btAlignedFree(shape);
    delete map;
    if (bvh)
    {
        bvh->~btOptimizedBvh();
        btAlignedFree(bvh);
    }
    delete mesh;
}

bool Bt2PhysicsUtil::serializeBvh(const btBvhTriangleMeshShape& shape, const Bt2PhysicsMeshInterface& mesh,
                                  std::vector<uint8_t>& data)
{
    using namespace bt2_physics_util_detail;
    using F = BvhFields;
    data.clear();
    const btQuantizedBvh* bvh = const_cast<btBvhTriangleMeshShape&>(shape).getOptimizedBvh();
    if (!bvh)
        return false;
    const uint32_t vertexCount = mesh.getVertexCount();
    const uint32_t indexCount = mesh.getTriangleCount() * 3;
    putValue<uint16_t>(data, TRIANGLE_COOKING_MAGIC);
    putValue<uint16_t>(data, TRIANGLE_COOKING_VERSION);
    putValue<uint32_t>(data, 0); // total size, set at the end
    putValue<uint32_t>(data, vertexCount);
    putValue<uint32_t>(data, indexCount);
    putBytes(data, mesh.getVertices(), static_cast<size_t>(vertexCount) * 12);
    putBytes(data, mesh.getIndices(), static_cast<size_t>(indexCount) * 2);
    if (indexCount % 2 != 0)
        putValue<uint16_t>(data, 0);

    const bool quantized = bvh->*F::useQuantization;
    const auto& plain = bvh->*F::contiguousNodes;
    const auto& quantizedNodes = bvh->*F::quantizedNodes;
    const auto& subtrees = bvh->*F::subtreeHeaders;
    putVector4(data, bvh->*F::aabbMin);
    putVector4(data, bvh->*F::aabbMax);
    putVector4(data, bvh->*F::quantization);
    putValue<int32_t>(data, bvh->*F::curNodeIndex);
    putValue<int32_t>(data, quantized ? 1 : 0);
    putValue<int32_t>(data, quantized ? 0 : plain.size());
    putValue<int32_t>(data, quantized ? quantizedNodes.size() : 0);
    putValue<int32_t>(data, static_cast<int32_t>(bvh->*F::traversalMode));
    putValue<int32_t>(data, subtrees.size());
    if (quantized)
    {
        for (int i = 0; i < quantizedNodes.size(); ++i)
        {
            const btQuantizedBvhNode& node = quantizedNodes[i];
            for (uint16_t v : node.m_quantizedAabbMin)
                putValue<uint16_t>(data, v);
            for (uint16_t v : node.m_quantizedAabbMax)
                putValue<uint16_t>(data, v);
            putValue<int32_t>(data, node.m_escapeIndexOrTriangleIndex);
        }
    }
    else
    {
        for (int i = 0; i < plain.size(); ++i)
        {
            const btOptimizedBvhNode& node = plain[i];
            putVector4(data, node.m_aabbMinOrg);
            putVector4(data, node.m_aabbMaxOrg);
            putValue<int32_t>(data, node.m_escapeIndex);
            putValue<int32_t>(data, node.m_subPart);
            putValue<int32_t>(data, node.m_triangleIndex);
            putValue<int32_t>(data, 0);
        }
    }
    for (int i = 0; i < subtrees.size(); ++i)
    {
        const btBvhSubtreeInfo& header = subtrees[i];
        putValue<int32_t>(data, header.m_rootNodeIndex);
        putValue<int32_t>(data, header.m_subtreeSize);
        for (uint16_t v : header.m_quantizedAabbMin)
            putValue<uint16_t>(data, v);
        for (uint16_t v : header.m_quantizedAabbMax)
            putValue<uint16_t>(data, v);
    }

    const btTriangleInfoMap* map = shape.getTriangleInfoMap();
    btTriangleInfoMap defaults;
    const btTriangleInfoMap& m = map ? *map : defaults;
    putValue<float>(data, m.m_convexEpsilon);
    putValue<float>(data, m.m_planarEpsilon);
    putValue<float>(data, m.m_equalVertexThreshold);
    putValue<float>(data, m.m_edgeDistanceThreshold);
    putValue<float>(data, m.m_zeroAreaThreshold);
    putValue<int32_t>(data, m.size());
    putValue<int32_t>(data, 0);
    for (int i = 0; i < m.size(); ++i)
    {
        const btTriangleInfo* info = m.getAtIndex(i);
        putValue<int32_t>(data, m.getKeyAtIndex(i).getUid1());
        putValue<int32_t>(data, info->m_flags);
        putValue<float>(data, info->m_edgeV0V1Angle);
        putValue<float>(data, info->m_edgeV1V2Angle);
        putValue<float>(data, info->m_edgeV2V0Angle);
    }
    const uint32_t total = static_cast<uint32_t>(data.size());
    std::memcpy(data.data() + 4, &total, 4);
    return true;
}

bool Bt2PhysicsUtil::readTriangleCookingData(const uint8_t* data, uint32_t size, Bt2PhysicsMeshInterface*& mesh,
                                             btOptimizedBvh*& bvh, btTriangleInfoMap*& map)
{
    using namespace bt2_physics_util_detail;
    mesh = nullptr;
    bvh = nullptr;
    map = nullptr;
    if (!data || size < 16)
        return false;
    ByteReader reader(data, size);
    uint16_t magic = 0, version = 0;
    uint32_t total = 0, vertexCount = 0, indexCount = 0;
    reader.read(magic);
    reader.read(version);
    reader.read(total);
    reader.read(vertexCount);
    reader.read(indexCount);
    if (magic != TRIANGLE_COOKING_MAGIC || version != TRIANGLE_COOKING_VERSION || size < total || total < 16)
        return false;
    ByteReader block(data + 16, total - 16);
    const uint8_t* vertexBytes = block.take(static_cast<size_t>(vertexCount) * 12);
    const uint8_t* indexBytes = block.take(static_cast<size_t>(indexCount) * 2 + (indexCount % 2) * 2);
    if (!vertexBytes || !indexBytes)
        return false;
    btQuantizedBvhFloatData header{};
    int32_t useQuantization = 0, traversalMode = 0;
    bool ok = readVector4(block, header.m_bvhAabbMin) && readVector4(block, header.m_bvhAabbMax) &&
              readVector4(block, header.m_bvhQuantization) && block.read(header.m_curNodeIndex) &&
              block.read(useQuantization) && block.read(header.m_numContiguousLeafNodes) &&
              block.read(header.m_numQuantizedContiguousNodes) && block.read(traversalMode) &&
              block.read(header.m_numSubtreeHeaders);
    if (!ok || header.m_numContiguousLeafNodes < 0 || header.m_numQuantizedContiguousNodes < 0 ||
        header.m_numSubtreeHeaders < 0)
        return false;
    header.m_useQuantization = useQuantization;
    header.m_traversalMode = traversalMode;
    std::vector<btOptimizedBvhNodeFloatData> plain(static_cast<size_t>(header.m_numContiguousLeafNodes));
    std::vector<btQuantizedBvhNodeData> quantizedNodes(static_cast<size_t>(header.m_numQuantizedContiguousNodes));
    std::vector<btBvhSubtreeInfoData> subtrees(static_cast<size_t>(header.m_numSubtreeHeaders));
    for (btOptimizedBvhNodeFloatData& node : plain)
    {
        int32_t padding = 0;
        ok = ok && readVector4(block, node.m_aabbMinOrg) && readVector4(block, node.m_aabbMaxOrg) &&
             block.read(node.m_escapeIndex) && block.read(node.m_subPart) && block.read(node.m_triangleIndex) &&
             block.read(padding);
    }
    for (btQuantizedBvhNodeData& node : quantizedNodes)
    {
        for (unsigned short& v : node.m_quantizedAabbMin)
            ok = ok && block.read(v);
        for (unsigned short& v : node.m_quantizedAabbMax)
            ok = ok && block.read(v);
        ok = ok && block.read(node.m_escapeIndexOrTriangleIndex);
    }
    for (btBvhSubtreeInfoData& info : subtrees)
    {
        ok = ok && block.read(info.m_rootNodeIndex) && block.read(info.m_subtreeSize);
        for (unsigned short& v : info.m_quantizedAabbMin)
            ok = ok && block.read(v);
        for (unsigned short& v : info.m_quantizedAabbMax)
            ok = ok && block.read(v);
    }
    // Traversal follows escape indices and reads the triangles the leaves name without checks of its
    // own: every node must stay inside the hierarchy and every leaf name a stored triangle.
    const int64_t nodeCount = static_cast<int64_t>(plain.size() + quantizedNodes.size());
    const uint32_t triangleCount = indexCount / 3;
    auto leafOk = [triangleCount](int64_t part, int64_t triangle) {
        return part == 0 && triangle >= 0 && triangle < triangleCount;
    };
    for (size_t i = 0; i < plain.size() && ok; ++i)
    {
        const btOptimizedBvhNodeFloatData& node = plain[i];
        const int64_t escape = node.m_escapeIndex;
        ok = escape == -1 ? leafOk(node.m_subPart, node.m_triangleIndex)
                          : escape >= 1 && static_cast<int64_t>(i) + escape <= nodeCount;
    }
    for (size_t i = 0; i < quantizedNodes.size() && ok; ++i)
    {
        const int64_t value = quantizedNodes[i].m_escapeIndexOrTriangleIndex;
        constexpr int triangleBits = 31 - MAX_NUM_PARTS_IN_BITS;
        ok = value >= 0 ? leafOk(value >> triangleBits, value & ((int64_t(1) << triangleBits) - 1))
                        : static_cast<int64_t>(i) - value <= nodeCount;
    }
    for (const btBvhSubtreeInfoData& info : subtrees)
    {
        ok = ok && info.m_rootNodeIndex >= 0 && info.m_subtreeSize >= 0 &&
             static_cast<int64_t>(info.m_rootNodeIndex) + info.m_subtreeSize <= nodeCount;
    }
    float thresholds[5] = {};
    int32_t recordCount = 0, partCount = 0;
    for (float& t : thresholds)
        ok = ok && block.read(t);
    ok = ok && block.read(recordCount) && block.read(partCount) && recordCount >= 0 && partCount >= 0;
    if (!ok)
        return false;
    const uint8_t* records = block.take(static_cast<size_t>(recordCount) * MAP_RECORD_SIZE);
    if (!records || !block.take(static_cast<size_t>(partCount) * 4))
        return false;
    header.m_contiguousNodesPtr = plain.empty() ? nullptr : plain.data();
    header.m_quantizedContiguousNodesPtr = quantizedNodes.empty() ? nullptr : quantizedNodes.data();
    header.m_subTreeInfoPtr = subtrees.empty() ? nullptr : subtrees.data();

    std::vector<float> vertices(static_cast<size_t>(vertexCount) * 3);
    std::vector<uint16_t> indices(indexCount);
    std::memcpy(vertices.data(), vertexBytes, vertices.size() * 4);
    std::memcpy(indices.data(), indexBytes, indices.size() * 2);
    for (uint16_t index : indices)
    {
        if (index >= vertexCount)
            return false;
    }
    mesh = new Bt2PhysicsMeshInterface(vertexCount, vertices.data(), indexCount, indices.data(), false);
    void* memory = btAlignedAlloc(sizeof(btOptimizedBvh), 16);
    bvh = new (memory) btOptimizedBvh();
    bvh->deSerializeFloat(header);
    map = new btTriangleInfoMap();
    map->m_convexEpsilon = thresholds[0];
    map->m_planarEpsilon = thresholds[1];
    map->m_equalVertexThreshold = thresholds[2];
    map->m_edgeDistanceThreshold = thresholds[3];
    map->m_zeroAreaThreshold = thresholds[4];
    for (int32_t i = 0; i < recordCount; ++i)
    {
        ByteReader record(records + static_cast<size_t>(i) * MAP_RECORD_SIZE, MAP_RECORD_SIZE);
        int32_t key = 0;
        btTriangleInfo info;
        record.read(key);
        record.read(info.m_flags);
        record.read(info.m_edgeV0V1Angle);
        record.read(info.m_edgeV1V2Angle);
        record.read(info.m_edgeV2V0Angle);
        map->insert(key, info);
    }
    return true;
}

bool Bt2PhysicsUtil::computeConvexHullData(uint32_t count, const float* points, uint32_t& hullCount,
                                           btVector3*& hullPoints, float& margin, float& volume, float centre[3],
                                           float inertia[9])
{
    using namespace bt2_physics_util_detail;
    hullCount = 0;
    hullPoints = nullptr;
    std::vector<float> kept;
    keepDistinctPoints(points, count, kept);
    const int keptCount = static_cast<int>(kept.size() / 3);
    if (keptCount < 4)
        return false;
    btConvexHullComputer full;
    full.compute(kept.data(), 12, keptCount, 0.0f, 0.0f);
    if (!computeHullMass(full, volume, centre, inertia))
        return false;
    btConvexHullComputer shrunk;
    const float shrink = shrunk.compute(kept.data(), 12, keptCount, 0.04f, 0.2f);
    if (shrink < 0.0f)
        return false;
    std::vector<float> shrunkPoints;
    shrunkPoints.reserve(static_cast<size_t>(shrunk.vertices.size()) * 3);
    for (int i = 0; i < shrunk.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            shrunkPoints.push_back(shrunk.vertices[i][k]);
    std::vector<float> hull;
    keepDistinctPoints(shrunkPoints.data(), static_cast<uint32_t>(shrunk.vertices.size()), hull);
    const uint32_t n = static_cast<uint32_t>(hull.size() / 3);
    if (n < 4)
        return false;
    hullPoints = static_cast<btVector3*>(btAlignedAlloc(sizeof(btVector3) * n, 16));
    for (uint32_t i = 0; i < n; ++i)
        hullPoints[i] = btVector3(hull[i * 3], hull[i * 3 + 1], hull[i * 3 + 2]);
    hullCount = n;
    margin = std::max(shrink, 4e-5f);
    return true;
}

bool Bt2PhysicsUtil::cookConvexHullData(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out)
{
    using namespace bt2_physics_util_detail;
    out.clear();
    if (set.mNumVertices < 3 || !set.mPositions)
        return false;
    std::vector<float> points(set.mPositions.get(), set.mPositions.get() + static_cast<size_t>(set.mNumVertices) * 3);
    for (size_t i = 0; i < points.size(); i += 3)
    {
        points[i] *= scale.x;
        points[i + 1] *= scale.y;
        points[i + 2] *= scale.z;
    }
    uint32_t hullCount = 0;
    btVector3* hullPoints = nullptr;
    float margin = 0.0f, volume = 0.0f, centre[3], inertia[9];
    if (!computeConvexHullData(set.mNumVertices, points.data(), hullCount, hullPoints, margin, volume, centre, inertia))
        return false;
    out.reserve(CONVEX_COOKING_HEADER_SIZE + static_cast<size_t>(hullCount) * 12);
    putValue<uint16_t>(out, CONVEX_COOKING_MAGIC);
    putValue<uint16_t>(out, CONVEX_COOKING_VERSION);
    putValue<uint32_t>(out, hullCount);
    putValue<float>(out, margin);
    putValue<float>(out, volume);
    putBytes(out, centre, sizeof(centre));
    putBytes(out, inertia, sizeof(inertia));
    for (uint32_t i = 0; i < hullCount; ++i)
        putBytes(out, hullPoints[i].m_floats, 12);
    btAlignedFree(hullPoints);
    return true;
}
