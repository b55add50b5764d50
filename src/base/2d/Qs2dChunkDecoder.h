#pragma once
// Undoing the storage of one QS2D chunk (one mip level of one face): the chunk compression named by
// the image's compressionType and the console tiling of tilingMode 1. ZARA streams and tiling need
// the optional ZARA module (base/platform/ZaraModule.h); GDeflate needs DirectStorage, which does
// not exist on Linux, so such chunks fail. A chunk that needs a missing module fails without a
// message of its own.
#include <cstdint>

struct ImageDesc;

// Compression types of QS2D chunks.
constexpr uint32_t QS2D_COMPRESSION_NONE = 0;
constexpr uint32_t QS2D_COMPRESSION_ZLIB = 1;
constexpr uint32_t QS2D_COMPRESSION_GDEFLATE = 2;
constexpr uint32_t QS2D_COMPRESSION_ZARA = 3;
constexpr uint32_t QS2D_COMPRESSION_ZLIB_ZARA = 4;

// storedSize bytes at source become tiledSize bytes at destination; intermediateSize is the size
// after the zlib stage of type 4. False for type 0 and unknown types; the destination may be
// partly written on failure.
bool decompressQs2dChunk(const ImageDesc& image, const uint8_t* source, uint32_t storedSize, uint8_t* destination,
                         uint32_t tiledSize, uint32_t intermediateSize);

// Whether decompressQs2dChunk can succeed at all for these sizes: the codec (or module) is there and
// zlib stages do not claim more output than zlib can produce from the stored bytes. Lets a reader
// refuse a hostile file before allocating the sizes it claims.
bool canDecompressQs2dChunk(const ImageDesc& image, uint32_t storedSize, uint32_t tiledSize, uint32_t intermediateSize);

// Decodes a ZARA stream of the image's block format.
bool unpackZaraChunk(const ImageDesc& image, const uint8_t* source, uint32_t sourceSize, uint8_t* destination,
                     uint32_t destinationSize);

// Detiles tiledSize bytes into destination, writing at most destinationSize bytes (the linear size
// the output reserves for the chunk, whatever size the module reports).
bool detileQs2dChunk(const uint8_t* source, uint32_t tiledSize, uint8_t* destination, uint32_t destinationSize);

// DXGI_FORMAT number of a block format the ZARA stream decoder accepts, or 0.
uint32_t getZaraDxgiFormat(uint32_t imageFormat);
