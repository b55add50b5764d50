#include "base/2d/MipChain.h"

#include <algorithm>

#include "base/misc/SrgbTables.h"

namespace mip_chain_detail
{
template <typename Average>
void boxFilter(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t bytesPerPixel, Average average)
{
    const uint32_t outWidth = std::max(width / 2, 1u);
    const uint32_t outHeight = std::max(height / 2, 1u);
    const uint32_t outDepth = std::max(depth / 2, 1u);
    const bool volume = depth > 1;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    const size_t sliceBytes = rowBytes * height;
    for (uint32_t z = 0; z < outDepth; ++z)
    {
        const uint32_t z0 = depth > 1 ? 2 * z : 0;
        const uint32_t z1 = depth > 1 ? std::min(2 * z + 1, depth - 1) : 0;
        for (uint32_t y = 0; y < outHeight; ++y)
        {
            const uint32_t y0 = height > 1 ? 2 * y : 0;
            const uint32_t y1 = height > 1 ? std::min(2 * y + 1, height - 1) : 0;
            for (uint32_t x = 0; x < outWidth; ++x)
            {
                const uint32_t x0 = width > 1 ? 2 * x : 0;
                const uint32_t x1 = width > 1 ? std::min(2 * x + 1, width - 1) : 0;
                const uint8_t* texels[8] = {
                    source + z0 * sliceBytes + y0 * rowBytes + size_t(x0) * bytesPerPixel,
                    source + z0 * sliceBytes + y0 * rowBytes + size_t(x1) * bytesPerPixel,
                    source + z0 * sliceBytes + y1 * rowBytes + size_t(x0) * bytesPerPixel,
                    source + z0 * sliceBytes + y1 * rowBytes + size_t(x1) * bytesPerPixel,
                    source + z1 * sliceBytes + y0 * rowBytes + size_t(x0) * bytesPerPixel,
                    source + z1 * sliceBytes + y0 * rowBytes + size_t(x1) * bytesPerPixel,
                    source + z1 * sliceBytes + y1 * rowBytes + size_t(x0) * bytesPerPixel,
                    source + z1 * sliceBytes + y1 * rowBytes + size_t(x1) * bytesPerPixel,
                };
                uint8_t* out = destination + ((size_t(z) * outHeight + y) * outWidth + x) * bytesPerPixel;
                for (uint32_t c = 0; c < bytesPerPixel; ++c)
                    out[c] = average(texels, volume ? 8u : 4u, c);
            }
        }
    }
}
}

uint64_t getMipChainTexelCount(uint32_t firstLevel, uint32_t extraLevels, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t multiplier)
{
    uint64_t total = 0;
    for (uint32_t level = firstLevel; level <= firstLevel + extraLevels && level < 32; ++level)
    {
        const uint64_t w = std::max(width >> level, 1u);
        const uint64_t h = std::max(height >> level, 1u);
        const uint64_t d = std::max(depth >> level, 1u);
        total += w * h * d;
        if (w == 1 && h == 1 && d == 1)
            break;
    }
    return total * multiplier;
}

void boxFilterBytes(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                    uint32_t bytesPerPixel)
{
    mip_chain_detail::boxFilter(destination, source, width, height, depth, bytesPerPixel,
                                [](const uint8_t* const* texels, uint32_t count, uint32_t channel) {
                                    uint32_t sum = 0;
                                    for (uint32_t i = 0; i < count; ++i)
                                        sum += texels[i][channel];
                                    return static_cast<uint8_t>(sum >> (count == 8 ? 3 : 2));
                                });
}

void boxFilterBytesSrgb(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                        uint32_t bytesPerPixel)
{
    mip_chain_detail::boxFilter(destination, source, width, height, depth, bytesPerPixel,
                                [](const uint8_t* const* texels, uint32_t count, uint32_t channel) {
                                    uint32_t sum = 0;
                                    if (channel < 3)
                                    {
                                        for (uint32_t i = 0; i < count; ++i)
                                            sum += srgbToLinearTable[texels[i][channel]];
                                        return linearToSrgbTable[std::min(sum >> (count == 8 ? 8 : 7), 2047u)];
                                    }
                                    for (uint32_t i = 0; i < count; ++i)
                                        sum += texels[i][channel];
                                    return static_cast<uint8_t>(sum >> (count == 8 ? 3 : 2));
                                });
}

void buildByteMipChain(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t bytesPerPixel, uint32_t sliceCount, uint32_t levelCount, bool sRGB)
{
    const size_t levelZeroBytes = size_t(width) * height * depth * bytesPerPixel;
    uint8_t* out = destination;
    for (uint32_t slice = 0; slice < sliceCount; ++slice)
    {
        const uint8_t* previous = source + slice * levelZeroBytes;
        uint32_t w = width, h = height, d = depth;
        for (uint32_t level = 1; level <= levelCount; ++level)
        {
            if (sRGB)
                boxFilterBytesSrgb(out, previous, w, h, d, bytesPerPixel);
            else
                boxFilterBytes(out, previous, w, h, d, bytesPerPixel);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
            d = std::max(d / 2, 1u);
            previous = out;
            out += size_t(w) * h * d * bytesPerPixel;
        }
    }
}
