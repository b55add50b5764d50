#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/misc/Vector3.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "TerrainTestUtil.h"

namespace terrain_normal_map_test
{
// A 33 x 33 grid of uneven raw heights, heightScale 65535 (raw = world), 2 units per cell.
void loadBumpyGrid(BaseTerrain& terrain, const terrain_test::Folder& dir, const char* name = "bumpy.png",
                   uint32_t salt = 0)
{
    const uint32_t size = 33;
    std::vector<uint8_t> bytes(size * size * 2);
    for (uint32_t i = 0; i < size * size; ++i)
    {
        const uint16_t raw = uint16_t(((i * 2654435761u + salt) >> 20) % 40);
        bytes[i * 2] = uint8_t(raw);
        bytes[i * 2 + 1] = uint8_t(raw >> 8);
    }
    ASSERT_TRUE(terrain_test::writeImage(dir.file(name), size, 1, true, bytes));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file(name).c_str()));
    terrain.setHeightScale(65535.0f);
    terrain.setUnitsPerPixel(2.0f);
    terrain.updateDimensions();
}

std::vector<uint8_t> texels(const BaseTerrain& terrain)
{
    const TerrainLodNormalMap& map = terrain.getLodNormalMap();
    return std::vector<uint8_t>(map.getTexels(), map.getTexels() + size_t(map.getWidth()) * map.getHeight() * 2);
}

// Resets the placement manager's switches after each test.
struct PlacementSwitches
{
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    ~PlacementSwitches()
    {
        manager.mInitialized = false;
        manager.mSampleUnprocessedHeights = false;
        manager.mUnprocessedHeightMapPath.clear();
        manager.mArea.clear();
    }
};
} // namespace terrain_normal_map_test

using namespace terrain_normal_map_test;

TEST(TerrainLodNormalMapTest, TexelsEncodeTheVertexNormalAndFollowHeightEdits)
{
    struct Case
    {
        Vector3 normal;
        uint8_t x, z;
    };
    const Case cases[] = {
        {Vector3(0.0f, 9.0f, 0.0f), 127, 127},   // flat
        {Vector3(1.0f, 0.0f, 0.0f), 255, 127},   // 255.0 stays
        {Vector3(-3.0f, 0.0f, 4.0f), 51, 229},   // -0.6 and 0.8 of 127.5 moved by 127.5
        {Vector3(0.0f, 0.0f, 0.0f), 0, 0},       // NaN
    };
    for (const Case& c : cases)
    {
        uint8_t texel[2] = {1, 1};
        TerrainLodNormalMap::encodeTexel(c.normal, texel);
        EXPECT_EQ(texel[0], c.x) << c.normal.x << "," << c.normal.z;
        EXPECT_EQ(texel[1], c.z) << c.normal.x << "," << c.normal.z;
    }

    terrain_test::Folder dir;
    BaseTerrain flat;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("flat.png"), 17, 500));
    ASSERT_TRUE(flat.loadHeightMap(dir.file("flat.png").c_str()));
    ASSERT_TRUE(flat.finishLoading(false));
    ASSERT_EQ(flat.getLodNormalMap().getWidth(), 16u);
    EXPECT_EQ(texels(flat), std::vector<uint8_t>(16 * 16 * 2, 127));

    // An edit recomputes two cells around its rectangle: the result equals a full rebuild.
    BaseTerrain terrain;
    loadBumpyGrid(terrain, dir);
    ASSERT_TRUE(terrain.finishLoading(false));
    terrain.getLodNormalMap().clearDirty();
    const std::vector<uint8_t> before = texels(terrain);
    const float raised[] = {90.0f, 3.0f, 70.0f, 15.0f};
    terrain.setHeights(30, 4, 2, 2, raised);
    EXPECT_TRUE(terrain.getLodNormalMap().isDirty());
    const std::vector<uint8_t> after = texels(terrain);
    TerrainLodNormalMap rebuilt;
    rebuilt.build(terrain);
    EXPECT_EQ(after, std::vector<uint8_t>(rebuilt.getTexels(), rebuilt.getTexels() + after.size()));
    EXPECT_NE(after, before);
    // Texels three cells away were not touched.
    for (uint32_t row = 0; row < 32; ++row)
    {
        for (uint32_t column = 0; column < 32; ++column)
        {
            if (row > 8 || column < 27)
                ASSERT_EQ(after[(row * 32 + column) * 2], before[(row * 32 + column) * 2]) << column << "," << row;
        }
    }
}

