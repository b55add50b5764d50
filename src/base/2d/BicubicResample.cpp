#include "base/2d/BicubicResample.h"

#include <cmath>
#include <cstring>

#include "base/2d/MitchellCubic.h"

namespace bicubic_resample_detail
{
inline uint32_t clampIndex(int64_t i, uint32_t size)
{
    if (i < 0)
        return 0;
    if (i >= int64_t(size))
        return size - 1;
    return static_cast<uint32_t>(i);
}
}

void resampleRgbFloatBicubic(const float* source, uint32_t srcWidth, uint32_t srcHeight, float* destination,
                             uint32_t dstWidth, uint32_t dstHeight)
{
    using bicubic_resample_detail::clampIndex;
    if (srcWidth == dstWidth && srcHeight == dstHeight)
    {
        std::memcpy(destination, source, size_t(srcWidth) * srcHeight * 3 * sizeof(float));
        return;
    }
    // An empty source has nothing to sample; an empty destination nothing to fill.
    if (srcWidth == 0 || srcHeight == 0 || dstWidth == 0 || dstHeight == 0)
        return;
    float scaleX = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
    float scaleY = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
    for (uint32_t i = 0; i < dstHeight; ++i)
    {
        float y = static_cast<float>(i) * scaleY + 0.5f;
        float fy = std::floor(y);
        float ty = y - fy;
        int64_t iy = static_cast<int64_t>(fy);
        uint32_t rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = clampIndex(iy - 1 + r, srcHeight);
        for (uint32_t j = 0; j < dstWidth; ++j)
        {
            float x = static_cast<float>(j) * scaleX + 0.5f;
            float fx = std::floor(x);
            float tx = x - fx;
            int64_t ix = static_cast<int64_t>(fx);
            uint32_t columns[4];
            for (int c = 0; c < 4; ++c)
                columns[c] = clampIndex(ix - 1 + c, srcWidth);
            float* out = destination + (size_t(i) * dstWidth + j) * 3;
            for (int channel = 0; channel < 3; ++channel)
            {
                float rowValues[4];
                for (int r = 0; r < 4; ++r)
                {
                    const float* row = source + size_t(rows[r]) * srcWidth * 3 + channel;
                    rowValues[r] = evaluateMitchellCubic(tx, row[size_t(columns[0]) * 3], row[size_t(columns[1]) * 3],
                                                         row[size_t(columns[2]) * 3], row[size_t(columns[3]) * 3],
                                                         MITCHELL_CUBIC_COEFFICIENTS);
                }
                out[channel] = evaluateMitchellCubic(ty, rowValues[0], rowValues[1], rowValues[2], rowValues[3],
                                                     MITCHELL_CUBIC_COEFFICIENTS);
            }
        }
    }
}
