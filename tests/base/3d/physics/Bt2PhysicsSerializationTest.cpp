#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/BtTriangleInfoMap.h"
#include "base/misc/Vector3.h"

namespace bt2_serialization_test
{
template <typename T>
T valueAt(const std::vector<uint8_t>& data, size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void setValueAt(std::vector<uint8_t>& data, size_t offset, T value)
{
    std::memcpy(data.data() + offset, &value, sizeof(T));
}

struct Cooked
{
    bool ok = false;
    uint32_t count = 0;
    std::vector<btVector3> vertices;
    float margin = 0.0f;
    float volume = 0.0f;
    Vector3 centre;
    float inertia[9] = {};
};

Cooked cook(std::vector<float> points)
{
    Cooked c;
    btVector3* vertices = nullptr;
    c.ok = Bt2PhysicsSerialization::cookConvexMesh(static_cast<uint32_t>(points.size() / 3), points.data(), c.count,
                                                   vertices, c.margin, c.volume, c.centre, c.inertia);
    if (vertices != nullptr)
    {
        c.vertices.assign(vertices, vertices + c.count);
        btAlignedFree(vertices);
    }
    return c;
}

// The box [lo, hi]^3 as a mesh subdivided n times per side: its grid points on every face and edge.
std::vector<float> subdividedBoxPoints(float lo, float hi, int n)
{
    std::vector<float> points;
    const float step = (hi - lo) / static_cast<float>(n);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k)
            {
                const bool onSurface = i == 0 || i == n || j == 0 || j == n || k == 0 || k == n;
                if (!onSurface)
                    continue;
                points.push_back(lo + step * static_cast<float>(i));
                points.push_back(lo + step * static_cast<float>(j));
                points.push_back(lo + step * static_cast<float>(k));
            }
    return points;
}

// A welded triangle mesh shape over vertices and indices, cooked from scratch.
btBvhTriangleMeshShape* makeMeshShape(const std::vector<float>& vertices, const std::vector<uint16_t>& indices)
{
    auto* mesh = new Bt2PhysicsMeshInterface(static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                                             static_cast<uint32_t>(indices.size()), indices.data(), false);
    return Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
}

std::vector<uint8_t> serialize(btBvhTriangleMeshShape* shape)
{
    std::vector<uint8_t> data;
    EXPECT_TRUE(Bt2PhysicsSerialization::serializeTriangleMesh(
        shape, static_cast<Bt2PhysicsMeshInterface*>(shape->getMeshInterface()), data));
    return data;
}

// A grid of quads in the plane y = 0 from (0, 0) to (n, n), two triangles each.
void groundGrid(int n, std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
        {
            vertices.push_back(static_cast<float>(x));
            vertices.push_back(0.0f);
            vertices.push_back(static_cast<float>(z));
        }
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            const uint16_t a = static_cast<uint16_t>(z * (n + 1) + x), b = a + 1;
            const uint16_t c = static_cast<uint16_t>(a + n + 1), d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

// The offset of the connectivity-map section of a triangle block.
size_t mapSectionOffset(const std::vector<uint8_t>& data)
{
    const uint32_t v = valueAt<uint32_t>(data, 8), i = valueAt<uint32_t>(data, 12);
    const size_t bvh = 16 + 12 * v + 2 * i + (i % 2 ? 2 : 0);
    const size_t nodes = 48 * valueAt<int32_t>(data, bvh + 56) + 16 * valueAt<int32_t>(data, bvh + 60);
    return bvh + 72 + nodes + 20 * valueAt<int32_t>(data, bvh + 68);
}
} // namespace bt2_serialization_test

TEST(Bt2PhysicsSerializationTest, ConvexCookingOfASubdividedBox)
{
    using namespace bt2_serialization_test;
    std::vector<float> points = subdividedBoxPoints(0.0f, 2.0f, 4);
    // Near copies of two corners, closer than sqrt(0.001).
    points.insert(points.end(), {0.02f, 0.0f, 0.0f, 2.0f, 1.98f, 2.0f});
    const Cooked c = cook(points);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.count, 8u);
    EXPECT_NEAR(c.volume, 8.0f, 1e-4f);
    EXPECT_NEAR(c.centre.x, 1.0f, 1e-5f);
    EXPECT_NEAR(c.centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c.centre.z, 1.0f, 1e-5f);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(c.inertia[i], i % 4 == 0 ? 2.6666667f : -1.0f, 1e-4f) << i;
    EXPECT_NEAR(c.margin, 0.04f, 1e-6f);
    // The shrunk corners: 0.04 inside every face.
    for (const btVector3& v : c.vertices)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::fabs(v[k] - 1.0f), 0.96f, 1e-4f);
}

