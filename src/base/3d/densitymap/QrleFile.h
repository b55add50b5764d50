#pragma once
// QRLE, the file of planar density maps and terrain info layers: a 21-byte header ("QRLE",
// version 1, width, height, bytes per value, data length) and the pixel values in row order in the
// engine's run-length code (RLEUtil). QRLZ is the same with the code zlib-compressed behind a u32
// raw size; it is read, never written. All numbers are little-endian.
#include <cstdint>
#include <memory>
#include <vector>

class PagedBitArray;

namespace QrleFile
{
constexpr uint32_t HEADER_SIZE = 21;
constexpr uint32_t MAGIC = 0x454C5251;      // "QRLE"
constexpr uint32_t MAGIC_ZLIB = 0x5A4C5251; // "QRLZ"
constexpr uint32_t VERSION = 1;
// The widest value the code holds.
constexpr uint32_t MAX_CHANNELS = 16;
}

// The whole file in memory: the header and the code of width x height values of numChannels bits
// (stride numChannels). False (nothing printed) when the values cannot be coded.
bool encodeQrleFile(const PagedBitArray& array, uint32_t width, uint32_t height, uint32_t numChannels,
                    std::vector<uint8_t>& out);
// Writes width x height values of numChannels bits (stride numChannels) from the array as one
// transaction: a failed write logs "Error: Failed to write QRLE file '%s'." and leaves the old file
// as it was. More than 16 channels cannot be coded and fail the same way.
bool writeQrleFile(const char* path, const PagedBitArray& array, uint32_t width, uint32_t height,
                   uint32_t numChannels);
// Reads a QRLE or QRLZ file into a new zeroed padded array of numChannels x width x height bits
// (numChannels is the caller's: it is the stride and the value width). Fails, printing nothing
// except for a damaged zlib stream, when the file is short, has another magic, version or a value
// width other than 1 or 2 bytes, or a size that no array can hold; decoding stops at width x height
// values.
bool readQrleFile(const char* path, std::unique_ptr<PagedBitArray>& array, uint32_t numChannels, uint32_t& width,
                  uint32_t& height, uint32_t& bytesPerValue);
