#pragma once
// A tiled bitmap whose storage is one byte vector per tile, for the tile and cache tests. Tiles
// never stored read as tiles without data (the default value). Loads and stores are counted.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/2d/BitmapTile.h"
#include "base/2d/TiledBitmap.h"

class MemoryTiledBitmap : public TiledBitmap
{
public:
    MemoryTiledBitmap(uint32_t width, uint32_t height, uint32_t tileSize, uint32_t bits, uint32_t defaultValue = 0,
                      const uint8_t* channelWidths = nullptr, uint32_t channelWidthCount = 0)
    {
        initialize("memory", width, height, tileSize, tileSize, bits, bits, defaultValue, channelWidths,
                   channelWidthCount);
        assignBitmapId();
        mStorage.resize(getInfo().tileCount);
    }

    ~MemoryTiledBitmap() override { notifyDeletedListeners(); }

    BitmapTile* loadTile(uint32_t key, bool) override
    {
        std::lock_guard<std::mutex> lock(mStorageLock);
        ++mLoads;
        const std::vector<uint8_t>& stored = mStorage[key & getInfo().tileIndexMask];
        BitmapTile* tile = createTile(key, !stored.empty());
        if (!stored.empty())
            std::memcpy(tile->data, stored.data(), stored.size());
        return tile;
    }

    void storeTile(BitmapTile* tile, BitmapTileCache*) override
    {
        std::lock_guard<std::mutex> lock(mStorageLock);
        ++mStores;
        const uint8_t* bytes = static_cast<const uint8_t*>(tile->data);
        mStorage[tile->key & getInfo().tileIndexMask].assign(bytes, bytes + getInfo().bytesPerTile);
    }

    const char* getClassName() override { return "MemoryTiledBitmap"; }

    // The stored value of pixel (x, y); the default value for tiles never stored.
    uint32_t storedValue(uint32_t x, uint32_t y)
    {
        std::lock_guard<std::mutex> lock(mStorageLock);
        const TiledBitmapInfo& info = getInfo();
        uint32_t tileIndex = ((y >> info.log2TileHeight) << info.log2TilesX) + (x >> info.log2TileWidth);
        const std::vector<uint8_t>& stored = mStorage[tileIndex];
        if (stored.empty())
            return info.defaultValue;
        uint32_t index = ((y & (info.tileHeight - 1u)) << info.log2TileWidth) + (x & (info.tileWidth - 1u));
        switch (info.storageFormat)
        {
        case FMT_RAW_8BPP:
            return stored[index];
        case FMT_RAW_16BPP:
            return reinterpret_cast<const uint16_t*>(stored.data())[index];
        default:
            return reinterpret_cast<const uint32_t*>(stored.data())[index];
        }
    }

    std::atomic<int> mLoads{0};
    std::atomic<int> mStores{0};

private:
    std::mutex mStorageLock;
    std::vector<std::vector<uint8_t>> mStorage;
};
