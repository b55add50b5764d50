#pragma once
// BC7 encoding of single 4x4 blocks, for flipped compressed textures whose blocks have no bit-exact
// mirror and for the texture converter. Only modes 6 (every block) and 1 (two-subset alternative
// for opaque blocks) are produced; a profile sets how hard the search works.
#include <cstdint>

struct BC7EncodeProfile
{
    // Opaque blocks also try the two-subset mode 1.
    bool tryMode1 = true;
    // Partitions scanned for mode 1 (at most 64), most likely first.
    uint32_t mode1Partitions = 64;
    // End-point refinement after the first fit: 0 none, 1 index nudges, 2 and above also stretches.
    uint32_t refinement = 4;
};

// texels: 16 RGBA8 texels in raster order (texel = 4 x row + column); block: 16 bytes, overwritten.
// Never fails. Safe to call from any number of threads. Without a profile the most thorough one.
void encodeBC7Block(const uint8_t* texels, uint8_t* block);
void encodeBC7Block(const uint8_t* texels, uint8_t* block, const BC7EncodeProfile& profile);
