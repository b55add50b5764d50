#pragma once
// Box-filtered mip chains of 8-bit images, for textures whose data arrives without mips.
#include <cstdint>

// multiplier x the sum of width x height x depth over the levels from firstLevel on (each
// dimension shifted right by the level, at least 1), up to firstLevel + extraLevels, stopping early
// once all three dimensions have reached 1.
uint64_t getMipChainTexelCount(uint32_t firstLevel, uint32_t extraLevels, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t multiplier);

// For every slice (level 0 of each, one after another in source) computes levels 1 to levelCount
// into destination, slice after slice, level after level; each level from the previous one.
void buildByteMipChain(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t bytesPerPixel, uint32_t sliceCount, uint32_t levelCount, bool sRGB);

// The 2 x 2 (2D) or 2 x 2 x 2 (3D) box average of 8-bit channels, truncating; a dimension of 1 is
// not halved. width, height and depth are the source's.
void boxFilterBytes(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                    uint32_t bytesPerPixel);
// As boxFilterBytes, but the first three channels are averaged in linear light.
void boxFilterBytesSrgb(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t depth,
                        uint32_t bytesPerPixel);
