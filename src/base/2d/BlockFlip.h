#pragma once
// Vertical mirrors of runs of BC blocks, one per block family: each rewrites blockCount blocks in
// place so that they decode with their four rows in reverse order. qualityLoss is only ever set
// (by the BC7 routine, when a block had to be re-encoded).
#include <cstdint>

void flipBC1Block(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
void flipBC2Block(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
void flipBC3Block(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
void flipBC4Block(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
void flipBC5Block(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
void flipBC7Blocks(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss);
