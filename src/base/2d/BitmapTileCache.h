#pragma once
// One thread's window onto TiledBitmap pixels: a fixed-size, four-way set-associative cache of
// BitmapTile working copies of many bitmaps, keyed by tile key. Reads come from cached tiles;
// writes go into cached tiles (tracked per pixel in block masks and per bit in changed bits) and
// reach the bitmap when the tile is committed. A commit on another thread only queues an
// invalidation here; the owning thread drops its stale copy on its next lookup, unless it holds the
// tile dirty (local changes win until they are committed).
//
// Only the owning thread looks up, reads and writes; other threads call the listener operations.
// Lock order: cache lock, then a bitmap's lock or the queue lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/2d/TiledBitmap.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/SmallVector.h"

struct BitmapTileCacheDesc
{
    uint8_t bitsX = 4; // bucket index bits taken from the tile x
    uint8_t bitsY = 4; // and from the tile y
    uint8_t skipStaleCheck = 0;
    uint8_t writable = 1;
    std::string name;
};

class BitmapTileCache : public TiledBitmap::CacheListener
{
public:
    // Statistic counters; c is the access class (0 single pixels, 2 rectangles).
    enum Statistic : uint32_t
    {
        STAT_LOOKUPS = 0,    // + c
        STAT_OUTSIDE = 3,    // + c
        STAT_HITS = 6,       // + c
        STAT_MISSES = 9,     // + c
        STAT_STALE = 12,     // + c
        STAT_NO_TILE = 15,   // + c
        STAT_EVICTIONS = 18, // + c
        STAT_DIRTIED = 21,
        STAT_COMMITS = 22,
        STAT_FLUSHES = 23,
        STAT_REMOVALS = 24,
        STAT_INVALIDATIONS = 26,
        STAT_LONGEST_QUEUE = 27,
        STAT_MARKED_STALE = 28,
        STAT_OCCUPIED = 30,
        STAT_DIRTY_LENGTH = 31,
        STAT_COUNT = 32,
    };

    static constexpr uint32_t EMPTY_TAG = 0xFFFFFFFFu;
    static constexpr uint32_t LANES = 4;

    explicit BitmapTileCache(const BitmapTileCacheDesc& desc);
    // Commits every dirty tile and leaves every bitmap's listener list.
    ~BitmapTileCache() override;
    BitmapTileCache(const BitmapTileCache&) = delete;
    BitmapTileCache& operator=(const BitmapTileCache&) = delete;

    // A new cache sized for the calling thread: 4096 buckets on the main thread, 256 elsewhere.
    static BitmapTileCache* getThreadCache();
    // The calling thread's cache, created on first use and destroyed with the thread's other
    // per-thread objects.
    static BitmapTileCache* getCurrentThreadCache();

    BitmapTile* getTile(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY, uint32_t accessClass);
    // The tile with data and block masks, in the dirty list; null for a read-only cache.
    BitmapTile* getTileForWrite(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY, uint32_t accessClass);
    // Commits the dirty tiles of the bitmap (of every bitmap when null).
    void flushBitmap(TiledBitmap* bitmap);
    // Flushes, then drops the cached tiles of the bitmap (all tiles when null).
    void removeBitmap(TiledBitmap* bitmap);

    uint32_t getValue(TiledBitmap* bitmap, uint32_t x, uint32_t y);
    void setValueBits(TiledBitmap* bitmap, uint32_t x, uint32_t y, uint32_t value, uint32_t mask);
    void readRect8(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y, uint32_t width,
                   uint32_t height, uint8_t* out, uint32_t outStride);
    // outsideValue (may be null) fills the part of the rectangle outside the bitmap.
    void readRect16(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                    uint32_t width, uint32_t height, uint16_t* out, uint32_t outStride, const uint16_t* outsideValue);
    // Writes the rectangle and flushes the bitmap; false for a read-only cache.
    bool writeRect8(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, const uint8_t* in, uint32_t inStride);
    bool writeRect16(TiledBitmap* bitmap, uint32_t firstBit, uint32_t bitCount, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, const uint16_t* in, uint32_t inStride);

    void onBitmapDeleted(TiledBitmap* bitmap) override;
    void onTileCommitted(TiledBitmap* bitmap, uint32_t key, uint32_t tileX, uint32_t tileY, BitmapTile* tile,
                         BitmapTileCache* committingCache) override;
    void onTilesInvalidated(TiledBitmap* bitmap, uint32_t tx0, uint32_t ty0, uint32_t tx1, uint32_t ty1) override;

    const std::string& getName() const { return mName; }
    uint32_t getBucketCount() const { return mBucketCount; }
    uint32_t getBucket(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY) const
    {
        return (((mMaskX & tileX) | ((mMaskY & tileY) << mBucketBitsX)) ^ (info.assocHash & mBucketMask)) &
               mBucketMask;
    }
    // The key held by a slot (bucket x 4 + lane), EMPTY_TAG when empty.
    uint32_t getSlotTag(uint32_t slot) const { return mTags[slot]; }
    const uint32_t* getStatistics() const { return mStatistics; }

private:
    struct Slot
    {
        BitmapTile* tile;
        uint32_t dirtyPosition; // 0 clean, else 1-based index in the dirty list
        uint8_t stale;
    };

    struct Invalidation
    {
        TiledBitmap* bitmap;
        uint32_t tx0, ty0, tx1, ty1;
    };

    BitmapTile* lookup(const TiledBitmapInfo& info, uint32_t tileX, uint32_t tileY, bool forWrite, bool checkStale,
                       uint32_t accessClass, uint32_t* slotOut);
    void applyInvalidations();
    void freeSlot(uint32_t slot);
    void removeFromDirtyList(uint32_t slot);
    void registerBitmap(const TiledBitmapInfo& info);

    std::string mName;
    CriticalSection mCacheLock;
    std::vector<const TiledBitmapInfo*> mRegisteredBitmaps; // by unique index
    CriticalSection mQueueLock;
    SmallVector<Invalidation, 64> mInvalidationQueue;
    std::atomic<bool> mInvalidationsPending{false}; // read without the queue lock on lookups
    uint8_t mBucketBitsX;
    uint8_t mBucketBitsY;
    uint16_t mMaskX;
    uint16_t mMaskY;
    uint16_t mBucketMask;
    uint8_t mVictimLane = 3;
    uint32_t mBucketCount;
    uint32_t mSlotCount;
    Slot* mSlots;
    uint32_t* mTags; // 16-byte aligned: one bucket compares in one vector
    uint16_t* mDirtyList;
    uint32_t mDirtyCount = 0;
    uint8_t mWritable;
    uint8_t mSkipStaleCheck;
    uint32_t mStatistics[STAT_COUNT];
};