TEST(Bt2PhysicsSerializationTest, ConvexCookingMarginsAndFailures)
{
    using namespace bt2_serialization_test;
    // A small cube: 0.2 of its inner radius (0.05) is below 0.04 and becomes the margin.
    const Cooked small = cook(subdividedBoxPoints(0.0f, 0.1f, 1));
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.count, 8u);
    EXPECT_NEAR(small.margin, 0.01f, 1e-5f);
    EXPECT_NEAR(small.volume, 0.001f, 1e-7f);
    for (const btVector3& v : small.vertices)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::fabs(v[k] - 0.05f), 0.04f, 1e-4f);

    // A pentagonal prism keeps its ten corners: a block of 64 + 12 x 10 bytes.
    std::vector<Vector3> prism;
    for (int i = 0; i < 5; ++i)
    {
        const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 5.0f;
        prism.emplace_back(std::cos(a), 0.0f, std::sin(a));
        prism.emplace_back(std::cos(a), 1.0f, std::sin(a));
    }
    std::vector<uint8_t> block;
    ASSERT_TRUE(Bt2PhysicsSerialization::serializeConvexMesh(10, prism.data(), block));
    EXPECT_EQ(block.size(), 184u);
    EXPECT_EQ(valueAt<uint32_t>(block, 4), 10u);

    // Flat and degenerate clouds cook nothing and write no block.
    struct Case
    {
        const char* label;
        std::vector<float> points;
    };
    const Case failures[] = {
        {"flat square", {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0.5f, 0, 0.5f}},
        {"tilted flat grid", {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0.5f, 0.5f, 0.3f, 2, 2, 2}},
        {"a line", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}},
        {"three points", {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"one cluster", {0, 0, 0, 0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f}},
    };
    for (const Case& c : failures)
    {
        const Cooked result = cook(c.points);
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_TRUE(result.vertices.empty()) << c.label;
        std::vector<Vector3> list;
        for (size_t i = 0; i + 2 < c.points.size(); i += 3)
            list.emplace_back(c.points[i], c.points[i + 1], c.points[i + 2]);
        block.assign(4, 1);
        EXPECT_FALSE(Bt2PhysicsSerialization::serializeConvexMesh(static_cast<uint32_t>(list.size()), list.data(), block))
            << c.label;
        EXPECT_TRUE(block.empty()) << c.label;
    }
}

