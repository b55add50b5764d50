// Pixel reads of the density-map modifier through the per-thread tile caches.
#include <gtest/gtest.h>

#include <thread>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/MemoryTiledBitmap.h"
#include "base/3d/densitymap/DensityMap.h"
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

    // A density map tells its modifiers before its storage goes.
    DensityMapDesc desc;
    desc.numChannels = 4;
    desc.compressionRangeCount = 1;
    auto map = std::make_unique<DensityMap>("", 1, &desc);
    ASSERT_TRUE(map->create(32, 32, true));
    DensityMapModifier onMap(map.get());
    EXPECT_EQ(onMap.readPixelBits(3, 3, 0, 0), 15u);
    map.reset();
    EXPECT_EQ(onMap.getTarget(), nullptr);
    EXPECT_EQ(onMap.readPixelBits(3, 3, 0, 0), 0u);
}

// Records which listeners heard of a change: one per channel mask.
class ChannelListener : public TiledBitmap::DirtyListener
{
public:
    void onBitmapDeleted(TiledBitmap*) override {}
    void onBitmapDirty(TiledBitmap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint64_t, uint8_t) override
    {
        ++calls;
        rect[0] = x0;
        rect[1] = y0;
        rect[2] = x1;
        rect[3] = y1;
    }
    int calls = 0;
    uint32_t rect[4] = {};
};

TEST(DensityMapModifier, BinaryChannelWritesTheInsidePartAndMarksOnlyItsChannel)
{
    // A map without type bits: a change of channel 3 is a change of channel 3 alone.
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = 8;
    DensityMap bitmap("", 1, &desc);
    ASSERT_TRUE(bitmap.create(16, 16, false));
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    cache->setValueBits(&bitmap, 0, 0, 0xFF, 0xFF);
    bitmap.markDirty(0, 0, 16, 16, 0xFF, 0, true, 0);
    ChannelListener channel3;
    ChannelListener others;
    bitmap.addDirtyListener(&channel3, false, 1u << 3);
    bitmap.addDirtyListener(&others, false, 0xFFu & ~(1u << 3));

    DensityMapModifier modifier(&bitmap);
    const uint8_t mask[] = {200, 200, 128, 129};
    modifier.writeBinaryChannel(-2, 0, 4, 1, 3, mask);
    EXPECT_EQ(modifier.getValue(0, 0), 0xF7u);  // 128 clears the channel
    EXPECT_EQ(modifier.getValue(1, 0), 0x08u);  // 129 sets it
    EXPECT_EQ(modifier.getValue(2, 0), 0u);
    EXPECT_EQ(channel3.calls, 1);
    EXPECT_EQ(others.calls, 0);
    const uint32_t expected[4] = {0, 0, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel3.rect[i], expected[i]) << i;
    bitmap.removeDirtyListener(&channel3);
    bitmap.removeDirtyListener(&others);
}

TEST(DensityMapModifier, RectanglesPixelBitsAndSinglePixelWrites)
{
    MemoryTiledBitmap bitmap(32, 32, 16, 12, 0);
    DensityMapModifier modifier(&bitmap);
    uint16_t* buffer = modifier.readRect(14, 14, 18, 17);
    ASSERT_NE(buffer, nullptr);
    for (uint32_t i = 0; i < 12; ++i)
        buffer[i] = uint16_t(0x0F00 | i);
    ASSERT_TRUE(modifier.writeRect());
    ChannelListener listener;
    bitmap.addDirtyListener(&listener, false, 0xFFF);
    modifier.markRectDirty(0xFFF, 0, false, 0);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.rect[2], 18u);
    EXPECT_EQ(listener.rect[3], 17u);
    bitmap.removeDirtyListener(&listener);

    EXPECT_EQ(bitmap.storedValue(17, 16), 0x0F0Bu);
    EXPECT_EQ(modifier.readPixelBits(17, 16, 4, 0), 0x0F0Bu >> 4);
    EXPECT_EQ(modifier.readPixelBits(17, 16, 4, 32), 0x0F0Bu >> 4);
    EXPECT_EQ(modifier.readPixelBits(17, 16, 8, 2), 0x3u);
    uint16_t values[4] = {};
    modifier.readValues(8, 4, 14, 14, 2, 2, values, 2);
    EXPECT_EQ(values[0], 0xFu);
    EXPECT_EQ(values[3], 0xFu);

    modifier.writePixel(1, 1, 0xABC);
    modifier.writePixel(-1, 0, 0xFFF);
    modifier.writePixel(32, 0, 0xFFF);
    BitmapTileCache::getCurrentThreadCache()->flushBitmap(&bitmap);
    EXPECT_EQ(bitmap.storedValue(1, 1), 0xABCu);
    EXPECT_EQ(bitmap.storedValue(0, 0), 0u);
    EXPECT_EQ(bitmap.storedValue(31, 0), 0u);
}
}
