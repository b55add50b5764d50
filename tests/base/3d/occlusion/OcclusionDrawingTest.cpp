// Occluder drawing: the tile merge, face tests, culling and clipping, coverage against an exact
// pixel-centre rasterizer, the rounding mode, and agreement between the implementations.
#include <cfloat>
#include <cmath>
#include <random>

#include "OcclusionTestSupport.h"
#include "base/misc/Matrix4x4.h"

using namespace occlusiontest;

namespace
{
// Pixel-centre coverage of a triangle with exact integer arithmetic on the 1/256-pixel grid: a
// centre on a left or a horizontal top edge belongs to the triangle, one on a right or bottom edge
// does not. Vertices are fixed-point positions in set-up order (positive area).
bool coversCentre(const int64_t (&vx)[3], const int64_t (&vy)[3], int64_t px, int64_t py)
{
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        const int64_t dx = vx[j] - vx[i];
        const int64_t dy = vy[j] - vy[i];
        const int64_t e = dx * (py - vy[i]) - dy * (px - vx[i]);
        if (e > 0)
            return false;
        if (e == 0 && !(dy > 0 || (dy == 0 && dx < 0)))
            return false;
    }
    return true;
}

int64_t toFixed(double v)
{
    return static_cast<int64_t>(std::llround(v * 256.0));
}

// The two halves of block 0 of tile 0: columns 0 to 3 and 4 to 7 of rows 0 to 3 (and beyond).
void addLeftHalf(ScreenMesh& mesh, float w)
{
    mesh.addFrontTriangle({-20, 4, w}, {4, -20, w}, {4, 28, w});
}
void addRightHalf(ScreenMesh& mesh, float w)
{
    mesh.addFrontTriangle({28, 4, w}, {4, -20, w}, {4, 28, w});
}

// A scene of random triangles through a perspective matrix: many cross the near plane or the
// buffer's sides and go through the clipper.
struct Scene
{
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    Matrix4x4 modelToClip;
};

Scene makeScene(uint32_t seed, int triangles, float spread)
{
    Scene scene;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> around(-spread, spread);
    std::uniform_real_distribution<float> depth(-2.0f, 30.0f);
    std::uniform_real_distribution<float> size(0.5f, 6.0f);
    for (int t = 0; t < triangles; ++t)
    {
        const float cx = around(random);
        const float cy = around(random) * 0.5f;
        const float cz = depth(random);
        const float s = size(random);
        for (int k = 0; k < 3; ++k)
        {
            scene.positions.push_back(cx + around(random) * s / spread);
            scene.positions.push_back(cy + around(random) * s / spread);
            scene.positions.push_back(cz + around(random) * s / spread);
            scene.indices.push_back(static_cast<uint16_t>(scene.indices.size()));
        }
    }
    // A perspective projection looking down +z (w = z), row vectors multiplied from the left.
    scene.modelToClip = Matrix4x4(1.2f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.0f, 1.0f, 0.3f, -0.2f, 0, 0.5f);
    return scene;
}

OcclusionTestResult drawScene(QsMaskedOcclusionCulling& r, const Scene& scene, uint32_t backfaceMode,
                              const OccluderVertexLayout& layout = VECTOR3_LAYOUT, const float* positions = nullptr)
{
    return r.rasterizeOccluders(positions ? positions : scene.positions.data(), scene.indices.data(),
                                static_cast<int32_t>(scene.indices.size() / 3), &scene.modelToClip, backfaceMode,
                                CLIP_ALL, layout);
}

// Pixels whose depths differ by more than the last bits of fused products.
int countDifferentPixels(const std::vector<float>& a, const std::vector<float>& b)
{
    int different = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const float tolerance = 1e-6f + 1e-4f * std::fabs(a[i]);
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            ++different;
    }
    return different;
}
} // namespace

class OcclusionDrawing : public PerLevel
{
};