TEST(Bt2PhysicsSerializationTest, VertexReductionAndTheTwoDimensionalHull)
{
    // The hull of a subdivided box keeps only its corners.
    using namespace bt2_serialization_test;
    const std::vector<float> points = subdividedBoxPoints(-1.0f, 1.0f, 3);
    btConvexHullComputer hull;
    hull.compute(points.data(), 12, static_cast<int>(points.size() / 3), 0.0f, 0.0f);
    Bt2PhysicsSerialization::reduceHullVertices(hull);
    ASSERT_EQ(hull.vertices.size(), 8);
    for (int i = 0; i < hull.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::fabs(hull.vertices[i][k]), 1.0f);

    // A square with a point on one edge and one inside, in the plane z = 0 seen along +z.
    using P = Bt2PhysicsSerialization::HullPoint2D;
    std::vector<P> square = {P{btVector3(2, 0, 0), 0, 0}, P{btVector3(0, 0, 0), 0, 1}, P{btVector3(2, 2, 0), 0, 2},
                             P{btVector3(1, 0, 0), 0, 3}, P{btVector3(0, 2, 0), 0, 4}, P{btVector3(1, 1, 0), 0, 5}};
    std::vector<P> outline;
    Bt2PhysicsSerialization::grahamScanConvexHull2D(square, outline, btVector3(0, 0, 1));
    std::vector<int> indices;
    for (const P& p : outline)
        indices.push_back(p.index);
    EXPECT_EQ(indices.size(), 4u);
    for (int corner : {0, 1, 2, 4})
        EXPECT_NE(std::find(indices.begin(), indices.end(), corner), indices.end()) << corner;

    // A small square keeps its corners: the straightness limit shrinks with the outline.
    std::vector<P> small = {P{btVector3(0.05f, 0, 0), 0, 0}, P{btVector3(0, 0, 0), 0, 1},
                            P{btVector3(0.05f, 0.05f, 0), 0, 2}, P{btVector3(0.025f, 0, 0), 0, 3},
                            P{btVector3(0, 0.05f, 0), 0, 4}};
    Bt2PhysicsSerialization::grahamScanConvexHull2D(small, outline, btVector3(0, 0, 1));
    EXPECT_EQ(outline.size(), 4u);
    for (const P& p : outline)
        EXPECT_NE(p.index, 3);

    // Fewer than two points: the first point once per input point.
    std::vector<P> single = {P{btVector3(1, 2, 3), 0, 7}};
    Bt2PhysicsSerialization::grahamScanConvexHull2D(single, outline, btVector3(0, 1, 0));
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].index, 7);
}

TEST(Bt2PhysicsSerializationTest, TriangleBlockLayoutAndRoundTrip)
{
    using namespace bt2_serialization_test;
    // Three triangles: an odd index count (9) puts 2 zero bytes after the indices.
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 2, 0, 0};
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 1, 3, 4};
    btBvhTriangleMeshShape* shape = makeMeshShape(vertices, indices);
    const std::vector<uint8_t> data = serialize(shape);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    ASSERT_GT(data.size(), 16u);
    EXPECT_EQ(valueAt<uint16_t>(data, 0), 0x6D74);
    EXPECT_EQ(valueAt<uint16_t>(data, 2), 3);
    EXPECT_EQ(valueAt<uint32_t>(data, 4), data.size());
    EXPECT_EQ(valueAt<uint32_t>(data, 12), 9u);
    const size_t afterIndices = 16 + 12 * 5 + 2 * 9;
    EXPECT_EQ(valueAt<uint16_t>(data, afterIndices), 0);
    const size_t bvh = afterIndices + 2;
    EXPECT_EQ(bvh % 4, 0u);
    EXPECT_EQ(valueAt<int32_t>(data, bvh + 52), 1);     // quantised
    EXPECT_EQ(valueAt<int32_t>(data, bvh + 56), 0);     // no plain nodes
    EXPECT_GT(valueAt<int32_t>(data, bvh + 60), 0);     // quantised nodes
    // The map: three 8-byte records and one part offset end the block.
    const size_t map = mapSectionOffset(data);
    EXPECT_EQ(valueAt<int32_t>(data, map + 20), 3);
    EXPECT_EQ(valueAt<int32_t>(data, map + 24), 1);
    EXPECT_EQ(map + 28 + 3 * 8 + 4, data.size());
    EXPECT_EQ(valueAt<int32_t>(data, data.size() - 4), 0);
    // The middle triangle shares edges with both others; a record's padding byte is zero.
    EXPECT_EQ(data[map + 28 + 8] & BtTriangleInfoMap::FLAG_CONNECTED, BtTriangleInfoMap::FLAG_CONNECTED);
    EXPECT_EQ(data[map + 28 + 9], 0);

    // Read back, exact and padded to a multiple of 4, and written again: the same bytes.
    const std::vector<uint8_t> padded = [&data] {
        std::vector<uint8_t> bytes = data;
        bytes.resize((data.size() + 3) / 4 * 4 + 4, 0);
        return bytes;
    }();
    for (const std::vector<uint8_t>* block : {&data, &padded})
    {
        Bt2PhysicsMeshInterface* mesh = nullptr;
        btOptimizedBvh* hierarchy = nullptr;
        BtTriangleInfoMap* infoMap = nullptr;
        ASSERT_TRUE(Bt2PhysicsSerialization::deserializeTriangleMesh(block->data(),
                                                                     static_cast<uint32_t>(block->size()), mesh,
                                                                     hierarchy, infoMap));
        EXPECT_EQ(infoMap->recordCount, 3);
        EXPECT_EQ(infoMap->m_maxEdgeAngleThreshold, SIMD_2_PI);
        btBvhTriangleMeshShape* again = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, hierarchy, infoMap);
        EXPECT_EQ(serialize(again), data);
        Bt2PhysicsUtil::destroyBvhTriangleMeshShape(again);
    }
}

