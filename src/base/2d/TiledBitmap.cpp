#include "base/2d/TiledBitmap.h"

#include <algorithm>

#include "base/2d/BitmapTile.h"
#include "base/2d/BitmapTileCache.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"

namespace tiled_bitmap_detail
{
// Process-wide identities of the live bitmaps. Created on first use; its lock is never held
// together with a bitmap's lock.
struct BitmapIdRegistry
{
    CriticalSection lock;
    std::vector<uint16_t> freeIndices; // released unique indices, last in first out
    uint16_t nextIndex = 0;            // never used indices; wraps at 65536
    PrefixCodeTree codes;
};

BitmapIdRegistry& getRegistry()
{
    static BitmapIdRegistry registry;
    return registry;
}

uint16_t computeAssocHash(uint16_t uniqueIndex)
{
    uint32_t s = (uint32_t(uniqueIndex) ^ 0xDEADBEEFu) * 747796405u + 2891336453u;
    uint32_t x = (((s >> 7) ^ s) >> 12) & 0xFFFFu;
    uint32_t r = s >> 28;
    return uint16_t(((x >> r) | (x << ((16 - r) & 15))) & 0xFFFFu);
}

PrefixCodeTree::Node* makeChild(const PrefixCodeTree::Node* parent, bool right)
{
    auto* node = new PrefixCodeTree::Node();
    uint32_t nextBit = parent->mask == 0 ? 0x80000000u : (~parent->mask & (parent->mask >> 1));
    node->code = right ? parent->code | nextBit : parent->code;
    node->mask = (parent->mask >> 1) | 0x80000000u;
    return node;
}

// A chain of left children below node, depth nodes long; the last is allocated and returned.
PrefixCodeTree::Node* makeLeftChain(PrefixCodeTree::Node* node, uint32_t depth)
{
    for (uint32_t i = 0; i < depth; ++i)
    {
        node->left = makeChild(node, false);
        node = node->left;
    }
    node->allocated = true;
    return node;
}
}

const char* getTileStorageFormatName(uint32_t format)
{
    switch (format)
    {
    case FMT_NO_DATA:
        return "FMT_NO_DATA";
    case FMT_RAW_8BPP:
        return "FMT_RAW_8BPP";
    case FMT_RAW_16BPP:
        return "FMT_RAW_16BPP";
    case FMT_RAW_32BPP:
        return "FMT_RAW_32BPP";
    default:
        return "FMT_UNKNOWN";
    }
}

void TiledBitmapInfo::dump() const
{
    Log& log = Log::getInstance();
    log.print("Name: %s\n", name.c_str());
    log.print("Size: %u x %u (%u x %u tiles, each %u x %u)\n", width, height, uint32_t(tilesX), uint32_t(tilesY),
              uint32_t(tileWidth), uint32_t(tileHeight));
    log.print("Bits: %u ", uint32_t(bits));
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        if (i > 0)
            log.print(", ");
        log.print("[%u:%u]", uint32_t(channelFirstBit[i]), uint32_t(channelFirstBit[i]) + channelWidth[i] - 1);
    }
    log.print("Default value: %u\n", defaultValue);
    log.print("Storage format: %s\n", getTileStorageFormatName(storageFormat));
    log.print("\n");
    log.print("Unique Index: %u\n", uint32_t(uniqueIndex));
    log.print("Assoc Hash: %u\n", uint32_t(assocHash));
    log.print("Prefix-free Code: %8.8X / %8.8X\n", tileKeyCode, tileIndexMask);
}

PrefixCodeTree::Node* PrefixCodeTree::allocate(Node* node, uint32_t depth)
{
    using namespace tiled_bitmap_detail;
    if (depth == 0 || node->allocated)
        return nullptr;
    if (node->left == nullptr)
        return makeLeftChain(node, depth);
    if (node->right == nullptr)
    {
        node->right = makeChild(node, true);
        return makeLeftChain(node->right, depth - 1);
    }
    Node* found = allocate(node->left, depth - 1);
    return found != nullptr ? found : allocate(node->right, depth - 1);
}

void PrefixCodeTree::release(Node* node, Node* parent, uint32_t bits)
{
    if (node == nullptr)
        return;
    if (!node->allocated)
    {
        Node* child = (bits & 0x80000000u) ? node->right : node->left;
        if (child == nullptr)
            return; // the code was never allocated here
        release(child, node, bits << 1);
        if (node->left != nullptr || node->right != nullptr)
            return;
    }
    deleteChildren(node);
    if (parent->left == node)
        parent->left = nullptr;
    else
        parent->right = nullptr;
    delete node;
}

