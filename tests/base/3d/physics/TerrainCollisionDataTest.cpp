#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/MemoryTiledBitmap.h"
#include "base/3d/physics/TerrainCollisionData.h"
#include "base/3d/terrain/TerrainDisplacementSource.h"
#include "base/misc/Thread.h"
#include "base/platform/PlatformThread.h"

namespace terrain_collision_data_test
{
// A size x size grid of one raw height.
struct FlatGrid
{
    FlatGrid(uint32_t size, uint16_t raw) : size(size), heights(size_t(size) * size, raw) {}
    uint32_t size;
    std::vector<uint16_t> heights;
};

// A displacement source of soil and displacement maps pixels x pixels, displacement 128 (none).
struct Displacement
{
    explicit Displacement(uint32_t pixels)
        : soil(pixels, pixels, 16, 8, 100), displacement(pixels, pixels, 16, 32, 128)
    {
        source.displacementScale = 1.0f;
        source.soilLevelMap = &soil;
        source.displacementMap = &displacement;
    }

    void writeByte(uint32_t x, uint32_t y, uint8_t value)
    {
        BitmapTileCache::getCurrentThreadCache()->writeRect8(&displacement, 0, 8, x, y, 1, 1, &value, 1);
        displacement.markDirty(x, y, x + 1, y + 1, 0xFF, 0, false, 0);
    }

    MemoryTiledBitmap soil;
    MemoryTiledBitmap displacement;
    TerrainDisplacementSource source;
};
} // namespace terrain_collision_data_test

using namespace terrain_collision_data_test;

TEST(TerrainCollisionData, CellRequestsOutsideTheGridCountButGetNoCell)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCell* cell = cache->acquireCell(3, 3, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->key, 3u | (3u << 16));
    EXPECT_FLOAT_EQ(cell->getCorners()[3], 10.0f);
    TerrainPhysicsCellCache::releaseCell(cell);
    EXPECT_EQ(cache->acquireCell(4, 0, 0), nullptr);
    EXPECT_EQ(cache->getStatistics().requests, 2u);
    EXPECT_EQ(cache->getStatistics().validRequests, 1u);
    // The terrain is centred on x and z and starts at height 0.
    EXPECT_FLOAT_EQ(data.minX, -2.0f);
    EXPECT_FLOAT_EQ(data.maxZ, 2.0f);
    EXPECT_FLOAT_EQ(data.maxY, 0.01f * 65535.0f);
}

TEST(TerrainCollisionData, AFullCacheEvictsAFreeCellAndKeepsItsMemoryCountExact)
{
    FlatGrid grid(18, 500); // 17 x 17 = 289 cells
    TerrainCollisionData data(18, 18, grid.heights.data(), 0.01f);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    // Cells at all three levels, so that sizes differ.
    for (uint32_t i = 0; i < TerrainPhysicsCellCache::CAPACITY; ++i)
    {
        TerrainPhysicsCell* cell = cache->acquireCell(i % 17, i / 17, i % 3);
        ASSERT_NE(cell, nullptr);
        TerrainPhysicsCellCache::releaseCell(cell);
        ASSERT_EQ(cache->getStatistics().memoryBytes, cache->sumCellMemory());
    }
    EXPECT_EQ(cache->getCellCount(), 256u);
    TerrainPhysicsCell* extra = cache->acquireCell(16, 16, 0);
    ASSERT_NE(extra, nullptr);
    TerrainPhysicsCellCache::releaseCell(extra);
    EXPECT_EQ(cache->getCellCount(), 256u);
    EXPECT_EQ(cache->getStatistics().memoryBytes, cache->sumCellMemory());
    const auto& s = cache->getStatistics();
    EXPECT_EQ(s.cellsPerLevel[0] + s.cellsPerLevel[1] + s.cellsPerLevel[2], 256u);
}