TEST(Bt2PhysicsSerializationTest, DamagedAndEarlierTriangleBlocksAreRefused)
{
    using namespace bt2_serialization_test;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    groundGrid(3, vertices, indices);
    btBvhTriangleMeshShape* shape = makeMeshShape(vertices, indices);
    const std::vector<uint8_t> data = serialize(shape);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    const size_t map = mapSectionOffset(data);
    const int32_t records = valueAt<int32_t>(data, map + 20);
    ASSERT_EQ(records, 18);

    // The layout scenes were saved with before: 20-byte records (key, flags, three float angles) and
    // no part offsets.
    std::vector<uint8_t> earlier(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(map + 28));
    setValueAt<int32_t>(earlier, map + 24, 0);
    for (int32_t i = 0; i < records; ++i)
    {
        const int32_t record[5] = {i, 0x40, 0, 0, 0};
        earlier.insert(earlier.end(), reinterpret_cast<const uint8_t*>(record),
                       reinterpret_cast<const uint8_t*>(record) + 20);
    }
    setValueAt<uint32_t>(earlier, 4, static_cast<uint32_t>(earlier.size()));

    struct Case
    {
        const char* label;
        std::vector<uint8_t> block;
        size_t size;
    };
    auto with = [&data](size_t offset, uint32_t word) {
        std::vector<uint8_t> block = data;
        setValueAt<uint32_t>(block, offset, word);
        return block;
    };
    const Case cases[] = {
        {"a byte short of its total", data, data.size() - 1},
        {"version 2", with(0, 0x00026D74u), data.size()},
        {"earlier record layout", earlier, earlier.size()},
        {"more records than stored", with(map + 20, 19), data.size()},
        {"negative part count", with(map + 24, static_cast<uint32_t>(-1)), data.size()},
        {"part offset past the records", with(data.size() - 4, 19), data.size()},
        {"vertex count past the total", with(8, 0x10000000u), data.size()},
        {"index naming a missing vertex", with(16 + 12 * 16, 0x00000063u), data.size()},
    };
    for (const Case& c : cases)
    {
        Bt2PhysicsMeshInterface* mesh = nullptr;
        btOptimizedBvh* hierarchy = nullptr;
        BtTriangleInfoMap* infoMap = nullptr;
        EXPECT_FALSE(Bt2PhysicsSerialization::deserializeTriangleMesh(c.block.data(), static_cast<uint32_t>(c.size),
                                                                      mesh, hierarchy, infoMap))
            << c.label;
        EXPECT_EQ(mesh, nullptr) << c.label;
        EXPECT_EQ(hierarchy, nullptr) << c.label;
        EXPECT_EQ(infoMap, nullptr) << c.label;
    }
}

