#include "base/2d/ImageUtil.h"

#include "base/2d/PixelFormatUtil.h"
#include "base/misc/SourceError.h"

namespace ImageUtil
{
uint32_t getTypeMemorySize(ImageDataType type)
{
    switch (type)
    {
    case IDT_UNSIGNED_BYTE:
    case IDT_SIGNED_BYTE:
        return 1;
    case IDT_UNSIGNED_SHORT:
    case IDT_SIGNED_SHORT:
    case IDT_UNSIGNED_HALF:
    case IDT_SIGNED_HALF:
        return 2;
    case IDT_UNSIGNED_FLOAT:
    case IDT_SIGNED_FLOAT:
        return 4;
    default:
        logSourceError("Error", "ImageUtil::getTypeMemorySize: invalid type", nullptr, __FILE__, __LINE__);
        return 0;
    }
}

uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format, ImageDataType type)
{
    uint32_t blocks4x4 = ((width + 3) / 4) * ((height + 3) / 4);
    uint32_t atLeastOneBlock = blocks4x4 > 1 ? blocks4x4 : 1;
    switch (format)
    {
    case IF_R:
    case IF_RG:
    case IF_RGB:
    case IF_BGR:
    case IF_RGBA:
    case IF_BGRA:
    {
        static const uint32_t CHANNELS[] = {0, 1, 2, 3, 3, 4, 4};
        return width * height * depth * getTypeMemorySize(type) * CHANNELS[format];
    }
    case IF_R11G11B10:
        return width * height * depth * 4;
    case IF_BC1:
    case IF_BC4:
    case IF_BC4S:
        return atLeastOneBlock * 8;
    case IF_BC2:
    case IF_BC3:
    case IF_BC5:
    case IF_BC5S:
    case IF_BC6:
    case IF_BC6S:
    case IF_BC7:
        return atLeastOneBlock * 16;
    case IF_EAC_R:
    case IF_EAC_R_S:
    case IF_ETC2_RGB:
        return blocks4x4 * 8;
    case IF_EAC_RG:
    case IF_EAC_RG_S:
    case IF_ETC2_RGBA:
        return blocks4x4 * 16;
    case IF_PVRTC1_2BPP_RGB:
        return PixelFormatUtil::getMemorySize(width, height, 1, PF_PVRTC1_2BPP_RGB);
    case IF_PVRTC1_2BPP_RGBA:
        return PixelFormatUtil::getMemorySize(width, height, 1, PF_PVRTC1_2BPP_RGBA);
    case IF_PVRTC1_4BPP_RGB:
        return PixelFormatUtil::getMemorySize(width, height, 1, PF_PVRTC1_4BPP_RGB);
    case IF_PVRTC1_4BPP_RGBA:
        return PixelFormatUtil::getMemorySize(width, height, 1, PF_PVRTC1_4BPP_RGBA);
    default:
        break;
    }
    if (format >= IF_ASTC4x4 && format <= IF_ASTC12x12)
    {
        PixelFormat pixelFormat = static_cast<PixelFormat>(PF_ASTC4x4 + (format - IF_ASTC4x4));
        return PixelFormatUtil::getMemorySize(width, height, 1, pixelFormat);
    }
    logSourceError("Error", "ImageUtil::getMemorySize: invalid pixel format", nullptr, __FILE__, __LINE__);
    return 0;
}

void resizeBilinear8(const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t numChannels,
                     uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight)
{
    if (destinationWidth == 0 || destinationHeight == 0 || sourceWidth == 0 || sourceHeight == 0)
        return;
    // Positions in 48 fraction bits; the sample grid keeps 12 of them.
    uint64_t stepX = (static_cast<uint64_t>(sourceWidth) << 48) / destinationWidth;
    uint64_t stepY = (static_cast<uint64_t>(sourceHeight) << 48) / destinationHeight;
    uint64_t accumulatorY = stepY / 2 - 1;
    uint8_t* out = destination;
    for (uint32_t row = 0; row < destinationHeight; ++row, accumulatorY += stepY)
    {
        uint64_t positionY = accumulatorY >> 36;
        positionY = positionY <= 2048 ? 0 : positionY - 2048;
        uint64_t y0 = positionY >> 12;
        uint64_t fy = positionY & 0xFFF;
        uint64_t y1 = y0 + 1 < sourceHeight ? y0 + 1 : sourceHeight - 1;
        const uint8_t* row0 = source + y0 * sourceWidth * numChannels;
        const uint8_t* row1 = source + y1 * sourceWidth * numChannels;
        uint64_t accumulatorX = stepX / 2 - 1;
        for (uint32_t column = 0; column < destinationWidth; ++column, accumulatorX += stepX)
        {
            uint64_t positionX = accumulatorX >> 36;
            positionX = positionX <= 2048 ? 0 : positionX - 2048;
            uint64_t x0 = positionX >> 12;
            uint64_t fx = positionX & 0xFFF;
            uint64_t x1 = x0 + 1 < sourceWidth ? x0 + 1 : sourceWidth - 1;
            uint64_t w00 = (4096 - fx) * (4096 - fy);
            uint64_t w10 = fx * (4096 - fy);
            uint64_t w01 = fy * (4096 - fx);
            uint64_t w11 = fx * fy;
            for (uint32_t c = 0; c < numChannels; ++c)
            {
                uint64_t sum = w00 * row0[x0 * numChannels + c] + w10 * row0[x1 * numChannels + c] +
                               w01 * row1[x0 * numChannels + c] + w11 * row1[x1 * numChannels + c] + 0x800000;
                *out++ = static_cast<uint8_t>(sum >> 24);
            }
        }
    }
}
}
