#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Vector3.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/BtTriangleInfoMap.h"

namespace bt2_physics_util_test
{
// The 8 corners of the box [lo, hi]^3 and its 12 triangles.
const uint16_t kBoxIndices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

std::vector<float> boxCorners(float lo, float hi)
{
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
    {
        corners.push_back((i & 1) ? hi : lo);
        corners.push_back((i & 2) ? hi : lo);
        corners.push_back((i & 4) ? hi : lo);
    }
    return corners;
}

// The distinct triangle indices the hierarchy's leaves name.
struct LeafCounter : btNodeOverlapCallback
{
    void processNode(int, int triangleIndex) override { triangles.insert(triangleIndex); }
    std::set<int> triangles;
};

size_t countLeafTriangles(btOptimizedBvh& bvh)
{
    LeafCounter counter;
    bvh.reportAabbOverlappingNodex(&counter, btVector3(-1e6f, -1e6f, -1e6f), btVector3(1e6f, 1e6f, 1e6f));
    return counter.triangles.size();
}

std::vector<uint8_t> cookBox(float lo, float hi)
{
    const std::vector<float> corners = boxCorners(lo, hi);
    auto* mesh = new Bt2PhysicsMeshInterface(8, corners.data(), 36, kBoxIndices, true);
    btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
    std::vector<uint8_t> data;
    EXPECT_TRUE(Bt2PhysicsSerialization::serializeTriangleMesh(shape, mesh, data));
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    return data;
}

uint32_t wordAt(const std::vector<uint8_t>& data, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}
} // namespace bt2_physics_util_test

TEST(Bt2PhysicsUtilTest, WeldingMergesNearVerticesAndDropsCollapsedTriangles)
{
    // Vertex 3 lies within 1e-4 of vertex 1, vertex 4 just outside; the last one of a group wins.
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1.00005f, 0, 0, 1.0002f, 0, 0};
    const uint16_t indices[] = {0, 1, 2, 3, 2, 0, 1, 3, 2, 4, 2, 0};
    Bt2PhysicsMeshInterface welded(5, vertices, 12, indices, true);
    EXPECT_EQ(welded.getVertexCount(), 4u);
    ASSERT_EQ(welded.getTriangleCount(), 3u);
    const uint16_t* out = welded.getIndices();
    EXPECT_EQ(out[1], out[3]); // vertices 1 and 3 are one
    EXPECT_NE(out[6], out[1]); // vertex 4 stays apart
    EXPECT_EQ(welded.getVertices()[out[1] * 3], 1.00005f);

    Bt2PhysicsMeshInterface plain(5, vertices, 12, indices, false);
    EXPECT_EQ(plain.getVertexCount(), 5u);
    EXPECT_EQ(plain.getTriangleCount(), 4u);
    EXPECT_EQ(std::memcmp(plain.getIndices(), indices, sizeof(indices)), 0);
}

TEST(Bt2PhysicsUtilTest, TriangleCookingDataReadsBackIntoTheSameHierarchy)
{
    using namespace bt2_physics_util_test;
    const std::vector<uint8_t> data = cookBox(-1.0f, 1.0f);
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(wordAt(data, 0), 0x00036D74u);
    EXPECT_EQ(wordAt(data, 4), data.size());
    EXPECT_EQ(wordAt(data, 8), 8u);
    EXPECT_EQ(wordAt(data, 12), 36u);

    // A padded block reads as well as the exact one.
    const std::vector<uint8_t> padded = [&data] {
        std::vector<uint8_t> bytes = data;
        bytes.resize(data.size() + 3, 0);
        return bytes;
    }();
    for (const std::vector<uint8_t>* block : {&data, &padded})
    {
        Bt2PhysicsMeshInterface* mesh = nullptr;
        btOptimizedBvh* bvh = nullptr;
        BtTriangleInfoMap* map = nullptr;
        ASSERT_TRUE(Bt2PhysicsSerialization::deserializeTriangleMesh(block->data(), static_cast<uint32_t>(block->size()),
                                                                     mesh, bvh, map));
        EXPECT_EQ(mesh->getTriangleCount(), 12u);
        EXPECT_TRUE(bvh->isQuantized());
        EXPECT_EQ(countLeafTriangles(*bvh), 12u);
        EXPECT_EQ(map->recordCount, 12);
        EXPECT_EQ(map->partCount, 1);
        btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, bvh, map);
        EXPECT_FALSE(shape->getOwnsBvh());
        EXPECT_EQ(shape->getTriangleInfoMap(), map);
        btVector3 aabbMin, aabbMax;
        btTransform identity;
        identity.setIdentity();
        shape->getAabb(identity, aabbMin, aabbMax);
        EXPECT_NEAR(aabbMin.x(), -1.0f, 0.1f);
        EXPECT_NEAR(aabbMax.z(), 1.0f, 0.1f);
        // Writing the read shape again gives the same block.
        std::vector<uint8_t> again;
        ASSERT_TRUE(Bt2PhysicsSerialization::serializeTriangleMesh(shape, mesh, again));
        EXPECT_EQ(again, data);
        Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    }
}