TEST(Bt2PhysicsSerializationTest, ShapeCreationBuildsOnlyWhatIsMissing)
{
    using namespace bt2_serialization_test;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    groundGrid(2, vertices, indices);
    btBvhTriangleMeshShape* built = makeMeshShape(vertices, indices);
    EXPECT_TRUE(built->getOwnsBvh());
    ASSERT_NE(built->getOptimizedBvh(), nullptr);
    const auto* map = dynamic_cast<const BtTriangleInfoMap*>(built->getTriangleInfoMap());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->recordCount, 8);
    EXPECT_EQ(map->partCount, 1);
    // Bullet's own hash map stays empty.
    EXPECT_EQ(map->size(), 0);
    const std::vector<uint8_t> data = serialize(built);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(built);

    // With a hierarchy and a map given, both are used as they are: an empty map stays empty.
    Bt2PhysicsMeshInterface* mesh = nullptr;
    btOptimizedBvh* hierarchy = nullptr;
    BtTriangleInfoMap* read = nullptr;
    ASSERT_TRUE(Bt2PhysicsSerialization::deserializeTriangleMesh(data.data(), static_cast<uint32_t>(data.size()), mesh,
                                                                 hierarchy, read));
    delete read;
    auto* empty = new BtTriangleInfoMap();
    btBvhTriangleMeshShape* given = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, hierarchy, empty);
    EXPECT_FALSE(given->getOwnsBvh());
    EXPECT_EQ(given->getOptimizedBvh(), hierarchy);
    EXPECT_EQ(given->getTriangleInfoMap(), empty);
    EXPECT_EQ(empty->recordCount, 0);
    EXPECT_EQ(empty->partCount, 0);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(given);
}

TEST(Bt2PhysicsSerializationTest, ConnectivityRecordsPerPartAndEdge)
{
    // Two parts: a quad of two triangles sharing an edge, and a lone triangle far away.
    static const float quad[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    static const int quadIndices[] = {0, 2, 1, 1, 2, 3};
    static const float lone[] = {10, 0, 10, 11, 0, 10, 10, 0, 11};
    static const int loneIndices[] = {0, 2, 1};
    btTriangleIndexVertexArray meshes;
    btIndexedMesh part;
    part.m_numTriangles = 2;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(quadIndices);
    part.m_triangleIndexStride = 12;
    part.m_numVertices = 4;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(quad);
    part.m_vertexStride = 12;
    meshes.addIndexedMesh(part, PHY_INTEGER);
    part.m_numTriangles = 1;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(loneIndices);
    part.m_numVertices = 3;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(lone);
    meshes.addIndexedMesh(part, PHY_INTEGER);
    btBvhTriangleMeshShape shape(&meshes, true);
    BtTriangleInfoMap map;
    Bt2PhysicsSerialization::generateInternalEdgeInfo(&shape, &map);
    ASSERT_EQ(shape.getTriangleInfoMap(), &map);
    ASSERT_EQ(map.partCount, 2);
    EXPECT_EQ(map.partOffsets[0], 0);
    EXPECT_EQ(map.partOffsets[1], 2);
    EXPECT_EQ(map.recordCount, 3);

    // The quad's shared edge: connected, angle 0 (coplanar), not convex.
    for (int t = 0; t < 2; ++t)
    {
        const BtTriangleInfoData* info = map.find(0, t);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->flags & BtTriangleInfoMap::FLAG_CONNECTED, BtTriangleInfoMap::FLAG_CONNECTED) << t;
        EXPECT_EQ(info->flags & (TRI_INFO_V0V1_CONVEX | TRI_INFO_V1V2_CONVEX | TRI_INFO_V2V0_CONVEX), 0) << t;
        const int16_t angles[3] = {info->edgeV0V1Angle, info->edgeV1V2Angle, info->edgeV2V0Angle};
        int zero = 0, open = 0;
        for (int16_t a : angles)
        {
            zero += a == 0;
            open += a == BtTriangleInfoMap::UNCONNECTED_ANGLE;
        }
        EXPECT_EQ(zero, 1) << t;
        EXPECT_EQ(open, 2) << t;
    }
    // The lone triangle keeps a new record.
    const BtTriangleInfoData* alone = map.find(1, 0);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->flags, 0);
    EXPECT_EQ(alone->edgeV0V1Angle, 32767);
    EXPECT_EQ(alone->edgeV1V2Angle, 32767);
    EXPECT_EQ(alone->edgeV2V0Angle, 32767);
    // Lookups outside the parts find nothing.
    EXPECT_EQ(map.find(1, 1), nullptr);
    EXPECT_EQ(map.find(0, 2), nullptr);
    EXPECT_EQ(map.find(2, 0), nullptr);
    EXPECT_EQ(map.find(-1, 0), nullptr);

    // Generating again, with the map in place, changes nothing.
    BtTriangleInfoMap other;
    Bt2PhysicsSerialization::generateInternalEdgeInfo(&shape, &other);
    EXPECT_EQ(shape.getTriangleInfoMap(), &map);
    EXPECT_EQ(other.partCount, 0);
    EXPECT_EQ(other.recordCount, 0);
    EXPECT_EQ(map.recordCount, 3);
    shape.setTriangleInfoMap(nullptr);
}

