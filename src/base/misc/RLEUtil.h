#pragma once
// Decoder of the engine's run-length format, shared by the density-map files and the terrain
// info-layer undo snapshots. Elements are bytes or 16-bit little-endian words. Every element is a
// value and is output once; when a value repeats the one before it (and that one was not itself the
// second value of a run) the next element is a count of further copies, where the maximum element
// (255 or 0xFFFF) means "that many and read another count". So a run of n >= 2 equal values is
// stored as the value twice and then n - 2.
#include <cstdint>

class PagedBitArray;

namespace RLEUtil
{
// Expands the byte form into output, stopping when outputSize bytes are written. Returns the number
// of bytes written.
uint32_t decode(const uint8_t* data, uint32_t length, uint8_t* output, uint32_t outputSize);

// Expands the 8-bit (elementWidth 1) or 16-bit (elementWidth 2) form; value i is written with
// bitWidth bits at bit stride * i. Decoding stops at the first value that would not fit into the
// array, so a damaged or hostile stream cannot write past it. Returns the number of values written;
// another element width writes nothing and reports an internal error.
uint32_t decodeToBitVector(const uint8_t* data, uint32_t length, uint32_t elementWidth, uint32_t stride,
                           uint32_t bitWidth, PagedBitArray& output);
}
