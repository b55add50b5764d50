#pragma once
// Shared by the block-coder tests: photograph-like test surfaces and PSNR.
#include <cmath>
#include <cstdint>
#include <vector>

namespace compression_test
{
// Smooth shading, a few hard edges and some grain, like a photograph; alpha varies smoothly when
// withAlpha is set, else 255.
inline std::vector<uint8_t> makePhotoLikeImage(uint32_t width, uint32_t height, bool withAlpha, uint32_t seed = 1)
{
    std::vector<uint8_t> texels(size_t(width) * height * 4);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            state = state * 1664525u + 1013904223u;
            float grain = static_cast<float>((state >> 24) & 15) - 7.5f;
            float u = static_cast<float>(x) / static_cast<float>(width);
            float v = static_cast<float>(y) / static_cast<float>(height);
            float r = 128.0f + 100.0f * std::sin(6.0f * u + 2.0f * v);
            float g = 90.0f + 80.0f * v + ((x / 37 + y / 53) % 2 == 0 ? 40.0f : 0.0f);
            float b = 60.0f + 150.0f * u * v + (std::hypot(u - 0.6f, v - 0.4f) < 0.2f ? 60.0f : 0.0f);
            float a = withAlpha ? 255.0f * (0.5f + 0.5f * std::cos(5.0f * u - 3.0f * v)) : 255.0f;
            const float channels[4] = {r + grain, g + grain, b + grain, a};
            for (uint32_t c = 0; c < 4; ++c)
            {
                float value = channels[c] < 0.0f ? 0.0f : (channels[c] > 255.0f ? 255.0f : channels[c]);
                texels[(size_t(y) * width + x) * 4 + c] = static_cast<uint8_t>(value + 0.5f);
            }
        }
    }
    return texels;
}

// PSNR over the first `channels` channels of texels with `stride` bytes each.
inline double psnr(const uint8_t* a, uint32_t strideA, const uint8_t* b, uint32_t strideB, size_t texelCount,
                   uint32_t channels)
{
    double sum = 0.0;
    for (size_t i = 0; i < texelCount; ++i)
        for (uint32_t c = 0; c < channels; ++c)
        {
            double d = double(a[i * strideA + c]) - double(b[i * strideB + c]);
            sum += d * d;
        }
    double mse = sum / double(texelCount * channels);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
}
