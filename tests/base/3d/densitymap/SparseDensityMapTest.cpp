#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/SparseDensityMap.h"
#include "base/misc/Thread.h"
#include "support/CaptureLogSink.h"

namespace sparse_density_map_test
{
std::unique_ptr<BitmapTileCache> makeCache(const char* name)
{
    BitmapTileCacheDesc desc;
    desc.bitsX = 2;
    desc.bitsY = 2;
    desc.name = name;
    return std::make_unique<BitmapTileCache>(desc);
}

// Writes one pixel and commits the tile at once.
void store(BitmapTileCache& cache, SparseDensityMap& map, uint32_t x, uint32_t y, uint32_t value)
{
    cache.setValueBits(&map, x, y, value, 0xFFFFFFFFu);
    cache.flushBitmap(&map);
}

// A value read through a cache that holds nothing of the map yet, so it comes from the records.
uint32_t readStored(SparseDensityMap& map, uint32_t x, uint32_t y)
{
    auto cache = makeCache("reader");
    return cache->getValue(&map, x, y);
}
}

TEST(SparseDensityMap, ThirdTileInTwoSlotsEvictsOneOfTheFirstTwo)
{
    using namespace sparse_density_map_test;
    SparseDensityMap map(128, 32, 32, 32, 2); // four tiles in a row
    ASSERT_TRUE(map.initialize(8, 3));
    EXPECT_EQ(map.getMaxSlots(), 2u);
    auto cache = makeCache("writer");
    store(*cache, map, 5, 5, 100);
    store(*cache, map, 37, 5, 101);
    store(*cache, map, 69, 5, 102);
    cache->removeBitmap(&map);

    EXPECT_EQ(readStored(map, 69, 5), 102u);
    const uint32_t first = readStored(map, 5, 5);
    const uint32_t second = readStored(map, 37, 5);
    // Exactly one of the first two kept its value; the other is back at the default value.
    EXPECT_TRUE((first == 100u && second == 3u) || (first == 3u && second == 101u)) << first << ", " << second;
    EXPECT_EQ(map.hasTileData(0) + map.hasTileData(1), 1);
    EXPECT_TRUE(map.hasTileData(2));
    EXPECT_FALSE(map.hasTileData(3));
    EXPECT_EQ(map.getStatistics().usedSlots, 2u);
}

TEST(SparseDensityMap, DefaultTilesHoldNoRecord)
{
    using namespace sparse_density_map_test;
    SparseDensityMap map(64, 64, 32, 32, 3);
    ASSERT_TRUE(map.initialize(4, 0));
    auto cache = makeCache("writer");
    store(*cache, map, 1, 1, 9);
    store(*cache, map, 40, 40, 9);
    EXPECT_EQ(map.getStatistics().usedSlots, 2u);
    EXPECT_TRUE(map.hasTileData(0));

    // Writing the default value back makes the tile equal to the default tile again.
    store(*cache, map, 1, 1, 0);
    EXPECT_FALSE(map.hasTileData(0));
    EXPECT_EQ(map.getStatistics().usedSlots, 1u);
    EXPECT_EQ(readStored(map, 1, 1), 0u);
    EXPECT_EQ(readStored(map, 40, 40), 9u);

    // The freed slot is used again before the map evicts anything.
    store(*cache, map, 1, 40, 5);
    store(*cache, map, 40, 1, 6);
    const SparseDensityMap::Statistics stats = map.getStatistics();
    EXPECT_EQ(stats.usedSlots, 3u);
    EXPECT_EQ(readStored(map, 40, 40), 9u);
    EXPECT_EQ(readStored(map, 1, 40), 5u);
    EXPECT_EQ(readStored(map, 40, 1), 6u);
    EXPECT_GT(stats.savingRatio, 0.0);
}

TEST(SparseDensityMap, PartlyWrittenTileKeepsWhatAnotherCacheStoredMeanwhile)
{
    using namespace sparse_density_map_test;
    SparseDensityMap map(64, 64, 32, 32, 4);
    ASSERT_TRUE(map.initialize(8, 0));
    auto a = makeCache("a");
    auto b = makeCache("b");
    store(*a, map, 1, 1, 5);

    // b holds the tile as stored then and changes one pixel of it, not yet committed.
    b->setValueBits(&map, 3, 3, 9, 0xFFu);
    // a stores another pixel of the same tile in between.
    store(*a, map, 2, 2, 7);
    b->flushBitmap(&map);

    EXPECT_EQ(readStored(map, 1, 1), 5u);
    EXPECT_EQ(readStored(map, 2, 2), 7u); // not overwritten by b's older copy
    EXPECT_EQ(readStored(map, 3, 3), 9u);
    EXPECT_GE(map.getMergeCount(), 1u);
}