TEST(TerrainCollisionData, WhenEveryCellIsInUseANewRequestGetsNoneInsteadOfSpinning)
{
    FlatGrid grid(18, 500);
    TerrainCollisionData data(18, 18, grid.heights.data(), 0.01f);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    std::vector<TerrainPhysicsCell*> held;
    for (uint32_t i = 0; i < TerrainPhysicsCellCache::CAPACITY; ++i)
        held.push_back(cache->acquireCell(i % 17, i / 17, 0));
    EXPECT_EQ(cache->acquireCell(16, 16, 0), nullptr);
    for (TerrainPhysicsCell* cell : held)
        TerrainPhysicsCellCache::releaseCell(cell);
    TerrainPhysicsCell* cell = cache->acquireCell(16, 16, 0);
    EXPECT_NE(cell, nullptr);
    TerrainPhysicsCellCache::releaseCell(cell);
}

TEST(TerrainCollisionData, DisplacementChangesDowngradeAndRebuildOnlyTheLevel2Heights)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    Displacement displacement(16); // 4 quads per cell and axis at level 2
    data.setDisplacementSource(&displacement.source);
    EXPECT_EQ(data.levels[2].quadsX, 4u);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    EXPECT_EQ(cache->getWatchedMap(), &displacement.displacement);

    TerrainPhysicsCell* cell = cache->acquireCell(1, 1, 2);
    ASSERT_NE(cell, nullptr);
    // A byte of 128 leaves the height exactly on the interpolated base.
    for (uint32_t i = 0; i < data.levels[2].vertexCount; ++i)
        ASSERT_EQ(cell->level2Heights[i], cell->level2Base[i]);
    TerrainPhysicsCellCache::releaseCell(cell);
    // A cell at level 0 holds no level-2 data and is left alone.
    TerrainPhysicsCellCache::releaseCell(cache->acquireCell(3, 3, 0));

    displacement.writeByte(5, 6, 130); // cell (1, 1), vertex (1, 2)
    EXPECT_EQ(cache->getStatistics().invalidCells, 1u);
    cell = cache->acquireCell(1, 1, 2);
    ASSERT_NE(cell, nullptr);
    const auto& s = cache->getStatistics();
    EXPECT_EQ(s.downgrades[2], 1u);
    EXPECT_EQ(s.upgrades[2], 1u);
    EXPECT_EQ(s.downgrades[0] + s.downgrades[1] + s.upgrades[0] + s.upgrades[1], 0u);
    const uint32_t index = 2 * data.levels[2].vertsX + 1;
    EXPECT_NEAR(cell->level2Heights[index] - cell->level2Base[index], 2.0f * 0.01f, 1e-5f);
    EXPECT_EQ(cell->level2Heights[0], cell->level2Base[0]);
    TerrainPhysicsCellCache::releaseCell(cell);
    EXPECT_EQ(s.memoryBytes, cache->sumCellMemory());
    const std::string text = cache->formatStatistics(TerrainCollisionData::MAIN_CACHE_NAME, 0);
    EXPECT_NE(text.find("Main Thread Terrain Cache\n\nCells 2 (1 0 1) Invalid 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" - Downgrades[2->1] 1 ("), std::string::npos) << text;
    // With no frame the per-frame figures are 0.
    EXPECT_NE(text.find("Upgrades[1->2] 1 (33.33%) ("), std::string::npos) << text;
    EXPECT_NE(text.find(" @ 0/frame)"), std::string::npos) << text;
}

TEST(TerrainCollisionData, ACellInvalidatedWhileInUseIsServedUnchangedAndRepairedLater)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    Displacement displacement(16);
    data.setDisplacementSource(&displacement.source);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCell* held = cache->acquireCell(0, 0, 2);
    displacement.writeByte(1, 1, 120);
    TerrainPhysicsCell* again = cache->acquireCell(0, 0, 2);
    EXPECT_EQ(again, held);
    EXPECT_EQ(again->level2Heights[data.levels[2].vertsX + 1], again->level2Base[data.levels[2].vertsX + 1]);
    EXPECT_EQ(cache->getStatistics().downgrades[2], 0u);
    TerrainPhysicsCellCache::releaseCell(again);
    TerrainPhysicsCellCache::releaseCell(held);
    TerrainPhysicsCell* repaired = cache->acquireCell(0, 0, 2);
    EXPECT_NEAR(repaired->level2Heights[data.levels[2].vertsX + 1] - repaired->level2Base[data.levels[2].vertsX + 1],
                -8.0f * 0.01f, 1e-5f);
    TerrainPhysicsCellCache::releaseCell(repaired);
}

TEST(TerrainCollisionData, Level1CellsHoldTheOffsetGridAndFallBackToLevel0WithoutDetail)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    // 9 x 9 bytes on 5 x 5 heights: two quads per cell and axis.
    std::vector<uint8_t> offsets(81, 0);
    offsets[3 * 9 + 3] = 255; // vertex (1, 1) of cell (1, 1)
    data.setLevel1Grid(offsets.data(), 9, 9, 2.0f / 255.0f);
    EXPECT_EQ(data.levels[1].quadsX, 2u);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCell* flat = cache->acquireCell(0, 0, 1);
    EXPECT_EQ(flat->hasLevel1Detail, 0u);
    EXPECT_EQ(flat->getEffectiveLevel(1), 0u);
    TerrainPhysicsCellCache::releaseCell(flat);
    TerrainPhysicsCell* raised = cache->acquireCell(1, 1, 1);
    EXPECT_EQ(raised->hasLevel1Detail, 1u);
    EXPECT_FLOAT_EQ(raised->level1Heights[4] - raised->level1Base[4], 2.0f);
    TerrainPhysicsCellCache::releaseCell(raised);

    // Changed bytes: the marked level-1 cells drop to (0, 1) and are rebuilt on request.
    offsets[3 * 9 + 3] = 0;
    data.markDirtyAll(1, 2, 2, 5, 5);
    EXPECT_EQ(cache->getStatistics().invalidCells, 1u); // cell (0, 0) lies outside
    raised = cache->acquireCell(1, 1, 1);
    EXPECT_EQ(raised->hasLevel1Detail, 0u);
    EXPECT_EQ(cache->getStatistics().downgrades[0], 1u);
    EXPECT_EQ(cache->getStatistics().upgrades[0], 1u);
    TerrainPhysicsCellCache::releaseCell(raised);

    // A grid smaller than the terrain adds nothing where it has no bytes.
    std::vector<uint8_t> small(4, 255);
    data.setLevel1Grid(small.data(), 2, 2, 1.0f);
    TerrainPhysicsCell* beyond = cache->acquireCell(3, 3, 1);
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(beyond->hasLevel1Detail, 0u);
    TerrainPhysicsCellCache::releaseCell(beyond);
}

