#pragma once
// How the frame-buffer instructions read and write pixels, one 4x4 block at a time. A block's
// position is in scalar registers 0 (column) and 1 (row) of its batch index; the active block list
// names the blocks with at least one enabled lane. Operations check no bounds: the binder
// guarantees that every listed block lies inside the frame buffer at its scale.
#include <cstdint>

class DPUContext;
class BitmapTileCache;
class TiledBitmap;

class DPU_FrameBuffer
{
public:
    virtual ~DPU_FrameBuffer() = default;
    virtual void getSize(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel) = 0;
    // Lane (c, r) gets pixel ((4 bx + c) >> scale, (4 by + r) >> scale), zero-extended.
    virtual void loadBlocks(DPUContext& context, uint8_t isaRow, uint32_t scale, uint8_t reg,
                            const uint8_t* activeBlocks, uint32_t count) = 0;
    // As loadBlocks, enabled lanes only.
    virtual void loadBlocksMasked(DPUContext& context, uint8_t isaRow, uint32_t scale, uint8_t reg,
                                  const uint8_t* activeBlocks, uint32_t count) = 0;
    // Writes the enabled lanes; stores ignore the scale.
    virtual void storeBlocks(DPUContext& context, uint8_t isaRow, uint8_t reg, const uint8_t* activeBlocks,
                             uint32_t count) = 0;
    virtual void flush() = 0;
    virtual void release() = 0;
    virtual uint32_t describe(char* text, char* typeName, uint32_t lane) = 0;
    virtual uint32_t getValue(uint32_t x, uint32_t y) = 0;
};

// The frame buffer over a tiled bitmap, read and written through the calling thread's tile cache.
// Owns neither the bitmap nor the cache.
class TiledBitmapFrameBuffer : public DPU_FrameBuffer
{
public:
    TiledBitmapFrameBuffer(TiledBitmap* bitmap, BitmapTileCache* cache) : mBitmap(bitmap), mCache(cache) {}

    void getSize(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel) override;
    void loadBlocks(DPUContext& context, uint8_t isaRow, uint32_t scale, uint8_t reg, const uint8_t* activeBlocks,
                    uint32_t count) override;
    void loadBlocksMasked(DPUContext& context, uint8_t isaRow, uint32_t scale, uint8_t reg,
                          const uint8_t* activeBlocks, uint32_t count) override;
    void storeBlocks(DPUContext& context, uint8_t isaRow, uint8_t reg, const uint8_t* activeBlocks,
                     uint32_t count) override;
    void flush() override;
    void release() override;
    // text needs 96 bytes, typeName 32.
    uint32_t describe(char* text, char* typeName, uint32_t lane) override;
    uint32_t getValue(uint32_t x, uint32_t y) override;

    TiledBitmap* getBitmap() const { return mBitmap; }
    bool isDirty() const { return mDirty != 0; }

private:
    template <bool Masked>
    void load(DPUContext& context, uint32_t scale, uint8_t reg, const uint8_t* activeBlocks, uint32_t count);

    TiledBitmap* mBitmap;
    BitmapTileCache* mCache;
    uint8_t mDirty = 0;
};
