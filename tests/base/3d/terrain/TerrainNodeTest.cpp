#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/scene/CppReflectionType.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "support/CaptureLogSink.h"

namespace terrain_node_test
{
TerrainDesc describeTerrain()
{
    TerrainDesc desc;
    desc.cacheFilenamesPrefix = "ground";
    TerrainLayerDesc layer;
    layer.name = "dirt";
    layer.textureFiles = {"d.png", "n.png", "", "x.png"};
    TerrainLayerParameterTable::fillDefaults(layer.parameters.data());
    desc.layers.push_back(layer);
    TerrainOverlayLayerDesc overlay;
    overlay.name = "spray";
    overlay.type = BaseTerrain::OVERLAY_SPRAY;
    desc.overlayLayers.push_back(overlay);
    overlay.name = "custom";
    overlay.type = BaseTerrain::OVERLAY_CUSTOM;
    desc.overlayLayers.push_back(overlay);
    return desc;
}
} // namespace terrain_node_test

TEST(TerrainNodeTest, ANodeWithoutHeightsKeepsItsLayersAndGetsTheDefaultsASceneLeavesOut)
{
    testutil::CaptureLogSink log;
    TerrainDesc desc = terrain_node_test::describeTerrain();
    desc.heightMapFile = "/nonexistent/height.png";
    desc.patchSize = 65;
    desc.occPatchSize = 20;
    TerrainTransformGroup node("terrain", desc, 1);

    EXPECT_TRUE(node.isOfType(EntityType::TerrainTransformGroup));
    EXPECT_FALSE(node.getTerrain().hasHeights());
    EXPECT_EQ(node.getTerrain().getHeightMapFilename(), "/nonexistent/height.png");
    EXPECT_TRUE(log.contains("Error: Failed to load height map '/nonexistent/height.png'.\n"));
    // The first missing texture kind is named, not the layer.
    EXPECT_TRUE(log.contains("Error: terrain base layer height texture not set.\n")) << log.all();
    ASSERT_EQ(node.getTerrain().getBaseLayers().size(), 1u);
    EXPECT_EQ(node.getPatchSizeExponent(), 6u);
    EXPECT_EQ(node.getOccPatchSize(), 33u);
    EXPECT_EQ(node.getNormalCacheName(), "ground.nmap.cache");
    EXPECT_EQ(node.getOccluderCacheName(), "ground.occluders.cache");

    std::vector<std::string> names;
    for (const BaseTerrain::LayerAttribute& attribute : node.getTerrain().getLayerAttributes())
        names.push_back(attribute.name + ":" + attribute.type);
    EXPECT_EQ(names, (std::vector<std::string>{"color:float_linearRGB", "softness:float", "materialId:enum",
                                               "aiDriveCost:float"}));
    EXPECT_EQ(node.getTerrain().getLayerAttributes()[2].enumValues.at(7), "asphalt");

    // Without combined overlay layers every overlay layer gets one of its own.
    const std::vector<BaseTerrain::CombinedOverlayLayer>& combined = node.getTerrain().getCombinedOverlayLayers();
    ASSERT_EQ(combined.size(), 2u);
    EXPECT_EQ(combined[1].name, "custom");
    EXPECT_EQ(combined[1].count, 1u);
    EXPECT_EQ(combined[1].members[0], 1u);
    // Overlay layers are numbered after the base layers.
    EXPECT_EQ(node.getTerrain().getOverlayLayerIndexByType(BaseTerrain::OVERLAY_CUSTOM), 2u);
    EXPECT_EQ(node.getTerrain().getOverlayLayerIndexByType(BaseTerrain::OVERLAY_GROUND_DETAIL), 0u);
}

TEST(TerrainNodeTest, LayerTablesRefuseWhatTheyCannotHold)
{
    BaseTerrain terrain;
    testutil::CaptureLogSink log;
    const uint32_t members[5] = {0, 1, 2, 3, 4};
    EXPECT_FALSE(terrain.addCombinedLayer("five", 5, members, 1.0f));
    EXPECT_FALSE(terrain.addCombinedOverlayLayer("five", BaseTerrain::OVERLAY_SPRAY, 5, members, 0));
    EXPECT_EQ(log.all(), "Error: Combined layer five has too many layers. Maximum supported is 4.\n"
                         "Error: Combined overlay layer five has too many layers. Maximum supported is 4.\n");
    EXPECT_TRUE(terrain.getCombinedLayers().empty());

    EXPECT_FALSE(terrain.addLayerAttribute("e", "enum", 0.0f, 1.0f, {}));
    EXPECT_FALSE(terrain.addLayerAttribute("", "float", 0.0f, 1.0f, {}));
    EXPECT_TRUE(terrain.addLayerAttribute("f", "float_whatever", 0.0f, 1.0f, {}));
    // Another type word is kept rather than dropped: the layers' values stay at their positions.
    EXPECT_TRUE(terrain.addLayerAttribute("v", "vector3", 0.0f, 1.0f, {}));
    EXPECT_EQ(terrain.getLayerAttributes().size(), 2u);

    std::string word;
    const int32_t spray = BaseTerrain::OVERLAY_SPRAY;
    BaseTerrain::getOverlayLayerTypeReflection().toString(word, &spray);
    EXPECT_EQ(word, "spray");
    int32_t value = -1;
    EXPECT_TRUE(BaseTerrain::getOverlayLayerTypeReflection().fromString(&value, "GroundDetail"));
    EXPECT_EQ(value, BaseTerrain::OVERLAY_GROUND_DETAIL);
    EXPECT_STREQ(BaseTerrain::getOverlayLayerTypeReflection().getName(), "BaseTerrain::OverlayLayerType");
}
