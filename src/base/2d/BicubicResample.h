#pragma once
// Resizing of three-channel float images (red, green, blue, nominally 0 to 1) with the separable
// Mitchell-Netravali cubic; every intermediate and final value is clamped to 0 to 1. The terrain
// resizes colour data held as floats with it.
#include <cstdint>

// Destination pixel (j, i) samples the source at (j * srcWidth / dstWidth + 0.5,
// i * srcHeight / dstHeight + 0.5), source rows and columns clamped to the image. Equal sizes copy.
// destination has room for dstWidth * dstHeight * 3 floats and does not overlap the source.
void resampleRgbFloatBicubic(const float* source, uint32_t srcWidth, uint32_t srcHeight, float* destination,
                             uint32_t dstWidth, uint32_t dstHeight);
