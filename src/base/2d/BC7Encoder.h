#pragma once
// BC7 encoding of single 4x4 blocks. The engine decodes BC7 everywhere but encodes it only where a
// compressed texture is flipped and a block has no bit-exact mirror: that block is decoded,
// mirrored as texels and encoded again here. Only modes 6 (every block) and 1 (two-subset
// alternative for opaque blocks) are produced, with one fixed set of search settings.
#include <cstdint>

// texels: 16 RGBA8 texels in raster order (texel = 4 x row + column); block: 16 bytes, overwritten.
// Never fails. Safe to call from any number of threads.
void encodeBC7Block(const uint8_t* texels, uint8_t* block);
