#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TerrainTestUtil.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/navigation/TrafficSystem.h"
#include "base/3d/post/DebugRenderer.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/HeatmapImage.h"
#include "base/3d/terrain/VehicleCollisionUtil.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace terrain_script_services_test
{
// A square image of one value in every channel.
bool writeImage(const std::string& path, uint32_t size, uint32_t channels, uint8_t value)
{
    return terrain_test::writeImage(path, size, channels, false, std::vector<uint8_t>(size_t(size) * size * channels, value));
}

std::vector<uint8_t> readImage(const std::string& path, uint32_t& w, uint32_t& h)
{
    ImageDesc image;
    if (!ImageUtil::loadImage(path.c_str(), false, image, 0, false, false))
        return {};
    w = image.width;
    h = image.height;
    std::vector<uint8_t> pixels(image.data, image.data + size_t(w) * h * 3);
    delete[] image.data;
    delete[] image.compressedSizes;
    return pixels;
}

TEST(HeatmapImage, HalfBackgroundPlusHalfHeat)
{
    terrain_test::Folder dir;
    const std::string white = dir.file("white.png");
    const std::string black = dir.file("black.png");
    ASSERT_TRUE(writeImage(white, 4, 3, 255));
    ASSERT_TRUE(writeImage(black, 4, 3, 0));
    {
        // Heat 0 over white: 127 everywhere (half of 255, truncated); same size, no resampling.
        const std::vector<float> heat(4 * 4 * 3, 0.0f);
        ASSERT_TRUE(saveHeatmapImage(dir.file("a.png").c_str(), 4, 4, 3, heat.data(), heat.size(), white.c_str()));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> out = readImage(dir.file("a.png"), w, h);
        ASSERT_EQ(out.size(), 48u);
        for (uint8_t v : out)
            EXPECT_EQ(v, 127);
    }
    {
        // Red 1 over black gives 127, 0, 0; the heat's first row lies over the background's last.
        std::vector<float> heat(4 * 4 * 3, 0.0f);
        for (int x = 0; x < 4; ++x)
            heat[size_t(x) * 3] = 1.0f; // first heat row red
        ASSERT_TRUE(saveHeatmapImage(dir.file("b.png").c_str(), 4, 4, 3, heat.data(), heat.size(), black.c_str()));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> out = readImage(dir.file("b.png"), w, h);
        ASSERT_EQ(out.size(), 48u);
        EXPECT_EQ(out[3 * 4 * 3 + 0], 127); // last row, first pixel, red
        EXPECT_EQ(out[3 * 4 * 3 + 1], 0);
        EXPECT_EQ(out[0], 0); // first row: no heat
    }
    {
        // 2 x 2 cells over a 64 x 64 background: resampled smoothly, first row at the bottom.
        terrain_test::Folder big;
        const std::string grey = big.file("grey.png");
        ASSERT_TRUE(writeImage(grey, 64, 3, 0));
        const std::vector<float> heat = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(saveHeatmapImage(big.file("c.png").c_str(), 2, 2, 3, heat.data(), heat.size(), grey.c_str()));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> out = readImage(big.file("c.png"), w, h);
        ASSERT_EQ(w, 64u);
        const auto at = [&](uint32_t x, uint32_t y) { return out[(size_t(y) * 64 + x) * 3]; };
        EXPECT_GE(at(10, 63), 120);
        EXPECT_LE(at(10, 0), 7);
        int previous = 255;
        for (uint32_t y = 63; y < 64; --y)
        {
            EXPECT_LE(int(at(32, y)), previous + 1);
            previous = at(32, y);
        }
    }
}

TEST(HeatmapImage, RefusesWhatItCannotCombine)
{
    terrain_test::Folder dir;
    const std::string rgba = dir.file("rgba.png");
    ASSERT_TRUE(writeImage(rgba, 4, 4, 255));
    const std::string rgb = dir.file("rgb.png");
    ASSERT_TRUE(writeImage(rgb, 4, 3, 255));
    const std::vector<float> heat(48, 0.5f);
    struct Case
    {
        uint32_t channels;
        size_t count;
        std::string background;
        const char* message;
    } cases[] = {
        {4, 48, rgb, "Error: Expected input data on 3 channels (RGB).\n"},
        {3, 47, rgb, "Error: Heat map data holds 47 values, 4 x 4 x 3 expected.\n"},
        {3, 48, dir.file("missing.png"), "Failed to load image"},
        {3, 48, rgba, "Error: Expected background image data on 3 channels (RGB).\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        const std::string out = dir.file("out.png");
        EXPECT_FALSE(saveHeatmapImage(out.c_str(), 4, 4, c.channels, heat.data(), c.count, c.background.c_str()));
        EXPECT_TRUE(log.contains(c.message)) << log.all();
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(VehicleCollisionUtil, StraightBoxesAndPathFrames)
{
    const Vector3 points[2] = {Vector3(0, 0, 0), Vector3(0, 0, 10)};
    std::vector<Vector3> directions;
    bool straight = false;
    EXPECT_FLOAT_EQ(VehicleCollisionUtil::buildPathFrames(2, points, Vector3(0, 0, 1), directions, straight), 10.0f);
    EXPECT_TRUE(straight);
    ASSERT_EQ(directions.size(), 2u);
    EXPECT_EQ(directions[1].z, 1.0f);
    const auto box = VehicleCollisionUtil::buildStraightBox(2, points, directions.data(), 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(box.centre.z, 5.0f);
    EXPECT_EQ(box.centre.x, 0.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.x, 1.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.y, 0.5f);
    EXPECT_FLOAT_EQ(box.halfExtents.z, 5.0f);
    EXPECT_FLOAT_EQ(box.transform.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(box.transform.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(box.startFace[3].z, -5.0f);

    // A start direction of length 2 doubles the length along it.
    const Vector3 doubled[2] = {Vector3(0, 0, 2), directions[1]};
    const auto longer = VehicleCollisionUtil::buildStraightBox(2, points, doubled, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(longer.halfExtents.z, 10.0f);
    EXPECT_FLOAT_EQ(longer.centre.z, 10.0f);

    // Out of the straight cone.
    VehicleCollisionUtil::buildPathFrames(2, points, Vector3(0.2f, 0, 0.98f), directions, straight);
    EXPECT_FALSE(straight);

    DebugRenderer debug;
    VehicleCollisionUtil::debugDraw(2, points, directions.data(), 2.0f, 1.0f, debug, true);
    EXPECT_EQ(debug.depthTested.lines.size(), 12u * 14u); // the box's twelve edges
}

TEST(VehicleCollisionUtil, SweptHullsOfCurvedPaths)
{
    // A quarter turn: first direction +z, last +x, end points 10 apart in each axis.
    std::vector<Vector3> points;
    for (int i = 0; i <= 8; ++i)
    {
        const float a = float(i) / 8.0f * 1.5707964f;
        points.emplace_back(10.0f - 10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a));
    }
    std::vector<Vector3> directions;
    bool straight = true;
    VehicleCollisionUtil::buildPathFrames(uint32_t(points.size()), points.data(), Vector3(0, 0, 1), directions, straight);
    EXPECT_FALSE(straight);
    const float width = 2.0f;
    const auto hull = VehicleCollisionUtil::buildSweptHull(uint32_t(points.size()), points.data(), directions.data(),
                                                           width, 1.0f);
    ASSERT_GE(hull.points.size(), 6u);
    ASSERT_EQ(hull.points.size() % 2, 0u);
    const size_t k = hull.points.size() / 2;
    for (size_t j = 0; j < k; ++j)
    {
        EXPECT_EQ(hull.points[j].x, hull.points[k + j].x);
        EXPECT_FLOAT_EQ(hull.points[j].y - hull.points[k + j].y, 1.0f);
    }
    EXPECT_FLOAT_EQ(hull.referenceFace[0].x, 1.0f); // x + d.z * w/2 at the first point
    EXPECT_FLOAT_EQ(hull.referenceFace[1].x, -1.0f);
    EXPECT_FLOAT_EQ(hull.referenceFace[2].y, 0.5f);

    DebugRenderer debug;
    VehicleCollisionUtil::debugDraw(uint32_t(points.size()), points.data(), directions.data(), width, 1.0f, debug,
                                    false);
    EXPECT_EQ(debug.depthTested.lines.size(), 3u * k * 14u); // 3k lines
}

TEST(TerrainHelpers, GridCellsAndRoadSplineDefaults)
{
    WorldToGridMapping mapping;
    mapping.offsetX = 50.0f;
    mapping.offsetZ = 50.0f;
    mapping.scaleX = 1.0f;
    mapping.scaleZ = 1.0f;
    mapping.maxX = 99;
    mapping.maxZ = 99;
    uint32_t x0, z0, x1, z1;
    EXPECT_TRUE(mapping.worldRectToCells(-10.5f, -10.5f, 10.5f, 10.5f, x0, z0, x1, z1));
    EXPECT_EQ(x0, 39u);
    EXPECT_EQ(x1, 61u);
    EXPECT_FALSE(mapping.worldRectToCells(-60.0f, -10.0f, 10.0f, 10.0f, x0, z0, x1, z1));
    EXPECT_EQ(x0, 0u);

    TrafficSystem::RoadSpline spline;
    EXPECT_EQ(spline.maxSpeedScale, 1.0f);
    EXPECT_EQ(spline.speedLimit, 3.4028235e38f);
    EXPECT_EQ(spline.vehicleTypeMask, 1u);
    EXPECT_EQ(spline.successorCount, 0u);
    EXPECT_EQ(spline.successors, nullptr);
    EXPECT_EQ(spline.cumulativeLength, 0.0f);
}
}
