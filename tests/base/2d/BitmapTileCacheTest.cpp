#include "base/2d/BitmapTileCache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MemoryTiledBitmap.h"
#include "base/misc/Event.h"
#include "base/misc/Thread.h"

namespace bitmap_tile_cache_test
{
// Four buckets, so tiles of one row whose x differ by 2 share a bucket.
std::unique_ptr<BitmapTileCache> makeSmallCache(uint8_t writable = 1)
{
    BitmapTileCacheDesc desc;
    desc.bitsX = 1;
    desc.bitsY = 1;
    desc.writable = writable;
    desc.name = "test";
    return std::make_unique<BitmapTileCache>(desc);
}

constexpr uint32_t WAIT_MS = 10000;
}

TEST(BitmapTileCache, FullBucketEvictsLanesRoundRobinAndCommitsDirtyVictims)
{
    MemoryTiledBitmap bitmap(1024, 32, 32, 8); // 32 x 1 tiles
    auto cache = bitmap_tile_cache_test::makeSmallCache();
    const TiledBitmapInfo& info = bitmap.getInfo();
    const uint32_t base = cache->getBucket(info, 0, 0) * 4;

    // Tile 0 is written (dirty) before the bucket fills.
    cache->setValueBits(&bitmap, 3, 4, 99, 0xFF);
    const uint32_t expectedLanes[] = {3, 2, 1, 0, 3, 2, 1, 0, 3};
    for (uint32_t i = 0; i < 9; ++i)
    {
        uint32_t tx = 2 * i;
        ASSERT_EQ(cache->getBucket(info, tx, 0) * 4, base);
        if (i > 0)
        {
            ASSERT_NE(cache->getTile(info, tx, 0, 0), nullptr);
        }
        EXPECT_EQ(cache->getSlotTag(base + expectedLanes[i]), info.getTileKey(tx, 0)) << i;
        if (i == 3)
        {
            EXPECT_EQ(bitmap.mStores.load(), 0);
        }
        if (i == 4)
        {
            // Evicting tile 0 committed its change before the tile was freed.
            EXPECT_EQ(bitmap.mStores.load(), 1);
            EXPECT_EQ(bitmap.storedValue(3, 4), 99u);
        }
    }
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_EVICTIONS], 5u);
    // The committed change is read back through a new load.
    EXPECT_EQ(cache->getValue(&bitmap, 3, 4), 99u);
}

TEST(BitmapTileCache, ValuesOutsideAndInsideTheGrid)
{
    MemoryTiledBitmap bitmap(64, 64, 32, 12, 0xABC);
    auto cache = bitmap_tile_cache_test::makeSmallCache();
    EXPECT_EQ(cache->getValue(&bitmap, 10, 10), 0xABCu);
    EXPECT_EQ(cache->getValue(&bitmap, 64, 0), 0xABCu);
    EXPECT_EQ(cache->getValue(&bitmap, 0, 1u << 30), 0xABCu);

    cache->setValueBits(&bitmap, 40, 33, 0x0F0, 0x0F0); // only bits 4..7
    EXPECT_EQ(cache->getValue(&bitmap, 40, 33), 0xAFCu);
    cache->setValueBits(&bitmap, 70, 70, 1, 0xFFF); // outside: nothing
    cache->flushBitmap(&bitmap);
    EXPECT_EQ(bitmap.storedValue(40, 33), 0xAFCu);

    auto readOnly = bitmap_tile_cache_test::makeSmallCache(0);
    EXPECT_EQ(readOnly->getTileForWrite(bitmap.getInfo(), 0, 0, 0), nullptr);
    uint8_t in = 1;
    EXPECT_FALSE(readOnly->writeRect8(&bitmap, 0, 8, 0, 0, 1, 1, &in, 1));
    EXPECT_EQ(readOnly->getValue(&bitmap, 40, 33), 0xAFCu);
}

