#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMaskKinds.h"
#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/LinearSpline.h"
#include "PlacementTestScene.h"

using namespace placement_test;

TEST(ProceduralPlacementMaskCacheTest, EqualParametersGiveTheSameMaskAndOthersANewOne)
{
    Scene scene(33, 16);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    ProceduralPlacementMask* source = cache.getConstMask(12.0f);
    ASSERT_EQ(source->getWidth(), 16u) << "sized by the placement grid";
    ProceduralPlacementMask* first = cache.getThresholdMask(source, ">", 10);
    EXPECT_EQ(cache.getThresholdMask(source, ">", 10), first);
    ProceduralPlacementMask* other = cache.getThresholdMask(source, ">", 11);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->sampleAt(0, 0), 255.0f);
    EXPECT_EQ(other->sampleAt(0, 0), 255.0f);
    EXPECT_EQ(cache.getThresholdMask(source, ">", 12)->sampleAt(0, 0), 0.0f);
    EXPECT_EQ(cache.getThresholdMask(source, "==", 12)->sampleAt(0, 0), 255.0f);
    EXPECT_EQ(cache.getThresholdMask(source, ">=", 12)->sampleAt(0, 0), 0.0f);

    // Constants differ by their "%f" text; masks built on different constants differ too.
    ProceduralPlacementMask* half = cache.getConstMask(0.5f);
    EXPECT_EQ(cache.getConstMask(0.5000001f), half);
    ProceduralPlacementMask* more = cache.getConstMask(0.6f);
    EXPECT_NE(more, half);
    EXPECT_NE(more->getId(), half->getId());
    EXPECT_NE(cache.getThresholdMask(half, "<", 1), cache.getThresholdMask(more, "<", 1));

    // A combination asked for again after its painted operand changed is recombined first.
    ProceduralPlacementMask* painted =
        ProceduralPlacementManager::getInstance().addMask(makeFilledMask(scene.dir, "painted", 16, 16, 12));
    ProceduralPlacementMask* sum = cache.getCombinedMask(painted, "+", half);
    EXPECT_EQ(sum->sampleAt(2, 2), 12.5f);
    const uint8_t stroke[1] = {40};
    painted->writeRegion(2, 2, 1, 1, stroke);
    painted->getDirtyRect() = MaskRect{2, 3, 2, 3};
    EXPECT_EQ(cache.getCombinedMask(painted, "+", half), sum);
    EXPECT_EQ(sum->getData()[2 * 16 + 2], 40.5f);
    // After a reset nothing is reported and nothing recomputed.
    cache.resetDirtyState();
    sum->getData()[0] = -1.0f;
    cache.getCombinedMask(painted, "+", half);
    EXPECT_EQ(sum->getData()[0], -1.0f);
}

TEST(ProceduralPlacementMaskKindsTest, DerivedKindsMapTheirSourceCellByCell)
{
    CleanManagers clean;
    Folder dir;
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    auto source = makeMask(dir, "s", 4, 1, {10, 75, 200, 64});
    ASSERT_NE(source, nullptr);

    ProceduralPlacementMask* clamped = cache.getClampedMask(source.get(), 50.0f, 100.0f);
    EXPECT_EQ(cells(*clamped), (std::vector<float>{50, 75, 100, 64}));

    const float halfCurve[] = {0.5f, 1.0f, 0.0f, 0.0f};
    ProceduralPlacementMask* remapped = cache.getRemapMask(source.get(), 4, halfCurve);
    EXPECT_EQ(remapped->sampleAt(3, 0), 128.0f);
    EXPECT_EQ(remapped->sampleAt(2, 0), 200.0f);
    const float identity[] = {0.0f, 0.0f, 1.0f, 1.0f, 7.0f};
    EXPECT_EQ(cache.getRemapMask(source.get(), 5, identity)->sampleAt(1, 0), 75.0f);
    // Control values that differ only in fractions are different masks.
    const float nearly[] = {0.0f, 0.0f, 1.0f, 1.25f};
    EXPECT_NE(cache.getRemapMask(source.get(), 4, nearly), cache.getRemapMask(source.get(), 4, identity));

    // Extrapolation beyond the last point wraps to 8 bits.
    auto bright = makeFilledMask(dir, "bright", 1, 1, 200);
    ProceduralPlacementMask sum(bright.get(), "+", source.get());
    EXPECT_EQ(sum.sampleAt(0, 0), 210.0f);
    ProceduralPlacementMask large(bright.get(), "+", bright.get());
    ProceduralPlacementRemapMask wrapped(&large, 4, identity);
    EXPECT_EQ(wrapped.sampleAt(0, 0), float(400 & 0xFF));

    std::vector<uint8_t> wide(4096 * 2);
    for (size_t i = 0; i < 4096; ++i)
        wide[i] = uint8_t(i);
    auto big = makeMask(dir, "big", 4096, 2, wide);
    ProceduralPlacementMask* scaled = cache.getScaleMask(big.get(), 2048, 1);
    ASSERT_EQ(scaled->getWidth(), 2048u);
    for (uint32_t x : {0u, 1u, 2u, 100u, 2047u})
        EXPECT_EQ(scaled->sampleAt(x, 0), float(uint8_t(2 * x))) << x;

    // A threshold over an index mask compares the index.
    const std::string indexPath = dir.file("index.png");
    ASSERT_TRUE(writeImage(indexPath, 2, 1, 1, false, {3, 9}));
    ProceduralPlacementIndexMask index("i", indexPath.c_str(), "ctx");
    ASSERT_TRUE(index.loadFromFile());
    EXPECT_EQ(cells(*cache.getThresholdMask(&index, "==", 3)), (std::vector<float>{255, 0}));
}

