// Pixel-format conversion between layouts, the half-float helpers and the cubic kernel.
#include <cmath>
#include <cstring>

#include "base/2d/ASTCDecoder.h"
#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/misc/Log.h"
#include "base/misc/SourceError.h"

uint16_t halfFromFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    int32_t floatExponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    int32_t e = floatExponent - 112;
    if (e <= 0)
    {
        if (e < -10)
            return 0;
        uint32_t denormal = ((mantissa | 0x800000) >> (1 - e)) >> 13;
        return static_cast<uint16_t>(sign | denormal);
    }
    if (floatExponent == 255)
    {
        uint32_t result = sign | 0x7C00;
        if (mantissa != 0)
        {
            result |= mantissa >> 13;
            // A NaN whose payload lies below the half's mantissa must not turn into infinity.
            if ((mantissa >> 13) == 0)
                result |= 1;
        }
        return static_cast<uint16_t>(result);
    }
    if (e > 30)
        return static_cast<uint16_t>(sign | 0x7C00);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | (mantissa >> 13));
}

float floatFromHalf(uint16_t value)
{
    uint32_t sign = static_cast<uint32_t>(value & 0x8000) << 16;
    uint32_t exponent = (value >> 10) & 31;
    uint32_t mantissa = value & 0x3FF;
    uint32_t bits;
    float result;
    if (exponent == 31)
    {
        bits = sign | 0x7F800000 | (mantissa << 13);
        std::memcpy(&result, &bits, 4);
        return result;
    }
    if (exponent == 0)
    {
        // 2^-14 x (1 + m / 1024) - 2^-14 is exactly m x 2^-24.
        bits = (113u << 23) | (mantissa << 13);
        std::memcpy(&result, &bits, 4);
        result -= 6.103515625e-05f;
        uint32_t magnitude;
        std::memcpy(&magnitude, &result, 4);
        magnitude |= sign;
        std::memcpy(&result, &magnitude, 4);
        return result;
    }
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    std::memcpy(&result, &bits, 4);
    return result;
}

float mitchellNetravaliCubic(float t, float p0, float p1, float p2, float p3)
{
    const float oneEighteenth = 0.055555556f;
    const float sixteenEighteenths = 0.8888889f;
    const float fiveSixths = 0.8333334f;
    const float sevenEighteenths = 0.3888889f;
    const float sevenSixths = 1.1666666f;
    const float oneThird = 0.33333334f;
    float a = (p0 + p2) * oneEighteenth + p1 * sixteenEighteenths;
    float b = (p2 - p0) * 0.5f;
    // (15 p0 - 36 p1 + 27 p2 - 6 p3) / 18 and (-7 p0 + 21 p1 - 21 p2 + 7 p3) / 18.
    float c = p0 * fiveSixths - p1 * 2.0f + p2 * 1.5f - p3 * oneThird;
    float d = (p3 - p0) * sevenEighteenths + (p1 - p2) * sevenSixths;
    float result = a + t * b + t * t * c + t * t * t * d;
    if (!(result > 0.0f))
        return 0.0f;
    return result < 1.0f ? result : 1.0f;
}

