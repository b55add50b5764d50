#pragma once
// BC7 (BPTC unorm) blocks: the split into fields and its exact inverse (the vertical flip rewrites
// fields and repacks), and decoders into RGBA8, float and half-float texels. The partition shapes,
// anchor texels and interpolation weights here are shared with the BC6H decoder.
#include <cstdint>

struct BC7BlockFields
{
    // 0-7; 8 or more marks an invalid block.
    uint8_t mode;
    uint8_t partition;
    uint8_t rotation;
    uint8_t indexSelection;
    // Subset s owns end points 2s and 2s + 1; channels R, G, B, A as stored, without p-bits.
    uint8_t endPoints[6][4];
    uint8_t pBits[6];
    uint8_t primaryIndices[16];
    uint8_t secondaryIndices[16];
};

// False for an invalid block (only mode is then set).
bool unpackBC7Block(const uint8_t* block, BC7BlockFields& fields);
// The inverse of unpackBC7Block for every block it accepted.
void packBC7Block(uint8_t* block, const BC7BlockFields& fields);

// 16 RGBA8 texels, row-major; an invalid block gives transparent black.
void decodeBC7Block(const uint8_t* block, uint8_t* texels);
// 16 texels of 4 floats (byte / 255); mirrored stores the rows bottom-up.
void decodeBC7BlockToFloat(const uint8_t* block, float* texels, bool mirrored);
// Whole blocks only (width / 4 by height / 4), 4 halves per texel, row pitch width x 4 halves.
void decodeBC7Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint16_t* outHalves);

// (a x (64 - w) + b x w + 32) >> 6 with w the weight of the index; index bits other than 2, 3 or 4
// give 0. The colour variant writes R, G, B of the texel, the alpha variant A.
void interpolateBC7Colour(const uint8_t* a, const uint8_t* b, uint32_t index, uint32_t indexBits, uint8_t* texel);
void interpolateBC7Alpha(const uint8_t* a, const uint8_t* b, uint32_t index, uint32_t indexBits, uint8_t* texel);

// Subset of a texel (row-major 0-15) for 1, 2 or 3 subsets and a shape number 0-63.
uint32_t getBC7PartitionSubset(uint32_t numSubsets, uint32_t partition, uint32_t texel);
// Anchor texel of a subset; texel 0 for subset 0.
uint32_t getBC7AnchorTexel(uint32_t numSubsets, uint32_t partition, uint32_t subset);
// Interpolation weight in 1/64 of an index of 2, 3 or 4 bits; 0 for other widths.
uint32_t getBC7Weight(uint32_t indexBits, uint32_t index);