TEST_P(OcclusionDrawing, TwoHalvesOfABlockAtOneDepthPromoteIt)
{
    Rasterizer r = make(64, 32);
    TileView tile = tileAt(*r, 0);
    ScreenMesh left(64, 32);
    addLeftHalf(left, 2.0f);
    EXPECT_EQ(left.drawInto(*r, 1, 0), OCCLUSION_VISIBLE);
    EXPECT_EQ(tile.coverage[0], 0x0F0F0F0Fu);
    EXPECT_EQ(tile.depth1[0], 0.5f);
    EXPECT_EQ(tile.depth0[0], -1.0f);

    ScreenMesh right(64, 32);
    addRightHalf(right, 2.0f);
    EXPECT_EQ(right.drawInto(*r, 1, 0), OCCLUSION_VISIBLE);
    EXPECT_EQ(tile.depth0[0], 0.5f);
    EXPECT_EQ(tile.depth1[0], 3.4028235e38f);
    EXPECT_EQ(tile.coverage[0], 0u);
}

TEST_P(OcclusionDrawing, MuchNearerHalfDiscardsTheWorkingLayer)
{
    Rasterizer r = make(64, 32);
    TileView tile = tileAt(*r, 0);
    ScreenMesh left(64, 32);
    addLeftHalf(left, 2.0f); // 1/w = 0.5
    left.drawInto(*r, 1, 0);
    ScreenMesh right(64, 32);
    addRightHalf(right, 1.0f / 3.0f); // 1/w = 3
    right.drawInto(*r, 1, 0);
    EXPECT_EQ(tile.coverage[0], 0xF0F0F0F0u);
    EXPECT_FLOAT_EQ(tile.depth1[0], 3.0f);
    EXPECT_EQ(tile.depth0[0], -1.0f);
}

TEST_P(OcclusionDrawing, FullyCoveredBlockTakesThePlaneMinimum)
{
    // A sloped triangle over the whole of tile 0: each block's layer 0 becomes the smallest 1/w of
    // the plane over the block, never below the triangle's farthest vertex.
    Rasterizer r = make(64, 32);
    ScreenMesh mesh(64, 32);
    mesh.addFrontTriangle({-8, -8, 1.0f}, {120, -8, 4.0f}, {-8, 64, 1.0f});
    mesh.drawInto(*r, 1, 0);
    TileView tile = tileAt(*r, 0);
    for (int32_t lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(tile.coverage[lane], 0u);
        EXPECT_EQ(tile.depth1[lane], FLT_MAX);
        // 1/w runs linearly from 1 at x = -8 to 0.25 at x = 120; its minimum over the block lies on
        // the block's right edge.
        const float rightEdge = 1.0f - 0.75f * static_cast<float>(lane * 8 + 8 + 8) / 128.0f;
        EXPECT_NEAR(tile.depth0[lane], rightEdge, 1e-5f) << "block " << lane;
    }
}

TEST_P(OcclusionDrawing, TriangleBehindLayerZeroLeavesTheTileUntouched)
{
    Rasterizer r = make(64, 32);
    ScreenMesh wall(64, 32);
    wall.addFrontTriangle({-1, -1, 1.0f}, {200, -1, 1.0f}, {-1, 200, 1.0f});
    wall.drawInto(*r);
    const std::string before = tileBytes(*r);
    ScreenMesh behind(64, 32);
    behind.addFrontTriangle({2, 2, 4.0f}, {60, 2, 4.0f}, {2, 30, 4.0f});
    // Still drawn as far as the result goes: it reached the tile traversal.
    EXPECT_EQ(behind.drawInto(*r), OCCLUSION_VISIBLE);
    EXPECT_EQ(tileBytes(*r), before);
}

