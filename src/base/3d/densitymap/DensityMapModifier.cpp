#include "base/3d/densitymap/DensityMapModifier.h"

#include "base/2d/BitmapTileCache.h"

DensityMapModifier::DensityMapModifier(TiledBitmap* target) : mTarget(target), mWidth(0), mHeight(0), mNumChannels(0)
{
    if (mTarget == nullptr)
        return;
    const TiledBitmapInfo& info = mTarget->getInfo();
    mWidth = info.width;
    mHeight = info.height;
    mNumChannels = info.bits;
    mTarget->addDeletedListener(this);
}

DensityMapModifier::~DensityMapModifier()
{
    if (mTarget != nullptr)
        mTarget->removeDeletedListener(this);
}

void DensityMapModifier::onBitmapDeleted(TiledBitmap*)
{
    mTarget = nullptr;
}

uint32_t DensityMapModifier::getValue(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= mWidth || static_cast<uint32_t>(y) >= mHeight)
        return 0;
    // Users never read through a detached modifier; should one do so, there is no bitmap to read.
    if (mTarget == nullptr)
        return 0;
    return BitmapTileCache::getCurrentThreadCache()->getValue(mTarget, static_cast<uint32_t>(x),
                                                              static_cast<uint32_t>(y));
}
