#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/densitymap/SaveHelper.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "base/3d/terrain/TerrainUpdateTracker.h"
#include "support/CaptureLogSink.h"
#include "TerrainTestUtil.h"

namespace terrain_layers_test
{
const BaseTerrain::LayerTextures kAllTextures = {"d.png", "n.png", "h.png", "x.png"};

void addLayer(BaseTerrain& terrain, const std::string& name, const std::string& weightMap,
              std::vector<float> attributes = {})
{
    terrain.addBaseLayer(name, kAllTextures, BaseTerrain::LayerParameters{}, weightMap, attributes);
}

std::vector<uint8_t> readCache(const std::string& path)
{
    const std::string bytes = testutil::readFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void writeCache(const std::string& path, const std::vector<uint8_t>& bytes)
{
    testutil::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
}
} // namespace terrain_layers_test

TEST(TerrainLayersTest, LayersAreCheckedAndLookedUpAsTheTablesSay)
{
    testutil::CaptureLogSink log;
    BaseTerrain terrain;
    EXPECT_FALSE(terrain.addBaseLayer("rock", {"d.png", "n.png", "", "x.png"}, {}, "", {}));
    EXPECT_EQ(log.all(), "Error: terrain base layer height texture not set.\n");
    EXPECT_EQ(terrain.getBaseLayers().size(), 1u);
    terrain_layers_test::addLayer(terrain, "grass", "");

    log.clear();
    const uint32_t five[5] = {0, 1, 0, 1, 0};
    EXPECT_FALSE(terrain.addCombinedLayer("mix", 5, five, 1.0f));
    EXPECT_EQ(log.all(), "Error: Combined layer mix has too many layers. Maximum supported is 4.\n");
    // Without members the lookup table would divide by zero.
    EXPECT_FALSE(terrain.addCombinedOverlayLayer("none", BaseTerrain::OVERLAY_SPRAY, 0, five, 0));
    EXPECT_TRUE(terrain.getCombinedOverlayLayers().empty());

    // No spray overlay: the last base layer.
    EXPECT_EQ(terrain.getOverlayLayerIndexByType(BaseTerrain::OVERLAY_SPRAY), 1u);

    // One member each, in order: the identity, so no table.
    terrain.addOverlayLayer("s0", BaseTerrain::OVERLAY_SPRAY, terrain_layers_test::kAllTextures, {});
    terrain.addOverlayLayer("s1", BaseTerrain::OVERLAY_SPRAY, terrain_layers_test::kAllTextures, {});
    const uint32_t first = 0;
    const uint32_t second = 1;
    ASSERT_TRUE(terrain.addCombinedOverlayLayer("s0", BaseTerrain::OVERLAY_SPRAY, 1, &first, 0));
    ASSERT_TRUE(terrain.addCombinedOverlayLayer("s1", BaseTerrain::OVERLAY_SPRAY, 1, &second, 0));
    EXPECT_EQ(terrain.getCombinedOverlayTable(BaseTerrain::OVERLAY_SPRAY, 2), nullptr);
    EXPECT_EQ(terrain.getOverlayLayerIndexByType(BaseTerrain::OVERLAY_SPRAY), 2u);

    // A two-member layer needs one member bit; entries cycle through the members.
    const uint32_t both[2] = {1, 0};
    ASSERT_TRUE(terrain.addCombinedOverlayLayer("both", BaseTerrain::OVERLAY_SPRAY, 2, both, 3));
    const BaseTerrain::CombinedOverlayTable* table = terrain.getCombinedOverlayTable(BaseTerrain::OVERLAY_SPRAY, 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->memberBits, 1u);
    EXPECT_EQ(table->rowCount, 4u);
    EXPECT_EQ(table->entries, (std::vector<uint16_t>{0, 0, 1, 1, 2, 2, 2, 1}));
    EXPECT_EQ(terrain.getOverlayLayers()[0].parameters[BaseTerrain::CUSTOM_LAYER_SLOT], 3.0f);
}

TEST(TerrainTypeMapTest, WeightMapsPickTheHeaviestLayerAndBadMapsAreSkipped)
{
    using namespace terrain_layers_test;
    terrain_test::Folder folder;
    std::vector<uint8_t> a(16, 100);
    std::vector<uint8_t> b(16, 50);
    b[5] = 100; // a tie keeps the lower layer
    b[6] = 101;
    ASSERT_TRUE(terrain_test::writeWeightMap(folder.file("a.png"), 4, a));
    ASSERT_TRUE(terrain_test::writeWeightMap(folder.file("b.png"), 4, b));
    ASSERT_TRUE(terrain_test::writeWeightMap(folder.file("odd.png"), 1000, std::vector<uint8_t>(1000 * 1000, 1)));

    BaseTerrain terrain;
    addLayer(terrain, "a", folder.file("a.png"), {1.0f, 2.0f, 3.0f});
    addLayer(terrain, "b", folder.file("b.png"), {7.0f});
    addLayer(terrain, "odd", folder.file("odd.png"));
    testutil::CaptureLogSink log;
    ASSERT_TRUE(terrain.finishLoading(false));
    EXPECT_EQ(log.all(), "Error: Terrain weight map '" + folder.file("odd.png") +
                             "' size incorrect. Must be power of two, not 1000.\n");
    const TerrainLodTexture& lod = terrain.getLodTexture();
    ASSERT_EQ(lod.getSize(), 4u);
    EXPECT_EQ(lod.getStaticType(1, 1), 0u);
    EXPECT_EQ(lod.getStaticType(2, 1), 1u);
    EXPECT_EQ(lod.getStaticType(0, 0), 0u);
    EXPECT_EQ(lod.getDynamicType(2, 1), 255u);

    // Attribute lookups clamp into the map.
    float values[5] = {};
    EXPECT_EQ(terrain.getAttributesAtCell(-5, -5, values, 5), 3u);
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_EQ(terrain.getAttributesAtCell(2, 1, values, 5), 1u);
    EXPECT_EQ(values[0], 7.0f);
    EXPECT_EQ(terrain.getAttributesAtCell(2, 1, values, 0), 0u);

    // Nothing usable: the default map.
    BaseTerrain plain;
    addLayer(plain, "missing", folder.file("missing.png"));
    ASSERT_TRUE(plain.finishLoading(false));
    ASSERT_EQ(plain.getLodTexture().getSize(), 512u);
    EXPECT_EQ(plain.getLodTexture().getStaticType(511, 3), 0u);
    EXPECT_EQ(plain.getLodTexture().getDynamicType(511, 3), 255u);
}

TEST(TerrainTypeMapTest, TheCacheRoundTripsAndDamagedCachesAreRefused)
{
    using namespace terrain_layers_test;
    terrain_test::Folder folder;
    TerrainLodTexture lod;
    lod.setSize(8);
    const uint8_t types[4] = {1, 2, 3, 4};
    lod.setTypeMapRegion(6, 6, 2, 2, types);
    lod.setTypeMapRegion(-1, 0, 2, 1, types); // only (0, 0) is inside: it takes types[1]
    const std::string path = folder.file("t.lod.type.cache");
    ASSERT_TRUE(TerrainLodTexture::writeLodTypeMapCache(path.c_str(), lod.getTypeMap(), lod.getSize()));

    TerrainLodTexture loaded;
    ASSERT_TRUE(loaded.loadTypeMapCache(path.c_str(), nullptr, false, nullptr));
    ASSERT_EQ(loaded.getSize(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(loaded.getTypeMap(), loaded.getTypeMap() + 128),
              std::vector<uint8_t>(lod.getTypeMap(), lod.getTypeMap() + 128));
    EXPECT_EQ(loaded.getStaticType(7, 7), 4u);
    EXPECT_EQ(loaded.getStaticType(0, 0), 2u);
    uint8_t region[4];
    loaded.getTypeMapRegion(6, 6, 2, 2, region);
    EXPECT_EQ(std::vector<uint8_t>(region, region + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    loaded.getTypeMapRegion(8, 9, 1, 1, region); // outside repeats the border
    EXPECT_EQ(region[0], 4u);

    const std::vector<uint8_t> good = readCache(path);
    ASSERT_EQ(good.size(), 12u + 128u);
    std::vector<uint8_t> version2 = good;
    version2[4] = 2;
    std::vector<uint8_t> size3 = good;
    size3[8] = 3;
    std::vector<uint8_t> bigger = good;
    bigger[8] = 16; // announces more texels than the file holds
    const std::vector<uint8_t> shortened(good.begin(), good.end() - 1);
    for (const std::vector<uint8_t>* bad : std::vector<const std::vector<uint8_t>*>{&version2, &size3, &bigger, &shortened})
    {
        writeCache(path, *bad);
        TerrainLodTexture refused;
        EXPECT_FALSE(refused.loadTypeMapCache(path.c_str(), nullptr, false, nullptr));
        EXPECT_FALSE(refused.hasTypeMap());
    }

    // A terrain whose cache was refused rebuilds from its weight maps.
    BaseTerrain terrain;
    addLayer(terrain, "a", folder.file("none.png"));
    testutil::CaptureLogSink log;
    const bool fromCache = terrain.getLodTexture().loadTypeMapCache(path.c_str(), nullptr, false, nullptr);
    ASSERT_TRUE(terrain.finishLoading(fromCache));
    EXPECT_EQ(terrain.getLodTexture().getSize(), 512u);

    // Saving the live map replaces the file only once everything is written.
    ASSERT_TRUE(terrain.saveLodTypeMapCache(path.c_str()));
    EXPECT_EQ(readCache(path).size(), 12u + 512u * 512u * 2u);
    {
        testutil::FileSizeLimit limit(4096);
        EXPECT_FALSE(terrain.saveLodTypeMapCache(path.c_str()));
    }
    EXPECT_EQ(readCache(path).size(), 12u + 512u * 512u * 2u);
}

TEST(TerrainTypeMapTest, PreparedSavesWriteTheirCopyNotTheLiveData)
{
    terrain_test::Folder folder;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(folder.file("h.png"), 9, 40));
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(folder.file("h.png").c_str()));
    terrain.getLodTexture().setSize(4);
    std::unique_ptr<SaveHelper> heights = terrain.createHeightMapSaveHelper(folder.file("copy.png").c_str());
    std::unique_ptr<SaveHelper> types = terrain.getLodTexture().createTypeMapSaveHelper(folder.file("t.cache").c_str());
    ASSERT_NE(heights, nullptr);
    ASSERT_NE(types, nullptr);
    // Edits after the copy do not reach the files.
    const float raised = 1.0f;
    terrain.setHeights(0, 0, 1, 1, &raised);
    const uint8_t painted = 9;
    terrain.getLodTexture().setTypeMapRegion(0, 0, 1, 1, &painted);
    ASSERT_TRUE(heights->save(folder.file("copy.png").c_str()));
    ASSERT_TRUE(types->save(folder.file("t.cache").c_str()));

    BaseTerrain copy;
    ASSERT_TRUE(copy.loadHeightMap(folder.file("copy.png").c_str()));
    EXPECT_EQ(copy.getHeights()[0], 40u);
    TerrainLodTexture loaded;
    ASSERT_TRUE(loaded.loadTypeMapCache(folder.file("t.cache").c_str(), nullptr, false, nullptr));
    EXPECT_EQ(loaded.getStaticType(0, 0), 0u);
}
