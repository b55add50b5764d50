#pragma once
// QDM, the file of chunked density maps: a small header and then every compression range of every
// 32 x 32 chunk as the block it is in memory (bits per pixel, palette, cell bits), so that loading
// and saving cost little more than copying. QDMZ ("ZMDF") is the same data in a zlib stream; it is
// read, never written. A file whose compression ranges differ from the map's is regrouped into the
// map's ranges while it is read. All numbers are little-endian.
#include <cstdint>

class ChunkedBitSquare;
class File;

namespace QdmFile
{
constexpr uint32_t MAGIC = 0x46444D21;      // "!MDF"
constexpr uint32_t MAGIC_ZLIB = 0x46444D5A; // "ZMDF"
constexpr uint32_t MAGIC_OLD = 0x204D4446;  // "FDM "

// Reads the whole file and parses it into the storage.
bool readFile(ChunkedBitSquare& storage, const char* path);
// The storage's channels and ranges are the target layout; its blocks are replaced. Every read is
// bounded by the data; a damaged file fails with a message and leaves the storage with whatever
// blocks it built (the caller drops such a storage).
bool parse(ChunkedBitSquare& storage, const uint8_t* data, uint32_t size);
// Compacts every block, then writes the file into a new[] buffer of exactly size bytes.
uint8_t* serialize(ChunkedBitSquare& storage, uint32_t& size);
// Replaces the file as one transaction; a failed write leaves the old file as it was.
bool writeFile(const char* path, const uint8_t* data, uint32_t size);
// The header of an open file (also the older "FDM " form, which has one range); prints nothing.
// rangeStarts receives rangeCount - 1 values (room for 5).
bool readHeader(File* file, uint32_t& width, uint32_t& height, uint32_t& numChannels, uint32_t& maxIndexBits,
                uint32_t& chunkSize, uint32_t& rangeCount, uint32_t* rangeStarts);
}
