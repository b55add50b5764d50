// Pixel reads of the density-map modifier through the per-thread tile caches.
#include <gtest/gtest.h>

#include <thread>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/MemoryTiledBitmap.h"
#include "base/3d/densitymap/DensityMapModifier.h"
#include "base/misc/Thread.h"

namespace
{
TEST(DensityMapModifier, ReadsPixelsAndZeroOutsideTheBitmap)
{
    MemoryTiledBitmap bitmap(64, 32, 16, 8, 3);
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    cache->setValueBits(&bitmap, 5, 7, 200, 0xFF);
    cache->setValueBits(&bitmap, 63, 31, 9, 0xFF);
    bitmap.markDirty(0, 0, 64, 32, 0xFF, 0, true, 0);

    DensityMapModifier modifier(&bitmap);
    EXPECT_EQ(modifier.getWidth(), 64u);
    EXPECT_EQ(modifier.getHeight(), 32u);
    EXPECT_EQ(modifier.getValue(5, 7), 200u);
    EXPECT_EQ(modifier.getValue(63, 31), 9u);
    EXPECT_EQ(modifier.getValue(0, 0), 3u);  // a tile never written holds the default value
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {64, 0}, {0, 32}, {1000, 1000}};
    for (const auto& p : outside)
        EXPECT_EQ(modifier.getValue(p[0], p[1]), 0u) << p[0] << "," << p[1];
}

TEST(DensityMapModifier, WorkerThreadReadsThroughItsOwnCache)
{
    MemoryTiledBitmap bitmap(32, 32, 16, 16, 0);
    BitmapTileCache::getCurrentThreadCache()->setValueBits(&bitmap, 20, 20, 0xBEEF, 0xFFFF);
    bitmap.markDirty(0, 0, 32, 32, 0xFFFF, 0, true, 0);

    struct Job
    {
        DensityMapModifier* modifier;
        uint32_t value = 0;
        BitmapTileCache* cache = nullptr;
    };
    DensityMapModifier modifier(&bitmap);
    Job job{&modifier};
    Thread thread;
    ASSERT_EQ(thread.start(
                  [](void* data, const std::atomic<bool>*) {
                      Job* j = static_cast<Job*>(data);
                      j->value = j->modifier->getValue(20, 20);
                      j->cache = BitmapTileCache::getCurrentThreadCache();
                      return 0;
                  },
                  &job, Thread::NO_AFFINITY, "Vantor ModifierTest", 2, 0),
              1u);
    thread.join();
    EXPECT_EQ(job.value, 0xBEEFu);
    EXPECT_NE(job.cache, BitmapTileCache::getCurrentThreadCache());
}

TEST(DensityMapModifier, DeletedBitmapDetachesTheModifier)
{
    auto bitmap = std::make_unique<MemoryTiledBitmap>(16, 16, 16, 8, 1);
    DensityMapModifier modifier(bitmap.get());
    EXPECT_EQ(modifier.getValue(2, 2), 1u);
    bitmap.reset();
    EXPECT_EQ(modifier.getTarget(), nullptr);
    EXPECT_EQ(modifier.getValue(2, 2), 0u);
}
}