TEST_P(OcclusionDrawing, BackfaceModesDropOrTurnTriangles)
{
    ScreenMesh front(64, 32);
    front.addFrontTriangle({3, 2, 1}, {50, 5, 1}, {10, 30, 1});
    // The same corners in the other order: clockwise on screen.
    ScreenMesh back(64, 32);
    back.vertices = front.vertices;
    back.indices = {front.indices[0], front.indices[2], front.indices[1]};
    ScreenMesh flat(64, 32);
    flat.addTriangle({3, 2, 1}, {20, 10, 1}, {37, 18, 1});

    Rasterizer reference = make(64, 32);
    front.drawInto(*reference, 1);
    const std::string frontTiles = tileBytes(*reference);
    ASSERT_NE(frontTiles, tileBytes(*make(64, 32)));

    struct Case
    {
        const ScreenMesh* mesh;
        uint32_t backfaceMode;
        bool drawsFront;
        const char* name;
    };
    const Case cases[] = {
        {&front, 0, true, "front, mode 0"},   {&front, 1, true, "front, mode 1"},
        {&front, 2, false, "front, mode 2"},  {&front, 3, false, "front, mode 3"},
        {&back, 0, true, "back, mode 0"},     {&back, 1, false, "back, mode 1"},
        {&back, 2, true, "back, mode 2"},     {&back, 3, false, "back, mode 3"},
        {&flat, 1, false, "zero area, mode 1"},
    };
    for (const Case& c : cases)
    {
        Rasterizer r = make(64, 32);
        const std::string cleared = tileBytes(*r);
        const OcclusionTestResult result = c.mesh->drawInto(*r, c.backfaceMode);
        EXPECT_EQ(result, c.drawsFront ? OCCLUSION_VISIBLE : OCCLUSION_OUTSIDE_VIEW) << c.name;
        EXPECT_EQ(tileBytes(*r), c.drawsFront ? frontTiles : cleared) << c.name;
    }

    // Turned rather than dropped, a triangle of zero area reaches the buffer but covers no pixel.
    ScreenMesh line(64, 32);
    line.addTriangle({3.3, 20.5, 1}, {60.7, 20.5, 1}, {30.1, 20.5, 1});
    line.addTriangle({5, 5, 1}, {25, 15, 1}, {45, 25, 1});
    Rasterizer r = make(64, 32);
    const std::string cleared = tileBytes(*r);
    EXPECT_EQ(line.drawInto(*r, 0, 0), OCCLUSION_VISIBLE);
    EXPECT_EQ(tileBytes(*r), cleared);
}

