#include <cstring>
#include <vector>

#include "base/2d/BC7Flip.h"
#include "base/2d/BlockFlip.h"
#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"

namespace image_flip_detail
{
inline void reverseBytes4(uint8_t* bytes)
{
    uint8_t a = bytes[0], b = bytes[1];
    bytes[0] = bytes[3];
    bytes[1] = bytes[2];
    bytes[2] = b;
    bytes[3] = a;
}

// BC3/BC4 alpha indices: 48 bits after the two end points, four rows of 12 bits.
void reverseAlphaIndexRows(uint8_t* block)
{
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint64_t mirrored = 0;
    for (uint32_t row = 0; row < 4; ++row)
        mirrored |= ((bits >> (12 * row)) & 0xFFF) << (12 * (3 - row));
    for (uint32_t i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(mirrored >> (8 * i));
}

using BlockMirror = void (*)(uint8_t*, uint32_t, uint8_t&);

bool isUncompressed(ImageFormat format)
{
    switch (format)
    {
    case IF_R:
    case IF_RG:
    case IF_RGB:
    case IF_BGR:
    case IF_RGBA:
    case IF_BGRA:
    case IF_R5G6B5:
    case IF_R4G4B4A4:
    case IF_R5G5B5A1:
    case IF_R11G11B10:
        return true;
    default:
        return false;
    }
}
}

void flipBC1Block(uint8_t* blocks, uint32_t blockCount, uint8_t&)
{
    for (uint32_t i = 0; i < blockCount; ++i)
        image_flip_detail::reverseBytes4(blocks + 8 * i + 4);
}

void flipBC2Block(uint8_t* blocks, uint32_t blockCount, uint8_t&)
{
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        uint8_t* block = blocks + 16 * i;
        uint8_t alpha[8];
        std::memcpy(alpha, block, 8);
        for (uint32_t row = 0; row < 4; ++row)
            std::memcpy(block + 2 * row, alpha + 2 * (3 - row), 2);
        image_flip_detail::reverseBytes4(block + 12);
    }
}

void flipBC3Block(uint8_t* blocks, uint32_t blockCount, uint8_t&)
{
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        image_flip_detail::reverseAlphaIndexRows(blocks + 16 * i);
        image_flip_detail::reverseBytes4(blocks + 16 * i + 12);
    }
}

void flipBC4Block(uint8_t* blocks, uint32_t blockCount, uint8_t&)
{
    for (uint32_t i = 0; i < blockCount; ++i)
        image_flip_detail::reverseAlphaIndexRows(blocks + 8 * i);
}

void flipBC5Block(uint8_t* blocks, uint32_t blockCount, uint8_t&)
{
    for (uint32_t i = 0; i < 2 * blockCount; ++i)
        image_flip_detail::reverseAlphaIndexRows(blocks + 8 * i);
}

void flipBC7Blocks(uint8_t* blocks, uint32_t blockCount, uint8_t& qualityLoss)
{
    for (uint32_t i = 0; i < blockCount; ++i)
        flipBC7Block(blocks + 16 * i, qualityLoss);
}

namespace ImageUtil
{
void flipImage(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
               const char* name, bool warn)
{
    using namespace image_flip_detail;
    if (data == nullptr)
        return;
    if (isUncompressed(format))
    {
        if (depth == 0 || height == 0)
            return;
        const uint32_t sliceSize = size / depth;
        const uint32_t rowSize = sliceSize / height;
        if (rowSize == 0)
            return;
        std::vector<uint8_t> row(rowSize);
        for (uint32_t slice = 0; slice < depth; ++slice)
        {
            uint8_t* base = data + size_t(slice) * sliceSize;
            for (uint32_t j = 0; j < height / 2; ++j)
            {
                uint8_t* a = base + size_t(j) * rowSize;
                uint8_t* b = base + size_t(height - 1 - j) * rowSize;
                std::memcpy(row.data(), a, rowSize);
                std::memcpy(a, b, rowSize);
                std::memcpy(b, row.data(), rowSize);
            }
        }
        return;
    }

    uint32_t blockSize = 0;
    BlockMirror mirror = nullptr;
    switch (format)
    {
    case IF_BC1: blockSize = 8; mirror = flipBC1Block; break;
    case IF_BC2: blockSize = 16; mirror = flipBC2Block; break;
    case IF_BC3: blockSize = 16; mirror = flipBC3Block; break;
    case IF_BC4:
    case IF_BC4S: blockSize = 8; mirror = flipBC4Block; break;
    case IF_BC5:
    case IF_BC5S: blockSize = 16; mirror = flipBC5Block; break;
    case IF_BC7: blockSize = 16; mirror = flipBC7Blocks; break;
    default: return;
    }
    const uint32_t blocksPerRow = width / 4;
    const uint32_t blockRows = height / 4;
    const size_t rowBytes = size_t(blocksPerRow) * blockSize;
    if (rowBytes == 0)
        return;
    // A level too small for its stated dimensions is left alone rather than read past its end.
    if (rowBytes * (blockRows > 1 ? blockRows : 1) > size)
        return;
    uint8_t qualityLoss = 0;
    if (blockRows > 1)
    {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t i = 0; i < blockRows / 2; ++i)
        {
            uint8_t* a = data + i * rowBytes;
            uint8_t* b = data + (blockRows - 1 - i) * rowBytes;
            mirror(a, blocksPerRow, qualityLoss);
            mirror(b, blocksPerRow, qualityLoss);
            std::memcpy(row.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, row.data(), rowBytes);
        }
        if (blockRows % 2 == 1)
            mirror(data + (blockRows / 2) * rowBytes, blocksPerRow, qualityLoss);
    }
    else
    {
        mirror(data, blocksPerRow, qualityLoss);
    }
    if (qualityLoss != 0 && warn)
        Log::getInstance().printWarning("Warning: Texture was flipped with quality loss: %s\n",
                                        name != nullptr ? name : "(no name)");
}
}