void PrefixCodeTree::releaseCode(uint32_t code)
{
    Node* child = (code & 0x80000000u) ? mRoot.right : mRoot.left;
    release(child, &mRoot, code << 1);
}

void PrefixCodeTree::deleteChildren(Node* node)
{
    if (node->left != nullptr)
    {
        deleteChildren(node->left);
        delete node->left;
        node->left = nullptr;
    }
    if (node->right != nullptr)
    {
        deleteChildren(node->right);
        delete node->right;
        node->right = nullptr;
    }
}

TiledBitmap::TiledBitmap() = default;

TiledBitmap::~TiledBitmap()
{
    releaseBitmapId();
}

void TiledBitmap::releaseBitmapId()
{
    if (!mHasBitmapId)
        return;
    auto& registry = tiled_bitmap_detail::getRegistry();
    ScopedLock lock(registry.lock);
    registry.freeIndices.push_back(mAssignedIndex);
    if (mHasTileKeyCode)
        registry.codes.releaseCode(mAssignedCode);
    mHasBitmapId = false;
    mHasTileKeyCode = false;
}

void TiledBitmap::dump()
{
    Log::getInstance().print("Class: %s\n", getClassName());
    mInfo.dump();
}

bool TiledBitmap::hasTileData(uint32_t)
{
    return true;
}

void TiledBitmap::storeTile(BitmapTile*, BitmapTileCache*)
{
}

bool TiledBitmap::initialize(const char* name, uint32_t width, uint32_t height, uint32_t tileWidth,
                             uint32_t tileHeight, uint32_t bits, uint32_t valueBits, uint32_t defaultValue,
                             const uint8_t* channelWidths, uint32_t channelWidthCount)
{
    TiledBitmapInfo& info = mInfo;
    info.owner = this;
    info.name = name != nullptr ? name : "";
    info.defaultValue = defaultValue;
    info.valueMask = 0xFFFFFFFFu >> ((32 - bits) % 32);
    info.bits = uint8_t(bits);
    info.valueBits = uint8_t(std::min(bits, valueBits));
    info.stateBits = uint8_t(info.bits - info.valueBits);

    info.pixelsPerTile = tileWidth * tileHeight;
    uint32_t bytesPerPixel;
    if (bits <= 8)
    {
        info.storageFormat = FMT_RAW_8BPP;
        bytesPerPixel = 1;
    }
    else if (bits <= 16)
    {
        info.storageFormat = FMT_RAW_16BPP;
        bytesPerPixel = 2;
    }
    else
    {
        info.storageFormat = FMT_RAW_32BPP;
        bytesPerPixel = 4;
    }
    info.bytesPerTile = info.pixelsPerTile * bytesPerPixel;

    info.tileWidth = uint16_t(tileWidth);
    info.tileHeight = uint16_t(tileHeight);
    info.rowPitch = uint16_t(tileWidth);
    info.blocksPerTile = uint16_t(uint16_t(tileHeight / 4) * uint16_t(tileWidth / 4));
    info.log2TileWidth = uint8_t(MathUtil::getLog2(tileWidth));
    info.log2TileHeight = uint8_t(MathUtil::getLog2(tileHeight));
    info.tilesX = uint16_t(width >> info.log2TileWidth);
    info.tilesY = uint16_t(height >> info.log2TileHeight);
    info.tileCount = uint32_t(info.tilesX) * info.tilesY;
    info.log2TilesX = uint8_t(MathUtil::getLog2(info.tilesX));

    info.channelCount = 0;
    info.packedChannelBytes = 0;
    uint32_t firstBit = 0;
    for (uint32_t i = 0; i < TiledBitmapInfo::MAX_CHANNELS; ++i)
    {
        uint32_t w = i < channelWidthCount && channelWidths != nullptr ? std::min<uint32_t>(bits, channelWidths[i])
                                                                       : bits - firstBit;
        if (firstBit + w > bits)
            w = bits - firstBit;
        if (i == TiledBitmapInfo::MAX_CHANNELS - 1 && firstBit + w < bits)
            w = bits - firstBit;
        if (w > 0)
        {
            info.channelFirstBit[i] = uint8_t(firstBit);
            info.channelWidth[i] = uint8_t(w);
            info.channelMask[i] = TileBitField::lowMask(w);
            info.channelShiftedMask[i] = info.channelMask[i] << firstBit;
            info.channelCount = uint8_t(i + 1);
            info.packedChannelBytes += ((w * info.pixelsPerTile + 7) >> 3) + 6;
            firstBit += w;
        }
        else
        {
            info.channelFirstBit[i] = 0;
            info.channelWidth[i] = 0;
            info.channelMask[i] = 0;
            info.channelShiftedMask[i] = 0;
        }
    }
    info.packedTileBound = info.packedChannelBytes + 32;

    bool powerOfTwoCount = info.tileCount != 0 && (info.tileCount & (info.tileCount - 1)) == 0;
    info.codeLength = uint8_t(powerOfTwoCount ? 32 - MathUtil::getLog2(info.tileCount) : 32);
    info.tileIndexMask = info.tileCount - 1;
    info.tileKeyCode = 0;
    info.uniqueIndex = 0;
    info.assocHash = 0;
    info.width = width;
    info.height = height;

    // Keys need a power-of-two grid, and the tile operations and packed tiles work on 4x4 blocks
    // and groups of 16 pixels, at least 32 per tile. Anything else would give colliding keys or
    // reads past the tile data, so such a bitmap gets no tiles at all.
    const char* problem = nullptr;
    if (bits < 1 || bits > 32)
        problem = "bits per pixel outside 1..32";
    else if (MathUtil::getLog2(tileWidth) < 2 || MathUtil::getLog2(tileHeight) < 2 || tileWidth > 32768 ||
             tileHeight > 32768)
        problem = "tile sides must be powers of two from 4";
    else if (info.pixelsPerTile < 32)
        problem = "tiles need at least 32 pixels";
    else if (!powerOfTwoCount || (info.tilesX & (info.tilesX - 1)) != 0 || (width >> info.log2TileWidth) > 65535 ||
             (height >> info.log2TileHeight) > 65535)
        problem = "the tile grid must be a non-empty power of two";
    if (problem == nullptr)
        return true;

    Log::getInstance().printError("Error: TiledBitmap '%s': unusable layout %u x %u, tiles %u x %u, %u bits: %s\n",
                                  info.name.c_str(), width, height, tileWidth, tileHeight, bits, problem);
    info.tilesX = 0;
    info.tilesY = 0;
    info.tileCount = 0;
    info.tileIndexMask = 0;
    info.codeLength = 32;
    if (bits < 1 || bits > 32)
    {
        info.channelCount = 0;
        info.bits = 0;
    }
    return false;
}

