#pragma once
// The compressed form of one BitmapTile, kept by sparse bitmaps for every tile that holds data:
// each channel of the bitmap's layout is coded on its own with a small lossless codec that picks
// raw values, offsets of fewer bits from the minimum, or (up to 8 bits) a palette of at most 16
// values. The streams of the channels follow each other without headers of their own.
//
// A codec stream is little-endian, least significant bit first: a header, zero bits to the next
// byte, then one k-bit value per pixel in data order. Channels wider than 16 bits are coded as two
// pieces, the low d bits (d = 5 below 22 bits, else width - 16) and then the rest.
#include <cstdint>

struct BitmapTile;

struct PackedTile
{
    uint8_t* bytes = nullptr; // the stream, owned
    uint32_t size = 0;
    uint32_t tileIndex = 0; // tile key AND tile-index mask
    int64_t stamp = 0;      // performance counter when made
    uint64_t serial = 0;    // set by the owner

    PackedTile() = default;
    ~PackedTile() { delete[] bytes; }
    PackedTile(const PackedTile&) = delete;
    PackedTile& operator=(const PackedTile&) = delete;
};

// A new packed tile for the tile's data, or null when the stream equals previous's (which may be
// null). A tile without data is packed as holding the default value. The caller owns the result.
PackedTile* packTile(const BitmapTile& tile, const PackedTile* previous);
// Gives the tile data in the storage format decoded from the stream. False, with an error logged
// and the tile holding the default value, when the stream is shorter than its headers say.
bool unpackTile(BitmapTile& tile, const PackedTile& packed);
// Takes the decoded value of every pixel the tile's block masks do not mark as written (every
// pixel of a tile without block masks or data). Returns the packed tile's serial.
uint64_t mergePackedTile(BitmapTile& tile, const PackedTile& packed);
// Every pixel not marked as written becomes value (truncated to the storage width); a tile without
// data is left alone.
void resetUnwrittenPixels(BitmapTile& tile, uint32_t value);
