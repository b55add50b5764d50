#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/3d/terrain/BaseTerrain.h"
#include "base/misc/Vector3.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "TerrainTestUtil.h"

namespace terrain_height_grid_test
{
struct RecordingListener : BaseTerrain::IHeightRegionDirtyListener
{
    std::vector<std::array<uint32_t, 4>> calls;
    void onHeightRegionDirty(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override
    {
        calls.push_back({x, y, width, height});
    }
};

// A 5 x 5 grid with raw heights row * 100 + column, heightScale 65535 (raw = world).
void loadSmallGrid(BaseTerrain& terrain, const terrain_test::Folder& dir)
{
    std::vector<uint8_t> bytes(5 * 5 * 2);
    for (uint32_t i = 0; i < 25; ++i)
    {
        const uint16_t raw = uint16_t((i / 5) * 100 + i % 5);
        bytes[i * 2] = uint8_t(raw);
        bytes[i * 2 + 1] = uint8_t(raw >> 8);
    }
    ASSERT_TRUE(terrain_test::writeImage(dir.file("small.png"), 5, 1, true, bytes));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("small.png").c_str()));
    terrain.setHeightScale(65535.0f);
    terrain.setUnitsPerPixel(2.0f);
    terrain.updateDimensions();
}
} // namespace terrain_height_grid_test

TEST(TerrainHeightGridTest, APowerOfTwoImageGetsItsLastRowAndColumnRepeatedAndTheCornerAveraged)
{
    terrain_test::Folder dir;
    const uint32_t w = 1024;
    std::vector<uint8_t> bytes(size_t(w) * w * 2);
    for (uint32_t i = 0; i < w; ++i)
    {
        for (uint32_t j = 0; j < w; ++j)
        {
            const uint16_t raw = uint16_t(i * 37 + j * 11 + (i * j) % 7);
            bytes[(size_t(i) * w + j) * 2] = uint8_t(raw);
            bytes[(size_t(i) * w + j) * 2 + 1] = uint8_t(raw >> 8);
        }
    }
    ASSERT_TRUE(terrain_test::writeImage(dir.file("h.png"), w, 1, true, bytes));
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("h.png").c_str()));
    ASSERT_EQ(terrain.getSize(), 1025u);
    const uint16_t* h = terrain.getHeights();
    auto at = [h](uint32_t column, uint32_t row) { return uint32_t(h[size_t(row) * 1025 + column]); };
    for (uint32_t k = 0; k < 1024; k += 97)
    {
        EXPECT_EQ(at(k, 1024), at(k, 1023)) << k;
        EXPECT_EQ(at(1024, k), at(1023, k)) << k;
    }
    EXPECT_EQ(at(1024, 1024), (at(1024, 1023) + at(1023, 1024)) / 2);
    EXPECT_EQ(at(5, 7), uint32_t(uint16_t(7 * 37 + 5 * 11 + 35 % 7)));

    // 2^k + 1 is used unchanged.
    std::vector<uint8_t> odd(size_t(1025) * 1025 * 2, 0);
    odd[(size_t(1024) * 1025 + 1024) * 2] = 9;
    ASSERT_TRUE(terrain_test::writeImage(dir.file("odd.png"), 1025, 1, true, odd));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("odd.png").c_str()));
    EXPECT_EQ(terrain.getSize(), 1025u);
    EXPECT_EQ(terrain.getHeights()[size_t(1025) * 1025 - 1], 9u);
}

