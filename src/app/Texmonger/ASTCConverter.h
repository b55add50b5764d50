#pragma once
// The converter of block-compressed targets of the "astc" type: every surface becomes bare 2D LDR
// ASTC blocks (16 bytes each, left to right, then top to bottom) through astc-encoder. The file
// container around them is the driver's.
#include <cstdint>
#include <mutex>

#include "app/Texmonger/TextureConverter.h"
#include "base/2d/PixelFormat.h"

// Serialises the encoder calls of all conversions: one ASTC encode runs at a time and spreads
// itself over the workers it was given.
extern std::mutex astcEncoderLock;

class ASTCConverter : public ITextureConverter
{
public:
    // threadCount: the workers one encode may use (the driver's reservation); 0 means one.
    explicit ASTCConverter(uint32_t threadCount);

    // As DDSConverter::convert; accepts 8-bit, 16-bit, half and float data and the 26 ASTC formats.
    // alpha and preferZeroAlpha are not used: the encoder always sees four channels.
    bool convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat pixelFormat,
                 uint32_t quality, bool alpha, bool preferZeroAlpha, uint8_t** outData, uint32_t* outSize) override;
    // -1: every worker there is.
    int32_t getThreadCount(int32_t dataType, PixelFormat pixelFormat, uint32_t quality, bool alpha,
                           bool preferZeroAlpha) override;

private:
    uint32_t mThreadCount;
};

// The footprint index (0 to 13, 8 x 5 included) of an ASTC pixel format; -1 for any other format.
int32_t getAstcFootprintIndex(PixelFormat pixelFormat);

// Encodes width x height RGBA texels of an input kind (0 8-bit, 1 16-bit, 2 half, 3 float) with the
// footprint index and preset (0 to 3). Returns a malloc'ed block buffer (release with free) and
// its size, or null after a logged error.
uint8_t* encodeAstcImage(const void* data, int32_t width, int32_t height, int32_t footprint, int32_t preset,
                         int32_t inputKind, uint32_t threadCount, uint8_t** outBuffer, uint32_t* outSize);
