#include "base/2d/BitmapTileCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "base/2d/BitmapTile.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Thread.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PlatformThread.h"

namespace bitmap_tile_cache_detail
{
thread_local BitmapTileCache* tCurrentCache = nullptr;

// The rectangle operations convert one tile at a time through this buffer; it only grows.
struct RectScratch
{
    SmallVector<uint8_t, 4> bytes;
};
thread_local RectScratch* tRectScratch = nullptr;

uint8_t* getRectScratch(uint32_t bytes)
{
    if (tRectScratch == nullptr)
    {
        tRectScratch = new RectScratch();
        ThreadLocalUtil::addDeleter(tRectScratch);
    }
    tRectScratch->bytes.reserve(bytes);
    return tRectScratch->bytes.data();
}

// Index of the highest set bit of a 4-bit lane match mask (0 for no match, which is never asked).
constexpr uint8_t kHighestLane[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

uint32_t channelDefault(const TiledBitmapInfo& info, uint32_t firstBit, uint32_t bitCount)
{
    return firstBit >= 32 ? 0u : TileBitField::lowMask(bitCount) & (info.defaultValue >> firstBit);
}

// The overlap of the rectangle [x, x + width) x [y, y + height) with one tile, in bitmap pixels.
struct TileOverlap
{
    uint64_t x0, y0, x1, y1;
};

TileOverlap overlapTile(const TiledBitmapInfo& info, uint64_t tx, uint64_t ty, uint64_t x, uint64_t y,
                        uint64_t xEnd, uint64_t yEnd)
{
    TileOverlap o;
    o.x0 = std::max(x, tx << info.log2TileWidth);
    o.x1 = std::min(xEnd, (tx + 1) << info.log2TileWidth);
    o.y0 = std::max(y, ty << info.log2TileHeight);
    o.y1 = std::min(yEnd, (ty + 1) << info.log2TileHeight);
    return o;
}

template <typename T>
void readRectTyped(BitmapTileCache& cache, TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x,
                   uint32_t y, uint32_t width, uint32_t height, T* out, uint32_t outStride, const uint16_t* outsideValue)
{
    if (width == 0 || height == 0)
        return;
    const TiledBitmapInfo& info = bitmap->getInfo();
    const uint32_t maxValue = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    uint32_t inside = std::min(channelDefault(info, firstBit, bitCount), maxValue);
    uint32_t outside = sizeof(T) == 2 && outsideValue != nullptr ? *outsideValue : inside;
    const uint64_t xEnd = uint64_t(x) + width;
    const uint64_t yEnd = uint64_t(y) + height;
    const uint64_t tx0 = x >> info.log2TileWidth;
    const uint64_t tx1 = (xEnd - 1) >> info.log2TileWidth;
    const uint64_t ty0 = y >> info.log2TileHeight;
    const uint64_t ty1 = (yEnd - 1) >> info.log2TileHeight;
    for (uint64_t ty = ty0; ty <= ty1; ++ty)
    {
        for (uint64_t tx = tx0; tx <= tx1; ++tx)
        {
            TileOverlap o = overlapTile(info, tx, ty, x, y, xEnd, yEnd);
            bool inGrid = tx < info.tilesX && ty < info.tilesY;
            BitmapTile* tile = inGrid ? cache.getTile(info, uint32_t(tx), uint32_t(ty), 2) : nullptr;
            if (tile == nullptr)
            {
                T fill = T(inGrid ? inside : outside);
                for (uint64_t py = o.y0; py < o.y1; ++py)
                {
                    T* row = out + (py - y) * outStride + (o.x0 - x);
                    for (uint64_t px = o.x0; px < o.x1; ++px)
                        *row++ = fill;
                }
                continue;
            }
            T* scratch = reinterpret_cast<T*>(getRectScratch(info.pixelsPerTile * sizeof(T)));
            if constexpr (sizeof(T) == 1)
                tile->readChannel8(firstBit, bitCount, scratch);
            else
                tile->readChannel16(firstBit, bitCount, scratch);
            const uint64_t tileLeft = tx << info.log2TileWidth;
            const uint64_t tileTop = ty << info.log2TileHeight;
            for (uint64_t py = o.y0; py < o.y1; ++py)
            {
                const T* source = scratch + ((py - tileTop) << info.log2TileWidth) + (o.x0 - tileLeft);
                std::memcpy(out + (py - y) * outStride + (o.x0 - x), source, size_t(o.x1 - o.x0) * sizeof(T));
            }
        }
    }
}

template <typename T>
bool writeRectTyped(BitmapTileCache& cache, TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x,
                    uint32_t y, uint32_t width, uint32_t height, const T* in, uint32_t inStride)
{
    if (width == 0 || height == 0)
        return true;
    const TiledBitmapInfo& info = bitmap->getInfo();
    const uint32_t valueMask = TileBitField::lowMask(bitCount);
    const uint64_t xEnd = uint64_t(x) + width;
    const uint64_t yEnd = uint64_t(y) + height;
    const uint64_t tx0 = x >> info.log2TileWidth;
    const uint64_t tx1 = std::min<uint64_t>((xEnd - 1) >> info.log2TileWidth, uint64_t(info.tilesX) - 1);
    const uint64_t ty0 = y >> info.log2TileHeight;
    const uint64_t ty1 = std::min<uint64_t>((yEnd - 1) >> info.log2TileHeight, uint64_t(info.tilesY) - 1);
    for (uint64_t ty = ty0; info.tilesY != 0 && ty <= ty1; ++ty)
    {
        for (uint64_t tx = tx0; info.tilesX != 0 && tx <= tx1; ++tx)
        {
            BitmapTile* tile = cache.getTileForWrite(info, uint32_t(tx), uint32_t(ty), 2);
            if (tile == nullptr || tile->data == nullptr)
                continue;
            TileOverlap o = overlapTile(info, tx, ty, x, y, xEnd, yEnd);
            T* scratch = reinterpret_cast<T*>(getRectScratch(info.pixelsPerTile * sizeof(T)));
            if constexpr (sizeof(T) == 1)
                tile->readChannel8(firstBit, bitCount, scratch);
            else
                tile->readChannel16(firstBit, bitCount, scratch);
            const uint64_t tileLeft = tx << info.log2TileWidth;
            const uint64_t tileTop = ty << info.log2TileHeight;
            const uint32_t blocksPerRow = uint32_t(info.tileWidth) >> 2;
            uint32_t changed = 0;
            for (uint64_t py = o.y0; py < o.y1; ++py)
            {
                const T* source = in + (py - y) * inStride + (o.x0 - x);
                const uint32_t ly = uint32_t(py - tileTop);
                for (uint64_t px = o.x0; px < o.x1; ++px, ++source)
                {
                    const uint32_t lx = uint32_t(px - tileLeft);
                    T& current = scratch[(ly << info.log2TileWidth) + lx];
                    T value = T(*source & valueMask);
                    if (value == current)
                        continue;
                    changed |= uint32_t(value ^ current);
                    current = value;
                    tile->blockMasks[(ly >> 2) * blocksPerRow + (lx >> 2)] |=
                        uint16_t(1u << ((ly & 3) * 4 + (lx & 3)));
                }
            }
            if (changed == 0)
                continue;
            if constexpr (sizeof(T) == 1)
                tile->writeChannel8(firstBit, bitCount, scratch, changed);
            else
                tile->writeChannel16(firstBit, bitCount, scratch, changed);
        }
    }
    cache.flushBitmap(bitmap);
    return true;
}
}

BitmapTileCache::BitmapTileCache(const BitmapTileCacheDesc& desc)
    : mName(desc.name), mBucketBitsX(desc.bitsX), mBucketBitsY(desc.bitsY),
      mMaskX(uint16_t((1u << desc.bitsX) - 1)), mMaskY(uint16_t((1u << desc.bitsY) - 1)),
      mBucketMask(uint16_t((1u << (desc.bitsX + desc.bitsY)) - 1)), mBucketCount(1u << (desc.bitsX + desc.bitsY)),
      mSlotCount(LANES << (desc.bitsX + desc.bitsY)), mWritable(desc.writable), mSkipStaleCheck(desc.skipStaleCheck)
{
    mSlots = static_cast<Slot*>(std::calloc(mSlotCount, sizeof(Slot)));
    mTags = static_cast<uint32_t*>(BitmapTile::allocateData(mSlotCount * 4));
    for (uint32_t i = 0; i < mSlotCount; ++i)
        mTags[i] = EMPTY_TAG;
    mDirtyList = mWritable ? static_cast<uint16_t*>(std::calloc(mSlotCount, sizeof(uint16_t))) : nullptr;
    std::memset(mStatistics, 0, sizeof(mStatistics));
}

BitmapTileCache::~BitmapTileCache()
{
    {
        ScopedLock lock(mCacheLock);
        flushBitmap(nullptr);
        // A bitmap being deleted on another thread holds its lock while it waits for this cache's
        // lock (onBitmapDeleted). Waiting here for its lock would deadlock; backing off lets the
        // deletion finish, and it clears the entry.
        for (size_t i = 0; i < mRegisteredBitmaps.size(); ++i)
        {
            while (mRegisteredBitmaps[i] != nullptr && !mRegisteredBitmaps[i]->owner->tryRemoveCacheListener(this))
            {
                lock.unlock();
                platformYieldThread();
                lock.lock();
            }
        }
        mRegisteredBitmaps.clear();
        for (uint32_t slot = 0; slot < mSlotCount; ++slot)
            delete mSlots[slot].tile;
    }
    std::free(mSlots);
    BitmapTile::freeData(mTags);
    std::free(mDirtyList);
    if (bitmap_tile_cache_detail::tCurrentCache == this)
        bitmap_tile_cache_detail::tCurrentCache = nullptr;
}

BitmapTileCache* BitmapTileCache::getThreadCache()
{
    uint64_t threadId = platformCurrentThreadId();
    bool isMain = threadId == mainThreadId.load();
    uint32_t n = isMain ? 4096 : 256;
    char name[64];
    if (isMain)
        std::snprintf(name, sizeof(name), "BitmapTileCache for main thread");
    else
        std::snprintf(name, sizeof(name), "BitmapTileCache for thread %16.16llX", (unsigned long long)threadId);
    uint32_t k = MathUtil::getLog2(n);
    BitmapTileCacheDesc desc;
    desc.bitsX = uint8_t(k - k / 2);
    desc.bitsY = uint8_t(k / 2);
    desc.skipStaleCheck = 0;
    desc.writable = 1;
    desc.name = name;
    return new BitmapTileCache(desc);
}

BitmapTileCache* BitmapTileCache::getCurrentThreadCache()
{
    using namespace bitmap_tile_cache_detail;
    if (tCurrentCache == nullptr)
    {
        tCurrentCache = getThreadCache();
        ThreadLocalUtil::addDeleter(tCurrentCache);
    }
    return tCurrentCache;
}

void BitmapTileCache::freeSlot(uint32_t slot)
{
    Slot& s = mSlots[slot];
    delete s.tile;
    s.tile = nullptr;
    s.dirtyPosition = 0;
    s.stale = 0;
    mTags[slot] = EMPTY_TAG;
    --mStatistics[STAT_OCCUPIED];
}

void BitmapTileCache::removeFromDirtyList(uint32_t slot)
{
    uint32_t position = mSlots[slot].dirtyPosition;
    if (position == 0)
        return;
    uint16_t last = mDirtyList[mDirtyCount - 1];
    mDirtyList[position - 1] = last;
    mSlots[last].dirtyPosition = position;
    --mDirtyCount;
    mSlots[slot].dirtyPosition = 0;
    mStatistics[STAT_DIRTY_LENGTH] = mDirtyCount;
}

void BitmapTileCache::registerBitmap(const TiledBitmapInfo& info)
{
    if (info.uniqueIndex >= mRegisteredBitmaps.size())
        mRegisteredBitmaps.resize(size_t(info.uniqueIndex) + 1, nullptr);
    if (mRegisteredBitmaps[info.uniqueIndex] != nullptr)
        return;
    mRegisteredBitmaps[info.uniqueIndex] = &info;
    info.owner->addCacheListener(this);
}

BitmapTile* BitmapTileCache::lookup(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY, bool forWrite,
                                    bool checkStale, uint32_t accessClass, uint32_t* slotOut)
{
    if (accessClass > 2)
        accessClass = 2; // the counters have room for classes 0..2 only
    ++mStatistics[STAT_LOOKUPS + accessClass];
    if (mInvalidationsPending.load(std::memory_order_acquire))
        applyInvalidations();
    if (tileX >= info.tilesX || tileY >= info.tilesY)
    {
        ++mStatistics[STAT_OUTSIDE + accessClass];
        return nullptr;
    }

    const uint32_t key = info.getTileKey(tileX, tileY);
    const uint32_t base = getBucket(info, tileX, tileY) * LANES;
    __m128i tags = _mm_load_si128(reinterpret_cast<const __m128i*>(mTags + base));
    uint32_t match =
        uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(tags, _mm_set1_epi32(int32_t(key))))));
    if (key == EMPTY_TAG)
    {
        // The one key that equals the empty tag: only lanes holding a tile count.
        for (uint32_t lane = 0; lane < LANES; ++lane)
        {
            if (mSlots[base + lane].tile == nullptr)
                match &= ~(1u << lane);
        }
    }
    if (match != 0)
    {
        uint32_t slot = base + bitmap_tile_cache_detail::kHighestLane[match];
        Slot& s = mSlots[slot];
        if (!checkStale || s.stale == 0 || s.dirtyPosition != 0)
        {
            ++mStatistics[STAT_HITS + accessClass];
            *slotOut = slot;
            return s.tile;
        }
        ++mStatistics[STAT_STALE + accessClass];
        freeSlot(slot);
    }

    ++mStatistics[STAT_MISSES + accessClass];
    registerBitmap(info);
    BitmapTile* tile = info.owner->loadTile(key, forWrite);
    if (tile == nullptr)
    {
        ++mStatistics[STAT_NO_TILE + accessClass];
        return nullptr;
    }

    uint32_t slot = base + LANES;
    for (uint32_t lane = LANES; lane-- > 0;)
    {
        if (mSlots[base + lane].tile == nullptr)
        {
            slot = base + lane;
            break;
        }
    }
    if (slot < base + LANES)
    {
        ++mStatistics[STAT_OCCUPIED];
    }
    else
    {
        slot = base + mVictimLane;
        mVictimLane = uint8_t((mVictimLane - 1) & 3);
        Slot& victim = mSlots[slot];
        if (victim.dirtyPosition != 0)
        {
            victim.tile->info->owner->commitTile(victim.tile, this);
            ++mStatistics[STAT_COMMITS];
            removeFromDirtyList(slot);
        }
        delete victim.tile;
        ++mStatistics[STAT_EVICTIONS + accessClass];
    }
    mTags[slot] = key;
    mSlots[slot].tile = tile;
    mSlots[slot].dirtyPosition = 0;
    mSlots[slot].stale = 0;
    *slotOut = slot;
    return tile;
}