TEST(ProceduralPlacementMaskKindsTest, SignedDistanceRampsRunAcrossTheBandOutsideOrInside)
{
    CleanManagers clean;
    Folder dir;
    const uint32_t size = 24;
    std::vector<uint8_t> square(size * size, 0);
    for (uint32_t y = 8; y < 16; ++y)
    {
        for (uint32_t x = 8; x < 16; ++x)
            square[y * size + x] = 255;
    }
    auto source = makeMask(dir, "square", size, size, square);
    ASSERT_NE(source, nullptr);
    ProceduralPlacementSignedDistanceMask outside(source.get(), 255.0f, 0.0f, 4);
    // Along the row through the square's middle, leftwards from its edge at x = 8.
    const uint32_t row = 12;
    EXPECT_EQ(outside.sampleAt(12, row), 0.0f) << "inside";
    EXPECT_EQ(outside.sampleAt(2, row), 0.0f) << "beyond the band";
    float previous = 256.0f;
    for (uint32_t x = 7; x >= 4; --x)
    {
        const float value = outside.sampleAt(x, row);
        EXPECT_GT(value, 0.0f) << x;
        EXPECT_LT(value, previous) << x;
        previous = value;
    }
    EXPECT_NEAR(outside.sampleAt(7, row) - outside.sampleAt(6, row), 255.0f / 4.0f, 1.0f);

    ProceduralPlacementSignedDistanceMask inside(source.get(), 255.0f, 0.0f, -4);
    EXPECT_EQ(inside.sampleAt(5, row), 0.0f);
    EXPECT_GT(inside.sampleAt(8, row), inside.sampleAt(10, row));
    EXPECT_GT(inside.sampleAt(10, row), 0.0f);

    // Band 0 is a step on the border cells.
    ProceduralPlacementSignedDistanceMask step(source.get(), 99.0f, 0.0f, 0);
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const float value = step.sampleAt(x, y);
            EXPECT_TRUE(value == 0.0f || value == 99.0f) << x << "," << y;
        }
    }
    EXPECT_EQ(step.sampleAt(7, row), 99.0f);
    EXPECT_EQ(step.sampleAt(2, row), 0.0f);
}

TEST(ProceduralPlacementMaskKindsTest, TerrainMasksFollowTheHeightGrid)
{
    Scene scene(33, 16, 300);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    ProceduralPlacementMask* slope = cache.getTerrainSlopeMask();
    ProceduralPlacementMask* heights = cache.getTerrainHeightMapMask();
    ASSERT_TRUE(slope && heights);
    ASSERT_EQ(slope->getWidth(), 33u);
    EXPECT_EQ(cells(*slope), std::vector<float>(33 * 33, 0.0f));
    EXPECT_EQ(cells(*heights), std::vector<float>(33 * 33, 300.0f));

    // A height edit shows once the masks are marked for a rebuild.
    const float raised[1] = {500.0f};
    scene.data().setHeights(4, 4, 1, 1, raised);
    EXPECT_EQ(cache.getTerrainHeightMapMask()->sampleAt(4, 4), 300.0f);
    cache.markTerrainMasksDirty();
    EXPECT_EQ(cache.getTerrainHeightMapMask()->sampleAt(4, 4), 500.0f);
    EXPECT_GT(cache.getTerrainSlopeMask()->sampleAt(5, 4), 0.0f);
}

