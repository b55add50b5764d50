#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/misc/Entity.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "TerrainTestUtil.h"

namespace terrain_info_layer_test
{
constexpr uint32_t kWidth = 40;
constexpr uint32_t kHeight = 24;

// The byte of pixel (x, y) in the layer image: every bit pattern of the low three bits appears.
uint8_t pixel(uint32_t x, uint32_t y)
{
    return uint8_t((x * 3 + y * 5) & 7);
}

// A kWidth x kHeight 8-bit grey PNG of pixel().
bool writeLayerImage(const std::string& path)
{
    std::vector<uint8_t> bytes(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            bytes[y * kWidth + x] = pixel(x, y);
    ImageDesc image;
    image.width = kWidth;
    image.height = kHeight;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_R;
    image.dataSize = static_cast<uint32_t>(bytes.size());
    image.data = bytes.data();
    return ImageUtil::saveImage(path.c_str(), image);
}

// One channel of the whole layer.
std::vector<uint8_t> readChannel(const BaseTerrain& terrain, uint32_t layer, uint32_t channel)
{
    std::vector<uint8_t> out(kWidth * kHeight, 0xEE);
    terrain.readInfoLayerRegion(layer, channel, 0, 0, kWidth, kHeight, out.data());
    return out;
}

std::vector<uint8_t> expectedChannel(uint32_t channel)
{
    std::vector<uint8_t> out(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            out[y * kWidth + x] = (pixel(x, y) >> channel) & 1;
    return out;
}
} // namespace terrain_info_layer_test

using namespace terrain_info_layer_test;

TEST(TerrainInfoLayerTest, SaveNamesReplaceTheExtensionByQrle)
{
    EXPECT_EQ(BaseTerrain::getInfoLayerSavePath("a.qdm"), "a.qrle");
    EXPECT_EQ(BaseTerrain::getInfoLayerSavePath("noext"), "noext.qrle");
    EXPECT_EQ(BaseTerrain::getInfoLayerSavePath("maps.v2/field"), "maps.v2/field.qrle");
    EXPECT_EQ(BaseTerrain::getInfoLayerSavePath("a.b.png"), "a.b.qrle");
}

TEST(TerrainInfoLayerTest, AnImageLayerIsReadPerChannelAndOwnedByAnEntity)
{
    terrain_test::Folder dir;
    ASSERT_TRUE(writeLayerImage(dir.file("field.png")));
    BaseTerrain terrain;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("height.png"), 65, 0));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("height.png").c_str()));
    terrain.setUnitsPerPixel(2.0f);
    terrain.updateDimensions();
    ASSERT_TRUE(terrain.addInfoLayer("field", dir.file("field.png"), 3, false, false, {}, 0));

    ASSERT_EQ(terrain.getNumInfoLayers(), 1u);
    const BaseTerrain::InfoLayer& layer = terrain.getInfoLayers()[0];
    ASSERT_NE(layer.entity, nullptr);
    EXPECT_TRUE(layer.entity->isOfType(EntityType::DensityMapEntity));
    EXPECT_STREQ(layer.entity->getName(), "field");
    DensityMap* map = terrain.getInfoLayerDensityMap(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), kWidth);
    EXPECT_EQ(map->getHeight(), kHeight);
    for (uint32_t channel = 0; channel < 3; ++channel)
        EXPECT_EQ(readChannel(terrain, 0, channel), expectedChannel(channel)) << "channel " << channel;

    // Local position to pixels: world size 128, so 40 / 128 pixels per unit across.
    EXPECT_FLOAT_EQ(layer.mapping.offsetX, 64.0f);
    EXPECT_FLOAT_EQ(layer.mapping.scaleX, 40.0f / 128.0f);
    EXPECT_FLOAT_EQ(layer.mapping.scaleZ, 24.0f / 128.0f);
    EXPECT_FLOAT_EQ(layer.mapping.scaleY, 24.0f / 128.0f);
    EXPECT_EQ(layer.mapping.maxX, kWidth);
    EXPECT_EQ(layer.mapping.maxZ, kHeight);
    // A new scale moves the mapping along.
    terrain.setUnitsPerPixel(1.0f);
    terrain.updateDimensions();
    EXPECT_FLOAT_EQ(terrain.getInfoLayers()[0].mapping.scaleX, 40.0f / 64.0f);

    // Outside the map reads 0; an unknown channel or layer gives zeros.
    std::vector<uint8_t> out(4, 0xEE);
    terrain.readInfoLayerRegion(0, 0, kWidth - 2, 0, 4, 1, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{uint8_t(pixel(kWidth - 2, 0) & 1), uint8_t(pixel(kWidth - 1, 0) & 1), 0, 0}));
    out.assign(4, 0xEE);
    terrain.readInfoLayerRegion(0, 3, 0, 0, 4, 1, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
    out.assign(4, 0xEE);
    terrain.readInfoLayerRegion(1, 0, 0, 0, 4, 1, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));

    const uint32_t id = layer.entity->getId();
    terrain.removeInfoLayer(0);
    EXPECT_EQ(terrain.getNumInfoLayers(), 0u);
    EXPECT_NE(id, 0u);
}