BitmapTile* BitmapTileCache::getTile(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY,
                                     uint32_t accessClass)
{
    ScopedLock lock(mCacheLock);
    uint32_t slot = 0;
    return lookup(info, tileX, tileY, false, mSkipStaleCheck == 0, accessClass, &slot);
}

BitmapTile* BitmapTileCache::getTileForWrite(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY,
                                             uint32_t accessClass)
{
    if (mWritable == 0)
        return nullptr;
    ScopedLock lock(mCacheLock);
    uint32_t slot = 0;
    BitmapTile* tile = lookup(info, tileX, tileY, true, true, accessClass, &slot);
    if (tile == nullptr || mSlots[slot].dirtyPosition != 0)
        return tile;
    if (tile->blockMasks == nullptr)
    {
        tile->fillDefault();
        tile->allocateBlockMasks();
    }
    mDirtyList[mDirtyCount++] = uint16_t(slot);
    mSlots[slot].dirtyPosition = mDirtyCount;
    mStatistics[STAT_DIRTY_LENGTH] = mDirtyCount;
    ++mStatistics[STAT_DIRTIED];
    return tile;
}

void BitmapTileCache::applyInvalidations()
{
    ScopedLock lock(mQueueLock);
    mInvalidationsPending.store(false, std::memory_order_relaxed);
    uint32_t length = mInvalidationQueue.size();
    if (length > mStatistics[STAT_LONGEST_QUEUE])
        mStatistics[STAT_LONGEST_QUEUE] = length;
    for (uint32_t i = 0; i < length; ++i)
    {
        const Invalidation& entry = mInvalidationQueue[i];
        if (entry.bitmap == nullptr)
            continue;
        ++mStatistics[STAT_INVALIDATIONS];
        const TiledBitmapInfo& info = entry.bitmap->getInfo();
        uint32_t tx1 = std::min<uint32_t>(entry.tx1, info.tilesX);
        uint32_t ty1 = std::min<uint32_t>(entry.ty1, info.tilesY);
        for (uint32_t ty = entry.ty0; ty < ty1; ++ty)
        {
            for (uint32_t tx = entry.tx0; tx < tx1; ++tx)
            {
                uint32_t key = info.getTileKey(tx, ty);
                uint32_t base = getBucket(info, tx, ty) * LANES;
                for (uint32_t lane = 0; lane < LANES; ++lane)
                {
                    if (mTags[base + lane] == key && mSlots[base + lane].tile != nullptr)
                    {
                        mSlots[base + lane].stale = 1;
                        ++mStatistics[STAT_MARKED_STALE];
                    }
                }
            }
        }
    }
    mInvalidationQueue.clear();
    mInvalidationQueue.freeStorage();
}