namespace pixel_conversion_detail
{
// value x 255 truncated, low 8 bits kept (no clamping). Values a conversion to integer cannot hold
// (infinities, NaN, beyond 2^62) give 0 instead of undefined behaviour.
uint8_t byteFromFloat(float value)
{
    float scaled = value * 255.0f;
    if (!(std::fabs(scaled) < 4.0e18f))
        return 0;
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
}

uint8_t byteFromHalf(uint16_t value)
{
    return byteFromFloat(floatFromHalf(value));
}

uint8_t byteFromUnorm16(uint32_t value)
{
    return static_cast<uint8_t>((value * 255 + 32895) >> 16);
}

uint32_t to5(uint32_t v)
{
    uint32_t r = (v + 4) >> 3;
    return r < 31 ? r : 31;
}

uint32_t to6(uint32_t v)
{
    uint32_t r = (v + 2) >> 2;
    return r < 63 ? r : 63;
}

uint32_t to4(uint32_t v)
{
    uint32_t r = (v + 8) >> 4;
    return r < 15 ? r : 15;
}

float loadFloat(const uint8_t* p, uint32_t index)
{
    float v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

uint16_t loadU16(const uint8_t* p, uint32_t index)
{
    uint16_t v;
    std::memcpy(&v, p + 2 * index, 2);
    return v;
}

void storeU16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

void storeU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void storeFloat(uint8_t* p, uint32_t index, float v)
{
    std::memcpy(p + 4 * index, &v, 4);
}

void storeRGBA(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// Applies a per-pixel conversion to a slice. Tightly packed slices run as one sequence of
// width x height pixels; otherwise row by row with each side's pitch.
template <typename PixelFunction>
void convertPixels(const uint8_t* source, uint32_t sourceRowPitch, uint32_t sourceBytes, uint8_t* destination,
                   uint32_t destinationRowPitch, uint32_t destinationBytes, uint32_t width, uint32_t height,
                   PixelFunction function)
{
    if (sourceRowPitch == width * sourceBytes && destinationRowPitch == width * destinationBytes)
    {
        uint64_t count = static_cast<uint64_t>(width) * height;
        for (uint64_t i = 0; i < count; ++i)
            function(source + i * sourceBytes, destination + i * destinationBytes);
        return;
    }
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* s = source + static_cast<uint64_t>(y) * sourceRowPitch;
        uint8_t* d = destination + static_cast<uint64_t>(y) * destinationRowPitch;
        for (uint32_t x = 0; x < width; ++x)
            function(s + x * sourceBytes, d + x * destinationBytes);
    }
}

// Walks the blocks of a compressed slice; decodeBlock fills a tile of footprint texels of
// tileTexelBytes each, which is copied to the destination clipped to the image.
template <typename BlockFunction>
void convertBlocks(const uint8_t* source, uint32_t sourceRowPitch, uint32_t blockBytes, uint32_t blockWidth,
                   uint32_t blockHeight, uint8_t* destination, uint32_t destinationRowPitch, uint32_t tileTexelBytes,
                   uint32_t width, uint32_t height, BlockFunction decodeBlock)
{
    uint8_t tile[12 * 12 * 4] = {};
    for (uint32_t y = 0; y < height; y += blockHeight)
    {
        const uint8_t* block = source + static_cast<uint64_t>(y / blockHeight) * sourceRowPitch;
        uint8_t* rowStart = destination + static_cast<uint64_t>(y) * destinationRowPitch;
        uint32_t rows = height - y < blockHeight ? height - y : blockHeight;
        for (uint32_t x = 0; x < width; x += blockWidth, block += blockBytes)
        {
            decodeBlock(block, tile);
            uint32_t columns = width - x < blockWidth ? width - x : blockWidth;
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(rowStart + static_cast<uint64_t>(r) * destinationRowPitch + x * tileTexelBytes,
                            tile + r * blockWidth * tileTexelBytes, columns * tileTexelBytes);
        }
    }
}

constexpr uint32_t pairKey(PixelFormat source, PixelFormat destination)
{
    return static_cast<uint32_t>(source) * 65536u + static_cast<uint32_t>(destination);
}

bool convertASTC(const uint8_t* source, uint32_t sourceRowPitch, PixelFormat sourceFormat, uint8_t* destination,
                 uint32_t destinationRowPitch, uint32_t width, uint32_t height)
{
    uint32_t blockWidth, blockHeight;
    if (!getASTCBlockSize(sourceFormat, blockWidth, blockHeight))
        return false;
    convertBlocks(source, sourceRowPitch, 16, blockWidth, blockHeight, destination, destinationRowPitch, 4, width,
                  height, [&](const uint8_t* block, uint8_t* tile) {
                      // A failed block leaves the tile as it was: its area repeats the previous block.
                      if (!decodeASTCBlock(tile, block, blockWidth, blockHeight))
                          Log::getInstance().printError(
                              "Error: Failed to decompress ASTC texture (astc-codec returned error)");
                  });
    return true;
}
}

bool convertPixelRows(const void* sourceData, uint32_t sourceRowPitch, PixelFormat sourceFormat, void* destinationData,
                      uint32_t destinationRowPitch, PixelFormat destinationFormat, uint32_t width, uint32_t height)
{
    using namespace pixel_conversion_detail;
    const uint8_t* src = static_cast<const uint8_t*>(sourceData);
    uint8_t* dst = static_cast<uint8_t*>(destinationData);
    const uint32_t sp = sourceRowPitch;
    const uint32_t dp = destinationRowPitch;

    if (destinationFormat == PF_BYTE_RGBA32 && sourceFormat >= PF_ASTC4x4 && sourceFormat <= PF_ASTC12x12_ALPHA)
        return convertASTC(src, sp, sourceFormat, dst, dp, width, height);

    switch (pairKey(sourceFormat, destinationFormat))
    {
    case pairKey(PF_BYTE_R8, PF_BYTE_RGBA32):
        convertPixels(src, sp, 1, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, s[0], 0, 0, 255); });
        return true;
    case pairKey(PF_BYTE_RG16, PF_BYTE_RGBA32):
        convertPixels(src, sp, 2, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, s[0], s[1], 0, 255); });
        return true;
    case pairKey(PF_BYTE_RGB24, PF_BYTE_BGR24):
    case pairKey(PF_BYTE_BGR24, PF_BYTE_RGB24):
        convertPixels(src, sp, 3, dst, dp, 3, width, height, [](const uint8_t* s, uint8_t* d) {
            uint8_t r = s[0], g = s[1], b = s[2];
            d[0] = b;
            d[1] = g;
            d[2] = r;
        });
        return true;
    case pairKey(PF_BYTE_RGB24, PF_BYTE_RGBA32):
    case pairKey(PF_BYTE_BGR24, PF_BYTE_BGRA32):
        convertPixels(src, sp, 3, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, s[0], s[1], s[2], 255); });
        return true;
    case pairKey(PF_BYTE_RGB24, PF_BYTE_BGRA32):
    case pairKey(PF_BYTE_BGR24, PF_BYTE_RGBA32):
        convertPixels(src, sp, 3, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, s[2], s[1], s[0], 255); });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_BYTE_R8):
        convertPixels(src, sp, 4, dst, dp, 1, width, height, [](const uint8_t* s, uint8_t* d) { d[0] = s[0]; });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_BYTE_RG16):
        convertPixels(src, sp, 4, dst, dp, 2, width, height, [](const uint8_t* s, uint8_t* d) {
            d[0] = s[0];
            d[1] = s[1];
        });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_BYTE_RGB24):
    case pairKey(PF_BYTE_BGRA32, PF_BYTE_RGB24):
        if (sourceFormat == PF_BYTE_RGBA32)
            convertPixels(src, sp, 4, dst, dp, 3, width, height, [](const uint8_t* s, uint8_t* d) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            });
        else
            convertPixels(src, sp, 4, dst, dp, 3, width, height, [](const uint8_t* s, uint8_t* d) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_BYTE_BGRA32):
    case pairKey(PF_BYTE_BGRA32, PF_BYTE_RGBA32):
        convertPixels(src, sp, 4, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, s[2], s[1], s[0], s[3]); });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_R5G5B5A1):
        convertPixels(src, sp, 4, dst, dp, 2, width, height, [](const uint8_t* s, uint8_t* d) {
            storeU16(d, static_cast<uint16_t>((to5(s[0]) << 11) | (to5(s[1]) << 6) | (to5(s[2]) << 1) | (s[3] >> 7)));
        });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_R5G6B5):
        convertPixels(src, sp, 4, dst, dp, 2, width, height, [](const uint8_t* s, uint8_t* d) {
            storeU16(d, static_cast<uint16_t>((to5(s[0]) << 11) | (to6(s[1]) << 5) | to5(s[2])));
        });
        return true;
    case pairKey(PF_BYTE_RGBA32, PF_R4G4B4A4):
        convertPixels(src, sp, 4, dst, dp, 2, width, height, [](const uint8_t* s, uint8_t* d) {
            storeU16(d, static_cast<uint16_t>((to4(s[0]) << 12) | (to4(s[1]) << 8) | (to4(s[2]) << 4) | to4(s[3])));
        });
        return true;
    case pairKey(PF_BYTE_BGRA32, PF_BYTE_R8):
        convertPixels(src, sp, 4, dst, dp, 1, width, height, [](const uint8_t* s, uint8_t* d) { d[0] = s[2]; });
        return true;

    case pairKey(PF_BC1, PF_BYTE_R8):
    case pairKey(PF_BC1_A, PF_BYTE_R8):
        for (uint32_t y = 0; y < height; ++y)
            std::memset(dst + static_cast<uint64_t>(y) * dp, 255, width);
        return true;
    case pairKey(PF_BC1, PF_BYTE_RGBA32):
    case pairKey(PF_BC1_A, PF_BYTE_RGBA32):
    {
        bool opaqueBlack = sourceFormat == PF_BC1;
        convertBlocks(src, sp, 8, 4, 4, dst, dp, 4, width, height,
                      [opaqueBlack](const uint8_t* block, uint8_t* tile) { decodeBC1Block(block, tile, opaqueBlack); });
        return true;
    }
    case pairKey(PF_BC2, PF_BYTE_RGBA32):
        convertBlocks(src, sp, 16, 4, 4, dst, dp, 4, width, height, [](const uint8_t* block, uint8_t* tile) {
            decodeBC1Block(block + 8, tile, true);
            decodeBC2AlphaBlock(block, tile);
        });
        return true;
    case pairKey(PF_BC3, PF_BYTE_RGBA32):
        convertBlocks(src, sp, 16, 4, 4, dst, dp, 4, width, height, [](const uint8_t* block, uint8_t* tile) {
            decodeBC1Block(block + 8, tile, true);
            decodeBC4BlockToChannel(block, tile, 3);
        });
        return true;
    case pairKey(PF_BC4, PF_BYTE_R8):
        convertBlocks(src, sp, 8, 4, 4, dst, dp, 1, width, height, [](const uint8_t* block, uint8_t* tile) {
            uint8_t rgba[64];
            decodeBC4BlockToChannel(block, rgba, 4);
            for (int i = 0; i < 16; ++i)
                tile[i] = rgba[4 * i];
        });
        return true;
    case pairKey(PF_BC4, PF_BYTE_RGBA32):
        convertBlocks(src, sp, 8, 4, 4, dst, dp, 4, width, height,
                      [](const uint8_t* block, uint8_t* tile) { decodeBC4BlockToChannel(block, tile, 4); });
        return true;
    case pairKey(PF_BC5, PF_BYTE_RGBA32):
        convertBlocks(src, sp, 16, 4, 4, dst, dp, 4, width, height, [](const uint8_t* block, uint8_t* tile) {
            decodeBC4BlockToChannel(block + 8, tile, 4);
            decodeBC4BlockToChannel(block, tile, 0);
        });
        return true;
    case pairKey(PF_BC7, PF_BYTE_RGBA32):
    case pairKey(PF_BC7_A, PF_BYTE_RGBA32):
        convertBlocks(src, sp, 16, 4, 4, dst, dp, 4, width, height,
                      [](const uint8_t* block, uint8_t* tile) { decodeBC7Block(block, tile); });
        return true;
    case pairKey(PF_BC7_A, PF_BYTE_R8):
        convertBlocks(src, sp, 16, 4, 4, dst, dp, 1, width, height, [](const uint8_t* block, uint8_t* tile) {
            uint8_t rgba[64];
            decodeBC7Block(block, rgba);
            for (int i = 0; i < 16; ++i)
                tile[i] = rgba[4 * i + 3];
        });
        return true;

    case pairKey(PF_FLOAT_R16, PF_BYTE_RGBA32):
        convertPixels(src, sp, 2, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, byteFromHalf(loadU16(s, 0)), 0, 0, 255); });
        return true;
    case pairKey(PF_FLOAT_RGBA64, PF_BYTE_RGB24):
        convertPixels(src, sp, 8, dst, dp, 3, width, height, [](const uint8_t* s, uint8_t* d) {
            for (uint32_t c = 0; c < 3; ++c)
                d[c] = byteFromHalf(loadU16(s, c));
        });
        return true;
    case pairKey(PF_FLOAT_RGBA64, PF_BYTE_RGBA32):
        convertPixels(src, sp, 8, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            for (uint32_t c = 0; c < 4; ++c)
                d[c] = byteFromHalf(loadU16(s, c));
        });
        return true;
    case pairKey(PF_FLOAT_RGBA64, PF_FLOAT_R11G11B10):
        convertPixels(src, sp, 8, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            uint32_t r = (loadU16(s, 0) >> 4) & 0x7FF;
            uint32_t g = (loadU16(s, 1) >> 4) & 0x7FF;
            uint32_t b = (loadU16(s, 2) >> 5) & 0x3FF;
            storeU32(d, r | (g << 11) | (b << 22));
        });
        return true;
    case pairKey(PF_FLOAT_R32, PF_BYTE_RGBA32):
        convertPixels(src, sp, 4, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, byteFromFloat(loadFloat(s, 0)), 0, 0, 255); });
        return true;
    case pairKey(PF_FLOAT_RG64, PF_BYTE_RGBA32):
        convertPixels(src, sp, 8, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            storeRGBA(d, byteFromFloat(loadFloat(s, 0)), byteFromFloat(loadFloat(s, 1)), 0, 255);
        });
        return true;
    case pairKey(PF_FLOAT_RGB96, PF_BYTE_RGBA32):
        convertPixels(src, sp, 12, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            storeRGBA(d, byteFromFloat(loadFloat(s, 0)), byteFromFloat(loadFloat(s, 1)), byteFromFloat(loadFloat(s, 2)),
                      255);
        });
        return true;
    case pairKey(PF_FLOAT_RGB96, PF_FLOAT_RGBA128):
        convertPixels(src, sp, 12, dst, dp, 16, width, height, [](const uint8_t* s, uint8_t* d) {
            std::memcpy(d, s, 12);
            storeFloat(d, 3, 1.0f);
        });
        return true;
    case pairKey(PF_FLOAT_RGBA128, PF_BYTE_RGBA32):
        convertPixels(src, sp, 16, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            for (uint32_t c = 0; c < 4; ++c)
                d[c] = byteFromFloat(loadFloat(s, c));
        });
        return true;
    case pairKey(PF_FLOAT_RGBA128, PF_FLOAT_RGBA64):
        convertPixels(src, sp, 16, dst, dp, 8, width, height, [](const uint8_t* s, uint8_t* d) {
            for (uint32_t c = 0; c < 3; ++c)
                storeU16(d + 2 * c, halfFromFloat(loadFloat(s, c)));
            storeU16(d + 6, 0x3C00);
        });
        return true;
    case pairKey(PF_FLOAT_RGBA128, PF_FLOAT_RGB96):
        convertPixels(src, sp, 16, dst, dp, 12, width, height,
                      [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 12); });
        return true;

    case pairKey(PF_SHORT_R16_UINT, PF_BYTE_RGBA32):
        convertPixels(src, sp, 2, dst, dp, 4, width, height,
                      [](const uint8_t* s, uint8_t* d) { storeRGBA(d, byteFromUnorm16(loadU16(s, 0)), 0, 0, 255); });
        return true;
    case pairKey(PF_SHORT_RG32_UINT, PF_BYTE_RGBA32):
        convertPixels(src, sp, 4, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            storeRGBA(d, byteFromUnorm16(loadU16(s, 0)), byteFromUnorm16(loadU16(s, 1)), 0, 255);
        });
        return true;
    case pairKey(PF_SHORT_RGB48_UINT, PF_BYTE_RGBA32):
        convertPixels(src, sp, 6, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            storeRGBA(d, byteFromUnorm16(loadU16(s, 0)), byteFromUnorm16(loadU16(s, 1)),
                      byteFromUnorm16(loadU16(s, 2)), 255);
        });
        return true;
    case pairKey(PF_SHORT_RGBA64_UINT, PF_BYTE_RGBA32):
        convertPixels(src, sp, 8, dst, dp, 4, width, height, [](const uint8_t* s, uint8_t* d) {
            for (uint32_t c = 0; c < 4; ++c)
                d[c] = byteFromUnorm16(loadU16(s, c));
        });
        return true;
    case pairKey(PF_SHORT_RGBA64_UINT, PF_SHORT_R16):
    case pairKey(PF_SHORT_RGBA64_UINT, PF_SHORT_R16_UINT):
        convertPixels(src, sp, 8, dst, dp, 2, width, height, [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 2); });
        return true;
    default:
        return false;
    }
}

