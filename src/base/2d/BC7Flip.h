#pragma once
// Vertical mirror of single BC7 blocks, used when compressed textures are flipped upside down.
// Most blocks are rewritten bit-exactly by moving indices, end points and the partition shape;
// blocks whose mirrored shape does not exist (or lies outside what their mode can address) are
// decoded, mirrored and encoded again, and the caller is told about the loss.
#include <cstdint>

// Rewrites the 16 bytes in place so that they decode to the texels with the rows in reverse order.
// Sets qualityLoss to 1 only when the block had to be re-encoded; never clears it.
void flipBC7Block(uint8_t* block, uint8_t& qualityLoss);

// The exact rewrite alone: true when the block was rewritten, or is invalid and was left as it
// was; false (block unchanged) when the format has no exact mirror of it.
bool flipBC7BlockGeneric(uint8_t* block);

// Mirrored shape of a two- or three-subset partition shape, or -1 when none exists. subsetMap (may
// be null) receives, per old subset, the subset it becomes in the mirrored shape.
int32_t getBC7MirroredPartition(uint32_t numSubsets, uint32_t partition, uint8_t* subsetMap);
