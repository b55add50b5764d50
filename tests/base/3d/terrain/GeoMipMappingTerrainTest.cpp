#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/Entity.h"
#include "support/CaptureLogSink.h"
#include "TerrainTestUtil.h"

namespace geo_mip_mapping_test
{
// A flat 257 x 257 terrain (unitsPerPixel 1, raw height 10 at scale 65535) in the folder.
TerrainDesc describe(const terrain_test::Folder& folder, uint32_t patchSize)
{
    EXPECT_TRUE(terrain_test::writeFlatHeightMap(folder.file("flat.png"), 257, 10));
    return terrain_test::describeTerrain(folder, "flat.png", patchSize);
}

std::unique_ptr<TerrainTransformGroup> makeNode(const TerrainDesc& desc)
{
    auto node = std::make_unique<TerrainTransformGroup>("terrain", desc, 0);
    node->stream(nullptr, nullptr, nullptr);
    return node;
}

void collectLeaves(const TerrainLodNode* node, std::vector<const TerrainLodNode*>& out)
{
    if (!node->hasChildren)
    {
        out.push_back(node);
        return;
    }
    for (const TerrainLodNode* child : node->children)
        collectLeaves(child, out);
}

uint32_t countPatchShapes(const TerrainTransformGroup& node)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        count += node.getChildAt(i)->isOfType(EntityType::TerrainPatchShape) ? 1 : 0;
    return count;
}

class GeoMipMappingTerrainTest : public ::testing::Test
{
protected:
    ~GeoMipMappingTerrainTest() override { TerrainPatchOccluderManager::destroy(); }
    terrain_test::Folder mFolder;
};
} // namespace geo_mip_mapping_test

using geo_mip_mapping_test::GeoMipMappingTerrainTest;

