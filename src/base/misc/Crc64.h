#pragma once
// The engine's 64-bit content hash of meshes and vertex data, used to share equal buffers. Right
// shifts with the constant 0x800000000000001B used as it stands (not the bit-reversed ISO form), no
// final inversion; every user starts its register at 0xFFFFFFFFFFFFFFFF.
#include <cstdint>

// Builds the process-wide table on first call. Every user that starts a hash calls it first; the
// update functions only read the table. Concurrent first calls write identical values.
void ensureCrc64Table();

// Feeds wordCount x 4 bytes of data, byte by byte in memory order. The count is in 32-bit words.
void crc64Update(uint64_t* crc, const void* data, uint32_t wordCount);
// The same for a count of bytes, for data that is not a whole number of words (16-bit indices,
// blend index bytes).
void crc64UpdateBytes(uint64_t* crc, const void* data, uint64_t byteCount);

// Entry i of the table (0 to 255); only valid after ensureCrc64Table.
uint64_t getCrc64TableEntry(uint32_t i);