TEST(TerrainInfoLayerTest, WritesSetOneChannelInsideTheMapAndSurviveSaveAndReload)
{
    terrain_test::Folder dir;
    ASSERT_TRUE(writeLayerImage(dir.file("field.png")));
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.addInfoLayer("field", dir.file("field.png"), 3, false, false, {}, 0));

    // A 3 x 2 rectangle reaching past the right edge: values other than 0 set the bit.
    const std::vector<uint8_t> values = {0, 1, 200, 7, 0, 1};
    ASSERT_TRUE(terrain.writeInfoLayerRegion(0, 1, kWidth - 2, 4, 3, 2, values.data()));
    std::vector<uint8_t> expected1 = expectedChannel(1);
    expected1[4 * kWidth + kWidth - 2] = 0;
    expected1[4 * kWidth + kWidth - 1] = 1;
    expected1[5 * kWidth + kWidth - 2] = 1;
    expected1[5 * kWidth + kWidth - 1] = 0;
    EXPECT_EQ(readChannel(terrain, 0, 1), expected1);
    // The other channels are untouched.
    EXPECT_EQ(readChannel(terrain, 0, 0), expectedChannel(0));
    EXPECT_EQ(readChannel(terrain, 0, 2), expectedChannel(2));
    // Nothing past the map is stored.
    std::vector<uint8_t> past(1, 0xEE);
    terrain.readInfoLayerRegion(0, 1, kWidth, 5, 1, 1, past.data());
    EXPECT_EQ(past[0], 0);
    EXPECT_FALSE(terrain.writeInfoLayerRegion(0, 3, 0, 0, 1, 1, values.data()));
    EXPECT_FALSE(terrain.writeInfoLayerRegion(2, 0, 0, 0, 1, 1, values.data()));

    // Saved as QRLE under the ".qrle" name; the ".png" name then loads that file.
    ASSERT_TRUE(terrain.saveInfoLayer(0, dir.file("copy.qdm").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "copy.qrle"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy.qdm"));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "copy.qrle").substr(0, 4), "QRLE");
    ASSERT_TRUE(terrain.saveInfoLayer(0, dir.file("field.png").c_str()));

    BaseTerrain reloaded;
    ASSERT_TRUE(reloaded.addInfoLayer("field", dir.file("field.png"), 3, false, false, {}, 0));
    ASSERT_TRUE(reloaded.addInfoLayer("copy", dir.file("copy.qrle"), 3, false, false, {}, 0));
    // The edited channel proves that "field.png" was read from "field.qrle".
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        EXPECT_EQ(readChannel(reloaded, layer, 0), expectedChannel(0));
        EXPECT_EQ(readChannel(reloaded, layer, 1), expected1);
        EXPECT_EQ(readChannel(reloaded, layer, 2), expectedChannel(2));
    }
}

TEST(TerrainInfoLayerTest, ALayerWhoseFileCannotBeLoadedIsKeptWithoutData)
{
    terrain_test::Folder dir;
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "broken.qrle", "not a layer"));
    struct Case
    {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"", "DensityMap: no filename for load\n"},
        {dir.file("missing.png"), "Error: Failed to load terrain info layer 'layer' from '" + dir.file("missing.png")},
        {dir.file("broken.qrle"), "Error: Failed to load terrain info layer 'layer' from '" + dir.file("broken.qrle")},
    };
    for (const Case& c : cases)
    {
        BaseTerrain terrain;
        testutil::CaptureLogSink log;
        EXPECT_FALSE(terrain.addInfoLayer("layer", c.file, 2, true, false, {}, 0)) << c.file;
        EXPECT_TRUE(log.contains(c.message)) << log.all();
        ASSERT_EQ(terrain.getNumInfoLayers(), 1u);
        EXPECT_EQ(terrain.getInfoLayers()[0].filename, c.file);
        EXPECT_FALSE(terrain.hasInfoLayerData(0));
        std::vector<uint8_t> out(2, 0xEE);
        terrain.readInfoLayerRegion(0, 0, 0, 0, 2, 1, out.data());
        EXPECT_EQ(out, std::vector<uint8_t>(2, 0));
        EXPECT_FALSE(terrain.writeInfoLayerRegion(0, 0, 0, 0, 2, 1, out.data()));
        EXPECT_FALSE(terrain.saveInfoLayer(0, dir.file("out.qrle").c_str()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.qrle"));
}