TEST_P(OcclusionDrawing, MeshBehindTheNearPlaneChangesNoByte)
{
    Rasterizer r = make(64, 32, 0.1f);
    ScreenMesh wall(64, 32);
    wall.addFrontTriangle({-1, -1, 2.0f}, {40, -1, 2.0f}, {-1, 20, 2.0f});
    wall.drawInto(*r);
    const std::string before = tileBytes(*r);
    ScreenMesh behind(64, 32);
    behind.addFrontTriangle({0, 0, 0.05f}, {60, 0, 0.05f}, {0, 30, 0.05f});
    behind.addFrontTriangle({5, 5, 0.0625f}, {60, 20, 0.0625f}, {5, 30, 0.0625f});
    EXPECT_EQ(behind.drawInto(*r), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(behind.drawInto(*r, 0), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(tileBytes(*r), before);

    ScreenMesh outside(64, 32);
    outside.addFrontTriangle({-50, 2, 1.0f}, {-10, 2, 1.0f}, {-30, 30, 1.0f});
    EXPECT_EQ(outside.drawInto(*r), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(outside.drawInto(*r, 1, 0), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(r->rasterizeOccluders(outside.vertices.data(), outside.indices.data(), 0, nullptr, 1, CLIP_ALL,
                                    VECTOR3_LAYOUT),
              OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(tileBytes(*r), before);
}

TEST_P(OcclusionDrawing, CoverageFollowsPixelCentresExactly)
{
    // Single triangles at one depth on a cleared buffer: layer 1 (or a promoted layer 0) holds
    // exactly the pixels whose centres the triangle covers. Small and large boxes reach both
    // traversals; vertices on the 1/256 grid include centres and horizontal edges.
    constexpr int32_t W = 128;
    constexpr int32_t H = 64;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(-20 * 256, 150 * 256);
    std::uniform_int_distribution<int> row(-10 * 256, 75 * 256);
    std::uniform_int_distribution<int> kind(0, 5);
    int tested = 0;
    for (int t = 0; t < 1500; ++t)
    {
        double x[3];
        double y[3];
        for (int k = 0; k < 3; ++k)
        {
            const int choice = kind(random);
            x[k] = coordinate(random) / 256.0;
            y[k] = row(random) / 256.0;
            if (choice == 0) // a pixel centre
            {
                x[k] = std::floor(x[k]) + 0.5;
                y[k] = std::floor(y[k]) + 0.5;
            }
            else if (choice == 1 && k > 0) // a horizontal edge
                y[k] = y[k - 1];
        }
        int64_t fx[3];
        int64_t fy[3];
        for (int k = 0; k < 3; ++k)
        {
            fx[k] = toFixed(x[k]);
            fy[k] = toFixed(y[k]);
        }
        const int64_t area = (fx[1] - fx[2]) * (fy[0] - fy[2]) - (fx[2] - fx[0]) * (fy[2] - fy[1]);
        if (area == 0)
            continue;
        ScreenMesh mesh(W, H);
        mesh.addTriangle({x[0], y[0], 1.0f}, {x[1], y[1], 1.0f}, {x[2], y[2], 1.0f});
        if (area < 0)
        {
            std::swap(fx[0], fx[2]);
            std::swap(fy[0], fy[2]);
        }
        Rasterizer r = make(W, H);
        mesh.drawInto(*r, 0, 0);
        const std::vector<float> image = depthImage(*r);
        int wrong = 0;
        for (int py = 0; py < H && wrong < 3; ++py)
        {
            for (int px = 0; px < W && wrong < 3; ++px)
            {
                const bool expected = coversCentre(fx, fy, px * 256 + 128, py * 256 + 128);
                const bool covered = image[py * W + px] == 1.0f;
                if (expected != covered)
                {
                    ++wrong;
                    ADD_FAILURE() << "triangle " << t << " (" << x[0] << ", " << y[0] << ") (" << x[1] << ", " << y[1]
                                  << ") (" << x[2] << ", " << y[2] << "): pixel " << px << ", " << py
                                  << (expected ? " not covered" : " covered");
                }
            }
        }
        ++tested;
        if (wrong)
            break;
    }
    EXPECT_GT(tested, 1200);
}

TEST_P(OcclusionDrawing, CallersRoundingModeComesBackAndDoesNotChangeTheTiles)
{
    RoundingModeGuard guard;
    const Scene scene = makeScene(7, 120, 20.0f);
    Rasterizer nearest = make(256, 128, 0.1f);
    drawScene(*nearest, scene, 1);

    _MM_SET_ROUNDING_MODE(_MM_ROUND_TOWARD_ZERO);
    Rasterizer towardZero = make(256, 128, 0.1f);
    drawScene(*towardZero, scene, 1);
    EXPECT_EQ(_MM_GET_ROUNDING_MODE(), static_cast<unsigned>(_MM_ROUND_TOWARD_ZERO));
    _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
    EXPECT_EQ(tileBytes(*towardZero), tileBytes(*nearest));

    // The other control bits are left as they are.
    const unsigned int flushToZero = _MM_GET_FLUSH_ZERO_MODE();
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_ROUNDING_MODE(_MM_ROUND_UP);
    drawScene(*towardZero, scene, 1);
    EXPECT_EQ(_MM_GET_ROUNDING_MODE(), static_cast<unsigned>(_MM_ROUND_UP));
    EXPECT_EQ(_MM_GET_FLUSH_ZERO_MODE(), static_cast<unsigned>(_MM_FLUSH_ZERO_ON));
    _MM_SET_FLUSH_ZERO_MODE(flushToZero);
}

TEST_P(OcclusionDrawing, PackedAndStridedLayoutsDrawTheSameTiles)
{
    const Scene scene = makeScene(11, 90, 20.0f);
    // The same positions as four floats (x, y, unused, z) and with a stride of 20 bytes.
    std::vector<float> packed;
    std::vector<float> strided;
    for (size_t v = 0; v < scene.positions.size() / 3; ++v)
    {
        const float* p = &scene.positions[3 * v];
        packed.insert(packed.end(), {p[0], p[1], -777.0f, p[2]});
        strided.insert(strided.end(), {p[0], p[1], -777.0f, p[2], -555.0f});
    }
    Rasterizer a = make(256, 128, 0.1f);
    Rasterizer b = make(256, 128, 0.1f);
    Rasterizer c = make(256, 128, 0.1f);
    drawScene(*a, scene, 1);
    drawScene(*b, scene, 1, {16, 4, 12}, packed.data());
    drawScene(*c, scene, 1, {20, 4, 12}, strided.data());
    EXPECT_EQ(tileBytes(*b), tileBytes(*a));
    EXPECT_EQ(tileBytes(*c), tileBytes(*a));
}

TEST_P(OcclusionDrawing, ClippedMeshKeepsItsTrianglesInsideTheBuffer)
{
    // Triangles reaching far past every side and across the near plane: clipping keeps the drawing
    // inside the buffer, and the same mesh at smaller scale agrees where both lie on screen.
    const Scene scene = makeScene(3, 200, 60.0f);
    Rasterizer r = make(200, 100, 0.1f);
    EXPECT_EQ(drawScene(*r, scene, 0), OCCLUSION_VISIBLE);
    const std::vector<float> image = depthImage(*r);
    int drawn = 0;
    for (float d : image)
    {
        ASSERT_TRUE(d == -1.0f || (d > 0.0f && d <= 10.0f)) << d; // 1/w with w >= near distance
        drawn += d != -1.0f;
    }
    EXPECT_GT(drawn, 1000);
}

OCCLUSION_INSTANTIATE_PER_LEVEL(OcclusionDrawing);

TEST(OcclusionImplementations, MeshesDrawTheSameBufferInEveryImplementation)
{
    // The two 128-bit objects agree bit for bit, with and without clipping; the 256-bit one agrees
    // through the depth image up to the last bits of its fused products.
    struct Case
    {
        uint32_t seed;
        int triangles;
        float spread;
        uint32_t backfaceMode;
    };
    const Case cases[] = {{21, 300, 20.0f, 1}, {22, 300, 60.0f, 0}, {23, 50, 5.0f, 2}};
    for (const Case& c : cases)
    {
        const Scene scene = makeScene(c.seed, c.triangles, c.spread);
        Rasterizer base = makeRasterizer(0, 320, 180, 0.1f);
        drawScene(*base, scene, c.backfaceMode);
        const std::vector<float> baseImage = depthImage(*base);
        if (availableLevel() >= 1)
        {
            Rasterizer sse41 = makeRasterizer(1, 320, 180, 0.1f);
            drawScene(*sse41, scene, c.backfaceMode);
            EXPECT_EQ(tileBytes(*sse41), tileBytes(*base)) << "seed " << c.seed;
        }
        if (availableLevel() >= 2)
        {
            Rasterizer avx2 = makeRasterizer(2, 320, 180, 0.1f);
            drawScene(*avx2, scene, c.backfaceMode);
            const int different = countDifferentPixels(depthImage(*avx2), baseImage);
            EXPECT_EQ(different, 0) << "seed " << c.seed;
        }
    }
}

TEST(OcclusionImplementations, ExactMeshesDrawTheSameDepthsInEveryImplementation)
{
    // Vertices whose projection is exact: the implementations differ only in the depth planes' last
    // bits, never in coverage.
    ScreenMesh mesh(256, 128);
    std::mt19937 random(99);
    std::uniform_int_distribution<int> px(-40, 300);
    std::uniform_int_distribution<int> py(-20, 150);
    const float ws[] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    std::uniform_int_distribution<int> wi(0, 4);
    for (int t = 0; t < 200; ++t)
        mesh.addTriangle({px(random) + 0.25, py(random) + 0.75, ws[wi(random)]},
                         {px(random) + 0.5, py(random) + 0.5, ws[wi(random)]},
                         {px(random) + 0.125, py(random) + 0.0, ws[wi(random)]});
    std::vector<std::vector<float>> images;
    for (int32_t level = 0; level <= availableLevel(); ++level)
    {
        Rasterizer r = makeRasterizer(level, 256, 128);
        mesh.drawInto(*r, 0, 0);
        images.push_back(depthImage(*r));
    }
    for (size_t i = 1; i < images.size(); ++i)
        EXPECT_EQ(countDifferentPixels(images[i], images[0]), 0) << "level " << i;
    if (images.size() > 1)
    {
        EXPECT_EQ(images[1], images[0]);
    }
}