TEST(TerrainLodNormalMapTest, TheCacheRoundTripsAndAWrongSizeIsRefused)
{
    terrain_test::Folder dir;
    BaseTerrain terrain;
    loadBumpyGrid(terrain, dir);
    ASSERT_TRUE(terrain.finishLoading(false));
    const std::string path = dir.file("s.i3d.t.nmap.cache");
    ASSERT_TRUE(terrain.saveLodNormalMap(path.c_str()));
    EXPECT_EQ(std::filesystem::file_size(path), 32u * 32u * 2u);

    // Another terrain of the same size takes the cache as it is.
    BaseTerrain other;
    loadBumpyGrid(other, dir, "other.png", 7);
    {
        testutil::CaptureLogSink log;
        ASSERT_TRUE(other.loadLodNormalMapCache(path.c_str()));
        ASSERT_TRUE(other.finishLoading(false, true));
        EXPECT_EQ(log.all(), "");
    }
    EXPECT_EQ(texels(other), texels(terrain));

    // Missing: silent. One byte too long: refused, and the map is computed.
    EXPECT_FALSE(other.loadLodNormalMapCache(dir.file("none.nmap.cache").c_str()));
    std::string bytes = testutil::readFileBytes(path);
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "long.nmap.cache", bytes + "x"));
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(other.loadLodNormalMapCache(dir.file("long.nmap.cache").c_str()));
        EXPECT_EQ(log.all(), "Warning: Terrain normal cache '" + dir.file("long.nmap.cache") + "' has wrong size.\n");
    }
    ASSERT_TRUE(other.finishLoading(false, false));
    TerrainLodNormalMap computed;
    computed.build(other);
    EXPECT_EQ(texels(other), std::vector<uint8_t>(computed.getTexels(), computed.getTexels() + 32 * 32 * 2));

    // Without a normal map nothing is written and the old file stays.
    BaseTerrain empty;
    EXPECT_FALSE(empty.saveLodNormalMap(path.c_str()));
    EXPECT_EQ(testutil::readFileBytes(path), bytes);
}

TEST(TerrainUnprocessedHeightsTest, ReadsTakeTheUnprocessedHeightsOnlyWhileThePlacementManagerSaysSo)
{
    PlacementSwitches switches;
    terrain_test::Folder dir;
    BaseTerrain terrain;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("h.png"), 17, 100));
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("before.png"), 17, 40));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("h.png").c_str()));
    terrain.setHeightScale(65535.0f);
    terrain.updateDimensions();

    // Off: nothing is loaded.
    switches.manager.mUnprocessedHeightMapPath = dir.file("before.png");
    EXPECT_FALSE(terrain.loadUnprocessedHeightMap());
    EXPECT_FALSE(terrain.hasUnprocessedHeights());
    switches.manager.mInitialized = true;
    ASSERT_TRUE(terrain.loadUnprocessedHeightMap());
    EXPECT_FLOAT_EQ(terrain.getUnprocessedHeightAtCell(3, 3), 40.0f);

    float region[1];
    struct Case
    {
        bool sample;
        float expected;
    };
    for (const Case c : {Case{false, 100.0f}, Case{true, 40.0f}})
    {
        switches.manager.mSampleUnprocessedHeights = c.sample;
        EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(2.5f, 7.25f), c.expected);
        terrain.readHeightRegion(4, 4, 1, 1, region);
        EXPECT_FLOAT_EQ(region[0], c.expected);
        // The plain reads never switch.
        EXPECT_FLOAT_EQ(terrain.getHeightAtCell(4, 4), 100.0f);
    }

    // Writes to the unprocessed buffer are reported like height writes.
    struct Listener : BaseTerrain::IHeightRegionDirtyListener
    {
        std::vector<std::array<uint32_t, 4>> calls;
        void onHeightRegionDirty(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override { calls.push_back({x, y, w, h}); }
    } listener;
    terrain.addHeightRegionDirtyListener(&listener);
    const float values[] = {7.0f, 8.0f, 9.0f, 10.0f};
    terrain.setUnprocessedHeights(-1, 15, 2, 2, values);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], (std::array<uint32_t, 4>{0, 15, 1, 2}));
    EXPECT_FLOAT_EQ(terrain.getUnprocessedHeightAtCell(0, 16), 10.0f);
    EXPECT_FLOAT_EQ(terrain.getHeightAtCell(0, 16), 100.0f);

    // Applying copies the working rectangle [2, 4) x [15, 17) into the heights.
    switches.manager.mArea.minX = 2;
    switches.manager.mArea.maxX = 4;
    switches.manager.mArea.minY = 15;
    switches.manager.mArea.maxY = 40;
    listener.calls.clear();
    terrain.applyUnprocessedHeights();
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], (std::array<uint32_t, 4>{2, 15, 2, 2}));
    EXPECT_FLOAT_EQ(terrain.getHeightAtCell(3, 16), 40.0f);
    EXPECT_FLOAT_EQ(terrain.getHeightAtCell(1, 16), 100.0f);
    EXPECT_FLOAT_EQ(terrain.getHeightAtCell(3, 14), 100.0f);
    terrain.removeHeightRegionDirtyListener(&listener);
}

TEST(TerrainUnprocessedHeightsTest, AnUnprocessedMapOfAnotherSizeOrUnreadableIsNotUsed)
{
    PlacementSwitches switches;
    switches.manager.mInitialized = true;
    switches.manager.mSampleUnprocessedHeights = true;
    terrain_test::Folder dir;
    BaseTerrain terrain;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("h.png"), 17, 100));
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("small.png"), 9, 40));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("h.png").c_str()));
    terrain.setHeightScale(65535.0f);

    switches.manager.mUnprocessedHeightMapPath = dir.file("small.png");
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(terrain.loadUnprocessedHeightMap());
        EXPECT_EQ(log.all(), "Error: Unprocessed height map '" + dir.file("small.png") +
                                 "' has 9 x 9 vertices, the terrain 17 x 17.\n");
    }
    EXPECT_FALSE(terrain.hasUnprocessedHeights());
    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(2.0f, 2.0f), 100.0f);

    switches.manager.mUnprocessedHeightMapPath = dir.file("missing.png");
    testutil::CaptureLogSink log;
    EXPECT_FALSE(terrain.loadUnprocessedHeightMap());
    EXPECT_TRUE(log.contains("Error: Failed to load height map")) << log.all();
    EXPECT_FALSE(terrain.hasUnprocessedHeights());
}
