#pragma once
// Stateless helpers over image records' layouts: memory sizes per level and 8-bit resampling.
#include <cstdint>

#include "base/2d/ImageFormat.h"

namespace ImageUtil
{
// Bytes of one channel value; 0 with a source error for UNKNOWN and values out of range.
uint32_t getTypeMemorySize(ImageDataType type);

// Bytes of one level. Compressed sizes ignore depth; BC levels hold at least one block. Layouts
// without an image-record size report a source error and give 0.
uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format, ImageDataType type);

// Bilinear resampling of tightly packed 8-bit images in fixed point (no floating point, so results
// are the same on every machine).
void resizeBilinear8(const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t numChannels,
                     uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight);

// Turns one mip level upside down in place: uncompressed rows are swapped, BC1-BC5 and BC7 block
// rows are swapped and every block mirrored. BC6 and the families without a block rule (PVRTC,
// EAC, ETC2, ASTC) are left unchanged. A BC7 block without an exact mirror is re-encoded; then,
// when warn is set, a warning names the texture (name may be null).
void flipImage(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
               const char* name, bool warn);
}
