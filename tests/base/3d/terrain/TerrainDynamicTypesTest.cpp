#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/densitymap/DensityMapModifier.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "support/CaptureLogSink.h"
#include "TerrainTestUtil.h"

namespace terrain_dynamic_types_test
{
constexpr uint8_t NONE = TerrainLodTexture::NO_DYNAMIC_TYPE;

// A 16 x 16 type map over a 32 x 32 density map of five channels: bit 0 the type index, bits 1-2
// and 3-4 two state fields. Three distance textures a, b and c.
struct Fixture
{
    terrain_test::Folder dir;
    TerrainLodTexture lod;
    std::unique_ptr<DensityMap> map;

    Fixture()
    {
        for (const char* name : {"a.png", "b.png", "c.png"})
            EXPECT_TRUE(terrain_test::writeImage(dir.file(name), 4, 1, false, std::vector<uint8_t>(16, 9)));
        DensityMapDesc desc;
        desc.numChannels = 5;
        desc.numTypeIndexChannels = 1;
        desc.compressionRangeCount = 1;
        map = std::make_unique<DensityMap>("", 1, &desc);
        EXPECT_TRUE(map->create(32, 32, false));
        lod.setSize(16);
    }

    std::string file(const char* name) const { return dir.file(name); }

    // Sets pixels and tells the listeners, as an engine edit does.
    void write(uint32_t x, uint32_t y, uint32_t value)
    {
        DensityMapModifier modifier(map.get());
        modifier.writePixel(int32_t(x), int32_t(y), value);
        map->markDirty(x, y, x + 1, y + 1, 0x1F, 0, true, 0);
    }
};
} // namespace terrain_dynamic_types_test

using namespace terrain_dynamic_types_test;

TEST(TerrainDynamicTypesTest, StatesMapToDistanceTexturesByWeightAndTheFirstOfEachBlockWins)
{
    Fixture f;
    const std::string a = f.file("a.png"), b = f.file("b.png"), c = f.file("c.png");
    // Type index 1, bits 1-2: states 1 and 2 show a and b with weight 10, state 3 nothing.
    const char* first[] = {a.c_str(), b.c_str()};
    const uint8_t weight10[] = {10};
    ASSERT_TRUE(f.lod.addDensityMapLayer(f.map.get(), 1, 1, 2, 2, first, 1, weight10));
    // Type index 1, bits 3-4: state 2 shows c with weight 20 (beats a and b), state 1 nothing.
    const char* second[] = {"", c.c_str()};
    const uint8_t weights[] = {5, 20};
    ASSERT_TRUE(f.lod.addDensityMapLayer(f.map.get(), 1, 3, 2, 2, second, 2, weights));

    ASSERT_EQ(f.lod.getDistanceTextures().size(), 3u);
    EXPECT_EQ(f.lod.getDynamicShift(), 1u);
    const TerrainLodTexture::Mapping& m = f.lod.getDynamicLayers()[0]->tables[1][0];
    EXPECT_EQ(m.valueToTexture, (std::vector<uint8_t>{NONE, 0, 1, NONE}));
    EXPECT_EQ(m.valueToWeight, (std::vector<uint8_t>{0, 10, 10, 10}));
    EXPECT_TRUE(f.lod.getDynamicLayers()[0]->tables[0].empty());

    // Each texel covers 2 x 2 pixels; the first result other than none in row order wins.
    struct Case
    {
        uint32_t x, y, value;
        uint32_t texelX, texelY;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, 0, 1 | (1 << 1), 0, 0, 0},                // a
        {3, 1, 1 | (2 << 1), 1, 0, 1},                // b, in the texel's second row
        {4, 4, 1 | (1 << 1) | (2 << 3), 2, 2, 2},     // c outweighs a
        {6, 6, 1 | (3 << 1) | (1 << 3), 3, 3, NONE},  // states without a texture
        {8, 8, 0 | (1 << 1), 4, 4, NONE},             // type index 0 has no mappings
    };
    for (const Case& c : cases)
        f.write(c.x, c.y, c.value);
    // Two pixels of one texel: the first in row order decides.
    f.write(11, 10, 1 | (2 << 1));
    f.write(10, 11, 1 | (1 << 1));

    EXPECT_TRUE(f.lod.update()) << "a whole-map recompute uploads at once";
    for (const Case& c : cases)
        EXPECT_EQ(f.lod.getDynamicType(c.texelX, c.texelY), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(f.lod.getDynamicType(5, 5), 1);
    EXPECT_EQ(f.lod.getDynamicType(15, 15), NONE);
}

