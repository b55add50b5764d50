#pragma once
// The engine's short-lived handle for reading the pixels of a TiledBitmap (a density map in most
// cases) through the calling thread's BitmapTileCache. It listens for the deletion of its bitmap so
// that it never touches a bitmap that is gone; the target is null from then on.
#include <cstdint>

#include "base/2d/TiledBitmap.h"

class DensityMapModifier : public TiledBitmap::DeletedListener
{
public:
    explicit DensityMapModifier(TiledBitmap* target);
    ~DensityMapModifier() override;
    DensityMapModifier(const DensityMapModifier&) = delete;
    DensityMapModifier& operator=(const DensityMapModifier&) = delete;

    void onBitmapDeleted(TiledBitmap* bitmap) override;

    // The value of pixel (x, y) through the calling thread's tile cache (created on the thread's
    // first read and freed when the thread ends); 0 outside the bitmap and after its deletion.
    uint32_t getValue(int32_t x, int32_t y);

    TiledBitmap* getTarget() const { return mTarget; }
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    uint32_t getNumChannels() const { return mNumChannels; }

private:
    TiledBitmap* mTarget;
    uint32_t mWidth;
    uint32_t mHeight;
    // The bitmap's bits per pixel.
    uint32_t mNumChannels;
};