TEST_F(GeoMipMappingTerrainTest, TheQuadtreeAndIndexListsFollowThePatchSize)
{
    using namespace geo_mip_mapping_test;
    testutil::CaptureLogSink log;
    auto node = makeNode(describe(mFolder, 33));
    EXPECT_TRUE(log.contains("New Terrain (geometry quadtree) max resolution 256; max tile size 32\n")) << log.all();
    GeoMipMappingTerrain& terrain = node->getGeoMipMappingTerrain();
    EXPECT_EQ(terrain.getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(terrain.getTilesPerSide(), 8u);
    EXPECT_EQ(terrain.getMaxLevel(), 8u);

    const std::vector<uint16_t>& level0 = terrain.getIndexList(0);
    ASSERT_EQ(level0.size(), 32u * 32u * 6u);
    EXPECT_EQ(std::vector<uint16_t>(level0.begin(), level0.begin() + 6), (std::vector<uint16_t>{0, 33, 1, 33, 34, 1}));
    // The second quad of a block lies to the right of the first.
    EXPECT_EQ(std::vector<uint16_t>(level0.begin() + 6, level0.begin() + 9), (std::vector<uint16_t>{1, 34, 2}));
    // Level 1 steps over every second vertex.
    const std::vector<uint16_t>& level1 = terrain.getIndexList(1);
    ASSERT_EQ(level1.size(), 16u * 16u * 6u);
    EXPECT_EQ(std::vector<uint16_t>(level1.begin(), level1.begin() + 3), (std::vector<uint16_t>{0, 66, 2}));
    // A step wider than the grid is lowered until it fits: 2^6 > 33, so 32.
    std::vector<uint16_t> list;
    EXPECT_EQ(GeoMipMappingTerrainPatch::buildIndexList(6, 33, list), 6u);
    EXPECT_EQ(list, (std::vector<uint16_t>{0, 1056, 32, 1056, 1088, 32}));
}

TEST_F(GeoMipMappingTerrainTest, LevelsOfDetailAndNeighbourCodes)
{
    using namespace geo_mip_mapping_test;
    auto node = makeNode(describe(mFolder, 33));
    GeoMipMappingTerrain& terrain = node->getGeoMipMappingTerrain();
    TerrainLodQuadtree& tree = *terrain.getQuadtree();

    // Far away: the root wants five levels coarser but goes one at a time.
    terrain.updateLod(Vector3(0.0f, 1e7f, 0.0f), 1.0f, false, true);
    EXPECT_FALSE(tree.getRoot()->hasChildren);
    EXPECT_EQ(tree.getRoot()->lod, 3u);
    EXPECT_EQ(tree.getRoot()->desiredLod, 4u);
    EXPECT_EQ(tree.getRoot()->lodDelta, 1);
    ASSERT_NE(tree.getRoot()->patch, nullptr);
    EXPECT_EQ(tree.getRoot()->patch->lodDelta, 1);

    // forceFinest: every leaf is one patch wide.
    terrain.updateLod(Vector3(0.0f, 1e7f, 0.0f), 1.0f, true, true);
    std::vector<const TerrainLodNode*> leaves;
    collectLeaves(tree.getRoot(), leaves);
    EXPECT_EQ(leaves.size(), 64u);
    for (const TerrainLodNode* leaf : leaves)
    {
        EXPECT_EQ(leaf->x1 - leaf->x0, 32u);
        EXPECT_NE(leaf->patch, nullptr);
    }
    EXPECT_EQ(countPatchShapes(*node), 64u);

    // A finer neighbour to the right gives its level difference in byte 1.
    TerrainLodNode leaf;
    leaf.desiredLod = 1;
    TerrainLodNode right;
    right.desiredLod = 3;
    TerrainLodNode finer;
    finer.desiredLod = 0;
    tree.computeNeighbourCodes(&leaf, &finer, &right, nullptr, &leaf);
    EXPECT_EQ(leaf.neighbourCode, 2u << 8);
}

TEST_F(GeoMipMappingTerrainTest, SwitchingPatchesOffAndOnReusesThePooledShapes)
{
    using namespace geo_mip_mapping_test;
    auto node = makeNode(describe(mFolder, 33));
    GeoMipMappingTerrain& terrain = node->getGeoMipMappingTerrain();
    const Vector3 camera(10.0f, 20.0f, 10.0f);
    node->updateLod(camera, 1.0f, false);
    const uint32_t shapes = countPatchShapes(*node);
    const uint32_t created = terrain.getPatchCounter();
    ASSERT_GT(shapes, 0u);
    EXPECT_EQ(created, shapes);

    node->setDrawPatches(false);
    node->updateLod(camera, 1.0f, false);
    EXPECT_EQ(countPatchShapes(*node), 0u);
    EXPECT_EQ(terrain.getNumPooledPatches(), shapes);

    node->setDrawPatches(true);
    node->updateLod(camera, 1.0f, false);
    EXPECT_EQ(countPatchShapes(*node), shapes);
    EXPECT_EQ(terrain.getPatchCounter(), created);
}

TEST_F(GeoMipMappingTerrainTest, RaysHitTheCellTrianglesAndFollowHeightChanges)
{
    using namespace geo_mip_mapping_test;
    auto node = makeNode(describe(mFolder, 33));
    GeoMipMappingTerrain& terrain = node->getGeoMipMappingTerrain();
    const float h = terrain.getHeightAtCell(0, 0);
    float t = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(terrain.raycast(Vector3(10.5f, 200.0f, -7.25f), Vector3(0.0f, -1.0f, 0.0f), 1000.0f, t, normal));
    EXPECT_NEAR(t, 200.0f - h, 1e-3f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(normal.x, 0.0f, 1e-6f);

    EXPECT_FALSE(terrain.raycast(Vector3(-200.0f, 50.0f, 0.25f), Vector3(1.0f, 0.0f, 0.0f), 1000.0f, t, normal));
    // Raise the vertex at local (0, 0) to 100: the horizontal ray now meets its slope.
    const float peak = 100.0f;
    terrain.setHeights(128, 128, 1, 1, &peak);
    ASSERT_TRUE(terrain.raycast(Vector3(-200.0f, 50.0f, 0.25f), Vector3(1.0f, 0.0f, 0.0f), 1000.0f, t, normal));
    EXPECT_GT(t, 199.0f);
    EXPECT_LT(t, 200.0f);
    EXPECT_LT(normal.x, 0.0f);
}

TEST_F(GeoMipMappingTerrainTest, ASceneAskingForTooLargePatchesGetsTheClampedSize)
{
    using namespace geo_mip_mapping_test;
    testutil::CaptureLogSink log;
    auto node = makeNode(describe(mFolder, 257));
    EXPECT_EQ(node->getGeoMipMappingTerrain().getPatchLevel(), 7u);
    // A save writes back what the scene said.
    EXPECT_EQ(node->getPatchSizeExponent(), 8u);
    EXPECT_TRUE(log.contains("Warning: Terrain patchSize 257 is not supported; using 129.\n")) << log.all();
    EXPECT_TRUE(log.contains("max tile size 128\n"));
    EXPECT_EQ(node->getGeoMipMappingTerrain().getIndexList(0).size(), 128u * 128u * 6u);
}