TEST(Bt2PhysicsSerializationTest, EdgeAnglesAreStoredInSixteenBits)
{
    struct Case
    {
        float angle;
        int16_t stored;
    };
    const Case cases[] = {{SIMD_PI, 16384},       {-SIMD_PI, -16383}, {0.0f, 0},
                          {SIMD_2_PI, 32767},     {3.0f * SIMD_PI, 16384},
                          {-3.0f * SIMD_PI, -16383}, {SIMD_HALF_PI, 8192}};
    for (const Case& c : cases)
        EXPECT_EQ(BtTriangleInfoMap::encodeEdgeAngle(c.angle), c.stored) << c.angle;
    EXPECT_NEAR(BtTriangleInfoMap::decodeEdgeAngle(32767), SIMD_2_PI, 1e-5f);
    EXPECT_NEAR(BtTriangleInfoMap::decodeEdgeAngle(16384), SIMD_PI, 2e-4f);
}

namespace bt2_serialization_test
{
// A contact on triangle index of the mesh object at localPoint, with the given world normal.
struct ContactFixture
{
    btCollisionObject meshObject;
    btCollisionObject otherObject;
    btTriangleShape triangle;
    btTransform transform;

    ContactFixture(btCollisionShape* meshShape, const btVector3& a, const btVector3& b, const btVector3& c)
        : triangle(a, b, c)
    {
        transform.setIdentity();
        meshObject.setCollisionShape(meshShape);
        meshObject.setWorldTransform(transform);
    }

    btManifoldPoint adjust(int index, const btVector3& localPoint, const btVector3& normal)
    {
        btManifoldPoint cp(localPoint, localPoint, normal, -0.01f);
        cp.m_positionWorldOnB = localPoint;
        cp.m_positionWorldOnA = localPoint - normal * 0.01f;
        const btCollisionObjectWrapper meshWrap(nullptr, &triangle, &meshObject, transform, 0, index);
        const btCollisionObjectWrapper otherWrap(nullptr, nullptr, &otherObject, transform, -1, -1);
        Bt2PhysicsSerialization::adjustInternalEdgeContacts(cp, &meshWrap, &otherWrap, 0, index);
        return cp;
    }
};
} // namespace bt2_serialization_test