namespace PixelFormatUtil
{
void convertPixelFormat(const void* source, uint32_t sourceRowPitch, uint32_t sourceSlicePitch, PixelFormat sourceFormat,
                        void* destination, uint32_t destinationRowPitch, uint32_t destinationSlicePitch,
                        PixelFormat destinationFormat, uint32_t width, uint32_t height, uint32_t depth)
{
    if (sourceRowPitch == 0)
        sourceRowPitch = getMemorySize(width, 1, 1, sourceFormat);
    if (destinationRowPitch == 0)
        destinationRowPitch = getMemorySize(width, 1, 1, destinationFormat);
    if (sourceSlicePitch == 0)
        sourceSlicePitch = getMemorySize(width, height, 1, sourceFormat);
    if (destinationSlicePitch == 0)
        destinationSlicePitch = getMemorySize(width, height, 1, destinationFormat);

    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);

    if (sourceFormat == destinationFormat)
    {
        uint32_t total = getMemorySize(width, height, depth, sourceFormat);
        if (total == 0 || sourceRowPitch == 0 || sourceSlicePitch == 0)
            return;
        uint32_t rowsPerSlice = (sourceSlicePitch + sourceRowPitch - 1) / sourceRowPitch;
        uint32_t slices = (total + sourceSlicePitch - 1) / sourceSlicePitch;
        uint32_t rowBytes = getMemorySize(width, 1, 1, sourceFormat);
        // One copy of total bytes only when the rows lie back to back: equal but padded pitches
        // would shift every row after the first.
        bool sameRows = rowsPerSlice == 1 || (sourceRowPitch == destinationRowPitch && sourceRowPitch == rowBytes);
        bool sameSlices = slices == 1 || (sourceSlicePitch == destinationSlicePitch &&
                                          static_cast<uint64_t>(sourceSlicePitch) * depth == total);
        if (sameRows && sameSlices)
        {
            std::memcpy(dst, src, total);
            return;
        }
        // Only the image's own rows and slices are copied: padding rows of a larger source slice
        // pitch would otherwise be written past the destination's slices.
        uint32_t blockWidth, blockHeight, blockBytes;
        if (!getPixelFormatBlockGeometry(sourceFormat, blockWidth, blockHeight, blockBytes))
            blockHeight = 1;
        uint32_t imageRows = (height + blockHeight - 1) / blockHeight;
        if (rowsPerSlice > imageRows)
            rowsPerSlice = imageRows;
        if (slices > depth)
            slices = depth;
        for (uint32_t slice = 0; slice < slices; ++slice)
        {
            const uint8_t* s = src + static_cast<uint64_t>(slice) * sourceSlicePitch;
            uint8_t* d = dst + static_cast<uint64_t>(slice) * destinationSlicePitch;
            for (uint32_t row = 0; row < rowsPerSlice; ++row)
                std::memcpy(d + static_cast<uint64_t>(row) * destinationRowPitch,
                            s + static_cast<uint64_t>(row) * sourceRowPitch, rowBytes);
        }
        return;
    }

    if (getPixelFormatInfo(destinationFormat).flags & PFF_COMPRESSED)
    {
        logSourceError("Error", "PixelFormatUtil::convertPixelFormat: compression not supported", nullptr, __FILE__,
                       __LINE__);
        return;
    }

    for (uint32_t slice = 0; slice < depth; ++slice)
    {
        if (!convertPixelRows(src, sourceRowPitch, sourceFormat, dst, destinationRowPitch, destinationFormat, width,
                              height))
        {
            Log::getInstance().print("PixelFormatUtil::convertPixelFormat: conversion from %s to %s  currently not supported\n",
                                     getPixelFormatInfo(sourceFormat).name, getPixelFormatInfo(destinationFormat).name);
            return;
        }
        src += sourceSlicePitch;
        dst += destinationSlicePitch;
    }
}
}
