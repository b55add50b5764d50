#include <cstdio>

#include "base/2d/BitmapTile.h"
#include "base/2d/BitmapTileCache.h"
#include "base/2d/TiledBitmap.h"
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFrameBuffer.h"

void TiledBitmapFrameBuffer::getSize(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel)
{
    const TiledBitmapInfo& info = mBitmap->getInfo();
    width = info.width;
    height = info.height;
    bitsPerPixel = info.bits;
}

template <bool Masked>
void TiledBitmapFrameBuffer::load(DPUContext& context, uint32_t scale, uint8_t reg, const uint8_t* activeBlocks,
                                  uint32_t count)
{
    static const uint32_t ALL_LANES[16] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
                                           ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    const TiledBitmapInfo& info = mBitmap->getInfo();
    const uint32_t* columns = context.scalarRegister(0);
    const uint32_t* rows = context.scalarRegister(1);
    const uint32_t level = scale > 2 ? 2 : scale;
    // Neighbouring blocks mostly share a tile: one cache lookup per run of blocks in the same tile.
    uint32_t lastTileX = 0xFFFFFFFFu;
    uint32_t lastTileY = 0xFFFFFFFFu;
    BitmapTile* tile = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t block = activeBlocks[i];
        uint32_t px = (4u * columns[block]) >> scale;
        uint32_t py = (4u * rows[block]) >> scale;
        uint32_t* out = context.vectorBlock(reg, block);
        const uint32_t* masks = Masked ? context.laneMasks[block] : ALL_LANES;
        uint32_t tileX = px >> info.log2TileWidth;
        uint32_t tileY = py >> info.log2TileHeight;
        if (tileX != lastTileX || tileY != lastTileY)
        {
            tile = mCache->getTile(info, tileX, tileY, 2);
            lastTileX = tileX;
            lastTileY = tileY;
        }
        if (tile)
        {
            tile->readBlockMasked(px & (info.tileWidth - 1u), py & (info.tileHeight - 1u), level, out, masks);
        }
        else
        {
            for (uint32_t lane = 0; lane < 16; ++lane)
                if (masks[lane])
                    out[lane] = info.defaultValue;
        }
    }
}

void TiledBitmapFrameBuffer::loadBlocks(DPUContext& context, uint8_t, uint32_t scale, uint8_t reg,
                                        const uint8_t* activeBlocks, uint32_t count)
{
    load<false>(context, scale, reg, activeBlocks, count);
}

void TiledBitmapFrameBuffer::loadBlocksMasked(DPUContext& context, uint8_t, uint32_t scale, uint8_t reg,
                                              const uint8_t* activeBlocks, uint32_t count)
{
    load<true>(context, scale, reg, activeBlocks, count);
}

void TiledBitmapFrameBuffer::storeBlocks(DPUContext& context, uint8_t, uint8_t reg, const uint8_t* activeBlocks,
                                         uint32_t count)
{
    const TiledBitmapInfo& info = mBitmap->getInfo();
    const uint32_t* columns = context.scalarRegister(0);
    const uint32_t* rows = context.scalarRegister(1);
    uint32_t lastTileX = 0xFFFFFFFFu;
    uint32_t lastTileY = 0xFFFFFFFFu;
    BitmapTile* tile = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t block = activeBlocks[i];
        uint32_t px = 4u * columns[block];
        uint32_t py = 4u * rows[block];
        uint32_t tileX = px >> info.log2TileWidth;
        uint32_t tileY = py >> info.log2TileHeight;
        if (tileX != lastTileX || tileY != lastTileY)
        {
            tile = mCache->getTileForWrite(info, tileX, tileY, 2);
            lastTileX = tileX;
            lastTileY = tileY;
        }
        if (!tile)
            continue; // a read-only cache, or no tile: the store does nothing
        tile->writeBlockMasked(px & (info.tileWidth - 1u), py & (info.tileHeight - 1u), context.vectorBlock(reg, block),
                               context.laneMasks[block]);
        mDirty = 1;
    }
}

void TiledBitmapFrameBuffer::flush()
{
    if (!mDirty)
        return;
    mCache->flushBitmap(mBitmap);
    mDirty = 0;
}

void TiledBitmapFrameBuffer::release()
{
    mCache->removeBitmap(mBitmap);
    mDirty = 0;
}

uint32_t TiledBitmapFrameBuffer::describe(char* text, char* typeName, uint32_t)
{
    const TiledBitmapInfo& info = mBitmap->getInfo();
    snprintf(text, 96, "%hu x %hu [%hux%hu] @ %hhubpp [%p]", uint16_t(info.tilesX * info.tileWidth),
             uint16_t(info.tilesY * info.tileHeight), info.tileWidth, info.tileHeight, info.bits,
             static_cast<void*>(this));
    snprintf(typeName, 32, "SparseDensityMap");
    return 0;
}

uint32_t TiledBitmapFrameBuffer::getValue(uint32_t x, uint32_t y)
{
    return mCache->getValue(mBitmap, x, y);
}