TEST(Bt2PhysicsSerializationTest, EdgeContactsTakeTheSurfaceNormal)
{
    using namespace bt2_serialization_test;
    // Triangle 0 of a 1 x 1 grid: (0,0,0), (0,0,1), (1,0,0); its neighbour shares the diagonal.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    groundGrid(1, vertices, indices);
    vertices.insert(vertices.end(), {5, 0, 5, 5, 0, 6, 6, 0, 5});
    indices.insert(indices.end(), {4, 5, 6});
    btBvhTriangleMeshShape* shape = makeMeshShape(vertices, indices);
    const btVector3 tilted = btVector3(0.3f, 1.0f, 0.3f).normalized();
    const btVector3 up(0, 1, 0);

    struct Case
    {
        const char* label;
        int index;
        btVector3 point;
        btVector3 normal;
        btVector3 expected;
    };
    const Case cases[] = {
        {"near the shared edge", 0, btVector3(0.48f, 0, 0.48f), tilted, up},
        {"far from the shared edge", 0, btVector3(0.1f, 0, 0.3f), tilted, tilted},
        {"facing away from the triangle", 0, btVector3(0.48f, 0, 0.48f), -tilted, -tilted},
        {"a triangle without neighbours", 2, btVector3(5.2f, 0, 5.2f), tilted, tilted},
    };
    for (const Case& c : cases)
    {
        auto corner = [&vertices, &indices, &c](int k) {
            const int v = indices[c.index * 3 + k];
            return btVector3(vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2]);
        };
        ContactFixture fixture(shape, corner(0), corner(1), corner(2));
        const btManifoldPoint cp = fixture.adjust(c.index, c.point, c.normal);
        EXPECT_LT((cp.m_normalWorldOnB - c.expected).length(), 1e-5f) << c.label;
    }

    // A scaled mesh shape is corrected through its child's map.
    btScaledBvhTriangleMeshShape scaled(shape, btVector3(2, 1, 2));
    ContactFixture fixture(&scaled, btVector3(0, 0, 0), btVector3(0, 0, 2), btVector3(2, 0, 0));
    const btManifoldPoint cp = fixture.adjust(0, btVector3(0.97f, 0, 0.97f), tilted);
    EXPECT_LT((cp.m_normalWorldOnB - up).length(), 1e-5f);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
}

namespace bt2_serialization_test
{
// The layer's order: the second object's side is the mesh's.
bool adjustMeshContacts(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                        const btCollisionObjectWrapper* w1, int part1, int index1)
{
    Bt2PhysicsSerialization::adjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    return true;
}
} // namespace bt2_serialization_test

TEST(Bt2PhysicsSerializationTest, SphereRollsAcrossAnInnerEdgeOnTheSurfaceNormal)
{
    using namespace bt2_serialization_test;
    // Two coplanar triangles whose shared diagonal runs from (-5, 0, -5) to (5, 0, 5).
    const std::vector<float> vertices = {-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5};
    const std::vector<uint16_t> indices = {0, 2, 3, 0, 3, 1};
    btBvhTriangleMeshShape* ground = makeMeshShape(vertices, indices);

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    ContactAddedCallback previous = gContactAddedCallback;
    gContactAddedCallback = &adjustMeshContacts;

    btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, ground);
    btRigidBody groundBody(groundInfo);
    groundBody.setCollisionFlags(groundBody.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    world.addRigidBody(&groundBody);
    btSphereShape sphere(0.5f);
    btVector3 inertia;
    sphere.calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo ballInfo(1.0f, nullptr, &sphere, inertia);
    ballInfo.m_startWorldTransform.setOrigin(btVector3(-2.0f, 0.5f, 1.0f));
    btRigidBody ball(ballInfo);
    ball.setLinearVelocity(btVector3(4.0f, 0, 0));
    ball.setAngularVelocity(btVector3(0, 0, -8.0f));
    ball.setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(&ball);

    int contacts = 0;
    bool crossed = false;
    for (int step = 0; step < 90; ++step)
    {
        world.stepSimulation(1.0f / 60.0f, 0);
        const btVector3 p = ball.getWorldTransform().getOrigin();
        crossed = crossed || p.x() > p.z() + 0.5f;
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
        {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            const float side = manifold->getBody1() == &groundBody ? 1.0f : -1.0f;
            for (int i = 0; i < manifold->getNumContacts(); ++i)
            {
                const btVector3 n = manifold->getContactPoint(i).m_normalWorldOnB * side;
                EXPECT_LT((n - btVector3(0, 1, 0)).length(), 1e-4f) << "step " << step;
                ++contacts;
            }
        }
    }
    EXPECT_TRUE(crossed);
    EXPECT_GT(contacts, 30);
    gContactAddedCallback = previous;
    world.removeRigidBody(&ball);
    world.removeRigidBody(&groundBody);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(ground);
}
