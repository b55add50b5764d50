#include "base/2d/BC6HDecoder.h"

#include <cstring>

#include "base/2d/BC7Decoder.h"
#include "base/2d/PixelFormatUtil.h"

namespace bc6h_decoder_detail
{
struct ModeInfo
{
    uint8_t value;
    uint8_t regions;
    bool transformed;
    uint8_t basePrecision;
    uint8_t deltaPrecision[3];
};

const ModeInfo MODES[14] = {
    {0x00, 2, true, 10, {5, 5, 5}},   {0x01, 2, true, 7, {6, 6, 6}},    {0x02, 2, true, 11, {5, 4, 4}},
    {0x06, 2, true, 11, {4, 5, 4}},   {0x0A, 2, true, 11, {4, 4, 5}},   {0x0E, 2, true, 9, {5, 5, 5}},
    {0x12, 2, true, 8, {6, 5, 5}},    {0x16, 2, true, 8, {5, 6, 5}},    {0x1A, 2, true, 8, {5, 5, 6}},
    {0x1E, 2, false, 6, {6, 6, 6}},   {0x03, 1, false, 10, {10, 10, 10}}, {0x07, 1, true, 11, {9, 9, 9}},
    {0x0B, 1, true, 12, {8, 8, 8}},   {0x0F, 1, true, 16, {4, 4, 4}},
};

// Where each header bit after the mode bits goes: target x 16 + bit, with targets 0-11 the end-point
// components r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3 (end points A and B of region 0, then
// of region 1) and 12 the shape number.
const uint8_t HEADER_LAYOUTS[14][80] = {
    // mode 0x00
    {116, 132, 180, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 52, 164, 112, 113, 114, 115, 64, 65, 66, 67, 68, 176, 160, 161, 162, 163, 80, 81, 82, 83, 84, 177, 128, 129, 130, 131, 96, 97, 98, 99, 100, 178, 144, 145, 146, 147, 148, 179, 192, 193, 194, 195, 196},
    // mode 0x01
    {117, 164, 165, 0, 1, 2, 3, 4, 5, 6, 176, 177, 132, 16, 17, 18, 19, 20, 21, 22, 133, 178, 116, 32, 33, 34, 35, 36, 37, 38, 179, 181, 180, 48, 49, 50, 51, 52, 53, 112, 113, 114, 115, 64, 65, 66, 67, 68, 69, 160, 161, 162, 163, 80, 81, 82, 83, 84, 85, 128, 129, 130, 131, 96, 97, 98, 99, 100, 101, 144, 145, 146, 147, 148, 149, 192, 193, 194, 195, 196},
    // mode 0x02
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 52, 10, 112, 113, 114, 115, 64, 65, 66, 67, 26, 176, 160, 161, 162, 163, 80, 81, 82, 83, 42, 177, 128, 129, 130, 131, 96, 97, 98, 99, 100, 178, 144, 145, 146, 147, 148, 179, 192, 193, 194, 195, 196},
    // mode 0x06
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 10, 164, 112, 113, 114, 115, 64, 65, 66, 67, 68, 26, 160, 161, 162, 163, 80, 81, 82, 83, 42, 177, 128, 129, 130, 131, 96, 97, 98, 99, 176, 178, 144, 145, 146, 147, 116, 179, 192, 193, 194, 195, 196},
    // mode 0x0A
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 10, 132, 112, 113, 114, 115, 64, 65, 66, 67, 26, 176, 160, 161, 162, 163, 80, 81, 82, 83, 84, 42, 128, 129, 130, 131, 96, 97, 98, 99, 177, 178, 144, 145, 146, 147, 180, 179, 192, 193, 194, 195, 196},
    // mode 0x0E
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 132, 16, 17, 18, 19, 20, 21, 22, 23, 24, 116, 32, 33, 34, 35, 36, 37, 38, 39, 40, 180, 48, 49, 50, 51, 52, 164, 112, 113, 114, 115, 64, 65, 66, 67, 68, 176, 160, 161, 162, 163, 80, 81, 82, 83, 84, 177, 128, 129, 130, 131, 96, 97, 98, 99, 100, 178, 144, 145, 146, 147, 148, 179, 192, 193, 194, 195, 196},
    // mode 0x12
    {0, 1, 2, 3, 4, 5, 6, 7, 164, 132, 16, 17, 18, 19, 20, 21, 22, 23, 178, 116, 32, 33, 34, 35, 36, 37, 38, 39, 179, 180, 48, 49, 50, 51, 52, 53, 112, 113, 114, 115, 64, 65, 66, 67, 68, 176, 160, 161, 162, 163, 80, 81, 82, 83, 84, 177, 128, 129, 130, 131, 96, 97, 98, 99, 100, 101, 144, 145, 146, 147, 148, 149, 192, 193, 194, 195, 196},
    // mode 0x16
    {0, 1, 2, 3, 4, 5, 6, 7, 176, 132, 16, 17, 18, 19, 20, 21, 22, 23, 117, 116, 32, 33, 34, 35, 36, 37, 38, 39, 165, 180, 48, 49, 50, 51, 52, 164, 112, 113, 114, 115, 64, 65, 66, 67, 68, 69, 160, 161, 162, 163, 80, 81, 82, 83, 84, 177, 128, 129, 130, 131, 96, 97, 98, 99, 100, 178, 144, 145, 146, 147, 148, 179, 192, 193, 194, 195, 196},
    // mode 0x1A
    {0, 1, 2, 3, 4, 5, 6, 7, 177, 132, 16, 17, 18, 19, 20, 21, 22, 23, 133, 116, 32, 33, 34, 35, 36, 37, 38, 39, 181, 180, 48, 49, 50, 51, 52, 164, 112, 113, 114, 115, 64, 65, 66, 67, 68, 176, 160, 161, 162, 163, 80, 81, 82, 83, 84, 85, 128, 129, 130, 131, 96, 97, 98, 99, 100, 178, 144, 145, 146, 147, 148, 179, 192, 193, 194, 195, 196},
    // mode 0x1E
    {0, 1, 2, 3, 4, 5, 164, 176, 177, 132, 16, 17, 18, 19, 20, 21, 117, 133, 178, 116, 32, 33, 34, 35, 36, 37, 165, 179, 181, 180, 48, 49, 50, 51, 52, 53, 112, 113, 114, 115, 64, 65, 66, 67, 68, 69, 160, 161, 162, 163, 80, 81, 82, 83, 84, 85, 128, 129, 130, 131, 96, 97, 98, 99, 100, 101, 144, 145, 146, 147, 148, 149, 192, 193, 194, 195, 196},
    // mode 0x03
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89},
    // mode 0x07
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 52, 53, 54, 55, 56, 10, 64, 65, 66, 67, 68, 69, 70, 71, 72, 26, 80, 81, 82, 83, 84, 85, 86, 87, 88, 42},
    // mode 0x0B
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 52, 53, 54, 55, 11, 10, 64, 65, 66, 67, 68, 69, 70, 71, 27, 26, 80, 81, 82, 83, 84, 85, 86, 87, 43, 42},
    // mode 0x0F
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51, 15, 14, 13, 12, 11, 10, 64, 65, 66, 67, 31, 30, 29, 28, 27, 26, 80, 81, 82, 83, 47, 46, 45, 44, 43, 42},
};

