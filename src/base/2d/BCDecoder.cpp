#include "base/2d/BCDecoder.h"

#include <cstring>

namespace bc_decoder_detail
{
uint32_t readColour(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t readIndexWord(const uint8_t* block)
{
    return static_cast<uint32_t>(block[4]) | (static_cast<uint32_t>(block[5]) << 8) |
           (static_cast<uint32_t>(block[6]) << 16) | (static_cast<uint32_t>(block[7]) << 24);
}

// The 48-bit field of sixteen 3-bit indices of a single-channel block.
uint64_t readAlphaIndices(const uint8_t* block)
{
    uint64_t bits = 0;
    for (int i = 5; i >= 0; --i)
        bits = (bits << 8) | block[2 + i];
    return bits;
}

// Tile family: replicated end points, rounded thirds and halves.
void buildTilePalette(const uint8_t* block, bool opaqueBlack, uint8_t palette[4][4])
{
    uint32_t c0 = readColour(block);
    uint32_t c1 = readColour(block + 2);
    uint32_t e[2][3];
    const uint32_t colours[2] = {c0, c1};
    for (int i = 0; i < 2; ++i)
    {
        uint32_t r5 = (colours[i] >> 11) & 31, g6 = (colours[i] >> 5) & 63, b5 = colours[i] & 31;
        e[i][0] = r5 * 8 + r5 / 4;
        e[i][1] = g6 * 4 + g6 / 16;
        e[i][2] = b5 * 8 + b5 / 4;
    }
    for (int ch = 0; ch < 3; ++ch)
    {
        palette[0][ch] = static_cast<uint8_t>(e[0][ch]);
        palette[1][ch] = static_cast<uint8_t>(e[1][ch]);
        if (c0 > c1)
        {
            palette[2][ch] = static_cast<uint8_t>((2 * e[0][ch] + e[1][ch] + 1) / 3);
            palette[3][ch] = static_cast<uint8_t>((e[0][ch] + 2 * e[1][ch] + 1) / 3);
        }
        else
        {
            palette[2][ch] = static_cast<uint8_t>((e[0][ch] + e[1][ch] + 1) / 2);
            palette[3][ch] = 0;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = (c0 > c1 || opaqueBlack) ? 255 : 0;
}

// Image family: end points without replication; decodeBC1Image rounds thirds down, the colour rows
// of BC2/BC3 round them to nearest. Halves round down in both.
void buildImagePalette(const uint8_t* block, bool roundThirds, uint8_t palette[4][3])
{
    uint32_t c0 = readColour(block);
    uint32_t c1 = readColour(block + 2);
    uint32_t e[2][3] = {{((c0 >> 11) & 31) * 8, ((c0 >> 5) & 63) * 4, (c0 & 31) * 8},
                        {((c1 >> 11) & 31) * 8, ((c1 >> 5) & 63) * 4, (c1 & 31) * 8}};
    uint32_t bias = roundThirds ? 1 : 0;
    for (int ch = 0; ch < 3; ++ch)
    {
        palette[0][ch] = static_cast<uint8_t>(e[0][ch]);
        palette[1][ch] = static_cast<uint8_t>(e[1][ch]);
        if (c0 > c1)
        {
            palette[2][ch] = static_cast<uint8_t>((2 * e[0][ch] + e[1][ch] + bias) / 3);
            palette[3][ch] = static_cast<uint8_t>((e[0][ch] + 2 * e[1][ch] + bias) / 3);
        }
        else
        {
            palette[2][ch] = static_cast<uint8_t>((e[0][ch] + e[1][ch]) / 2);
            palette[3][ch] = 0;
        }
    }
}

// Tile family single-channel palette: weights in 1/256 approximate the sevenths and fifths.
void buildTileChannelPalette(uint32_t a0, uint32_t a1, uint8_t palette[8])
{
    static const uint16_t EIGHT_W0[8] = {256, 0, 219, 183, 146, 110, 73, 37};
    static const uint16_t EIGHT_W1[8] = {0, 256, 37, 73, 110, 146, 183, 219};
    static const uint16_t SIX_W0[6] = {256, 0, 205, 154, 102, 51};
    static const uint16_t SIX_W1[6] = {0, 256, 51, 102, 154, 205};
    if (a0 > a1)
    {
        for (int i = 0; i < 8; ++i)
            palette[i] = static_cast<uint8_t>((a0 * EIGHT_W0[i] + a1 * EIGHT_W1[i]) >> 8);
    }
    else
    {
        for (int i = 0; i < 6; ++i)
            palette[i] = static_cast<uint8_t>((a0 * SIX_W0[i] + a1 * SIX_W1[i]) >> 8);
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Image family single-channel palette, exact integer division (truncating toward zero).
template <typename T>
void buildImageChannelPalette(int a0, int a1, int minimum, int maximum, T palette[8])
{
    palette[0] = static_cast<T>(a0);
    palette[1] = static_cast<T>(a1);
    if (a0 > a1)
    {
        for (int i = 2; i < 8; ++i)
            palette[i] = static_cast<T>(((8 - i) * a0 + (i - 1) * a1) / 7);
    }
    else
    {
        for (int i = 2; i < 6; ++i)
            palette[i] = static_cast<T>(((6 - i) * a0 + (i - 1) * a1) / 5);
        palette[6] = static_cast<T>(minimum);
        palette[7] = static_cast<T>(maximum);
    }
}
}

void decodeBC1Block(const uint8_t* block, uint8_t* tile, bool opaqueBlack)
{
    using namespace bc_decoder_detail;
    uint8_t palette[4][4];
    buildTilePalette(block, opaqueBlack, palette);
    uint32_t indices = readIndexWord(block);
    for (int i = 0; i < 16; ++i, indices >>= 2)
        std::memcpy(tile + 4 * i, palette[indices & 3], 4);
}

void decodeBC2AlphaBlock(const uint8_t* block, uint8_t* tile)
{
    for (int i = 0; i < 16; ++i)
    {
        uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
        tile[4 * i + 3] = static_cast<uint8_t>(nibble * 17);
    }
}

void decodeBC4BlockToChannel(const uint8_t* block, uint8_t* tile, uint32_t channel)
{
    using namespace bc_decoder_detail;
    uint8_t palette[8];
    buildTileChannelPalette(block[0], block[1], palette);
    uint64_t indices = readAlphaIndices(block);
    for (int i = 0; i < 16; ++i, indices >>= 3)
    {
        uint8_t v = palette[indices & 7];
        if (channel < 4)
        {
            tile[4 * i + channel] = v;
        }
        else
        {
            tile[4 * i + 0] = v;
            tile[4 * i + 1] = v;
            tile[4 * i + 2] = v;
            tile[4 * i + 3] = 255;
        }
    }
}

void decodeBC1ColourRows(const uint8_t* block, uint32_t columns, uint32_t rows, uint32_t rowPitch, uint8_t* output)
{
    using namespace bc_decoder_detail;
    uint8_t palette[4][3];
    buildImagePalette(block, true, palette);
    for (uint32_t r = 0; r < rows && r < 4; ++r)
    {
        uint32_t rowBits = block[4 + r];
        uint8_t* out = output + r * rowPitch;
        for (uint32_t x = 0; x < columns && x < 4; ++x)
            std::memcpy(out + 4 * x, palette[(rowBits >> (2 * x)) & 3], 3);
    }
}

void decodeBC4UnormBlock(const uint8_t* block, uint8_t* output, uint32_t texelStride, uint32_t rowStride)
{
    using namespace bc_decoder_detail;
    uint8_t palette[8];
    buildImageChannelPalette<uint8_t>(block[0], block[1], 0, 255, palette);
    uint64_t indices = readAlphaIndices(block);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t x = 0; x < 4; ++x, indices >>= 3)
            output[r * rowStride + x * texelStride] = palette[indices & 7];
}

void decodeBC4SnormBlock(const uint8_t* block, int8_t* output, uint32_t texelStride, uint32_t rowStride)
{
    using namespace bc_decoder_detail;
    int8_t palette[8];
    buildImageChannelPalette<int8_t>(static_cast<int8_t>(block[0]), static_cast<int8_t>(block[1]), -128, 127, palette);
    uint64_t indices = readAlphaIndices(block);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t x = 0; x < 4; ++x, indices >>= 3)
            output[r * rowStride + x * texelStride] = palette[indices & 7];
}

void decodeBC1Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGB)
{
    using namespace bc_decoder_detail;
    const uint32_t pitch = width * 3;
    for (uint32_t by = 0; by < height / 4; ++by)
    {
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 8)
        {
            uint8_t palette[4][3];
            buildImagePalette(blocks, false, palette);
            for (uint32_t r = 0; r < 4; ++r)
            {
                uint32_t rowBits = blocks[4 + r];
                uint8_t* out = outRGB + (4 * by + r) * pitch + 4 * bx * 3;
                for (uint32_t x = 0; x < 4; ++x)
                    std::memcpy(out + 3 * x, palette[(rowBits >> (2 * x)) & 3], 3);
            }
        }
    }
}

void decodeBC2Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGBA)
{
    const uint32_t pitch = width * 4;
    for (uint32_t y0 = 0; y0 < height; y0 += 4)
    {
        for (uint32_t x0 = 0; x0 < width; x0 += 4, blocks += 16)
        {
            uint32_t columns = width - x0 < 4 ? width - x0 : 4;
            uint32_t rows = height - y0 < 4 ? height - y0 : 4;
            uint8_t* out = outRGBA + y0 * pitch + x0 * 4;
            for (uint32_t r = 0; r < rows; ++r)
            {
                uint32_t word = static_cast<uint32_t>(blocks[2 * r]) | (static_cast<uint32_t>(blocks[2 * r + 1]) << 8);
                for (uint32_t x = 0; x < columns; ++x)
                    out[r * pitch + 4 * x + 3] = static_cast<uint8_t>(((word >> (4 * x)) & 15) * 17);
            }
            decodeBC1ColourRows(blocks + 8, columns, rows, pitch, out);
        }
    }
}