void BitmapTileCache::flushBitmap(TiledBitmap* bitmap)
{
    ScopedLock lock(mCacheLock);
    if (mInvalidationsPending.load(std::memory_order_acquire))
        applyInvalidations();
    ++mStatistics[STAT_FLUSHES];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mDirtyCount; ++i)
    {
        uint16_t slot = mDirtyList[i];
        Slot& s = mSlots[slot];
        if (bitmap == nullptr || s.tile->info->owner == bitmap)
        {
            s.tile->info->owner->commitTile(s.tile, this);
            ++mStatistics[STAT_COMMITS];
            s.dirtyPosition = 0;
            s.stale = 0;
        }
        else
        {
            mDirtyList[kept++] = slot;
            s.dirtyPosition = kept;
        }
    }
    mDirtyCount = kept;
    mStatistics[STAT_DIRTY_LENGTH] = kept;
}

void BitmapTileCache::removeBitmap(TiledBitmap* bitmap)
{
    ScopedLock lock(mCacheLock);
    flushBitmap(bitmap);
    --mStatistics[STAT_FLUSHES];
    ++mStatistics[STAT_REMOVALS];
    for (uint32_t slot = 0; slot < mSlotCount; ++slot)
    {
        BitmapTile* tile = mSlots[slot].tile;
        if (tile != nullptr && (bitmap == nullptr || tile->info->owner == bitmap))
            freeSlot(slot);
    }
    if (bitmap == nullptr)
        mStatistics[STAT_OCCUPIED] = 0;
}

