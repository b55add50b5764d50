// The occludee tests: screen rectangles and triangle meshes against the drawn buffer.
#include <random>

#include "OcclusionTestSupport.h"

using namespace occlusiontest;

namespace
{
// Covers the whole of a W x H buffer at clip-space w (two triangles with corners on its edges).
ScreenMesh fullScreenWall(int32_t width, int32_t height, float w)
{
    ScreenMesh mesh(width, height);
    mesh.addFrontTriangle({0, 0, w}, {static_cast<double>(width), 0, w},
                          {static_cast<double>(width), static_cast<double>(height), w});
    mesh.addFrontTriangle({0, 0, w}, {static_cast<double>(width), static_cast<double>(height), w},
                          {0, static_cast<double>(height), w});
    return mesh;
}

// Normalized device coordinates of a pixel edge.
float ndcX(double x, int32_t width)
{
    return static_cast<float>(x / width * 2.0 - 1.0);
}
float ndcY(double y, int32_t height)
{
    return static_cast<float>(1.0 - y / height * 2.0);
}
} // namespace

class OcclusionQuery : public PerLevel
{
};

TEST_P(OcclusionQuery, ClearedBufferShowsEveryTriangleThatCoversAPixelCentre)
{
    Rasterizer r = make(64, 32);
    ScreenMesh small(64, 32);
    small.addFrontTriangle({10.2, 10.2, 5.0f}, {11.9, 10.2, 5.0f}, {10.2, 11.9, 5.0f}); // holds centre (10.5, 10.5)
    EXPECT_EQ(small.testAgainst(*r), OCCLUSION_VISIBLE);
    EXPECT_EQ(small.testAgainst(*r, 3), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(small.testAgainst(*r, 2), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(r->testOccludeeTriangles(small.vertices.data(), small.indices.data(), 0, nullptr, 1, CLIP_ALL,
                                       VECTOR3_LAYOUT),
              OCCLUSION_OUTSIDE_VIEW);

    // A sliver between the sample positions reaches the traversal but covers nothing: hidden.
    ScreenMesh sliver(64, 32);
    sliver.addFrontTriangle({10.6, 10.6, 1.0f}, {11.4, 10.6, 1.0f}, {10.6, 11.4, 1.0f});
    EXPECT_EQ(sliver.testAgainst(*r), OCCLUSION_HIDDEN);

    ScreenMesh offScreen(64, 32);
    offScreen.addFrontTriangle({-40, 2, 1.0f}, {-10, 2, 1.0f}, {-20, 20, 1.0f});
    EXPECT_EQ(offScreen.testAgainst(*r), OCCLUSION_OUTSIDE_VIEW);
}

TEST_P(OcclusionQuery, TrianglesAgainstAWallAtOneDepth)
{
    Rasterizer r = make(64, 32);
    fullScreenWall(64, 32, 2.0f).drawInto(*r); // 1/w = 0.5 everywhere
    TileView tile = tileAt(*r, 0);
    ASSERT_EQ(tile.depth0[0], 0.5f);
    ASSERT_EQ(tile.coverage[0], 0u);

    struct Case
    {
        float w;
        OcclusionTestResult result;
    };
    const Case cases[] = {{2.0f, OCCLUSION_VISIBLE}, {4.0f, OCCLUSION_HIDDEN}, {1.0f, OCCLUSION_VISIBLE}};
    for (const Case& c : cases)
    {
        ScreenMesh mesh(64, 32);
        mesh.addFrontTriangle({5, 5, c.w}, {50, 6, c.w}, {20, 28, c.w});
        EXPECT_EQ(mesh.testAgainst(*r), c.result) << "w " << c.w;
    }

    // A mesh whose first batch lies outside the view and whose later triangles are hidden is hidden;
    // one visible triangle anywhere makes it visible.
    ScreenMesh mixed(64, 32);
    for (int i = 0; i < 8; ++i)
        mixed.addFrontTriangle({-60.0 - i, 2, 1.0f}, {-10, 2, 1.0f}, {-30, 20, 1.0f});
    mixed.addFrontTriangle({5, 5, 4.0f}, {50, 6, 4.0f}, {20, 28, 4.0f});
    EXPECT_EQ(mixed.testAgainst(*r), OCCLUSION_HIDDEN);
    mixed.addFrontTriangle({5, 5, 1.0f}, {50, 6, 1.0f}, {20, 28, 1.0f});
    EXPECT_EQ(mixed.testAgainst(*r), OCCLUSION_VISIBLE);
}

TEST_P(OcclusionQuery, BlockDepthIsCappedAtTheNearestVertex)
{
    // A steep triangle whose nearest vertex lies inside block 1 of its tile row: the plane's largest
    // value over that block (about 0.54) reaches past the vertex, so only the cap at the nearest
    // vertex's depth tells a triangle just behind the layer-0 depth of 0.5 from one at it. The
    // blocks the triangle does not touch are left open, so the tile is not skipped as a whole.
    struct Case
    {
        float nearW;
        OcclusionTestResult result;
    };
    for (const Case& c : {Case{2.0625f, OCCLUSION_HIDDEN}, Case{2.0f, OCCLUSION_VISIBLE}})
    {
        Rasterizer r = make(64, 32);
        const int32_t lanes = lanesOf(*r);
        const int32_t tileCount = tilesAcrossOf(*r) * (32 / lanes);
        for (int32_t t = 0; t < tileCount; ++t)
        {
            for (int32_t lane = 0; lane < lanes; ++lane)
                tileAt(*r, t).depth0[lane] = (lane % 4) == 3 ? -1.0f : 0.5f;
        }
        ScreenMesh mesh(64, 32);
        mesh.addFrontTriangle({10, 10, 4.0f}, {20, 10, 4.0f}, {10, 18, c.nearW});
        EXPECT_EQ(mesh.testAgainst(*r), c.result) << "nearest vertex at w " << c.nearW;
    }
}

TEST_P(OcclusionQuery, MeshAcrossTheNearPlaneIsTestedThroughItsPieces)
{
    // Clip-space (x, y, w): three small triangles far behind, then one whose third corner lies behind
    // the near plane (0.5) and far to the upper left, so that its on-screen piece stays at w > 2. The
    // batch goes through the clipper and is tested from the ring.
    const float vertices[] = {
        0.1f, 0.1f, 16.0f, 0.5f, 0.1f, 16.0f, 0.1f, 0.5f, 16.0f, // far triangle
        0.0f, 0.0f, 4.0f,  2.0f, 0.0f, 4.0f,  -10.0f, 1.0f, 0.25f, // crosses the near plane
    };
    const uint16_t indices[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5};
    struct Case
    {
        float wallW;
        OcclusionTestResult result;
    };
    for (const Case& c : {Case{1.0f, OCCLUSION_HIDDEN}, Case{8.0f, OCCLUSION_VISIBLE}})
    {
        Rasterizer r = make(64, 32, 0.5f);
        fullScreenWall(64, 32, c.wallW).drawInto(*r);
        EXPECT_EQ(r->testOccludeeTriangles(vertices, indices, 4, nullptr, 0, CLIP_ALL, VECTOR3_LAYOUT), c.result)
            << "wall at w " << c.wallW;
    }
}

TEST_P(OcclusionQuery, RectanglesAgainstAWallAtOneDepth)
{
    Rasterizer cleared = make(64, 32);
    EXPECT_EQ(cleared->testScreenRect(-0.5f, -0.5f, 0.5f, 0.5f, 100.0f), OCCLUSION_VISIBLE);

    Rasterizer r = make(64, 32);
    fullScreenWall(64, 32, 2.0f).drawInto(*r);
    struct Case
    {
        const char* name;
        float xMin, yMin, xMax, yMax, wMin;
        OcclusionTestResult result;
    };
    const Case cases[] = {
        {"behind the wall", -0.5f, -0.5f, 0.5f, 0.5f, 3.0f, OCCLUSION_HIDDEN},
        {"at the wall's depth", -0.5f, -0.5f, 0.5f, 0.5f, 2.0f, OCCLUSION_VISIBLE},
        {"in front of the wall", -0.5f, -0.5f, 0.5f, 0.5f, 1.0f, OCCLUSION_VISIBLE},
        {"left of the screen is clamped to column 0", -3.0f, -0.5f, -2.0f, 0.5f, 3.0f, OCCLUSION_HIDDEN},
        {"inverted bounds within one tile column", 0.9f, -0.5f, 0.5f, 0.5f, 3.0f, OCCLUSION_HIDDEN},
        {"inverted bounds across tile columns", 0.9f, -0.5f, -0.9f, 0.5f, 3.0f, OCCLUSION_OUTSIDE_VIEW},
        {"not a number", NAN, -0.5f, 0.5f, 0.5f, 3.0f, OCCLUSION_HIDDEN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r->testScreenRect(c.xMin, c.yMin, c.xMax, c.yMax, c.wMin), c.result) << c.name;
}

TEST_P(OcclusionQuery, RectangleTestsOnlyTheBlocksItTouches)
{
    // 70 pixels wide: the last tile column holds 6 real pixels (64 to 69) in its first block.
    Rasterizer r = make(70, 16);
    const int32_t lanes = lanesOf(*r);
    const int32_t tilesAcross = tilesAcrossOf(*r);
    ASSERT_EQ(tilesAcross, 3);
    // Every block far in front (hides everything)...
    for (int32_t t = 0; t < tilesAcross * (16 / lanes); ++t)
        for (int32_t lane = 0; lane < lanes; ++lane)
            tileAt(*r, t).depth0[lane] = 100.0f;
    const float wMin = 1.0f;
    // ...but one block of the last column left open: only a rectangle that touches it is visible.
    const int32_t lastTile = tilesAcross - 1;
    for (int32_t lane = 1; lane < 4; ++lane)
        tileAt(*r, lastTile).depth0[lane] = -1.0f;
    const float y0 = ndcY(1.0, 16);
    const float y1 = ndcY(2.0, 16);
    EXPECT_EQ(r->testScreenRect(ndcX(68.0, 70), y1, ndcX(68.5, 70), y0, wMin), OCCLUSION_HIDDEN);
    tileAt(*r, lastTile).depth0[0] = -1.0f;
    tileAt(*r, lastTile).depth0[1] = 100.0f;
    EXPECT_EQ(r->testScreenRect(ndcX(68.0, 70), y1, ndcX(68.5, 70), y0, wMin), OCCLUSION_VISIBLE);

    // Columns 7 and 8 of a tile touch blocks 0 and 1 of it and nothing else.
    for (int32_t lane = 0; lane < lanes; ++lane)
        tileAt(*r, 0).depth0[lane] = lane < 2 ? 100.0f : -1.0f;
    tileAt(*r, lastTile).depth0[0] = 100.0f;
    EXPECT_EQ(r->testScreenRect(ndcX(7.2, 70), y1, ndcX(8.8, 70), y0, wMin), OCCLUSION_HIDDEN);
    tileAt(*r, 0).depth0[1] = -1.0f;
    EXPECT_EQ(r->testScreenRect(ndcX(7.2, 70), y1, ndcX(8.8, 70), y0, wMin), OCCLUSION_VISIBLE);
}

TEST(OcclusionWideTiles, RectangleInTheUpperRowsTestsOnlyTheUpperBlocks)
{
    if (availableLevel() < 2)
        GTEST_SKIP() << "the processor lacks the 256-bit implementation";
    Rasterizer r = makeRasterizer(2, 64, 16);
    for (int32_t lane = 0; lane < 8; ++lane)
        tileAt(*r, 0).depth0[lane] = lane < 4 ? 100.0f : -1.0f;
    // Rows 0 to 3 of columns 0 to 31.
    EXPECT_EQ(r->testScreenRect(ndcX(0.5, 64), ndcY(3.5, 16), ndcX(31.5, 64), ndcY(0.5, 16), 1.0f), OCCLUSION_HIDDEN);
    // Rows 3 to 4 reach the lower blocks.
    EXPECT_EQ(r->testScreenRect(ndcX(0.5, 64), ndcY(4.5, 16), ndcX(31.5, 64), ndcY(3.5, 16), 1.0f),
              OCCLUSION_VISIBLE);
}

TEST_P(OcclusionQuery, TestsLeaveTheBufferUnchanged)
{
    Rasterizer r = make(128, 64, 0.1f);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> px(-20, 150);
    std::uniform_real_distribution<double> py(-10, 80);
    std::uniform_real_distribution<float> w(0.05f, 8.0f);
    ScreenMesh occluders(128, 64);
    for (int i = 0; i < 40; ++i)
        occluders.addTriangle({px(random), py(random), w(random)}, {px(random), py(random), w(random)},
                              {px(random), py(random), w(random)});
    occluders.drawInto(*r, 0);
    const std::string before = tileBytes(*r);
    std::uniform_real_distribution<float> ndc(-1.2f, 1.2f);
    for (int i = 0; i < 200; ++i)
    {
        ScreenMesh mesh(128, 64);
        for (int t = 0; t < 1 + i % 9; ++t)
            mesh.addTriangle({px(random), py(random), w(random)}, {px(random), py(random), w(random)},
                             {px(random), py(random), w(random)});
        mesh.testAgainst(*r, i % 4, i % 3 == 0 ? 0 : CLIP_ALL);
        const float x = ndc(random);
        const float y = ndc(random);
        r->testScreenRect(x, y, x + 0.3f, y + 0.2f, w(random));
    }
    EXPECT_EQ(tileBytes(*r), before);
}

TEST_P(OcclusionQuery, EarlyVisibleResultRestoresTheCallersRounding)
{
    RoundingModeGuard guard;
    Rasterizer r = make(64, 32);
    ScreenMesh mesh(64, 32);
    for (int i = 0; i < 12; ++i)
        mesh.addFrontTriangle({5.0 + i, 5, 1.0f}, {50, 6, 1.0f}, {20, 28, 1.0f});
    _MM_SET_ROUNDING_MODE(_MM_ROUND_TOWARD_ZERO);
    const OcclusionTestResult result = mesh.testAgainst(*r);
    const unsigned int mode = _MM_GET_ROUNDING_MODE();
    _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
    EXPECT_EQ(result, OCCLUSION_VISIBLE);
    EXPECT_EQ(mode, static_cast<unsigned>(_MM_ROUND_TOWARD_ZERO));
}

OCCLUSION_INSTANTIATE_PER_LEVEL(OcclusionQuery);