TEST(TerrainCollisionData, QuadTrianglesAndRangesFollowTheLevelGrid)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    Displacement displacement(16);
    data.setDisplacementSource(&displacement.source);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCell* cell = cache->acquireCell(1, 2, 2);
    float v[24];
    EXPECT_EQ(cell->getQuadTriangles(0, 0, v), 0u);
    EXPECT_EQ(cell->getQuadTriangles(2, 5, v), (2u << 28) | 10u);
    // Quad 5 at 4 x 4 quads: column 1, row 1 of cell (1, 2), quads 0.25 wide.
    EXPECT_FLOAT_EQ(v[0], -2.0f + 1.0f + 0.25f);
    EXPECT_FLOAT_EQ(v[2], -2.0f + 2.0f + 0.25f);
    EXPECT_FLOAT_EQ(v[6], -2.0f + 2.0f + 0.5f);

    struct Case
    {
        float minX, maxX, minZ, maxZ;
        bool partial;
        uint32_t firstX, countX, firstZ, countZ;
    };
    // The cell spans x [-1, 0] and z [0, 1].
    const Case cases[] = {
        {-5.0f, 5.0f, -5.0f, 5.0f, false, 0, 0, 0, 0},
        {-5.0f, 5.0f, 0.3f, 0.6f, true, 0, 4, 1, 2},
        {-0.9f, -0.8f, 0.1f, 0.2f, true, 0, 1, 0, 1},
        {-0.5f, 5.0f, -5.0f, 0.25f, true, 2, 2, 0, 1},
    };
    for (const Case& c : cases)
    {
        const float boxMin[3] = {c.minX, 0.0f, c.minZ};
        const float boxMax[3] = {c.maxX, 100.0f, c.maxZ};
        uint32_t firstX = 99, firstZ = 99, countX = 99, countZ = 99;
        const bool partial = cell->getQuadRange(2, boxMin, boxMax, firstX, firstZ, countX, countZ);
        EXPECT_EQ(partial, c.partial) << c.minX << " " << c.minZ;
        if (!c.partial)
            continue;
        EXPECT_EQ(firstX, c.firstX) << c.minX;
        EXPECT_EQ(countX, c.countX) << c.minX;
        EXPECT_EQ(firstZ, c.firstZ) << c.minZ;
        EXPECT_EQ(countZ, c.countZ) << c.minZ;
    }
    TerrainPhysicsCellCache::releaseCell(cell);
}

