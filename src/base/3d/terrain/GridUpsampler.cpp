#include "base/3d/terrain/GridUpsampler.h"

#include <cstddef>
#include <utility>

GridUpsampler::GridUpsampler(uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, uint32_t shift)
    : mX0(x0), mY0(y0), mWidth(width), mHeight(height), mShift(shift), mScale(1u << shift), mCoarseX0(x0 >> shift),
      mCoarseY0(y0 >> shift), mOffsetX(x0 - ((x0 >> shift) << shift))
{
    if (width == 0 || height == 0)
        return; // an empty window needs no samples
    mCoarseWidth = ((width + x0 + mScale - 2) >> shift) - mCoarseX0 + 1;
    mCoarseHeight = ((height + y0 + mScale - 2) >> shift) - mCoarseY0 + 1;
    mCoarse.assign(size_t(mCoarseWidth) * mCoarseHeight, 0.0f);
    const size_t rowLength = (size_t(mCoarseWidth - 1) << shift) + 1;
    mRowA.assign(rowLength, 0.0f);
    mRowB.assign(rowLength, 0.0f);
    mWeight.resize(mScale + 1);
    mOneMinusWeight.resize(mScale + 1);
    for (uint32_t k = 0; k <= mScale; ++k)
    {
        mWeight[k] = float(k) / float(mScale);
        mOneMinusWeight[k] = 1.0f - mWeight[k];
    }
}

void GridUpsampler::expandRow(uint32_t coarseRow, float* fineRow) const
{
    const float* samples = mCoarse.data() + size_t(coarseRow) * mCoarseWidth;
    size_t out = 0;
    fineRow[out++] = samples[0];
    for (uint32_t c = 1; c < mCoarseWidth; ++c)
    {
        const float a = samples[c - 1];
        const float b = samples[c];
        if (mScale == 2)
        {
            fineRow[out++] = (a + b) * 0.5f;
        }
        else
        {
            for (uint32_t k = 1; k < mScale; ++k)
                fineRow[out++] = a * mOneMinusWeight[k] + b * mWeight[k];
        }
        fineRow[out++] = b;
    }
}

void GridUpsampler::produce(float* out, bool add)
{
    if (mWidth == 0 || mHeight == 0)
        return;
    const uint32_t lastRow = mY0 + mHeight - 1;
    uint32_t j = mCoarseY0 << mShift;
    float* previous = mRowA.data();
    float* current = mRowB.data();

    auto emit = [&](const float* source, uint32_t k, const float* other) {
        if (j >= mY0)
        {
            float* target = out + size_t(j - mY0) * mWidth;
            const float* a = source + mOffsetX;
            if (other == nullptr)
            {
                for (uint32_t x = 0; x < mWidth; ++x)
                    target[x] = add ? target[x] + a[x] : a[x];
            }
            else
            {
                const float* b = other + mOffsetX;
                const float w = mWeight[k];
                const float v = mOneMinusWeight[k];
                for (uint32_t x = 0; x < mWidth; ++x)
                {
                    const float value = w * a[x] + v * b[x];
                    target[x] = add ? target[x] + value : value;
                }
            }
        }
        return j++ == lastRow;
    };

    for (uint32_t i = 0; i < mCoarseHeight; ++i)
    {
        std::swap(previous, current);
        expandRow(i, current);
        if (i > 0)
        {
            for (uint32_t k = 1; k < mScale; ++k)
            {
                if (emit(current, k, previous))
                    return;
            }
        }
        if (emit(current, 0, nullptr))
            return;
    }
}

void GridUpsampler::write(float* out)
{
    produce(out, false);
}

void GridUpsampler::accumulate(float* out)
{
    produce(out, true);
}