TEST(TerrainHeightGridTest, ImageFormatsGiveTheirRawHeightsAndBadSizesAreRefused)
{
    terrain_test::Folder dir;
    struct Case
    {
        const char* name;
        uint32_t channels;
        bool wide;
        std::vector<uint8_t> pixel0;
        uint32_t expected;
    };
    const Case cases[] = {
        {"grey8", 1, false, {255}, 255},
        {"rgb8", 3, false, {0x12, 0x34, 0x56}, 0x1234},
        // A 16-bit colour image uses its first channel (little-endian bytes in memory).
        {"rgb16", 3, true, {0x21, 0x43, 0xFF, 0xFF, 0x00, 0x00}, 0x4321},
    };
    for (const Case& c : cases)
    {
        const uint32_t bytesPerPixel = c.channels * (c.wide ? 2 : 1);
        std::vector<uint8_t> bytes(4 * 4 * bytesPerPixel, 0);
        std::memcpy(bytes.data(), c.pixel0.data(), c.pixel0.size());
        const std::string path = dir.file(std::string(c.name) + ".png");
        ASSERT_TRUE(terrain_test::writeImage(path, 4, c.channels, c.wide, bytes)) << c.name;
        BaseTerrain terrain;
        ASSERT_TRUE(terrain.loadHeightMap(path.c_str())) << c.name;
        EXPECT_EQ(terrain.getSize(), 5u) << c.name;
        EXPECT_EQ(terrain.getHeights()[0], c.expected) << c.name;
        EXPECT_EQ(terrain.getMaxRawHeight(), c.expected) << c.name;
        EXPECT_EQ(terrain.getMinRawHeight(), 0u) << c.name;
    }

    testutil::CaptureLogSink log;
    const std::string bad = dir.file("bad.png");
    ASSERT_TRUE(terrain_test::writeImage(bad, 1000, 1, false, std::vector<uint8_t>(1000 * 1000, 1)));
    BaseTerrain terrain;
    EXPECT_FALSE(terrain.loadHeightMap(bad.c_str()));
    EXPECT_FALSE(terrain.hasHeights());
    EXPECT_EQ(log.all(), "Error: Height map '" + bad + "'  width must either be n^2 or n^2+1.\n");
}

TEST(TerrainHeightGridTest, WritesAreClippedRoundedAndReportedAndReadsHandleTheBorder)
{
    using namespace terrain_height_grid_test;
    terrain_test::Folder dir;
    BaseTerrain terrain;
    loadSmallGrid(terrain, dir);
    RecordingListener listener;
    terrain.addHeightRegionDirtyListener(&listener);

    // A 4 x 2 rectangle from (3, -1): only columns 3-4 of row 0 are inside; they take the
    // second row of values.
    const float values[8] = {1, 2, 3, 4, -1.0f, 0.5f, 7.4f, 70000.0f};
    terrain.setHeights(3, -1, 4, 2, values);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], (std::array<uint32_t, 4>{3, 0, 2, 1}));
    const uint16_t* h = terrain.getHeights();
    EXPECT_EQ(h[3], 0u); // -1 stores 0
    EXPECT_EQ(h[4], 1u); // 0.5 raw rounds up
    EXPECT_EQ(h[2], 2u); // untouched

    terrain.setHeights(0, 0, 1, 1, &values[6]);
    EXPECT_EQ(terrain.getHeights()[0], 7u);
    const float huge = 70000.0f;
    terrain.setHeights(1, 1, 1, 1, &huge);
    EXPECT_EQ(terrain.getHeights()[6], 65535u);
    EXPECT_EQ(listener.calls.size(), 3u);
    terrain.removeHeightRegionDirtyListener(&listener);
    terrain.setHeights(0, 0, 1, 1, &huge);
    EXPECT_EQ(listener.calls.size(), 3u);

    // Negative coordinates repeat the border for getHeights and give 0 for readHeightRegion.
    float clamped[4];
    float zeroed[4];
    terrain.getHeights(-2, 2, 2, 2, clamped);
    terrain.readHeightRegion(-2, 2, 2, 2, zeroed);
    EXPECT_FLOAT_EQ(clamped[0], 200.0f);
    EXPECT_FLOAT_EQ(clamped[3], 300.0f);
    EXPECT_FLOAT_EQ(zeroed[0], 0.0f);
    EXPECT_FLOAT_EQ(zeroed[3], 0.0f);
    terrain.readHeightRegion(4, 4, 2, 1, zeroed);
    EXPECT_FLOAT_EQ(zeroed[0], 404.0f);
    EXPECT_FLOAT_EQ(zeroed[1], 0.0f);

    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(2.0f, 3.0f), 302.0f);
    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(-0.5f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(1.0f, 4.5f), 0.0f);
}

TEST(TerrainHeightGridTest, AFlatGridHasTheUpwardNormalOfItsSixTriangles)
{
    terrain_test::Folder dir;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("flat.png"), 9, 1000));
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("flat.png").c_str()));
    terrain.setUnitsPerPixel(1.5f);
    terrain.updateDimensions();
    for (uint32_t cell : {0u, 4u, 8u})
    {
        Vector3 n;
        terrain.computeNormal(cell, cell, n);
        EXPECT_FLOAT_EQ(n.x, 0.0f);
        EXPECT_FLOAT_EQ(n.y, 9.0f);
        EXPECT_FLOAT_EQ(n.z, 0.0f);
    }
    Vector3 n;
    terrain.getNormalAtLocalPos(100.0f, -3.3f, n);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 9.0f);
}