TEST(TerrainCollisionData, NeighbourVerticesAcrossEdgesAndBorders)
{
    std::vector<uint16_t> heights(25);
    for (uint32_t i = 0; i < 25; ++i)
        heights[i] = static_cast<uint16_t>(100 * i); // height = index
    TerrainCollisionData data(5, 5, heights.data(), 0.01f);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCell* cell = cache->acquireCell(1, 1, 0);
    float v[4];
    // Triangle 0, diagonal: the far corner (2, 2) of the same quad.
    ASSERT_TRUE(data.getNeighbourVertex(cell->key, 0, 1, 0.0f, cell, cache, v));
    EXPECT_FLOAT_EQ(v[1], 12.0f);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    // Triangle 0, left border: sample (0, 2) in cell (0, 1).
    ASSERT_TRUE(data.getNeighbourVertex(cell->key, 0, 0, 0.5f, cell, cache, v));
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    // Triangle 1, right border: sample (3, 1) in cell (2, 1).
    ASSERT_TRUE(data.getNeighbourVertex(cell->key, 1, 2, 0.5f, cell, cache, v));
    EXPECT_FLOAT_EQ(v[1], 8.0f);
    TerrainPhysicsCellCache::releaseCell(cell);
    // The grid's border has no neighbour.
    TerrainPhysicsCell* corner = cache->acquireCell(0, 0, 0);
    EXPECT_FALSE(data.getNeighbourVertex(corner->key, 0, 0, 0.5f, corner, cache, v));
    EXPECT_FALSE(data.getNeighbourVertex(corner->key, 0, 2, 0.5f, corner, cache, v));
    TerrainPhysicsCellCache::releaseCell(corner);
    for (uint32_t z = 0; z < 4; ++z)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            const TerrainPhysicsCell* c = cache->peekCell(x, z);
            EXPECT_TRUE(c == nullptr || c->useCount == 0);
        }
    }
}

TEST(TerrainCollisionData, StatisticsAfterAFullResetAreAllZero)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    TerrainPhysicsCellCache* cache = data.getMainThreadCache();
    TerrainPhysicsCellCache::releaseCell(cache->acquireCell(0, 0, 1));
    cache->resetStatistics(true);
    const std::string text = cache->formatStatistics("Second Thread Terrain Cache", 10);
    EXPECT_EQ(text.substr(0, text.find("Requests[0]")),
              "Second Thread Terrain Cache\n\nCells 0 (0 0 0) Invalid 0\nMemory Usage: 0 KB\n"
              "Requests 0 Valid 0 Invalid 0\n - ");
    EXPECT_NE(text.find(" - Requests[0] 0 (0.00%, 0/frame)\n"), std::string::npos) << text;
    EXPECT_EQ(cache->getCellCount(), 0u);
}

