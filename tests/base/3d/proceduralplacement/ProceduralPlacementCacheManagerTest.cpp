#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/Matrix4x4.h"
#include "PlacementTestScene.h"

using namespace placement_test;

namespace placement_cache_test
{
PlacementDistanceType typeWithReach(float reach)
{
    PlacementDistanceType type;
    type.name = "t";
    type.maxDistance = reach;
    return type;
}

std::vector<float> gridCells(const PlacementDistanceGrid& grid)
{
    std::vector<float> out;
    for (int32_t y = 0; y < grid.getSize(); ++y)
    {
        for (int32_t x = 0; x < grid.getSize(); ++x)
            out.push_back(grid.getCell(uint32_t(x), uint32_t(y)));
    }
    return out;
}
} // namespace placement_cache_test

using namespace placement_cache_test;

TEST(PlacementDistanceGridTest, DistancesSpreadUpToTheLargestDistanceOfTheType)
{
    const PlacementDistanceType near = typeWithReach(1.0f);
    PlacementDistanceGrid single(&near, 8);
    single.addOccupiedCell(3, 3);
    for (int32_t y = 0; y < 8; ++y)
    {
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(single.getCell(uint32_t(x), uint32_t(y)), x == 3 && y == 3 ? 0.0f : PlacementDistanceGrid::FAR);
    }

    const PlacementDistanceType three = typeWithReach(3.0f);
    PlacementDistanceGrid grid(&three, 24);
    grid.addOccupiedCell(10, 10);
    EXPECT_EQ(grid.getCell(12, 10), 2.0f);
    EXPECT_EQ(grid.getCell(12, 12), std::sqrt(8.0f));
    EXPECT_EQ(grid.getCell(8, 9), std::sqrt(5.0f));
    EXPECT_EQ(grid.getCell(13, 10), PlacementDistanceGrid::FAR);

    // At a corner only cells inside are touched; nothing wraps into the previous row.
    PlacementDistanceGrid corner(&three, 8);
    corner.addOccupiedCell(0, 0);
    EXPECT_EQ(corner.getCell(1, 0), 1.0f);
    EXPECT_EQ(corner.getCell(1, 1), std::sqrt(2.0f));
    EXPECT_EQ(corner.getCell(7, 7), PlacementDistanceGrid::FAR);
    EXPECT_EQ(corner.getCell(7, 0), PlacementDistanceGrid::FAR);
    corner.addOccupiedCell(7, 7);
    EXPECT_EQ(corner.getCell(0, 7), PlacementDistanceGrid::FAR);
}

TEST(PlacementDistanceGridTest, RemovingOneOfTwoNeighboursLeavesTheGridOfTheOther)
{
    const PlacementDistanceType type = typeWithReach(4.0f);
    PlacementDistanceGrid both(&type, 20);
    both.addOccupiedCell(8, 8);
    both.addOccupiedCell(9, 8);
    both.getRemovals().push_back({9, 8});
    // A queued cell that holds no object frees nothing.
    both.getRemovals().push_back({2, 2});
    both.processRemovals();

    PlacementDistanceGrid alone(&type, 20);
    alone.addOccupiedCell(8, 8);
    EXPECT_EQ(gridCells(both), gridCells(alone));
}

TEST(ProceduralPlacementCacheManagerTest, ObjectsOutsideTheGridOrOfUnknownTypesAreIgnored)
{
    Scene scene(33, 8);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    cache.rebuildExistingObjects();
    ASSERT_NE(cache.getDistanceGrid("defaultReference"), nullptr);
    cache.markExistingObject("defaultReference", 8, 0);
    cache.markExistingObject("defaultReference", 0, 8);
    cache.markExistingObject("nosuch", 1, 1);
    cache.queueRemoval("defaultReference", 8, 1);
    EXPECT_TRUE(cache.getDistanceGrid("defaultReference")->getSeeds().empty());
    EXPECT_TRUE(cache.getDistanceGrid("defaultReference")->getRemovals().empty());
}

TEST(ProceduralPlacementCacheManagerTest, ExistingTexturesAndReferencesSeedTheirGrids)
{
    Scene scene(33, 8, 0, {"dirt", "road"});
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    cache.getTypeDistances().setDistance("hard", "tall", 2);
    manager.addTextureType("road", "hard");
    manager.addTextureType("gravel", "hard");
    manager.addReferenceType("tree", "tree.i3d", "tall");

    // Layer 1 ("road") in cell (2, 3), layer 0 ("dirt", no texture type) everywhere else.
    const uint8_t road[1] = {1};
    scene.data().getLodTexture().setTypeMapRegion(2, 3, 1, 1, road);
    auto* tree = new TransformGroup("tree");
    scene.root->insertChild(tree, Node::APPEND);
    ScenegraphNode::setReferenceFile(tree, "tree.i3d", 0);
    tree->setTranslation(Vector3(-2.0f, 0.0f, 1.0f));

    cache.rebuildExistingObjects();
    EXPECT_FALSE(cache.isDirty());
    EXPECT_EQ(cache.getGridWidth(), 8u);
    EXPECT_EQ(cache.getTerrainLayerIndex("road"), 1);
    EXPECT_EQ(manager.findTextureType("road")->layerIndex, 1);

    const PlacementDistanceGrid* hard = cache.getDistanceGrid("hard");
    const PlacementDistanceGrid* texture = cache.getDistanceGrid("defaultTexture");
    const PlacementDistanceGrid* tall = cache.getDistanceGrid("tall");
    ASSERT_TRUE(hard && texture && tall);
    EXPECT_EQ(hard->getCell(2, 3), 0.0f);
    EXPECT_EQ(hard->getCell(3, 3), 1.0f);
    // "gravel" names no terrain layer: it claims no cell of layer 0.
    EXPECT_EQ(hard->getCell(0, 0), PlacementDistanceGrid::FAR);
    EXPECT_EQ(texture->getCell(0, 0), 0.0f);
    EXPECT_NE(texture->getCell(2, 3), 0.0f);
    // The reference at x -2, z 1 stands in cell (4 - 2, 4 + 1).
    EXPECT_EQ(tall->getCell(2, 5), 0.0f);
    EXPECT_EQ(tall->getCell(3, 5), 1.0f);

    // Nothing is re-read until the scene changed.
    scene.data().getLodTexture().setTypeMapRegion(0, 0, 1, 1, road);
    cache.rebuildExistingObjects();
    EXPECT_NE(cache.getDistanceGrid("hard")->getCell(0, 0), 0.0f);
    cache.setDirty(true);
    cache.rebuildExistingObjects();
    EXPECT_EQ(cache.getDistanceGrid("hard")->getCell(0, 0), 0.0f);
}
