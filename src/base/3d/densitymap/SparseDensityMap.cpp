#include "base/3d/densitymap/SparseDensityMap.h"

#include <algorithm>

#include "base/2d/BitmapTile.h"
#include "base/2d/PackedTile.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"

namespace sparse_density_map_detail
{
constexpr uint16_t EMPTY16 = 0xFFFFu;
constexpr uint32_t EVICTION_DRAWS = 4;

// Whether some 4x4 block of the tile was not written completely since it was loaded. A tile
// without block masks tracked no writes: all of its data is its own.
bool isPartlyWritten(const BitmapTile& tile)
{
    if (tile.blockMasks == nullptr)
        return false;
    for (uint32_t block = 0; block < tile.info->blocksPerTile; ++block)
    {
        if (tile.blockMasks[block] != 0xFFFFu)
            return true;
    }
    return false;
}
}

SparseDensityMap::SparseDensityMap(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                                   uint32_t maxSlots)
    : mMaxSlots(maxSlots), mRequestedMaxSlots(maxSlots)
{
    const bool ok =
        TiledBitmap::initialize("TerrainDisplacementMap", width, height, tileWidth, tileHeight, 1, 0, 0, nullptr, 0);
    // Tables for this layout already, so that a store before initialize finds its entry.
    resetTables(ok);
}

SparseDensityMap::~SparseDensityMap()
{
    notifyDeletedListeners();
    ScopedLock lock(mLock);
    clearTables();
}

void SparseDensityMap::clearTables()
{
    mSlots.clear();
    mFreeSlots.clear();
    mSlotTable16.clear();
    mSlotTable32.clear();
    mDefaultTile.reset();
}

void SparseDensityMap::resetTables(bool withDefaultTile)
{
    clearTables();
    const uint32_t tileCount = getInfo().tileCount;
    mMaxSlots = std::min(mRequestedMaxSlots, tileCount);
    // The 16-bit table serves while every slot number lies below its empty marker; a slot 0xFFFF
    // would read as empty and lose its tile.
    mWideSlotTable = mMaxSlots > sparse_density_map_detail::EMPTY16;
    if (mWideSlotTable)
        mSlotTable32.assign(size_t(tileCount) + 1, NO_SLOT);
    else
        mSlotTable16.assign(size_t(tileCount) + 1, sparse_density_map_detail::EMPTY16);
    if (withDefaultTile && mMaxSlots < tileCount)
    {
        std::unique_ptr<BitmapTile> tile(createTile(getInfo().getTileKey(0, 0), false));
        tile->fillDefault();
        mDefaultTile.reset(packTile(*tile, nullptr));
    }
    mSlots.reserve(mMaxSlots);
}

bool SparseDensityMap::initialize(uint32_t bits, uint32_t defaultValue)
{
    ScopedLock lock(mLock);
    const TiledBitmapInfo& info = getInfo();
    const std::string name = info.name;
    const uint32_t width = info.width;
    const uint32_t height = info.height;
    const uint32_t tileWidth = info.tileWidth;
    const uint32_t tileHeight = info.tileHeight;
    const bool ok =
        TiledBitmap::initialize(name.c_str(), width, height, tileWidth, tileHeight, bits, 0, defaultValue, nullptr, 0);

    resetTables(ok);
    assignBitmapId();
    return ok;
}

uint32_t SparseDensityMap::getSlot(uint32_t tileIndex) const
{
    if (mWideSlotTable)
        return tileIndex < mSlotTable32.size() ? mSlotTable32[tileIndex] : NO_SLOT;
    if (tileIndex >= mSlotTable16.size() || mSlotTable16[tileIndex] == sparse_density_map_detail::EMPTY16)
        return NO_SLOT;
    return mSlotTable16[tileIndex];
}

void SparseDensityMap::setSlot(uint32_t tileIndex, uint32_t slot)
{
    if (mWideSlotTable)
        mSlotTable32[tileIndex] = slot;
    else
        mSlotTable16[tileIndex] = slot == NO_SLOT ? sparse_density_map_detail::EMPTY16 : uint16_t(slot);
}

bool SparseDensityMap::hasTileData(uint32_t tileIndex)
{
    ScopedLock lock(mLock);
    return getSlot(tileIndex) != NO_SLOT;
}

BitmapTile* SparseDensityMap::loadTile(uint32_t key, bool forWrite)
{
    ScopedLock lock(mLock);
    ++mLoadCount;
    const uint32_t tileIndex = key & getInfo().tileIndexMask;
    const uint32_t slot = getSlot(tileIndex);
    if (slot == NO_SLOT && !forWrite)
        return nullptr;
    BitmapTile* tile = createTile(key, false);
    // Unpacked under the lock: another thread's store may free the record at any moment.
    if (slot != NO_SLOT)
        unpackTile(*tile, *mSlots[slot]);
    return tile;
}

bool SparseDensityMap::needsCompletion(const BitmapTile& tile, uint32_t tileIndex) const
{
    const uint32_t slot = getSlot(tileIndex);
    if (slot != NO_SLOT)
        return mSlots[slot]->serial != tile.packedSerial;
    return tile.packedSerial != 0;
}