TEST(SparseDensityMap, PartlyWrittenTileWhoseRecordWasEvictedFallsBackToTheDefault)
{
    using namespace sparse_density_map_test;
    SparseDensityMap map(64, 64, 32, 32, 1);
    ASSERT_TRUE(map.initialize(8, 2));
    auto a = makeCache("a");
    auto b = makeCache("b");
    store(*a, map, 1, 1, 5);
    b->setValueBits(&map, 3, 3, 9, 0xFFu); // b's copy came from the record holding (1, 1)
    store(*a, map, 40, 1, 6);              // the only slot goes to tile 1
    b->flushBitmap(&map);

    // Tile 0 does not come back half from the evicted record: only b's own pixel differs from
    // the default value.
    EXPECT_EQ(readStored(map, 1, 1), 2u);
    EXPECT_EQ(readStored(map, 3, 3), 9u);
    EXPECT_EQ(readStored(map, 0, 0), 2u);
}

TEST(SparseDensityMap, ThreadsWritingOneTileKeepEachOthersPixels)
{
    SparseDensityMap map(64, 64, 32, 32, 4);
    ASSERT_TRUE(map.initialize(16, 0));
    constexpr uint32_t THREADS = 4;
    // Engine threads, so that the per-thread packing buffers are freed when each thread ends.
    struct Worker
    {
        SparseDensityMap* map;
        uint32_t column;
        Thread thread;
    };
    Worker workers[THREADS];
    for (uint32_t t = 0; t < THREADS; ++t)
    {
        workers[t].map = &map;
        workers[t].column = t;
        workers[t].thread.start(
            [](void* data, const std::atomic<bool>*) -> int {
                auto* worker = static_cast<Worker*>(data);
                auto cache = sparse_density_map_test::makeCache("worker");
                for (uint32_t round = 0; round < 50; ++round)
                {
                    // Each thread owns the pixels of one column of every row of tile 0.
                    for (uint32_t y = 0; y < 32; ++y)
                        cache->setValueBits(worker->map, worker->column, y, 1000 * (worker->column + 1) + round,
                                            0xFFFFu);
                    cache->flushBitmap(worker->map);
                }
                return 0;
            },
            &workers[t], Thread::NO_AFFINITY, "Vantor sparse map test", 2, 0);
    }
    for (Worker& worker : workers)
        worker.thread.join();
    auto reader = sparse_density_map_test::makeCache("reader");
    for (uint32_t t = 0; t < THREADS; ++t)
        for (uint32_t y = 0; y < 32; ++y)
            ASSERT_EQ(reader->getValue(&map, t, y), 1000 * (t + 1) + 49) << t << ", " << y;
}

TEST(SparseDensityMap, PrintsItsStatistics)
{
    using namespace sparse_density_map_test;
    SparseDensityMap map(64, 64, 32, 32, 8);
    ASSERT_TRUE(map.initialize(8, 0));
    EXPECT_EQ(map.getMaxSlots(), 4u); // cut to the tile count
    testutil::CaptureLogSink log;
    map.printStats("terrain");
    EXPECT_TRUE(log.contains(" [terrain]\n - Sparseness 0 / 4 [max 4]\n - Compressed bytes : 0KB\n"));
    EXPECT_FALSE(log.contains("Compression ratio")); // nothing stored, no ratio

    auto cache = makeCache("writer");
    store(*cache, map, 1, 1, 9);
    log.clear();
    map.dump();
    EXPECT_TRUE(log.contains("Class: SparseDensityMap\n"));
    EXPECT_TRUE(log.contains("Name: TerrainDisplacementMap\n"));
    EXPECT_TRUE(log.contains(" - Sparseness 1 / 4 [max 4]\n - Compressed bytes : 1KB\n - Compression ratio: "));
    EXPECT_TRUE(log.contains("% saved\n"));
}
