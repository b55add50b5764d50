#pragma once
// The working copy of one tile of a TiledBitmap, held by one thread's BitmapTileCache, and the
// operations on it: default filling, single values, whole tiles and bit-field channels through 8-
// and 16-bit buffers, and 4x4 blocks of 32-bit lanes for the program machine's frame buffer.
// Every operation touches only the tile it is given; the owning cache does the locking.
//
// Pixel (x, y) is value number (y << log2 tile width) + x of the data. Whole-tile buffers hold one
// value per pixel in data order. A block buffer is 16 u32 lanes, lane r x 4 + c = block row r,
// column c; a lane-mask buffer has the same shape and selects a lane by its top bit.
#include <cstdint>

struct TiledBitmapInfo;

struct BitmapTile
{
    const TiledBitmapInfo* info = nullptr;
    uint32_t key = 0;
    uint16_t tileX = 0;
    uint16_t tileY = 0;
    uint32_t format = 0;      // TileStorageFormat
    uint32_t changedBits = 0; // OR of (old XOR new) of every value written since the last commit
    uint16_t* blockMasks = nullptr; // one per 4x4 block, bit (y % 4) x 4 + (x % 4) per written pixel
    void* data = nullptr;
    uint64_t packedSerial = 0;

    BitmapTile() = default;
    ~BitmapTile() { freeStorage(); }
    BitmapTile(const BitmapTile&) = delete;
    BitmapTile& operator=(const BitmapTile&) = delete;

    // Tile data and block masks come from here: 16-byte aligned, rounded up to 16 bytes, so the
    // whole-tile kernels may work in full vectors.
    static void* allocateData(uint32_t bytes);
    static void freeData(void* block);

    // Gives a tile without data storage holding the default value everywhere.
    void fillDefault();
    // Allocates zeroed block masks when the tile has none.
    void allocateBlockMasks();
    void freeStorage();

    uint32_t getValue(uint32_t x, uint32_t y) const;
    // Stores value AND value mask; a changed pixel marks its block-mask bit and the changed bits.
    void setValue(uint32_t x, uint32_t y, uint32_t value);

    void readChannel8(uint32_t firstBit, uint32_t width, uint8_t* out) const;
    void readChannel16(uint32_t firstBit, uint32_t width, uint16_t* out) const;
    void writeAll8(uint32_t width, const uint8_t* in, uint32_t changed);
    void writeAll16(uint32_t width, const uint16_t* in, uint32_t changed);
    void writeChannel8(uint32_t firstBit, uint32_t width, const uint8_t* in, uint32_t changed);
    void writeChannel16(uint32_t firstBit, uint32_t width, const uint16_t* in, uint32_t changed);

    // Level 0: the 4x4 pixels from (x, y); level 1: each pixel from (x, y) on covers 2x2 lanes;
    // level 2 and above: pixel (x, y) in every lane.
    void readBlock(uint32_t x, uint32_t y, uint32_t level, uint32_t* out) const;
    void readBlockMasked(uint32_t x, uint32_t y, uint32_t level, uint32_t* out, const uint32_t* laneMasks) const;
    // x and y multiples of 4; the tile must have block masks.
    void writeBlockMasked(uint32_t x, uint32_t y, const uint32_t* in, const uint32_t* laneMasks);
};

// The bit-field kernels shared by the tile operations and packed tiles. Extraction gives
// (v >> firstBit) AND the low-width mask of every value, saturated to the target; insertion
// replaces the field (low-width mask << firstBit) of every value with the input. A shift of at
// least the source lane width gives 0. Formats are TileStorageFormat values with data.
namespace TileBitField
{
void extract8(const void* source, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, uint8_t* out);
void extract16(const void* source, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width,
               uint16_t* out);
void insert8(void* target, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, const uint8_t* in);
// The input is first ANDed with the low-width mask and, for 8-bit storage, saturated to 255.
void insert16(void* target, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width,
              const uint16_t* in);
// Low width bits set; all 32 for width 32 and above.
inline uint32_t lowMask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}
}
