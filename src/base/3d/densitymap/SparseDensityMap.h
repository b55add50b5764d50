#pragma once
// A tiled bitmap with no storage beyond its tiles: a tile that a cache writes back is kept packed,
// a tile equal to the default tile costs nothing, and at most maxSlots packed tiles are held, the
// excess being evicted (an evicted tile reads as the default value again). The terrain
// displacement keeps its map ("TerrainDisplacementMap") in one, and the terrain statistics overlay
// prints its figures.
//
// Caches of several threads load and store tiles concurrently. The tables are changed only under
// the map's lock; packing runs outside it, except for completing partly written tiles, which is
// repeated under the lock when another thread stored the tile in between.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/2d/TiledBitmap.h"
#include "base/misc/CriticalSection.h"

struct PackedTile;

class SparseDensityMap : public TiledBitmap
{
public:
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

    struct Statistics
    {
        uint32_t usedSlots = 0; // tiles with a packed record
        uint64_t compressedBytes = 0;
        uint32_t tileCount = 0;
        uint32_t maxSlots = 0;
        // Share of the raw size of the used tiles saved by packing, in percent; 0 without used slots.
        double savingRatio = 0.0;
    };

    // A 1-bit map without type bits and default value 0 named "TerrainDisplacementMap"; initialize
    // gives it its real layout.
    SparseDensityMap(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight, uint32_t maxSlots);
    ~SparseDensityMap() override;

    // Lays the map out again with the same name, size and tile size but the given bits per pixel
    // and default value, drops every stored tile and gives the map its identity. maxSlots is cut
    // to the tile count. False when the bitmap refused the layout (logged there).
    bool initialize(uint32_t bits, uint32_t defaultValue);

    Resource* getOwnerResource() override { return nullptr; }
    // The bitmap's description, then the statistics.
    void dump() override;
    bool hasTileData(uint32_t tileIndex) override;
    // The tile with its stored values; a new tile without data for a tile without a record when
    // forWrite is set, else null (the caches read the default value then).
    BitmapTile* loadTile(uint32_t key, bool forWrite) override;
    void storeTile(BitmapTile* tile, BitmapTileCache* committingCache) override;
    const char* getClassName() override { return "SparseDensityMap"; }

    Statistics getStatistics();
    // On the info channel; label may be null.
    void printStats(const char* label);

    uint32_t getMaxSlots() const { return mMaxSlots; }
    uint64_t getLoadCount() const { return mLoadCount; }
    uint64_t getStoreCount() const { return mStoreCount; }
    uint64_t getMergeCount() const { return mMergeCount; }

private:
    uint32_t getSlot(uint32_t tileIndex) const;
    void setSlot(uint32_t tileIndex, uint32_t slot);
    // Gives the unwritten pixels of a partly written tile the values of the stored record it was
    // not made from, or the default value when the record it was made from has gone. Under mLock.
    void completeUnwritten(BitmapTile& tile, uint32_t tileIndex);
    bool needsCompletion(const BitmapTile& tile, uint32_t tileIndex) const;
    // A slot for a new record: a freed one, a new one, or one taken from an evicted tile. NO_SLOT
    // for a map that may hold no records at all. Under mLock.
    uint32_t allocateSlot();
    void clearTables();
    // Empty tables for the current layout; the packed default tile with withDefaultTile.
    void resetTables(bool withDefaultTile);

    CriticalSection mLock;
    uint32_t mMaxSlots;
    uint32_t mRequestedMaxSlots;
    // Per tile index the slot holding its record; 16-bit entries while every slot number fits
    // below the 16-bit empty marker.
    std::vector<uint16_t> mSlotTable16;
    std::vector<uint32_t> mSlotTable32;
    bool mWideSlotTable = false;
    std::vector<std::unique_ptr<PackedTile>> mSlots;
    std::vector<uint32_t> mFreeSlots;
    // The packed default tile, against which stored tiles are compared; only when the map cannot
    // hold a record for every tile.
    std::unique_ptr<PackedTile> mDefaultTile;
    uint64_t mStampCounter = 1;
    uint64_t mRandomState = 0x8F60C8C12A4D8903ull;
    uint64_t mLoadCount = 0;
    uint64_t mStoreCount = 0;
    uint64_t mMergeCount = 0;
};