int32_t signExtend(int32_t value, uint32_t bits)
{
    uint32_t shift = 32 - bits;
    return static_cast<int32_t>(static_cast<uint32_t>(value) << shift) >> shift;
}

int32_t unquantize(int32_t value, uint32_t bits, bool isSigned)
{
    if (!isSigned)
    {
        if (bits >= 15)
            return value;
        if (value == 0)
            return 0;
        if (value == (1 << bits) - 1)
            return 0xFFFF;
        return ((value << 16) + 0x8000) >> bits;
    }
    if (bits >= 16)
        return value;
    bool negative = value < 0;
    int32_t magnitude = negative ? -value : value;
    int32_t result;
    if (magnitude == 0)
        result = 0;
    else if (magnitude >= (1 << (bits - 1)) - 1)
        result = 0x7FFF;
    else
        result = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -result : result;
}

uint16_t finish(int32_t c, bool isSigned)
{
    if (!isSigned)
        return static_cast<uint16_t>((c * 31) >> 6);
    int32_t s = c >= 0 ? (c * 31) >> 5 : -(((-c) * 31) >> 5);
    return s < 0 ? static_cast<uint16_t>(0x8000 | -s) : static_cast<uint16_t>(s);
}

void fillReserved(float* texels)
{
    for (uint32_t i = 0; i < 16; ++i)
    {
        texels[4 * i + 0] = 0.0f;
        texels[4 * i + 1] = 0.0f;
        texels[4 * i + 2] = 0.0f;
        texels[4 * i + 3] = 1.0f;
    }
}
}

