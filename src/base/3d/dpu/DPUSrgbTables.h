#pragma once
// The DPU's own sRGB tables, shared by the dequantize and quantize handlers of every handler set and
// by the pixel-format kernels. They are not the 16-bit tables of base/misc/SrgbTables.h: these hold
// single-precision values and 8-bit codes whose exact bits are part of the instruction set.
//
// srgbDecodeTable[c]: the linear value of the 8-bit sRGB code c, worked out in double precision
// (c/255/12.92 up to code 10, else ((c/255 + 0.055)/1.055)^2.4), rounded to six decimals and stored as
// the nearest float; 23 entries sit one millionth above that rule, as the instruction set fixes them.
// srgbEncodeTable[i]: the 8-bit sRGB code of the linear value i/1023, floor(255 E + 0.5).
// Both are padded past their last entry so a 32-bit (or wider) read at the last index stays inside.
#include <cstdint>

constexpr uint32_t SRGB_DECODE_ENTRIES = 256;
constexpr uint32_t SRGB_DECODE_TABLE_SIZE = SRGB_DECODE_ENTRIES + 8;
constexpr uint32_t SRGB_ENCODE_ENTRIES = 1024;
constexpr uint32_t SRGB_ENCODE_TABLE_SIZE = SRGB_ENCODE_ENTRIES + 4;

extern const float srgbDecodeTable[SRGB_DECODE_TABLE_SIZE];
extern const uint8_t srgbEncodeTable[SRGB_ENCODE_TABLE_SIZE];