TEST(BitmapTileCache, RectanglesAcrossTilesAndTheBitmapEdge)
{
    MemoryTiledBitmap bitmap(64, 64, 32, 16, 0x1234);
    auto cache = bitmap_tile_cache_test::makeSmallCache();

    // Write a 10 x 6 field of bits 8..15 straddling all four tiles.
    std::vector<uint8_t> in(10 * 6);
    for (uint32_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i + 1);
    EXPECT_TRUE(cache->writeRect8(&bitmap, 8, 8, 27, 29, 10, 6, in.data(), 10));
    EXPECT_EQ(bitmap.storedValue(27, 29), 0x0134u); // flushed: visible in the storage
    EXPECT_EQ(bitmap.storedValue(36, 34), uint32_t(60 << 8) | 0x34u);

    // Read back as 16-bit with a margin past the bitmap's right and bottom edges.
    std::vector<uint16_t> out(12 * 8, 0);
    const uint16_t outside = 0xEEEE;
    cache->readRect16(&bitmap, 8, 8, 26, 28, 12, 8, out.data(), 12, &outside);
    EXPECT_EQ(out[0], 0x12u);           // untouched pixel: the channel default
    EXPECT_EQ(out[1 * 12 + 1], 1u);     // (27, 29)
    EXPECT_EQ(out[6 * 12 + 10], 60u);   // (36, 34)
    cache->readRect16(&bitmap, 0, 16, 60, 60, 8, 8, out.data(), 8, &outside);
    EXPECT_EQ(out[0], 0x1234u);         // inside, a tile never written
    EXPECT_EQ(out[4], 0xEEEEu);         // x 64: outside
    EXPECT_EQ(out[7 * 8 + 0], 0xEEEEu); // y 67: outside
    std::vector<uint8_t> out8(4, 0);
    cache->readRect8(&bitmap, 8, 8, 62, 62, 2, 2, out8.data(), 2);
    EXPECT_EQ(out8[3], 0x12u);

    // Writing the stored values again marks and commits nothing.
    const int stores = bitmap.mStores.load();
    EXPECT_TRUE(cache->writeRect8(&bitmap, 8, 8, 27, 29, 10, 6, in.data(), 10));
    EXPECT_EQ(bitmap.mStores.load(), stores);
    EXPECT_TRUE(cache->writeRect8(&bitmap, 8, 8, 0, 0, 0, 5, in.data(), 10)); // empty
}

TEST(BitmapTileCache, DeletingABitmapDiscardsUncommittedChanges)
{
    auto bitmap = std::make_unique<MemoryTiledBitmap>(64, 64, 32, 8);
    auto cache = bitmap_tile_cache_test::makeSmallCache();
    cache->setValueBits(bitmap.get(), 1, 1, 5, 0xFF);
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_DIRTY_LENGTH], 1u);
    bitmap.reset();
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_DIRTY_LENGTH], 0u);
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_OCCUPIED], 0u);
    cache->flushBitmap(nullptr); // nothing left that points at the deleted bitmap

    // A new bitmap (which reuses the identity) starts clean in the same cache.
    MemoryTiledBitmap next(64, 64, 32, 8);
    EXPECT_EQ(cache->getValue(&next, 1, 1), 0u);
    cache->removeBitmap(nullptr);
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_OCCUPIED], 0u);
}

TEST(BitmapTileCache, ThreadCachesAreSizedByThread)
{
    std::unique_ptr<BitmapTileCache> main(BitmapTileCache::getThreadCache());
    EXPECT_EQ(main->getName(), "BitmapTileCache for main thread");
    EXPECT_EQ(main->getBucketCount(), 4096u);

    struct Result
    {
        std::string name;
        uint32_t buckets = 0;
        bool sameAsCurrent = false;
        Event done;
    } result;
    Thread worker;
    worker.start(
        [](void* data, const std::atomic<bool>*) {
            auto* r = static_cast<Result*>(data);
            BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
            r->name = cache->getName();
            r->buckets = cache->getBucketCount();
            r->sameAsCurrent = cache == BitmapTileCache::getCurrentThreadCache();
            r->done.signal();
            return 0;
        },
        &result, Thread::NO_AFFINITY, "Vantor tile cache test", 2, 0);
    ASSERT_TRUE(result.done.wait(bitmap_tile_cache_test::WAIT_MS));
    worker.join();
    char expected[64];
    std::snprintf(expected, sizeof(expected), "BitmapTileCache for thread %16.16llX",
                  (unsigned long long)worker.getThreadId());
    EXPECT_EQ(result.name, expected);
    EXPECT_EQ(result.buckets, 256u);
    EXPECT_TRUE(result.sameAsCurrent);
}

