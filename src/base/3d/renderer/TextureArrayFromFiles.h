#pragma once
// Texture arrays built from lists of image files, one file per layer (the terrain's layer and
// distance texture arrays), and the loading of one layer image. A layer path starting with
// "<DISPTEST" names the built-in displacement test pattern instead of a file.
#include <cstdint>

#include "base/2d/ImageDesc.h"
#include "base/2d/PixelFormat.h"
#include "base/misc/SmallVector.h"

class IRenderDevice;
class ITextureObject;

// Loads every file as one layer; all layers must have the first one's image properties. A layer
// that cannot be loaded or does not match is zeroed with a warning when allowBadLayers is set,
// otherwise the whole array fails with an error. hasAlpha tells whether layer 0 has four channels.
ITextureObject* createTextureArrayFromFiles(const char* const* filenames, uint32_t count, uint32_t mipSkip, bool sRGB,
                                            bool allowBadLayers, const char* debugName, IRenderDevice* renderDevice,
                                            bool& outHasAlpha);
// A 2D array of layerCount layers of bytesPerLayer bytes each (layerData one block, or with
// separateLayers an array of per-layer pointers). mipCount 0 lets the device generate the chain
// when generateMips is set and the format allows it.
ITextureObject* createTextureArrayFromData(uint32_t width, uint32_t height, uint32_t mipCount, bool generateMips,
                                           uint32_t layerCount, uint32_t bytesPerLayer, PixelFormat format,
                                           const void* layerData, bool separateLayers, bool sRGB,
                                           const char* debugName, IRenderDevice* renderDevice);
// The same without generated mips.
ITextureObject* createTextureArray(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t layerCount,
                                   uint32_t bytesPerLayer, PixelFormat format, const void* layerData, bool separateLayers,
                                   const char* debugName, IRenderDevice* renderDevice);

// The native texture file of path (or the test pattern of a "<DISPTEST" path) into the record.
bool loadTextureArrayLayerImage(const char* path, OptionalImage& image, uint32_t mipSkip);
// The image file into the record, freeing what the record held.
bool loadImageRecord(const char* path, OptionalImage& image, uint32_t mipSkip);
// The displacement test pattern of exponent e: 32 x 32, six levels, 1,365 bytes; a checkerboard of
// 2^(5 - e - level)-pixel squares, 128 where that exponent is negative. e = 0 gives false.
bool createDisplacementTestImage(uint32_t exponent, OptionalImage& image);

// One level of one layer to read from a texture file into an array's memory.
struct MipReadEntry
{
    uint64_t sourceOffset = 0;
    uint64_t destinationOffset = 0;
    uint32_t layerIndex = 0;
    uint32_t mipLevel = 0;
    // The level's layout in the file (ImageUtil::getMipmapLayout): bytes stored, bytes once
    // decompressed (0 when stored as they are), bytes once detiled.
    uint32_t storedSize = 0;
    uint32_t intermediateSize = 0;
    uint32_t levelSize = 0;
    // The level's bytes in memory.
    uint32_t memorySize = 0;
    // The image's compression when the level is stored compressed, else 0.
    uint32_t compressionType = 0;
};
using MipReadList = SmallVector<MipReadEntry, 16>;

// Appends the reads of levels [firstMip, min(firstMip + mipCount, last level + 1)) of the texture
// file that becomes layer layerIndex of an array (each file holds one layer), whose header loadImageHeader read (image, headerCopy, dataPosition). Layer
// layerIndex lands at layerIndex times the memory size of the level range; the levels follow each
// other there. The whole list is then sorted by destination. False when a level has no layout
// (nothing is appended then).
bool planMipReads(const char* path, const ImageDesc& image, const uint8_t* headerCopy, uint64_t dataPosition,
                  uint32_t layerIndex, uint32_t firstMip, uint32_t mipCount, MipReadList& list);