void BitmapTileCache::onBitmapDeleted(TiledBitmap* bitmap)
{
    ScopedLock lock(mCacheLock);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mDirtyCount; ++i)
    {
        uint16_t slot = mDirtyList[i];
        if (mSlots[slot].tile->info->owner == bitmap)
        {
            mSlots[slot].dirtyPosition = 0;
            continue;
        }
        mDirtyList[kept++] = slot;
        mSlots[slot].dirtyPosition = kept;
    }
    mDirtyCount = kept;
    mStatistics[STAT_DIRTY_LENGTH] = kept;
    for (uint32_t slot = 0; slot < mSlotCount; ++slot)
    {
        BitmapTile* tile = mSlots[slot].tile;
        if (tile != nullptr && tile->info->owner == bitmap)
            freeSlot(slot);
    }
    const TiledBitmapInfo& info = bitmap->getInfo();
    if (info.uniqueIndex < mRegisteredBitmaps.size() && mRegisteredBitmaps[info.uniqueIndex] == &info)
        mRegisteredBitmaps[info.uniqueIndex] = nullptr;

    ScopedLock queueLock(mQueueLock);
    for (uint32_t i = 0; i < mInvalidationQueue.size(); ++i)
    {
        if (mInvalidationQueue[i].bitmap == bitmap)
            mInvalidationQueue[i].bitmap = nullptr;
    }
}

