#pragma once
// Decoders of the BC1 to BC5 block formats (S3TC DXT1-DXT5, RGTC1, RGTC2). Two families with
// deliberately different rounding: tile decoders (one block into a 4x4 RGBA8 tile, with bit
// replication and rounded interpolation) back pixel-format conversion; image decoders (a whole
// level into a linear array, plain shifts and exact integer division) back the texture preview and
// the heat-map export. Results of the two families must not be mixed up: tools compare against them.
#include <cstdint>

// Tile decoders: block bytes in, 64-byte tile of 16 RGBA8 texels (row-major) out.
// opaqueBlack selects colour 3 of three-colour blocks: (0,0,0,255) when set, (0,0,0,0) when not.
void decodeBC1Block(const uint8_t* block, uint8_t* tile, bool opaqueBlack);
// Writes only the alpha byte of each texel (nibble x 17).
void decodeBC2AlphaBlock(const uint8_t* block, uint8_t* tile);
// Channel 0-3 writes that byte of each texel; channel 4 or more writes (v, v, v, 255).
void decodeBC4BlockToChannel(const uint8_t* block, uint8_t* tile, uint32_t channel);

// Image decoders: block array in, caller-allocated texel array out. BC1, BC4 and BC5 decode only
// whole blocks (width / 4 by height / 4); BC2 and BC3 decode partial edge blocks clipped to the image.
void decodeBC1Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGB);
void decodeBC2Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGBA);
void decodeBC3Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGBA);
void decodeBC4Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outR);
void decodeBC4SImage(const uint8_t* blocks, uint32_t width, uint32_t height, int8_t* outR);
void decodeBC5Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRG);
void decodeBC5SImage(const uint8_t* blocks, uint32_t width, uint32_t height, int8_t* outRG);

// Image-family helpers. decodeBC1ColourRows writes R, G, B of the first columns x rows texels of an
// RGBA8 area (texel (x, r) at output + r x rowPitch + 4x) and leaves alpha alone.
void decodeBC1ColourRows(const uint8_t* block, uint32_t columns, uint32_t rows, uint32_t rowPitch, uint8_t* output);
// Texel (x, r) of the single-channel block lands at output + r x rowStride + x x texelStride.
void decodeBC4UnormBlock(const uint8_t* block, uint8_t* output, uint32_t texelStride, uint32_t rowStride);
void decodeBC4SnormBlock(const uint8_t* block, int8_t* output, uint32_t texelStride, uint32_t rowStride);
