#pragma once
// The engine's large two-dimensional bitmap: every pixel an unsigned value of 1 to 32 bits, split
// into up to eight bit-field channels, the grid cut into power-of-two tiles. TiledBitmap holds the
// layout, a process-wide identity and the listener lists; the pixels live in a derived class's
// storage (loadTile / storeTile). Threads reach the pixels only through their own BitmapTileCache,
// which keeps working copies (BitmapTile) and commits them back through commitTile.
//
// The identity makes tiles of all live bitmaps share one key space: a tile key is the bitmap's
// prefix-free code in the high bits OR the tile index in the low bits, so a cache tag of one u32
// names a tile of one bitmap uniquely.
#include <cstdint>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"

class BitmapTileCache;
class Resource;
class TiledBitmap;
struct BitmapTile;

// Layout of tile data. The values are stored and printed by name.
enum TileStorageFormat : uint32_t
{
    FMT_NO_DATA = 0,   // no pixel storage yet
    FMT_RAW_8BPP = 1,  // bits <= 8: one byte per pixel
    FMT_RAW_16BPP = 2, // bits 9..16: u16 per pixel
    FMT_RAW_32BPP = 3, // bits 17..32: u32 per pixel
};

// "FMT_NO_DATA" ...; "FMT_UNKNOWN" for values outside the enumeration.
const char* getTileStorageFormatName(uint32_t format);

// Layout, identity and derived constants of one bitmap; tiles point at it.
struct TiledBitmapInfo
{
    static constexpr uint32_t MAX_CHANNELS = 8;

    TiledBitmap* owner = nullptr;
    std::string name;
    uint32_t defaultValue = 0;
    uint32_t valueMask = 0;
    uint8_t bits = 0;
    uint8_t valueBits = 0; // low bits that carry the value proper
    uint8_t stateBits = 0; // bits above them
    uint32_t storageFormat = FMT_NO_DATA;
    uint8_t channelCount = 0;
    uint8_t channelFirstBit[MAX_CHANNELS] = {};
    uint8_t channelWidth[MAX_CHANNELS] = {};
    uint32_t channelMask[MAX_CHANNELS] = {};
    uint32_t channelShiftedMask[MAX_CHANNELS] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t tilesX = 0;
    uint16_t tilesY = 0;
    uint32_t tileCount = 0;
    uint32_t pixelsPerTile = 0;
    uint32_t bytesPerTile = 0;
    uint16_t tileWidth = 0;
    uint16_t tileHeight = 0;
    uint16_t rowPitch = 0;
    uint16_t blocksPerTile = 0; // 4x4 blocks
    uint8_t log2TileWidth = 0;
    uint8_t log2TileHeight = 0;
    uint16_t uniqueIndex = 0;
    uint16_t assocHash = 0;
    uint8_t log2TilesX = 0;
    uint8_t codeLength = 0;
    uint32_t tileKeyCode = 0;
    uint32_t tileIndexMask = 0;
    uint32_t packedChannelBytes = 0;
    uint32_t packedTileBound = 0; // upper bound of a packed tile's stream

    // The key of tile (tileX, tileY).
    uint32_t getTileKey(uint32_t tileX, uint32_t tileY) const
    {
        return tileKeyCode | (tileY << log2TilesX) | tileX;
    }

    void dump() const;
};

class TiledBitmap
{
public:
    class DeletedListener
    {
    public:
        virtual ~DeletedListener() = default;
        virtual void onBitmapDeleted(TiledBitmap* bitmap) = 0;
    };

    class DirtyListener : public DeletedListener
    {
    public:
        // Pixel rectangle [x0, x1) x [y0, y1); tag and extra pass through from markDirty.
        virtual void onBitmapDirty(TiledBitmap* bitmap, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                   uint64_t tag, uint8_t extra) = 0;
    };

    class CacheListener : public DeletedListener
    {
    public:
        virtual void onTileCommitted(TiledBitmap* bitmap, uint32_t key, uint32_t tileX, uint32_t tileY,
                                     BitmapTile* tile, BitmapTileCache* committingCache) = 0;
        // Tile rectangle [tx0, tx1) x [ty0, ty1).
        virtual void onTilesInvalidated(TiledBitmap* bitmap, uint32_t tx0, uint32_t ty0, uint32_t tx1,
                                        uint32_t ty1) = 0;
    };

    TiledBitmap();
    // Releases the identity. Concrete classes call notifyDeletedListeners first thing in their own
    // destructor, while their storage still exists.
    virtual ~TiledBitmap();
    TiledBitmap(const TiledBitmap&) = delete;
    TiledBitmap& operator=(const TiledBitmap&) = delete;

