#pragma once
// Unsigned BC6H (BC6H_UF16) encoding. Every block is coded in the single-region mode with
// 10-bit end points and 4-bit indices: the one mode without end-point deltas, so no block can
// fail to fit, at the price of the finer two-region shapes. Errors are measured on the half-float
// bit patterns, which keeps the fit even across the exponent range.
#include <cstdint>

// texels: 16 texels of 4 half floats (R, G, B, A; alpha ignored) in raster order; block: 16 bytes.
// Negative values and NaN code as 0, values beyond the largest finite half as that value.
void encodeBC6HBlock(const uint16_t* texels, uint8_t* block);

// A whole surface of width x height texels (4 halves each, rows without padding) into
// ceil(width / 4) x ceil(height / 4) blocks; partial edge blocks repeat the edge texels.
void encodeBC6HImage(const uint16_t* texels, uint32_t width, uint32_t height, uint8_t* blocks);