// Another thread commits tiles 0 and 1 while this thread holds tile 0 clean and tile 1 dirty: the
// clean copy is reloaded on the next lookup, the dirty one keeps the local change.
TEST(BitmapTileCache, CommitOnAnotherThreadInvalidatesCleanCopiesOnly)
{
    MemoryTiledBitmap bitmap(64, 32, 32, 8); // tiles 0 and 1
    auto cache = bitmap_tile_cache_test::makeSmallCache();
    EXPECT_EQ(cache->getValue(&bitmap, 0, 0), 0u);
    cache->setValueBits(&bitmap, 32, 0, 7, 0xFF);

    struct Shared
    {
        MemoryTiledBitmap* bitmap = nullptr;
        Event written;
    } shared;
    shared.bitmap = &bitmap;
    Thread writer;
    writer.start(
        [](void* data, const std::atomic<bool>*) {
            auto* s = static_cast<Shared*>(data);
            BitmapTileCache* own = BitmapTileCache::getCurrentThreadCache();
            const uint8_t values[2] = {42, 43};
            own->writeRect8(s->bitmap, 0, 8, 0, 0, 1, 1, &values[0], 1);
            own->writeRect8(s->bitmap, 0, 8, 32, 0, 1, 1, &values[1], 1);
            s->written.signal();
            return 0;
        },
        &shared, Thread::NO_AFFINITY, "Vantor tile writer test", 2, 0);
    ASSERT_TRUE(shared.written.wait(bitmap_tile_cache_test::WAIT_MS));
    writer.join();

    const int loads = bitmap.mLoads.load();
    EXPECT_EQ(cache->getValue(&bitmap, 0, 0), 42u); // reloaded
    EXPECT_EQ(bitmap.mLoads.load(), loads + 1);
    EXPECT_EQ(cache->getValue(&bitmap, 32, 0), 7u); // local change wins while dirty
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_STALE], 1u);

    // Once committed here, this thread's copy goes to the storage.
    cache->flushBitmap(&bitmap);
    EXPECT_EQ(bitmap.storedValue(32, 0), 7u);
}

TEST(BitmapTileCache, InvalidationOfStorageChangedBehindTheCaches)
{
    MemoryTiledBitmap bitmap(64, 64, 32, 8);
    auto cache = bitmap_tile_cache_test::makeSmallCache();
    cache->setValueBits(&bitmap, 0, 0, 1, 0xFF);
    cache->flushBitmap(&bitmap);
    EXPECT_EQ(cache->getValue(&bitmap, 40, 40), 0u);
    const int loads = bitmap.mLoads.load();
    bitmap.invalidateCachedTiles(0, 0, 64, 64);
    EXPECT_EQ(cache->getValue(&bitmap, 0, 0), 1u);
    EXPECT_EQ(cache->getValue(&bitmap, 40, 40), 0u);
    EXPECT_EQ(bitmap.mLoads.load(), loads + 2);
    EXPECT_EQ(cache->getStatistics()[BitmapTileCache::STAT_MARKED_STALE], 2u);
}

// A thread's cache going away while another thread deletes a bitmap that cache has touched (and
// committed its changes to): the deletion holds the bitmap's lock and waits for the cache's, the
// cache leaves the bitmap's listener list. Neither may wait for the other forever.
TEST(BitmapTileCache, CacheDestructionDuringBitmapDeletionFinishes)
{
    // Told first of the deletion; holds the deleting thread inside the bitmap's lock for a while.
    struct SlowListener : TiledBitmap::DeletedListener
    {
        void onBitmapDeleted(TiledBitmap*) override
        {
            entered.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::atomic<bool> entered{false};
    };

    auto race = std::async(std::launch::async, [] {
        for (int round = 0; round < 5; ++round)
        {
            SlowListener slow;
            auto bitmap = std::make_unique<MemoryTiledBitmap>(64, 64, 32, 8);
            bitmap->addDeletedListener(&slow);
            auto cache = bitmap_tile_cache_test::makeSmallCache();
            cache->setValueBits(bitmap.get(), 1, 1, 5, 0xFF);
            cache->flushBitmap(bitmap.get());
            std::thread deleter([&bitmap] { bitmap.reset(); });
            while (!slow.entered.load())
                std::this_thread::yield();
            cache.reset();
            deleter.join();
        }
    });
    if (race.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        // The threads are stuck for good; waiting for them would only hang the test program.
        std::fprintf(stderr, "cache destruction and bitmap deletion deadlocked\n");
        std::abort();
    }
}