void BitmapTileCache::onTileCommitted(TiledBitmap* bitmap, uint32_t, uint32_t tileX, uint32_t tileY, BitmapTile*,
                                      BitmapTileCache* committingCache)
{
    if (committingCache == this)
        return;
    onTilesInvalidated(bitmap, tileX, tileY, tileX + 1, tileY + 1);
}

void BitmapTileCache::onTilesInvalidated(TiledBitmap* bitmap, uint32_t tx0, uint32_t ty0, uint32_t tx1,
                                         uint32_t ty1)
{
    ScopedLock lock(mQueueLock);
    mInvalidationQueue.pushBack({bitmap, tx0, ty0, tx1, ty1});
    mInvalidationsPending.store(true, std::memory_order_release);
}

uint32_t BitmapTileCache::getValue(TiledBitmap* bitmap, uint32_t x, uint32_t y)
{
    const TiledBitmapInfo& info = bitmap->getInfo();
    BitmapTile* tile = getTile(info, x >> info.log2TileWidth, y >> info.log2TileHeight, 0);
    if (tile == nullptr || tile->data == nullptr || tile->format == FMT_NO_DATA)
        return info.defaultValue;
    return tile->getValue(x & (info.tileWidth - 1u), y & (info.tileHeight - 1u));
}

void BitmapTileCache::setValueBits(TiledBitmap* bitmap, uint32_t x, uint32_t y, uint32_t value, uint32_t mask)
{
    const TiledBitmapInfo& info = bitmap->getInfo();
    BitmapTile* tile = getTileForWrite(info, x >> info.log2TileWidth, y >> info.log2TileHeight, 0);
    if (tile == nullptr || tile->data == nullptr || tile->format == FMT_NO_DATA)
        return;
    const uint32_t lx = x & (info.tileWidth - 1u);
    const uint32_t ly = y & (info.tileHeight - 1u);
    const uint32_t storage = tile->format == FMT_RAW_8BPP ? 0xFFu : tile->format == FMT_RAW_16BPP ? 0xFFFFu : ~0u;
    mask &= info.valueMask;
    uint32_t old = tile->getValue(lx, ly);
    uint32_t value2 = ((old & ~mask) | (value & mask)) & storage;
    if (value2 == old)
        return;
    const uint32_t index = (ly << info.log2TileWidth) + lx;
    switch (tile->format)
    {
    case FMT_RAW_8BPP:
        static_cast<uint8_t*>(tile->data)[index] = uint8_t(value2);
        break;
    case FMT_RAW_16BPP:
        static_cast<uint16_t*>(tile->data)[index] = uint16_t(value2);
        break;
    default:
        static_cast<uint32_t*>(tile->data)[index] = value2;
        break;
    }
    tile->blockMasks[((ly >> 2) << (info.log2TileWidth - 2)) | (lx >> 2)] |= uint16_t(1u << ((ly & 3) * 4 + (lx & 3)));
    tile->changedBits |= old ^ value2;
}

