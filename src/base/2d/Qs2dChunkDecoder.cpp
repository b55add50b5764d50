#include "base/2d/Qs2dChunkDecoder.h"

#include <cstring>
#include <memory>

#include "base/2d/ImageDesc.h"
#include "base/io/ZlibUtil.h"
#include "base/misc/Log.h"
#include "base/io/ZaraModule.h"

uint32_t getZaraDxgiFormat(uint32_t imageFormat)
{
    switch (imageFormat)
    {
    case IF_BC1: return 71;
    case IF_BC2: return 74;
    case IF_BC3: return 77;
    case IF_BC4: return 80;
    case IF_BC4S: return 81;
    case IF_BC5: return 83;
    case IF_BC5S: return 84;
    case IF_BC7: return 98;
    default: return 0;
    }
}

bool unpackZaraChunk(const ImageDesc& image, const uint8_t* source, uint32_t sourceSize, uint8_t* destination,
                     uint32_t destinationSize)
{
    const ZaraApi* api = ZaraModule::getApi();
    if (api == nullptr)
        return false;
    const uint32_t dxgiFormat = getZaraDxgiFormat(image.format);
    if (dxgiFormat == 0)
    {
        Log::getInstance().printError("Error: Unsupported texture format for bcunpacking.\n");
        return false;
    }
    if (api->decompressStream(destination, source, sourceSize, sourceSize, destinationSize, dxgiFormat) < 0)
    {
        Log::getInstance().printError("Error: Failed to bcunpack texture data.\n");
        return false;
    }
    return true;
}

namespace qs2d_chunk_decoder_detail
{
// zlib's deflate expands at most about 1032 times; a stream claiming more output is damaged.
inline bool zlibCanInflate(uint32_t storedSize, uint32_t outputSize)
{
    return uint64_t(outputSize) <= uint64_t(storedSize) * 1032 + 64;
}
}

bool canDecompressQs2dChunk(const ImageDesc& image, uint32_t storedSize, uint32_t tiledSize, uint32_t intermediateSize)
{
    using qs2d_chunk_decoder_detail::zlibCanInflate;
    switch (image.compressionType)
    {
    case QS2D_COMPRESSION_ZLIB:
        return zlibCanInflate(storedSize, tiledSize);
    case QS2D_COMPRESSION_ZARA:
        return ZaraModule::getApi() != nullptr;
    case QS2D_COMPRESSION_ZLIB_ZARA:
        if (intermediateSize == tiledSize)
            return storedSize == tiledSize || zlibCanInflate(storedSize, tiledSize);
        if (ZaraModule::getApi() == nullptr)
            return false;
        return storedSize == tiledSize || storedSize == intermediateSize || zlibCanInflate(storedSize, intermediateSize);
    default:
        return false;
    }
}

bool decompressQs2dChunk(const ImageDesc& image, const uint8_t* source, uint32_t storedSize, uint8_t* destination,
                         uint32_t tiledSize, uint32_t intermediateSize)
{
    switch (image.compressionType)
    {
    case QS2D_COMPRESSION_ZLIB:
        return uncompressZlib(source, storedSize, destination, tiledSize);
    case QS2D_COMPRESSION_GDEFLATE:
        // The GDeflate codec comes with DirectStorage, which Linux does not have.
        return false;
    case QS2D_COMPRESSION_ZARA:
        return unpackZaraChunk(image, source, storedSize, destination, tiledSize);
    case QS2D_COMPRESSION_ZLIB_ZARA:
        if (intermediateSize == tiledSize)
        {
            if (storedSize == tiledSize)
                return true;
            return uncompressZlib(source, storedSize, destination, tiledSize);
        }
        if (storedSize != tiledSize && storedSize != intermediateSize)
        {
            // The intermediate size comes from the file: refuse what zlib cannot produce before
            // allocating it.
            if (!qs2d_chunk_decoder_detail::zlibCanInflate(storedSize, intermediateSize))
                return false;
            std::unique_ptr<uint8_t[]> intermediate(new uint8_t[intermediateSize]);
            if (!uncompressZlib(source, storedSize, intermediate.get(), intermediateSize))
                return false;
            return unpackZaraChunk(image, intermediate.get(), intermediateSize, destination, tiledSize);
        }
        return unpackZaraChunk(image, source, storedSize, destination, tiledSize);
    default:
        return false;
    }
}

bool detileQs2dChunk(const uint8_t* source, uint32_t tiledSize, uint8_t* destination, uint32_t destinationSize)
{
    const ZaraApi* api = ZaraModule::getApi();
    if (api == nullptr)
        return false;
    ZaraResource* tiled = nullptr;
    if (api->createBuffer(&tiled, tiledSize) < 0 || tiled == nullptr)
    {
        Log::getInstance().printError("Error: Failed to create linear texture during unswizzling.\n");
        return false;
    }
    std::memcpy(tiled->getData(), source, tiledSize);
    ZaraResource* linear = nullptr;
    const int32_t result = api->detileTexture(&linear, tiled);
    api->freeResource(tiled);
    if (result < 0 || linear == nullptr)
    {
        Log::getInstance().printError("Error: Failed to detile texture during unswizzling.\n");
        return false;
    }
    // The module decides the detiled size; the output holds only the chunk's linear size.
    uint32_t size = linear->getSize();
    std::memcpy(destination, linear->getData(), size < destinationSize ? size : destinationSize);
    api->freeResource(linear);
    return true;
}