    virtual Resource* getOwnerResource() { return nullptr; }
    virtual void dump();
    // Whether the tile of this tile index (without the code) has stored data.
    virtual bool hasTileData(uint32_t tileIndex);
    // A new tile owned by the caller, or null (a derived class may give null for a tile that holds
    // only the default value when forWrite is false).
    virtual BitmapTile* loadTile(uint32_t key, bool forWrite) = 0;
    // Writes a committed tile back to the storage; runs on the committing thread without the lock.
    virtual void storeTile(BitmapTile* tile, BitmapTileCache* committingCache);
    virtual const char* getClassName() = 0;

    // Lays the bitmap out; called before use and again to re-lay it (which clears the identity
    // fields: assignBitmapId must follow before the bitmap is used again). A layout the tile keys and
    // tile operations cannot serve (tile sides not powers of two or below 4, fewer than 32 pixels
    // per tile, a tile grid that is empty or not a power of two, bits outside 1..32) is logged and
    // gets an empty tile grid, so every pixel reads as the default value; the result is false then.
    bool initialize(const char* name, uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                    uint32_t bits, uint32_t valueBits, uint32_t defaultValue, const uint8_t* channelWidths,
                    uint32_t channelWidthCount);
    // Gives the bitmap its unique index, assoc hash and tile-key code; after initialize. A bitmap
    // that has an identity keeps its unique index (tile caches know it by that index) and trades
    // its code for one of the new layout's length.
    void assignBitmapId();
    bool hasBitmapId() const { return mHasBitmapId; }

    void addDeletedListener(DeletedListener* listener);
    void removeDeletedListener(DeletedListener* listener);
    void addDirtyListener(DirtyListener* listener, bool valueFlag, uint32_t bitMask);
    void removeDirtyListener(DirtyListener* listener);
    void addCacheListener(CacheListener* listener);
    void removeCacheListener(CacheListener* listener);
    // As removeCacheListener, but false (nothing done) when another thread holds the bitmap's lock,
    // for callers that hold a lock the bitmap's deletion takes inside its own.
    bool tryRemoveCacheListener(CacheListener* listener);

    void notifyDeletedListeners();
    // Commits the calling thread's changed tiles of this bitmap, then tells the dirty listeners
    // whose value flag or bit mask matches.
    void markDirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t changedMask, uint64_t tag,
                   bool valueChanged, uint8_t extra);
    // For storage changed behind the caches' back: every cache marks its copies of the tiles stale.
    void invalidateCachedTiles(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    // A new tile for the key; with allocate, uninitialised data in the storage format.
    BitmapTile* createTile(uint32_t key, bool allocate);
    void commitTile(BitmapTile* tile, BitmapTileCache* committingCache);

    const TiledBitmapInfo& getInfo() const { return mInfo; }
    TiledBitmapInfo& getInfo() { return mInfo; }

private:
    struct DirtyEntry
    {
        DirtyListener* listener;
        uint8_t valueFlag;
        uint32_t bitMask;
    };

    void releaseBitmapId();

    TiledBitmapInfo mInfo;
    CriticalSection mLock;
    std::vector<DeletedListener*> mDeletedListeners;
    std::vector<DirtyEntry> mDirtyListeners;
    std::vector<CacheListener*> mCacheListeners;
    bool mHasBitmapId = false;
    bool mHasTileKeyCode = false; // false when the code space was exhausted
    // The identity held in the registry; initialize clears the layout's copy, not this.
    uint16_t mAssignedIndex = 0;
    uint32_t mAssignedCode = 0;
};

// Tile-key codes of the live bitmaps: a binary tree whose allocated leaves are the codes, read from
// bit 31 down. No allocated code is a prefix of another, so keys of different bitmaps never meet.
// Not locked: the process-wide registry guards its tree.
class PrefixCodeTree
{
public:
    struct Node
    {
        Node* left = nullptr;
        Node* right = nullptr;
        uint32_t code = 0;
        uint32_t mask = 0; // the top depth bits
        bool allocated = false;
    };

    PrefixCodeTree() = default;
    ~PrefixCodeTree() { deleteChildren(&mRoot); }
    PrefixCodeTree(const PrefixCodeTree&) = delete;
    PrefixCodeTree& operator=(const PrefixCodeTree&) = delete;

    Node* getRoot() { return &mRoot; }
    // A free code of depth bits below the node, or null when none is left.
    static Node* allocate(Node* node, uint32_t depth);
    // Frees an allocated code and the nodes of its path that no other code passes through.
    void releaseCode(uint32_t code);
    static void deleteChildren(Node* node);

private:
    static void release(Node* node, Node* parent, uint32_t bits);

    Node mRoot;
};