void TiledBitmap::assignBitmapId()
{
    using namespace tiled_bitmap_detail;
    auto& registry = getRegistry();
    {
        ScopedLock lock(registry.lock);
        if (!mHasBitmapId)
        {
            if (!registry.freeIndices.empty())
            {
                mAssignedIndex = registry.freeIndices.back();
                registry.freeIndices.pop_back();
            }
            else
            {
                mAssignedIndex = registry.nextIndex++;
            }
        }
        else if (mHasTileKeyCode)
        {
            // Re-laid: the old code would otherwise stay taken for good.
            registry.codes.releaseCode(mAssignedCode);
        }
        mInfo.uniqueIndex = mAssignedIndex;
        mInfo.assocHash = computeAssocHash(mAssignedIndex);
        PrefixCodeTree::Node* node = PrefixCodeTree::allocate(registry.codes.getRoot(), mInfo.codeLength);
        mHasTileKeyCode = node != nullptr;
        mAssignedCode = node != nullptr ? node->code : 0;
        mInfo.tileKeyCode = mAssignedCode;
    }
    mHasBitmapId = true;
    if (!mHasTileKeyCode)
    {
        // Keys without a code would name other bitmaps' tiles; without tiles every pixel reads as
        // the default value and nothing is written.
        Log::getInstance().printError("Error: TiledBitmap '%s': no free tile-key code of length %u is left\n",
                                      mInfo.name.c_str(), uint32_t(mInfo.codeLength));
        mInfo.tilesX = 0;
        mInfo.tilesY = 0;
        mInfo.tileCount = 0;
        mInfo.tileIndexMask = 0;
    }
}

void TiledBitmap::addDeletedListener(DeletedListener* listener)
{
    ScopedLock lock(mLock);
    if (std::find(mDeletedListeners.begin(), mDeletedListeners.end(), listener) == mDeletedListeners.end())
        mDeletedListeners.push_back(listener);
}

void TiledBitmap::removeDeletedListener(DeletedListener* listener)
{
    ScopedLock lock(mLock);
    auto it = std::find(mDeletedListeners.begin(), mDeletedListeners.end(), listener);
    if (it != mDeletedListeners.end())
        mDeletedListeners.erase(it);
}