void BitmapTileCache::readRect8(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                                uint32_t width, uint32_t height, uint8_t* out, uint32_t outStride)
{
    bitmap_tile_cache_detail::readRectTyped(*this, bitmap, firstBit, bitCount, x, y, width, height, out, outStride,
                                            nullptr);
}

void BitmapTileCache::readRect16(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                                 uint32_t width, uint32_t height, uint16_t* out, uint32_t outStride,
                                 const uint16_t* outsideValue)
{
    bitmap_tile_cache_detail::readRectTyped(*this, bitmap, firstBit, bitCount, x, y, width, height, out, outStride,
                                            outsideValue);
}

bool BitmapTileCache::writeRect8(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                                 uint32_t width, uint32_t height, const uint8_t* in, uint32_t inStride)
{
    if (mWritable == 0)
        return false;
    return bitmap_tile_cache_detail::writeRectTyped(*this, bitmap, firstBit, bitCount, x, y, width, height, in,
                                                    inStride);
}

bool BitmapTileCache::writeRect16(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                                  uint32_t width, uint32_t height, const uint16_t* in, uint32_t inStride)
{
    if (mWritable == 0)
        return false;
    return bitmap_tile_cache_detail::writeRectTyped(*this, bitmap, firstBit, bitCount, x, y, width, height, in,
                                                    inStride);
}
