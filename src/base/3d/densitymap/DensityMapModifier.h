#pragma once
// The engine's short-lived handle for reading and writing a rectangle of a TiledBitmap (a density
// map in most cases) through the calling thread's BitmapTileCache: read a rectangle into a 16-bit
// buffer, change the values, write them back, then mark the rectangle dirty. It listens for the
// deletion of its bitmap so that it never touches a bitmap that is gone; the target is null from
// then on, and users check it before use.
#include <cstdint>
#include <memory>

#include "base/2d/TiledBitmap.h"

class DensityMapModifier : public TiledBitmap::DeletedListener
{
public:
    explicit DensityMapModifier(TiledBitmap* target);
    ~DensityMapModifier() override;
    DensityMapModifier(const DensityMapModifier&) = delete;
    DensityMapModifier& operator=(const DensityMapModifier&) = delete;

    void onBitmapDeleted(TiledBitmap* bitmap) override;

    // The whole value of pixel (x, y); 0 outside the bitmap and after its deletion.
    uint32_t getValue(int32_t x, int32_t y);

    // Makes [x0, x1) x [y0, y1) the current rectangle and reads all channels of its pixels into a
    // new buffer (row stride = rectangle width). The buffer is the modifier's: it lives until the
    // next readRect or the modifier's end. Returns it.
    uint16_t* readRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // Writes the buffer back to the current rectangle, all channels.
    bool writeRect();
    // Marks the current rectangle, clipped to the bitmap, dirty.
    void markRectDirty(uint32_t changedChannelMask, uint64_t value, bool typeChanged, uint8_t flag);
    // Sets one channel of the rectangle from a w x h byte mask (a byte above 128 sets it, others
    // clear it); only the part inside the bitmap is written and marked dirty with the channel's bit.
    void writeBinaryChannel(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t channel, const uint8_t* bytes);
    // The pixel's bits from firstChannel up, numBits of them (0 or 32: all).
    uint32_t readPixelBits(uint32_t x, uint32_t y, uint32_t firstChannel, uint32_t numBits);
    // A bit field of a rectangle into the caller's buffer.
    void readValues(uint32_t firstChannel, uint32_t numBits, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    uint16_t* out, uint32_t stride);
    // Sets all channel bits of one pixel; pixels outside the bitmap are ignored.
    void writePixel(int32_t x, int32_t y, uint32_t value);

    TiledBitmap* getTarget() const { return mTarget; }
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    uint32_t getNumChannels() const { return mNumChannels; }
    uint32_t getNumTypeIndexChannels() const { return mNumTypeIndexChannels; }
    uint32_t getRectX() const { return mRectX; }
    uint32_t getRectY() const { return mRectY; }
    uint32_t getRectWidth() const { return mRectWidth; }
    uint32_t getRectHeight() const { return mRectHeight; }
    uint16_t* getBuffer() const { return mBuffer.get(); }

private:
    TiledBitmap* mTarget;
    uint32_t mNumTypeIndexChannels = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // The bitmap's bits per pixel.
    uint32_t mNumChannels = 0;
    uint32_t mRectX = 0;
    uint32_t mRectY = 0;
    uint32_t mRectWidth = 0;
    uint32_t mRectHeight = 0;
    std::unique_ptr<uint16_t[]> mBuffer;
};