void decodeBC6HBlock(const uint8_t* block, bool isSigned, float* texels)
{
    using namespace bc6h_decoder_detail;
    uint64_t low, high;
    std::memcpy(&low, block, 8);
    std::memcpy(&high, block + 8, 8);
    auto bitAt = [&](uint32_t position) -> uint32_t {
        return static_cast<uint32_t>(position < 64 ? (low >> position) & 1 : (high >> (position - 64)) & 1);
    };

    uint32_t modeValue = (low & 2) == 0 ? static_cast<uint32_t>(low & 3) : static_cast<uint32_t>(low & 0x1F);
    const ModeInfo* info = nullptr;
    uint32_t modeIndex = 0;
    for (uint32_t i = 0; i < 14; ++i)
    {
        if (MODES[i].value == modeValue)
        {
            info = &MODES[i];
            modeIndex = i;
            break;
        }
    }
    if (info == nullptr)
    {
        fillReserved(texels);
        return;
    }

    const uint32_t modeBits = modeValue < 2 ? 2 : 5;
    const uint32_t headerEnd = info->regions == 2 ? 82 : 65;
    int32_t components[12] = {};
    uint32_t shape = 0;
    for (uint32_t position = modeBits; position < headerEnd; ++position)
    {
        uint32_t target = HEADER_LAYOUTS[modeIndex][position - modeBits];
        uint32_t bit = bitAt(position);
        if ((target >> 4) == 12)
            shape |= bit << (target & 15);
        else
            components[target >> 4] |= static_cast<int32_t>(bit << (target & 15));
    }

    const uint32_t numEndPoints = info->regions * 2u;
    const uint32_t base = info->basePrecision;
    if (isSigned)
        for (uint32_t c = 0; c < 3; ++c)
            components[c] = signExtend(components[c], base);
    if (isSigned || info->transformed)
        for (uint32_t e = 1; e < numEndPoints; ++e)
            for (uint32_t c = 0; c < 3; ++c)
                components[3 * e + c] = signExtend(components[3 * e + c], info->deltaPrecision[c]);
    if (info->transformed)
    {
        for (uint32_t e = 1; e < numEndPoints; ++e)
        {
            for (uint32_t c = 0; c < 3; ++c)
            {
                int32_t value = (components[c] + components[3 * e + c]) & ((1 << base) - 1);
                components[3 * e + c] = isSigned ? signExtend(value, base) : value;
            }
        }
    }

    int32_t unquantized[12];
    for (uint32_t i = 0; i < 3 * numEndPoints; ++i)
        unquantized[i] = unquantize(components[i], base, isSigned);

    const uint32_t indexBits = info->regions == 2 ? 3 : 4;
    uint32_t position = headerEnd;
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t region = getBC7PartitionSubset(info->regions, shape, i);
        bool anchor = i == 0 || (info->regions == 2 && i == getBC7AnchorTexel(2, shape, 1));
        uint32_t bits = indexBits - (anchor ? 1 : 0);
        uint32_t index = 0;
        for (uint32_t b = 0; b < bits; ++b)
            index |= bitAt(position + b) << b;
        position += bits;
        int32_t w = static_cast<int32_t>(getBC7Weight(indexBits, index));
        const int32_t* a = unquantized + 6 * region;
        const int32_t* b = a + 3;
        for (uint32_t c = 0; c < 3; ++c)
        {
            int32_t value = (a[c] * (64 - w) + b[c] * w + 32) >> 6;
            texels[4 * i + c] = floatFromHalf(finish(value, isSigned));
        }
        texels[4 * i + 3] = 1.0f;
    }
}

void decodeBC6HImage(const uint8_t* blocks, uint32_t width, uint32_t height, uint16_t* outHalves, bool isSigned)
{
    for (uint32_t by = 0; by < height / 4; ++by)
    {
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 16)
        {
            float texels[64];
            decodeBC6HBlock(blocks, isSigned, texels);
            for (uint32_t y = 0; y < 4; ++y)
            {
                uint16_t* out = outHalves + ((4 * by + y) * width + 4 * bx) * 4;
                for (uint32_t i = 0; i < 16; ++i)
                    out[i] = halfFromFloat(texels[16 * y + i]);
            }
        }
    }
}