TEST(Bt2PhysicsUtilTest, DamagedTriangleCookingDataIsRefused)
{
    using namespace bt2_physics_util_test;
    const std::vector<uint8_t> data = cookBox(0.0f, 2.0f);
    const uint32_t total = bt2_physics_util_test::wordAt(data, 4);
    // Each case stores one 32-bit word and hands the reader size bytes.
    struct Case
    {
        const char* label;
        size_t offset;
        uint32_t word;
        size_t size;
        bool reads;
    };
    const Case cases[] = {
        {"short", 0, 0x00036D74u, 15, false},
        {"magic", 0, 0x00036D78u, data.size(), false},
        {"version", 0, 0x00046D74u, data.size(), false},
        {"cut before its total", 0, 0x00036D74u, data.size() - 1, false},
        {"total below the header", 4, 8, data.size(), false},
        // The root node's escape index, pointed past the hierarchy's end.
        {"escape beyond the nodes", 16 + 12 * 8 + 2 * 36 + 72 + 12, static_cast<uint32_t>(-1000), data.size(), false},
        // The sections must end exactly at the stored total, which a padded size does not change.
        {"total beyond the sections", 4, total + 8, data.size() + 8, false},
        {"padded", 0, 0x00036D74u, data.size() + 4, true},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> block = data;
        block.resize(std::max(block.size(), c.size), 0);
        std::memcpy(block.data() + c.offset, &c.word, 4);
        Bt2PhysicsMeshInterface* mesh = nullptr;
        btOptimizedBvh* bvh = nullptr;
        BtTriangleInfoMap* map = nullptr;
        const bool read =
            Bt2PhysicsSerialization::deserializeTriangleMesh(block.data(), static_cast<uint32_t>(c.size), mesh, bvh, map);
        if (c.reads)
        {
            EXPECT_TRUE(read) << c.label;
            ASSERT_NE(mesh, nullptr);
            Bt2PhysicsUtil::destroyBvhTriangleMeshShape(Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, bvh, map));
            continue;
        }
        EXPECT_FALSE(read) << c.label;
        EXPECT_EQ(mesh, nullptr) << c.label;
        EXPECT_EQ(bvh, nullptr) << c.label;
        EXPECT_EQ(map, nullptr) << c.label;
    }
}

TEST(Bt2PhysicsUtilTest, ConvexHullOfABoxHasItsMassPropertiesAndShrunkCorners)
{
    using namespace bt2_physics_util_test;
    std::vector<float> points = boxCorners(1.0f, 3.0f);
    // An inner point and a near copy of a corner change nothing.
    for (float v : {2.0f, 2.0f, 2.0f, 1.01f, 1.0f, 1.0f})
        points.push_back(v);
    uint32_t hullCount = 0;
    btVector3* hull = nullptr;
    float margin = 0.0f, volume = 0.0f, inertia[9];
    Vector3 centre;
    ASSERT_TRUE(Bt2PhysicsSerialization::cookConvexMesh(10, points.data(), hullCount, hull, margin, volume, centre,
                                                        inertia));
    EXPECT_EQ(hullCount, 8u);
    EXPECT_NEAR(volume, 8.0f, 1e-4f);
    EXPECT_NEAR(centre.x, 2.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 2.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 2.0f, 1e-5f);
    // A cube of side 2 centred at (2, 2, 2), about the origin per unit mass: (2^2 + 2^2) / 12 plus
    // 2^2 + 2^2 on the diagonal, -2 x 2 off it.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(inertia[i], i % 4 == 0 ? 8.0f / 12.0f + 8.0f : -4.0f, 1e-3f) << i;
    EXPECT_NEAR(margin, 0.04f, 1e-5f);
    for (uint32_t i = 0; i < hullCount; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::fabs(hull[i][k] - 2.0f), 0.96f, 1e-4f);
    btAlignedFree(hull);

    // Flat or nearly coincident points make no hull.
    float flat[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_FALSE(Bt2PhysicsSerialization::cookConvexMesh(4, flat, hullCount, hull, margin, volume, centre, inertia));
    EXPECT_EQ(hull, nullptr);
    float clustered[] = {0, 0, 0, 0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f};
    EXPECT_FALSE(
        Bt2PhysicsSerialization::cookConvexMesh(4, clustered, hullCount, hull, margin, volume, centre, inertia));
    EXPECT_EQ(hull, nullptr);
}

TEST(Bt2PhysicsUtilTest, ConvexCookingDataOfAPointList)
{
    using namespace bt2_physics_util_test;
    const std::vector<float> corners = boxCorners(0.0f, 1.0f);
    std::vector<Vector3> points;
    for (size_t i = 0; i < corners.size(); i += 3)
        points.emplace_back(corners[i] * 2.0f, corners[i + 1], corners[i + 2]);
    std::vector<uint8_t> data;
    ASSERT_TRUE(Bt2PhysicsSerialization::serializeConvexMesh(8, points.data(), data));
    EXPECT_EQ(wordAt(data, 0), 290147u);
    const uint32_t count = wordAt(data, 4);
    EXPECT_EQ(count, 8u);
    ASSERT_EQ(data.size(), 64u + 12u * count);
    float volume = 0.0f, centreX = 0.0f;
    std::memcpy(&volume, data.data() + 12, 4);
    std::memcpy(&centreX, data.data() + 16, 4);
    EXPECT_NEAR(volume, 2.0f, 1e-4f);
    EXPECT_NEAR(centreX, 1.0f, 1e-5f);

    EXPECT_FALSE(Bt2PhysicsSerialization::serializeConvexMesh(2, points.data(), data));
    EXPECT_TRUE(data.empty());
}
