#include "base/3d/densitymap/DensityMapModifier.h"

#include <algorithm>

#include "base/2d/BitmapTileCache.h"

DensityMapModifier::DensityMapModifier(TiledBitmap* target) : mTarget(target)
{
    if (mTarget == nullptr)
        return;
    const TiledBitmapInfo& info = mTarget->getInfo();
    mWidth = info.width;
    mHeight = info.height;
    mNumChannels = info.bits;
    mNumTypeIndexChannels = info.valueBits;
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

uint16_t* DensityMapModifier::readRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    mRectX = x0;
    mRectY = y0;
    mRectWidth = x1 > x0 ? x1 - x0 : 0;
    mRectHeight = y1 > y0 ? y1 - y0 : 0;
    mBuffer.reset(new uint16_t[size_t(mRectWidth) * mRectHeight + 1]());
    if (mTarget != nullptr && mRectWidth != 0 && mRectHeight != 0)
        BitmapTileCache::getCurrentThreadCache()->readRect16(mTarget, 0, mNumChannels, mRectX, mRectY, mRectWidth,
                                                             mRectHeight, mBuffer.get(), mRectWidth, nullptr);
    return mBuffer.get();
}

bool DensityMapModifier::writeRect()
{
    if (mTarget == nullptr || !mBuffer || mRectWidth == 0 || mRectHeight == 0)
        return false;
    return BitmapTileCache::getCurrentThreadCache()->writeRect16(mTarget, 0, mNumChannels, mRectX, mRectY,
                                                                 mRectWidth, mRectHeight, mBuffer.get(), mRectWidth);
}

void DensityMapModifier::markRectDirty(uint32_t changedChannelMask, uint64_t value, bool typeChanged, uint8_t flag)
{
    if (mTarget == nullptr)
        return;
    uint32_t x1 = uint32_t(std::min<uint64_t>(uint64_t(mRectX) + mRectWidth, mWidth));
    uint32_t y1 = uint32_t(std::min<uint64_t>(uint64_t(mRectY) + mRectHeight, mHeight));
    mTarget->markDirty(mRectX, mRectY, x1, y1, changedChannelMask, value, typeChanged, flag);
}

void DensityMapModifier::writeBinaryChannel(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t channel,
                                            const uint8_t* bytes)
{
    if (mTarget == nullptr || channel >= mNumChannels || w <= 0 || h <= 0)
        return;
    int64_t x0 = std::max<int64_t>(x, 0);
    int64_t y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(mWidth, std::max<int64_t>(0, int64_t(x) + w));
    int64_t y1 = std::min<int64_t>(mHeight, std::max<int64_t>(0, int64_t(y) + h));
    if (x0 >= x1 || y0 >= y1)
        return;
    uint32_t width = uint32_t(x1 - x0);
    uint32_t height = uint32_t(y1 - y0);
    // The mask's bytes become the channel's bits: above 128 is set.
    std::unique_ptr<uint8_t[]> bits(new uint8_t[size_t(width) * height]);
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint8_t* source = bytes + (size_t(y0 - y) + row) * size_t(w) + size_t(x0 - x);
        for (uint32_t column = 0; column < width; ++column)
            bits[size_t(row) * width + column] = source[column] > 128 ? 1 : 0;
    }
    BitmapTileCache::getCurrentThreadCache()->writeRect8(mTarget, channel, 1, uint32_t(x0), uint32_t(y0), width,
                                                         height, bits.get(), width);
    mTarget->markDirty(uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1), 1u << channel, ~0ull, false, 1);
}

uint32_t DensityMapModifier::readPixelBits(uint32_t x, uint32_t y, uint32_t firstChannel, uint32_t numBits)
{
    if (mTarget == nullptr)
        return 0;
    uint32_t value = BitmapTileCache::getCurrentThreadCache()->getValue(mTarget, x, y);
    value = firstChannel >= 32 ? 0 : value >> firstChannel;
    if (numBits != 0 && numBits < 32)
        value &= (1u << numBits) - 1;
    return value;
}

void DensityMapModifier::readValues(uint32_t firstChannel, uint32_t numBits, uint32_t x, uint32_t y, uint32_t w,
                                    uint32_t h, uint16_t* out, uint32_t stride)
{
    if (mTarget == nullptr || w == 0 || h == 0)
        return;
    BitmapTileCache::getCurrentThreadCache()->readRect16(mTarget, firstChannel, numBits, x, y, w, h, out, stride,
                                                         nullptr);
}

void DensityMapModifier::writePixel(int32_t x, int32_t y, uint32_t value)
{
    if (mTarget == nullptr || x < 0 || y < 0 || uint32_t(x) >= mWidth || uint32_t(y) >= mHeight)
        return;
    uint32_t mask = mNumChannels >= 32 ? 0xFFFFFFFFu : (1u << mNumChannels) - 1;
    BitmapTileCache::getCurrentThreadCache()->setValueBits(mTarget, uint32_t(x), uint32_t(y), value, mask);
}