void decodeBC3Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRGBA)
{
    using namespace bc_decoder_detail;
    const uint32_t pitch = width * 4;
    for (uint32_t y0 = 0; y0 < height; y0 += 4)
    {
        for (uint32_t x0 = 0; x0 < width; x0 += 4, blocks += 16)
        {
            uint32_t columns = width - x0 < 4 ? width - x0 : 4;
            uint32_t rows = height - y0 < 4 ? height - y0 : 4;
            uint8_t* out = outRGBA + y0 * pitch + x0 * 4;
            uint8_t palette[8];
            buildImageChannelPalette<uint8_t>(blocks[0], blocks[1], 0, 255, palette);
            uint64_t indices = readAlphaIndices(blocks);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t x = 0; x < columns; ++x)
                    out[r * pitch + 4 * x + 3] = palette[(indices >> (3 * (4 * r + x))) & 7];
            decodeBC1ColourRows(blocks + 8, columns, rows, pitch, out);
        }
    }
}

void decodeBC4Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outR)
{
    for (uint32_t by = 0; by < height / 4; ++by)
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 8)
            decodeBC4UnormBlock(blocks, outR + 4 * by * width + 4 * bx, 1, width);
}

void decodeBC4SImage(const uint8_t* blocks, uint32_t width, uint32_t height, int8_t* outR)
{
    for (uint32_t by = 0; by < height / 4; ++by)
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 8)
            decodeBC4SnormBlock(blocks, outR + 4 * by * width + 4 * bx, 1, width);
}

void decodeBC5Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* outRG)
{
    for (uint32_t by = 0; by < height / 4; ++by)
    {
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 16)
        {
            uint8_t* out = outRG + (4 * by * width + 4 * bx) * 2;
            decodeBC4UnormBlock(blocks, out, 2, width * 2);
            decodeBC4UnormBlock(blocks + 8, out + 1, 2, width * 2);
        }
    }
}

void decodeBC5SImage(const uint8_t* blocks, uint32_t width, uint32_t height, int8_t* outRG)
{
    for (uint32_t by = 0; by < height / 4; ++by)
    {
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 16)
        {
            int8_t* out = outRG + (4 * by * width + 4 * bx) * 2;
            decodeBC4SnormBlock(blocks, out, 2, width * 2);
            decodeBC4SnormBlock(blocks + 8, out + 1, 2, width * 2);
        }
    }
}