void SparseDensityMap::completeUnwritten(BitmapTile& tile, uint32_t tileIndex)
{
    const uint32_t slot = getSlot(tileIndex);
    if (slot != NO_SLOT)
    {
        if (mSlots[slot]->serial != tile.packedSerial)
        {
            mergePackedTile(tile, *mSlots[slot]);
            ++mMergeCount;
        }
    }
    else if (tile.packedSerial != 0)
    {
        // The record the tile was made from was evicted or became default meanwhile.
        resetUnwrittenPixels(tile, getInfo().defaultValue);
        tile.packedSerial = 0;
    }
}

uint32_t SparseDensityMap::allocateSlot()
{
    if (!mFreeSlots.empty())
    {
        const uint32_t slot = mFreeSlots.back();
        mFreeSlots.pop_back();
        return slot;
    }
    if (mSlots.size() < mMaxSlots)
    {
        mSlots.emplace_back();
        return uint32_t(mSlots.size() - 1);
    }
    if (mMaxSlots == 0)
        return NO_SLOT;
    // Four random slots instead of an age order: a store never scans all slots. The earliest
    // packed of them goes; ties go to the earlier draw.
    uint32_t victim = NO_SLOT;
    for (uint32_t i = 0; i < sparse_density_map_detail::EVICTION_DRAWS; ++i)
    {
        const uint32_t candidate = PCGRand::step(mRandomState) % mMaxSlots;
        if (victim == NO_SLOT || mSlots[candidate]->stamp < mSlots[victim]->stamp)
            victim = candidate;
    }
    setSlot(mSlots[victim]->tileIndex, NO_SLOT);
    mSlots[victim].reset();
    return victim;
}

void SparseDensityMap::storeTile(BitmapTile* tile, BitmapTileCache*)
{
    using namespace sparse_density_map_detail;
    const uint32_t tileIndex = tile->key & getInfo().tileIndexMask;
    const bool partlyWritten = isPartlyWritten(*tile);
    if (partlyWritten)
    {
        ScopedLock lock(mLock);
        completeUnwritten(*tile, tileIndex);
    }
    std::unique_ptr<PackedTile> record(packTile(*tile, mDefaultTile.get()));

    ScopedLock lock(mLock);
    ++mStoreCount;
    if (partlyWritten && needsCompletion(*tile, tileIndex))
    {
        // Another thread stored the tile while this one packed it.
        completeUnwritten(*tile, tileIndex);
        record.reset(packTile(*tile, mDefaultTile.get()));
    }

    uint32_t slot = getSlot(tileIndex);
    if (record != nullptr)
    {
        if (slot == NO_SLOT)
            slot = allocateSlot();
        if (slot == NO_SLOT)
        {
            // A map without slots keeps nothing: the tile reads as the default value again.
            tile->packedSerial = 0;
            return;
        }
        record->tileIndex = tileIndex;
        record->serial = mStampCounter++;
        tile->packedSerial = record->serial;
        mSlots[slot] = std::move(record);
        setSlot(tileIndex, slot);
        return;
    }
    // The tile equals the default tile: it needs no record.
    if (slot != NO_SLOT)
    {
        mSlots[slot].reset();
        mFreeSlots.push_back(slot);
    }
    tile->packedSerial = 0;
    setSlot(tileIndex, NO_SLOT);
}

SparseDensityMap::Statistics SparseDensityMap::getStatistics()
{
    ScopedLock lock(mLock);
    Statistics stats;
    for (const std::unique_ptr<PackedTile>& record : mSlots)
    {
        if (record != nullptr)
        {
            ++stats.usedSlots;
            stats.compressedBytes += record->size;
        }
    }
    const TiledBitmapInfo& info = getInfo();
    stats.tileCount = info.tileCount;
    stats.maxSlots = mMaxSlots;
    if (stats.usedSlots > 0)
    {
        const double rawBytes = double(info.bits) * double(info.pixelsPerTile) * double(stats.usedSlots) / 8.0;
        stats.savingRatio = (1.0 - double(stats.compressedBytes) / rawBytes) * 100.0;
    }
    return stats;
}

void SparseDensityMap::printStats(const char* label)
{
    const Statistics stats = getStatistics();
    Log& log = Log::getInstance();
    if (label != nullptr)
        log.print("SparseDensityMap at %p [%s]\n", static_cast<void*>(this), label);
    else
        log.print("SparseDensityMap at %p\n", static_cast<void*>(this));
    log.print(" - Sparseness %u / %u [max %u]\n", stats.usedSlots, stats.tileCount, stats.maxSlots);
    log.print(" - Compressed bytes : %uKB\n", uint32_t((stats.compressedBytes + 1023) / 1024));
    if (stats.usedSlots > 0)
        log.print(" - Compression ratio: %f%% saved\n", stats.savingRatio);
}

void SparseDensityMap::dump()
{
    TiledBitmap::dump();
    printStats(nullptr);
}
