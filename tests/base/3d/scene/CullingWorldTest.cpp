#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/3d/scene/CullingWorld.h"
#include "base/misc/BoundingSphere.h"
#include "support/CaptureLogSink.h"

namespace culling_world_test
{
// A world of its own (not the process-wide ones), -100..100 in X and Z.
std::unique_ptr<CullingWorld> makeWorld(uint32_t grid)
{
    auto world = std::make_unique<CullingWorld>();
    world->setPropertiesWithClipDistances(-100, -50, -100, 100, 50, 100, grid, 150, 400);
    return world;
}

void insertAt(CullingWorld& world, uint32_t* handle, float x, float z, float radius, float maxDistance = 100.0f)
{
    BoundingSphere sphere(Vector3(x, 0.0f, z), radius);
    world.insert(handle, &sphere, sphere.mCentre, radius, maxDistance, -3.4028235e38f, false);
}
}

TEST(CullingWorld, GridSizeIsRaisedToAPowerOfTwoWithinLimits)
{
    struct Case
    {
        uint32_t requested;
        uint32_t size;
        uint32_t cells;
        bool warns;
    };
    const Case cases[] = {{0, 1, 1, false}, {1, 1, 1, false}, {5, 8, 85, false}, {128, 128, 21845, false},
                          {129, 128, 21845, true}};
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        auto world = culling_world_test::makeWorld(c.requested);
        EXPECT_EQ(world->getGridSize(), c.size);
        EXPECT_EQ(world->getCellCount(), c.cells);
        EXPECT_EQ(log.contains("Warning: Invalid culling grid size 256. Maximum allowed size is 128.\n "), c.warns);
    }
}

TEST(CullingWorld, ClipDistancesMustAscend)
{
    for (float second : {150.0f, 100.0f})
    {
        testutil::CaptureLogSink log;
        CullingWorld world;
        world.setPropertiesWithClipDistances(-1, -1, -1, 1, 1, 1, 4, 150.0f, second);
        EXPECT_TRUE(log.contains("Warning: Culling clip distance thresholds must be passed in ascending order, "
                                 "reverting to default values."));
        EXPECT_EQ(world.getClipDistance(0), 150.0f);
        EXPECT_EQ(world.getClipDistance(1), 400.0f);
    }
}

TEST(CullingWorld, CellIndicesFollowDepthFirstOrderWithSkips)
{
    auto world = culling_world_test::makeWorld(4);
    ASSERT_EQ(world->getLevels(), 3u);
    EXPECT_EQ(world->getCellIndex(0, 0, 0), 0u);
    EXPECT_EQ(world->getCellIndex(1, 0, 0), 1u);
    EXPECT_EQ(world->getCellIndex(2, 1, 0), 3u);
    EXPECT_EQ(world->getCellIndex(1, 1, 0), 6u);
    EXPECT_EQ(world->getCellIndex(1, 1, 1), 16u);
    EXPECT_EQ(world->getCellIndex(2, 3, 3), 20u);
    const CullingWorld::Cell* cells = world->getCells();
    EXPECT_EQ(cells[0].skip, 21u);
    EXPECT_EQ(cells[1].skip, 6u);
    EXPECT_EQ(cells[5].skip, 6u);
    EXPECT_EQ(cells[20].skip, 21u);
    EXPECT_FLOAT_EQ(cells[1].centreX, -50.0f);
    EXPECT_FLOAT_EQ(cells[1].halfZ, 50.0f);
}

TEST(CullingWorld, ObjectsLandInTheSmallestEnclosingCell)
{
    auto world = culling_world_test::makeWorld(4);
    uint32_t level, x, y;
    world->findCell(-90, -90, -80, -80, level, x, y);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(x, 0u);
    world->findCell(-10, -10, 10, 10, level, x, y);  // crosses the centre lines
    EXPECT_EQ(level, 0u);
    world->findCell(500, 500, 600, 600, level, x, y);  // clamped into the border cell
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 3u);

    uint32_t handle = 0;
    world->insert(&handle, nullptr, Vector3(), 0.0f, 100.0f, 0.0f, false);
    EXPECT_EQ(handle & 7, 0u);
    ASSERT_NE(world->findItem(&handle), nullptr);
    EXPECT_EQ(world->findItem(&handle)->radius, CullingWorld::UNBOUNDED_RADIUS);
}