TEST(TerrainDynamicTypesTest, DensityMapEditsAreRecomputedAndUploadedAtMostEveryFiftyTwoFrames)
{
    Fixture f;
    const std::string a = f.file("a.png");
    const char* names[] = {a.c_str()};
    const uint8_t weights[] = {1};
    ASSERT_TRUE(f.lod.addDensityMapLayer(f.map.get(), -1, 1, 1, 1, names, 1, weights));
    ASSERT_TRUE(f.lod.update());
    f.lod.clearDirty();

    f.write(20, 30, 1 << 1);
    EXPECT_FALSE(f.lod.update());
    EXPECT_EQ(f.lod.getDynamicType(10, 15), 0) << "recomputed at once, uploaded later";
    EXPECT_TRUE(f.lod.isDirty());
    uint32_t frames = 1;
    while (!f.lod.update())
        ++frames;
    EXPECT_EQ(frames, TerrainLodTexture::UPLOAD_INTERVAL + 1);
    f.lod.clearDirty();
    // Nothing changed: no upload however long it waits.
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_FALSE(f.lod.update());
    // A paint forces the next frame.
    f.lod.paintTypeAt(3, 0, 0, 1.0f);
    EXPECT_TRUE(f.lod.update());
}

TEST(TerrainDynamicTypesTest, RefusedLayersAndMappingsAreReported)
{
    Fixture f;
    const std::string a = f.file("a.png");
    const std::string missing = f.file("missing.png");
    const char* names[] = {a.c_str(), missing.c_str()};
    const uint8_t weights[] = {1};
    {
        testutil::CaptureLogSink log;
        ASSERT_TRUE(f.lod.addDensityMapLayer(f.map.get(), 1, 1, 2, 2, names, 1, weights));
        EXPECT_EQ(log.all(), "Error: Failed to load distance texture '" + missing + "'.\n");
        EXPECT_EQ(f.lod.getDynamicLayers()[0]->tables[1][0].valueToTexture, (std::vector<uint8_t>{NONE, 0, NONE, NONE}));
    }
    {
        // Eight mappings per type index; the ninth is refused.
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(f.lod.addDensityMapLayer(f.map.get(), 1, 1, 1, 1, names, 1, weights));
        testutil::CaptureLogSink log;
        f.lod.addDensityMapLayer(f.map.get(), 1, 1, 1, 1, names, 1, weights);
        EXPECT_EQ(log.all(), "Error: TerrainLodTexture can only handle 8 data channels per density map type\n");
        EXPECT_EQ(f.lod.getDynamicLayers()[0]->tables[1].size(), 8u);
    }
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(f.lod.addDensityMapLayer(f.map.get(), 2, 1, 1, 1, names, 1, weights));
        EXPECT_FALSE(f.lod.addDensityMapLayer(f.map.get(), 0, 14, 4, 1, names, 1, weights));
        f.lod.setDistanceTextureArrayCreated(true);
        EXPECT_FALSE(f.lod.addDensityMapLayer(f.map.get(), 0, 1, 1, 1, names, 1, weights));
        EXPECT_TRUE(log.contains("Warning: Can't add dynamic lod texture layers when texture is already created.\n"))
            << log.all();
    }
    // A deleted density map takes its layer with it.
    testutil::CaptureLogSink log;
    f.map.reset();
    EXPECT_TRUE(f.lod.getDynamicLayers().empty());
    EXPECT_TRUE(log.contains("WANRING: TerrainLodTexture mapping is being removed, as the DensityMap it refers to was "
                             "deleted.\n"))
        << log.all();
    f.lod.update();
}
