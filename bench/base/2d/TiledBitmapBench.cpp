// Random 4x4-block reads and writes across an 8192 x 8192 8-bit bitmap of 32 x 32 tiles (65536
// tiles), each thread through its own tile cache of 256 buckets (1024 tiles), so most accesses miss
// and evictions commit dirty tiles. "Block" uses the frame-buffer operations on cached tiles (the
// caller flushes at the end); "Rect" uses the cache's rectangle operations, whose writes commit at
// once. Run with 1 and 4 threads; items are block accesses.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "base/2d/BitmapTile.h"
#include "base/2d/BitmapTileCache.h"
#include "base/2d/TiledBitmap.h"
#include "base/misc/ThreadLocalUtil.h"

namespace tiled_bitmap_bench_detail
{
constexpr uint32_t SIZE = 8192;
constexpr uint32_t TILE = 32;

// Whole storage in one array, tile after tile; tiles copy in and out under one of 64 striped locks.
class FlatBitmap : public TiledBitmap
{
public:
    FlatBitmap() : mPixels(size_t(SIZE) * SIZE, 0)
    {
        initialize("bench", SIZE, SIZE, TILE, TILE, 8, 8, 0, nullptr, 0);
        assignBitmapId();
    }
    ~FlatBitmap() override { notifyDeletedListeners(); }

    BitmapTile* loadTile(uint32_t key, bool) override
    {
        BitmapTile* tile = createTile(key, true);
        std::lock_guard<std::mutex> lock(mLocks[(key & getInfo().tileIndexMask) & 63]);
        copyTile(*tile, true);
        return tile;
    }

    void storeTile(BitmapTile* tile, BitmapTileCache*) override
    {
        std::lock_guard<std::mutex> lock(mLocks[(tile->key & getInfo().tileIndexMask) & 63]);
        copyTile(*tile, false);
    }

    const char* getClassName() override { return "FlatBitmap"; }

private:
    void copyTile(BitmapTile& tile, bool load)
    {
        uint8_t* pixels = mPixels.data() + size_t(tile.key & getInfo().tileIndexMask) * TILE * TILE;
        if (load)
            std::memcpy(tile.data, pixels, TILE * TILE);
        else
            std::memcpy(pixels, tile.data, TILE * TILE);
    }

    std::vector<uint8_t> mPixels;
    std::mutex mLocks[64];
};

FlatBitmap& getBitmap()
{
    static FlatBitmap bitmap;
    return bitmap;
}

// Per-thread objects (the rectangle scratch) need the thread's list cell. The benchmark's own
// thread (index 0) keeps its cell across runs; the other threads free theirs when they finish.
std::unique_ptr<BitmapTileCache> makeThreadCache()
{
    ThreadLocalUtil::createThreadCell();
    BitmapTileCacheDesc desc;
    desc.bitsX = 4;
    desc.bitsY = 4;
    desc.name = "bench";
    return std::make_unique<BitmapTileCache>(desc);
}

void endThread(const benchmark::State& state)
{
    if (state.thread_index() != 0)
        ThreadLocalUtil::freeThreadObjects();
}

void BM_TiledBitmapRandomBlocks(benchmark::State& state)
{
    FlatBitmap& bitmap = getBitmap();
    const TiledBitmapInfo& info = bitmap.getInfo();
    std::unique_ptr<BitmapTileCache> cache = makeThreadCache();
    std::minstd_rand random(1234u + uint32_t(state.thread_index()));
    uint32_t lanes[16];
    uint32_t all[16];
    for (uint32_t& m : all)
        m = 0xFFFFFFFFu;
    uint32_t counter = 0;
    for (auto _ : state)
    {
        uint32_t x = (random() % SIZE) & ~3u;
        uint32_t y = (random() % SIZE) & ~3u;
        uint32_t tx = x / TILE, ty = y / TILE;
        if ((++counter & 1) != 0)
        {
            BitmapTile* tile = cache->getTile(info, tx, ty, 2);
            tile->readBlock(x % TILE, y % TILE, 0, lanes);
            benchmark::DoNotOptimize(lanes);
        }
        else
        {
            BitmapTile* tile = cache->getTileForWrite(info, tx, ty, 2);
            for (uint32_t i = 0; i < 16; ++i)
                lanes[i] = counter + i;
            tile->writeBlockMasked(x % TILE, y % TILE, lanes, all);
        }
    }
    cache->flushBitmap(&bitmap);
    cache.reset();
    endThread(state);
    state.SetItemsProcessed(state.iterations());
}

void BM_TiledBitmapRandomRects(benchmark::State& state)
{
    FlatBitmap& bitmap = getBitmap();
    std::unique_ptr<BitmapTileCache> cache = makeThreadCache();
    std::minstd_rand random(4321u + uint32_t(state.thread_index()));
    uint8_t block[16];
    uint32_t counter = 0;
    for (auto _ : state)
    {
        uint32_t x = (random() % SIZE) & ~3u;
        uint32_t y = (random() % SIZE) & ~3u;
        if ((++counter & 1) != 0)
        {
            cache->readRect8(&bitmap, 0, 8, x, y, 4, 4, block, 4);
            benchmark::DoNotOptimize(block);
        }
        else
        {
            for (uint32_t i = 0; i < 16; ++i)
                block[i] = uint8_t(counter + i);
            cache->writeRect8(&bitmap, 0, 8, x, y, 4, 4, block, 4);
        }
    }
    cache.reset();
    endThread(state);
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(tiled_bitmap_bench_detail::BM_TiledBitmapRandomBlocks)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(tiled_bitmap_bench_detail::BM_TiledBitmapRandomRects)->Threads(1)->Threads(4)->UseRealTime();