TEST(CullingWorld, HandlesFollowMovesRemovalsAndRebuilds)
{
    auto world = culling_world_test::makeWorld(8);
    std::vector<uint32_t> handles(5, 0);
    for (uint32_t i = 0; i < handles.size(); ++i)
        culling_world_test::insertAt(*world, &handles[i], -90.0f, -90.0f, 1.0f);
    // Removing the last item changes no other handle; removing the first moves the last.
    std::vector<uint32_t> before = handles;
    world->remove(&handles[4]);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(handles[i], before[i]);
    world->remove(&handles[0]);
    EXPECT_EQ(handles[3] >> 19, 0u);
    EXPECT_EQ(world->findItem(&handles[3])->ownerHandle, &handles[3]);

    // A far object goes to the far list; a move to another cell rewrites the handle.
    BoundingSphere sphere(Vector3(60.0f, 0.0f, 60.0f), 1.0f);
    world->update(&handles[1], &sphere, sphere.mCentre, 1.0f, 1000.0f, 0.0f, true);
    EXPECT_EQ((handles[1] >> 17) & 3, 2u);
    EXPECT_FLOAT_EQ(world->findItem(&handles[1])->centre[0], 60.0f);
    EXPECT_TRUE(std::signbit(world->findItem(&handles[1])->margin));

    // The same properties keep everything; a new grid rebuilds and keeps the LOD marking.
    uint32_t kept = handles[2];
    world->setPropertiesWithClipDistances(-100, -50, -100, 100, 50, 100, 8, 150, 400);
    EXPECT_EQ(handles[2], kept);
    world->setPropertiesWithClipDistances(-100, -50, -100, 100, 50, 100, 16, 150, 400);
    EXPECT_EQ(world->getItemCount(), 3u);
    ASSERT_NE(world->findItem(&handles[1]), nullptr);
    EXPECT_TRUE(std::signbit(world->findItem(&handles[1])->margin));
    EXPECT_FLOAT_EQ(world->findItem(&handles[1])->margin, -1.0f);
}

TEST(CullingWorld, CrowdedListsUseTheSearchMarker)
{
    auto world = culling_world_test::makeWorld(1);
    std::vector<uint32_t> handles(8193, 0);
    for (uint32_t& handle : handles)
        culling_world_test::insertAt(*world, &handle, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(handles[8190] >> 19, 8190u);
    EXPECT_EQ(handles[8191] >> 19, CullingWorld::SEARCH_MARKER);
    EXPECT_EQ(handles[8192] >> 19, CullingWorld::SEARCH_MARKER);
    BoundingSphere moved(Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    world->update(&handles[8192], &moved, moved.mCentre, 1.0f, 100.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(world->findItem(&handles[8192])->centre[0], 1.0f);
    world->remove(&handles[8191]);
    EXPECT_EQ(world->getItemCount(), 8192u);
    EXPECT_EQ(world->findItem(&handles[8192])->ownerHandle, &handles[8192]);
    world->remove(&handles[0]);
    EXPECT_EQ(handles[8192] >> 19, 0u);
    EXPECT_EQ(world->findItem(&handles[8192])->ownerHandle, &handles[8192]);
}

TEST(CullingWorld, PointQueryCountsEveryMatchAndStoresNinetySix)
{
    auto world = culling_world_test::makeWorld(8);
    std::vector<uint32_t> handles(100, 0);
    for (uint32_t& handle : handles)
        culling_world_test::insertAt(*world, &handle, 10.0f, 10.0f, 5.0f);
    uint32_t outside = 0;
    culling_world_test::insertAt(*world, &outside, -50.0f, -50.0f, 5.0f);
    CullingWorld::PointResult results[CullingWorld::MAX_POINT_RESULTS];
    EXPECT_EQ(world->collectAtPoint(Vector3(10.0f, 0.0f, 11.0f), 1.0f, results, 7.0f), 100u);
    EXPECT_EQ(results[95].value, 7.0f);

    // A LOD item matches only within its distance range and reports the squared distance.
    uint32_t lod = 0;
    BoundingSphere sphere(Vector3(-50.0f, 0.0f, 50.0f), 20.0f);
    world->insert(&lod, &sphere, Vector3(-50.0f, 0.0f, 50.0f), 0.0f, 10.0f, 5.0f, true);
    EXPECT_EQ(world->collectAtPoint(Vector3(-50.0f, 0.0f, 58.0f), 1.0f, results, 7.0f), 1u);
    EXPECT_FLOAT_EQ(results[0].value, 64.0f);
    EXPECT_EQ(world->collectAtPoint(Vector3(-50.0f, 0.0f, 52.0f), 1.0f, results, 7.0f), 0u);
    EXPECT_EQ(world->collectAtPoint(Vector3(-50.0f, 0.0f, 65.0f), 1.0f, results, 7.0f), 0u);
}

TEST(DecalCullingWorld, RectanglesRegisterMoveAndMarkCellsChanged)
{
    DecalCullingWorld world;
    world.setProperties(-100, -100, 100, 100, 4);
    EXPECT_EQ(world.getCellCount(), 21u);
    uint32_t a = 0, b = 0, whole = 0;
    world.insert(&a, -90, -90, -80, -80);
    world.insert(&b, -90, -90, -85, -85);
    world.insert(&whole, -3.4028235e38f, -3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    EXPECT_EQ(whole & 7, 0u);
    EXPECT_EQ(a & 7, 2u);
    for (uint32_t i = 0; i < world.getCellCount(); ++i)
        world.getCells()[i].changed = 0;
    world.remove(&a);
    EXPECT_EQ(b >> 17, 0u);
    EXPECT_EQ(world.getCells()[3].changed, 0);
    EXPECT_EQ(world.getCells()[2].changed, 1);
    world.update(&b, 60, 60, 70, 70);
    EXPECT_EQ(world.getItemCount(), 2u);
    // Grid size 0 keeps the grid; the same rectangle is no rebuild.
    uint32_t kept = b;
    world.setProperties(-100, -100, 100, 100, 0);
    EXPECT_EQ(b, kept);
}