TEST(ProceduralPlacementMaskKindsTest, NoiseMasksStayInRangeAndIndexNoiseAllowsEveryCell)
{
    Scene scene(33, 64);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    ProceduralPlacementMask* simplex = cache.getSimplexNoiseMask(5);
    EXPECT_EQ(simplex->sampleAt(0, 0), 127.5f);
    EXPECT_EQ(cells(*simplex), cells(*cache.getSimplexNoiseMask(5 * 257)));

    ProceduralPlacementMask* perlin = cache.getPerlinNoiseMask(3, 0.1f, 0.5f, 0);
    for (float value : cells(*perlin))
    {
        ASSERT_GT(value, 0.0f);
        ASSERT_LE(value, 255.0f);
    }
    EXPECT_EQ(cells(*perlin), cells(*cache.getPerlinNoiseMask(3, 0.1f, 0.5f, 1)));

    ProceduralPlacementMask* index = cache.getIndexPerlinNoiseMask(2, 7, 0.05f);
    EXPECT_TRUE(index->isIndexMask());
    std::set<float> seen;
    for (uint32_t y = 0; y < 64; ++y)
    {
        for (uint32_t x = 0; x < 64; ++x)
            seen.insert(index->sampleAt(x, y));
    }
    EXPECT_EQ(seen, (std::set<float>{0.0f, 1.0f}));
    EXPECT_EQ(cells(*index), std::vector<float>(64 * 64, 255.0f));
    EXPECT_TRUE(index->testPresence(3, 3));
    EXPECT_EQ(cache.getIndexPerlinNoiseMask(1, 7, 0.05f)->sampleAt(9, 9), 1.0f);
    EXPECT_EQ(cache.getIndexSimplexNoiseMask(4, 1)->sampleAt(0, 0), 2.0f);

    // An index noise combination keeps the noise's indices and combines presence.
    auto* noise = static_cast<ProceduralPlacementIndexPerlinNoiseMask*>(index);
    ProceduralPlacementMask* nothing = cache.getConstMask(0.0f);
    ProceduralPlacementMask* masked = cache.getCombinedIndexPerlinMask(noise, "and", nothing);
    EXPECT_EQ(masked->sampleAt(5, 5), index->sampleAt(5, 5));
    EXPECT_EQ(masked->getData()[0], 0.0f);
}

TEST(ProceduralPlacementMaskKindsTest, SplinesStampSquaresAlongTheirLength)
{
    // A 129 x 129 height grid of 1 m cells: world x maps to column x + 64.
    Scene scene(129, 16);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    auto makeSpline = [&](float length) {
        auto spline = std::make_unique<LinearSpline>(0);
        const float points[6] = {-length / 2.0f, 0.0f, 0.0f, length / 2.0f, 0.0f, 0.0f};
        spline->setControlPoints(2, points);
        spline->update();
        auto* geometry = new SplineGeometry("line", std::move(spline));
        auto* shape = new QsShape("line", geometry);
        scene.root->insertChild(shape, Node::APPEND);
        return static_cast<ScenegraphNode*>(shape);
    };
    ScenegraphNode* line = makeSpline(20.0f);
    ProceduralPlacementMask* mask = cache.getSplineMask({line}, 4);
    ASSERT_EQ(mask->getWidth(), 2048u);
    std::set<uint32_t> rows;
    for (uint32_t y = 0; y < 129; ++y)
    {
        for (uint32_t x = 0; x < 129; ++x)
        {
            if (mask->sampleAt(x, y) == 255.0f)
                rows.insert(y);
        }
    }
    EXPECT_EQ(rows, (std::set<uint32_t>{62, 63, 64, 65, 66}));
    EXPECT_EQ(mask->sampleAt(64, 64), 255.0f);
    EXPECT_EQ(mask->sampleAt(64 + 9, 64), 255.0f);
    EXPECT_EQ(mask->sampleAt(64 + 14, 64), 0.0f);

    // Half a metre long: one stamp at its start only.
    ScenegraphNode* stub = makeSpline(0.5f);
    ProceduralPlacementMask* short_ = cache.getSplineMask({stub}, 2);
    uint32_t marked = 0;
    for (float value : cells(*short_))
        marked += value == 255.0f ? 1 : 0;
    // Whole-metre points within a metre of (-0.25, 0): columns -1 and 0, rows -1 to 1.
    EXPECT_EQ(marked, 6u);
    CullingWorld::processChangeQueues();
}
