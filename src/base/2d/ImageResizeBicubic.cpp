#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/2d/ImageUtil.h"

namespace image_resize_bicubic_detail
{
// The Mitchell-Netravali cubic with B = C = 1/3.
float mitchell(float x)
{
    constexpr float B = 1.0f / 3.0f;
    constexpr float C = 1.0f / 3.0f;
    x = std::fabs(x);
    if (x < 1.0f)
        return ((12.0f - 9.0f * B - 6.0f * C) * x * x * x + (-18.0f + 12.0f * B + 6.0f * C) * x * x + (6.0f - 2.0f * B)) /
               6.0f;
    if (x < 2.0f)
        return ((-B - 6.0f * C) * x * x * x + (6.0f * B + 30.0f * C) * x * x + (-12.0f * B - 48.0f * C) * x +
                (8.0f * B + 24.0f * C)) /
               6.0f;
    return 0.0f;
}

struct Tap
{
    uint32_t first = 0;
    std::vector<float> weights;
};

// Per destination pixel: the first source pixel and the normalised weights of the ones it reads.
std::vector<Tap> buildTaps(uint32_t sourceSize, uint32_t destinationSize)
{
    std::vector<Tap> taps(destinationSize);
    const float ratio = float(sourceSize) / float(destinationSize);
    const float scale = std::max(1.0f, ratio);
    const float support = 2.0f * scale;
    for (uint32_t i = 0; i < destinationSize; ++i)
    {
        const float centre = (float(i) + 0.5f) * ratio - 0.5f;
        const int32_t lo = int32_t(std::floor(centre - support)) + 1;
        const int32_t hi = int32_t(std::ceil(centre + support)) - 1;
        Tap& tap = taps[i];
        // Source indices are clamped at the edges; the weights of clamped taps add up on the edge pixel.
        const int32_t first = std::max(lo, 0);
        const int32_t last = std::min(hi, int32_t(sourceSize) - 1);
        tap.first = uint32_t(first);
        tap.weights.assign(size_t(last - first + 1), 0.0f);
        float sum = 0.0f;
        for (int32_t j = lo; j <= hi; ++j)
        {
            const float w = mitchell((float(j) - centre) / scale);
            const int32_t clamped = std::clamp(j, first, last);
            tap.weights[size_t(clamped - first)] += w;
            sum += w;
        }
        if (sum != 0.0f)
        {
            for (float& w : tap.weights)
                w /= sum;
        }
    }
    return taps;
}
}

void ImageUtil::resizeBicubicFloatRGB(const float* source, uint32_t sourceWidth, uint32_t sourceHeight,
                                      float* destination, uint32_t destinationWidth, uint32_t destinationHeight)
{
    using namespace image_resize_bicubic_detail;
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight)
    {
        std::memcpy(destination, source, size_t(sourceWidth) * sourceHeight * 3 * sizeof(float));
        return;
    }
    if (sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 || destinationHeight == 0)
        return;
    const std::vector<Tap> columns = buildTaps(sourceWidth, destinationWidth);
    const std::vector<Tap> rows = buildTaps(sourceHeight, destinationHeight);
    // Horizontal pass into a buffer of source rows at the destination width, then the vertical pass.
    std::vector<float> horizontal(size_t(destinationWidth) * sourceHeight * 3, 0.0f);
    for (uint32_t y = 0; y < sourceHeight; ++y)
    {
        const float* in = source + size_t(y) * sourceWidth * 3;
        float* out = &horizontal[size_t(y) * destinationWidth * 3];
        for (uint32_t x = 0; x < destinationWidth; ++x)
        {
            const Tap& tap = columns[x];
            float r = 0.0f, g = 0.0f, b = 0.0f;
            for (size_t k = 0; k < tap.weights.size(); ++k)
            {
                const float* p = in + (tap.first + k) * 3;
                r += p[0] * tap.weights[k];
                g += p[1] * tap.weights[k];
                b += p[2] * tap.weights[k];
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    for (uint32_t y = 0; y < destinationHeight; ++y)
    {
        const Tap& tap = rows[y];
        float* out = destination + size_t(y) * destinationWidth * 3;
        std::fill(out, out + size_t(destinationWidth) * 3, 0.0f);
        for (size_t k = 0; k < tap.weights.size(); ++k)
        {
            const float* in = &horizontal[(tap.first + k) * destinationWidth * 3];
            const float w = tap.weights[k];
            for (uint32_t i = 0; i < destinationWidth * 3; ++i)
                out[i] += in[i] * w;
        }
    }
}