void TiledBitmap::addDirtyListener(DirtyListener* listener, bool valueFlag, uint32_t bitMask)
{
    ScopedLock lock(mLock);
    for (const DirtyEntry& entry : mDirtyListeners)
    {
        if (entry.listener == listener)
            return;
    }
    mDirtyListeners.push_back({listener, uint8_t(valueFlag ? 1 : 0), bitMask});
}

void TiledBitmap::removeDirtyListener(DirtyListener* listener)
{
    ScopedLock lock(mLock);
    for (auto it = mDirtyListeners.begin(); it != mDirtyListeners.end(); ++it)
    {
        if (it->listener == listener)
        {
            mDirtyListeners.erase(it);
            return;
        }
    }
}

void TiledBitmap::addCacheListener(CacheListener* listener)
{
    ScopedLock lock(mLock);
    mCacheListeners.push_back(listener);
}

void TiledBitmap::removeCacheListener(CacheListener* listener)
{
    ScopedLock lock(mLock);
    auto it = std::find(mCacheListeners.begin(), mCacheListeners.end(), listener);
    if (it != mCacheListeners.end())
        mCacheListeners.erase(it);
}

bool TiledBitmap::tryRemoveCacheListener(CacheListener* listener)
{
    if (!mLock.tryEnter())
        return false;
    removeCacheListener(listener);
    mLock.leave();
    return true;
}

void TiledBitmap::notifyDeletedListeners()
{
    ScopedLock lock(mLock);
    for (DeletedListener* listener : mDeletedListeners)
        listener->onBitmapDeleted(this);
    mDeletedListeners.clear();
    for (const DirtyEntry& entry : mDirtyListeners)
        entry.listener->onBitmapDeleted(this);
    mDirtyListeners.clear();
    for (CacheListener* listener : mCacheListeners)
        listener->onBitmapDeleted(this);
    mCacheListeners.clear();
}

void TiledBitmap::markDirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t changedMask, uint64_t tag,
                            bool valueChanged, uint8_t extra)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    BitmapTileCache::getCurrentThreadCache()->flushBitmap(this);

    ScopedLock lock(mLock);
    uint32_t low = TileBitField::lowMask(mInfo.valueBits);
    if ((changedMask & low) != 0)
        valueChanged = true;
    else if (valueChanged)
        changedMask |= low;
    for (const DirtyEntry& entry : mDirtyListeners)
    {
        if ((valueChanged && entry.valueFlag != 0) || (entry.bitMask & changedMask) != 0)
            entry.listener->onBitmapDirty(this, x0, y0, x1, y1, tag, extra);
    }
}

void TiledBitmap::invalidateCachedTiles(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    if (mInfo.tileWidth == 0 || mInfo.tileHeight == 0 || x0 >= x1 || y0 >= y1)
        return;
    uint32_t tx0 = x0 / mInfo.tileWidth;
    uint32_t ty0 = y0 / mInfo.tileHeight;
    uint32_t tx1 = (x1 - 1) / mInfo.tileWidth + 1;
    uint32_t ty1 = (y1 - 1) / mInfo.tileHeight + 1;
    ScopedLock lock(mLock);
    for (CacheListener* listener : mCacheListeners)
        listener->onTilesInvalidated(this, tx0, ty0, tx1, ty1);
}

BitmapTile* TiledBitmap::createTile(uint32_t key, bool allocate)
{
    auto* tile = new BitmapTile();
    tile->info = &mInfo;
    tile->key = key;
    uint32_t index = key & mInfo.tileIndexMask;
    tile->tileX = uint16_t(index & ((1u << mInfo.log2TilesX) - 1));
    tile->tileY = uint16_t(index >> mInfo.log2TilesX);
    if (allocate)
    {
        tile->data = BitmapTile::allocateData(mInfo.bytesPerTile);
        tile->format = mInfo.storageFormat;
    }
    return tile;
}

void TiledBitmap::commitTile(BitmapTile* tile, BitmapTileCache* committingCache)
{
    if (tile->changedBits == 0)
        return;
    storeTile(tile, committingCache);
    tile->changedBits = 0;
    BitmapTile::freeData(tile->blockMasks);
    tile->blockMasks = nullptr;

    ScopedLock lock(mLock);
    for (CacheListener* listener : mCacheListeners)
        listener->onTileCommitted(this, tile->key, tile->tileX, tile->tileY, tile, committingCache);
}
