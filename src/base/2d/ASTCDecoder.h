#pragma once
// Decoder of ASTC 2D low-dynamic-range blocks (16 bytes, footprints 4x4 to 12x12) into RGBA8 or
// float texels. Blocks that use reserved encodings or HDR features fail and write nothing.
#include <cstdint>

#include "base/2d/PixelFormat.h"

// Footprint of one of the 26 ASTC pixel formats; false (outputs 6 and 6) for any other format.
bool getASTCBlockSize(PixelFormat format, uint32_t& blockWidth, uint32_t& blockHeight);

// blockWidth x blockHeight RGBA8 texels, rows without padding; false for an error block (texels
// untouched). Each byte is the top 8 bits of the texel's UNORM16 value.
bool decodeASTCBlock(uint8_t* texels, const uint8_t* block, uint32_t blockWidth, uint32_t blockHeight);

// Result 0 on success; texels hold blockWidth x blockHeight x 4 floats (E / 65536, 1.0 for 65535).
uint32_t decodeASTCBlockToFloat(const uint8_t* block, uint32_t blockWidth, uint32_t blockHeight, float* texels);

// Whole image to float RGBA (4 floats per texel, row pitch width x 4). Logs and stops at the first
// failed block; texels written before it stay.
void decodeASTCImage(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                     float* output);
