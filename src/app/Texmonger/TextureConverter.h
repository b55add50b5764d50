#pragma once
// Converters turn one prepared surface (four interleaved channels R, G, B, A, rows top to bottom)
// into the bytes of the target pixel format. One converter object serves one target file; the
// objects keep no state, so several threads may use their own objects at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/2d/ImageFormat.h"
#include "base/2d/PixelFormat.h"

class ITextureConverter
{
public:
    virtual ~ITextureConverter() = default;
    // On true outData holds a new[] array the caller releases with delete[], and outSize its size;
    // on false an error was logged and the caller owns nothing. quality runs from 0 (fastest) to 3.
    virtual bool convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                         PixelFormat pixelFormat, uint32_t quality, bool alpha, bool preferZeroAlpha,
                         uint8_t** outData, uint32_t* outSize) = 0;
    // Worker threads one convert call keeps busy; -1 for every worker there is.
    virtual int32_t getThreadCount(int32_t dataType, PixelFormat pixelFormat, uint32_t quality, bool alpha,
                                   bool preferZeroAlpha) = 0;
};

// Uncompressed targets, through the pixel-format layer.
class DefaultConverter : public ITextureConverter
{
public:
    bool convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat pixelFormat,
                 uint32_t quality, bool alpha, bool preferZeroAlpha, uint8_t** outData, uint32_t* outSize) override;
    int32_t getThreadCount(int32_t dataType, PixelFormat pixelFormat, uint32_t quality, bool alpha,
                           bool preferZeroAlpha) override;
};

struct ConverterSurface
{
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// What the driver hands to the converter of one target.
struct ConverterInput
{
    std::unique_ptr<ITextureConverter> converter;
    ImageDataType dataType = IDT_UNSIGNED_BYTE;
    PixelFormat pixelFormat = PF_UNKNOWN;
    // 0 low, 3 standard.
    uint32_t quality = 3;
    bool alpha = false;
    // One buffer per prepared image with all its levels (four channels of dataType).
    std::vector<std::vector<uint8_t>> buffers;
    // In the order image, mip level, depth slice.
    std::vector<ConverterSurface> surfaces;
};

// True for formats stored in blocks (BC, ASTC, ...).
bool isBlockCompressedPixelFormat(PixelFormat format);
