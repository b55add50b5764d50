#pragma once
// Inflating zlib data held in memory (density maps, images, navigation files, network payloads).
#include <cstdint>

// Inflates a zlib stream into a buffer of known size. True only when the stream ended inside the
// destination; a destination too small, damaged data or a failed set-up give false. The
// destination may have been partly written in every case.
bool uncompressZlib(const void* source, uint32_t sourceSize, void* destination, uint32_t destinationSize);