TEST(TerrainCollisionData, EveryOtherThreadGetsACacheOfItsOwn)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    EXPECT_EQ(data.getCellCache(), data.getMainThreadCache());
    TerrainPhysicsCellCache* first = nullptr;
    TerrainPhysicsCellCache* second = nullptr;
    std::thread a([&] {
        first = data.getCellCache();
        EXPECT_EQ(data.getCellCache(), first);
    });
    a.join();
    std::thread b([&] { second = data.getCellCache(); });
    b.join();
    EXPECT_NE(first, data.getMainThreadCache());
    EXPECT_NE(first, data.getOtherThreadCache());
    EXPECT_NE(first, second);
    EXPECT_EQ(data.getWorkerCacheCount(), 2u);
    // The thread named as the second thread uses the second cache.
    TerrainPhysicsCellCache* named = nullptr;
    std::thread c([&] {
        data.setSecondThreadId(platformCurrentThreadId());
        named = data.getCellCache();
    });
    c.join();
    EXPECT_EQ(named, data.getOtherThreadCache());
}

TEST(TerrainCollisionData, AnEngineThreadsCacheGoesWithTheThread)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    Thread thread;
    auto entry = [](void* user, const std::atomic<bool>*) -> int {
        auto* owner = static_cast<TerrainCollisionData*>(user);
        TerrainPhysicsCellCache::releaseCell(owner->getCellCache()->acquireCell(1, 1, 0));
        return 0;
    };
    ASSERT_EQ(thread.start(entry, &data, 0xFFFFFFFFu, "TerrainQuery", 2, 0), 1u);
    thread.join();
    EXPECT_EQ(data.getWorkerCacheCount(), 0u);
}

TEST(TerrainCollisionData, WheelsLowerOnlyDeformableSoil)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    EXPECT_EQ(data.applyWheelDisplacement(0, 0, 2, 2, nullptr, 2, 1.0f, -100.0f), 0.0f);
    Displacement displacement(16);
    data.setDisplacementSource(&displacement.source);
    // Pixel (1, 0) never deforms (dry factor 15).
    const uint16_t hard = 15;
    BitmapTileCache::getCurrentThreadCache()->writeRect16(&displacement.displacement, 16, 12, 1, 0, 1, 1, &hard, 1);
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(data.applyWheelDisplacement(0, 0, 2, 2, none, 2, 1.0f, -100.0f), 0.0f);
    const uint8_t full[4] = {255, 255, 255, 255};
    EXPECT_EQ(data.applyWheelDisplacement(0, 0, 2, 2, full, 2, 1.0f, 100.0f), 0.0f);
    EXPECT_EQ(data.applyWheelDisplacement(0, 0, 2, 2, full, 2, 1.0f, -100.0f), 1.0f);
    BitmapTileCache* tiles = BitmapTileCache::getCurrentThreadCache();
    EXPECT_EQ(tiles->getValue(&displacement.soil, 0, 0), 25u);
    EXPECT_EQ(tiles->getValue(&displacement.soil, 1, 0), 100u);
}

TEST(TerrainCollisionData, ADeletedDisplacementMapIsForgottenByEveryCache)
{
    FlatGrid grid(5, 1000);
    TerrainCollisionData data(5, 5, grid.heights.data(), 0.01f);
    auto displacement = std::make_unique<Displacement>(16);
    data.setDisplacementSource(&displacement->source);
    std::thread worker([&] { data.getCellCache(); });
    worker.join();
    displacement.reset();
    EXPECT_EQ(data.displacementSource, nullptr);
    EXPECT_EQ(data.getMainThreadCache()->getWatchedMap(), nullptr);
    EXPECT_EQ(data.getOtherThreadCache()->getWatchedMap(), nullptr);
    TerrainPhysicsCell* cell = data.getMainThreadCache()->acquireCell(0, 0, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->level2Heights[0], cell->level2Base[0]);
    TerrainPhysicsCellCache::releaseCell(cell);
}
