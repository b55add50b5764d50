#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <utility>
#include <vector>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/TerrainCollisionData.h"

namespace heightfield_shape_test
{
struct Triangle
{
    int partId;
    int index;
    btVector3 v[3];
};

// Records what the shape reports; a ray callback for Bullet's type test.
class RayRecorder : public btTriangleRaycastCallback
{
public:
    RayRecorder(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    void processTriangle(btVector3* triangle, int partId, int index) override
    {
        triangles.push_back({partId, index, {triangle[0], triangle[1], triangle[2]}});
    }
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override { return fraction; }
    std::vector<Triangle> triangles;
};

class BoxRecorder : public btTriangleCallback
{
public:
    void processTriangle(btVector3* triangle, int partId, int index) override
    {
        triangles.push_back({partId, index, {triangle[0], triangle[1], triangle[2]}});
    }
    std::vector<Triangle> triangles;
};

// A flat 5 x 5 terrain at height 10, cells 1 x 1 from -2 to 2.
struct FlatTerrain
{
    FlatTerrain() : heights(25, 1000), data(5, 5, heights.data(), 0.01f), shape(&data)
    {
        shape.setLocalScaling(btVector3(1, 1, 1));
    }
    std::vector<uint16_t> heights;
    TerrainCollisionData data;
    Bt2HeightfieldTerrainShape shape;
};
} // namespace heightfield_shape_test

using namespace heightfield_shape_test;

TEST(Bt2HeightfieldTerrainShape, ABoxInsideOneCellGetsItsTwoUpwardTriangles)
{
    FlatTerrain terrain;
    BoxRecorder recorder;
    terrain.shape.processAllTriangles(&recorder, btVector3(-0.9f, 0, 0.2f), btVector3(-0.6f, 20, 0.4f));
    ASSERT_EQ(recorder.triangles.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const Triangle& t = recorder.triangles[i];
        EXPECT_EQ(t.partId, 1 | (2 << 16));
        EXPECT_EQ(t.index, i);
        const btVector3 normal = (t.v[1] - t.v[0]).cross(t.v[2] - t.v[0]);
        EXPECT_GT(normal.y(), 0.0f);
        EXPECT_FLOAT_EQ(t.v[0].y(), 10.0f);
    }
    EXPECT_EQ(terrain.shape.getName(), std::string("HEIGHTFIELD"));
    btVector3 inertia(1, 1, 1);
    terrain.shape.calculateLocalInertia(5.0f, inertia);
    EXPECT_EQ(inertia, btVector3(0, 0, 0));
}

TEST(Bt2HeightfieldTerrainShape, BoxRangesTruncateTowardZero)
{
    struct Case
    {
        float maxGridX;
        uint32_t requests;
        uint32_t validRequests;
    };
    // Grid x of the box's far end: more than one cell before the grid visits nothing, less than one
    // still the first column; past the end only existing cells (the last column holds none).
    const Case cases[] = {{-1.5f, 0, 0}, {-0.5f, 1, 1}, {9.0f, 5, 4}};
    for (const Case& c : cases)
    {
        FlatTerrain terrain;
        BoxRecorder recorder;
        terrain.shape.processAllTriangles(&recorder, btVector3(-2.0f + c.maxGridX - 50.0f, 0, -1.9f),
                                          btVector3(-2.0f + c.maxGridX, 20, -1.1f));
        const auto& stats = terrain.data.getMainThreadCache()->getStatistics();
        EXPECT_EQ(stats.requests, c.requests) << c.maxGridX;
        EXPECT_EQ(stats.validRequests, c.validRequests) << c.maxGridX;
    }
}

TEST(Bt2HeightfieldTerrainShape, AVerticalRayReportsTheTriangleUnderItsPoint)
{
    FlatTerrain terrain;
    const std::pair<float, int> cases[] = {{0.3f, 0}, {0.8f, 1}, {0.5f, 0}};
    for (const auto& c : cases)
    {
        // Cell (2, 2) starts at local (0, 0).
        RayRecorder ray(btVector3(c.first, 30, c.first), btVector3(c.first, -5, c.first));
        terrain.shape.processAllTriangles(&ray, btVector3(), btVector3());
        ASSERT_EQ(ray.triangles.size(), 1u) << c.first;
        EXPECT_EQ(ray.triangles[0].index, c.second) << c.first;
        EXPECT_EQ(ray.triangles[0].partId, 2 | (2 << 16));
    }
    RayRecorder beside(btVector3(3.0f, 30, 0), btVector3(3.0f, -5, 0));
    terrain.shape.processAllTriangles(&beside, btVector3(), btVector3());
    EXPECT_TRUE(beside.triangles.empty());
}

TEST(Bt2HeightfieldTerrainShape, ARayThroughACellCornerStepsInZFirst)
{
    FlatTerrain terrain;
    // From the middle of cell (0, 0) through the corner at local (-1, -1) into cell (1, 1).
    RayRecorder ray(btVector3(-1.5f, 10, -1.5f), btVector3(-0.5f, 10, -0.5f));
    terrain.shape.processAllTriangles(&ray, btVector3(), btVector3());
    std::vector<int> cells;
    for (const Triangle& t : ray.triangles)
    {
        if (cells.empty() || cells.back() != t.partId)
            cells.push_back(t.partId);
    }
    EXPECT_EQ(cells, (std::vector<int>{0, 0 | (1 << 16), 1 | (1 << 16)}));
}

TEST(Bt2HeightfieldTerrainShape, FiltersChooseTheLevelAndDetailFreeCellsStayAtLevel0)
{
    FlatTerrain terrain;
    std::vector<uint8_t> offsets(17 * 17, 0);
    offsets[5 * 17 + 5] = 10; // inside cell (1, 1)
    terrain.data.setLevel1Grid(offsets.data(), 17, 17, 1.0f);
    // Both filters 0: everything sees level 0.
    EXPECT_EQ(terrain.shape.getQueryLevel(0xFFFFFFFFu), 0u);
    EXPECT_EQ(terrain.shape.getBodyLevel(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
    Bt2HeightfieldTerrainShape::Filter detail{0x2, 0x1};
    Bt2HeightfieldTerrainShape::Filter displacement{0x4, 0x1};
    terrain.shape.setFilters(detail, displacement);
    EXPECT_EQ(terrain.shape.getQueryLevel(0x2), 1u);
    EXPECT_EQ(terrain.shape.getQueryLevel(0x6), 2u);
    EXPECT_EQ(terrain.shape.getQueryLevel(0x8), 0u);
    EXPECT_EQ(terrain.shape.getBodyLevel(0x1, 0x2), 1u);
    EXPECT_EQ(terrain.shape.getBodyLevel(0x8, 0x2), 0u);

    Bt2TerrainQueryMaskScope mask(0x2);
    BoxRecorder flatCell;
    // A box callback of Bullet's carries no mask: level 0.
    terrain.shape.processAllTriangles(&flatCell, btVector3(-1.9f, 0, -1.9f), btVector3(-1.1f, 20, -1.1f));
    EXPECT_EQ(flatCell.triangles.size(), 2u);
    // A ray over the flat cell (0, 0) at level 1: its level-0 triangle.
    RayRecorder ray(btVector3(-1.7f, 30, -1.7f), btVector3(-1.7f, -5, -1.7f));
    terrain.shape.processAllTriangles(&ray, btVector3(), btVector3());
    ASSERT_EQ(ray.triangles.size(), 1u);
    EXPECT_EQ(ray.triangles[0].index >> 28, 0);
    // Over the raised cell (1, 1): a level-1 triangle of quad (0, 0) of 4 x 4.
    RayRecorder raised(btVector3(-0.9f, 30, -0.9f), btVector3(-0.9f, -5, -0.9f));
    terrain.shape.processAllTriangles(&raised, btVector3(), btVector3());
    ASSERT_EQ(raised.triangles.size(), 1u);
    EXPECT_EQ(raised.triangles[0].index >> 28, 1);
    EXPECT_EQ(raised.triangles[0].index, (1 << 28) | 0);
}

TEST(Bt2HeightfieldTerrainShape, BoundsFollowTheLocalScaling)
{
    FlatTerrain terrain;
    terrain.shape.setLocalScaling(btVector3(2, 0.5f, 3));
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(10, 0, 0));
    btVector3 aabbMin, aabbMax;
    terrain.shape.getAabb(transform, aabbMin, aabbMax);
    EXPECT_NEAR(aabbMin.x(), 6.0f, 1e-4f);
    EXPECT_NEAR(aabbMax.z(), 6.0f, 1e-4f);
    EXPECT_NEAR(aabbMax.y(), 0.01f * 65535.0f * 0.5f, 1e-2f);
    EXPECT_NEAR(aabbMin.y(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(terrain.data.cellSizeX, 2.0f);
    // Cached cells of the old scaling are rebuilt.
    BoxRecorder recorder;
    terrain.shape.processAllTriangles(&recorder, btVector3(-3.9f, 0, -5.9f), btVector3(-2.1f, 20, -3.1f));
    ASSERT_EQ(recorder.triangles.size(), 2u);
    EXPECT_FLOAT_EQ(recorder.triangles[0].v[0].y(), 5.0f);
    EXPECT_FLOAT_EQ(recorder.triangles[0].v[0].x(), -4.0f);
}
