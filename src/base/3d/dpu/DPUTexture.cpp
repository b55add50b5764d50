#include "base/3d/dpu/DPUTexture.h"

#include <cstdio>
#include <cstring>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/dpu/DtuFormatTable.h"
#include "base/misc/Log.h"

namespace
{
uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

uint32_t levelSide(uint32_t side, uint32_t level)
{
    uint32_t value = side >> level;
    return value ? value : 1;
}

PixelFormat decompressedFormat(PixelFormat format)
{
    switch (format)
    {
    case PF_BC6:
    case PF_BC6S:
        return PF_FLOAT_RGBA64;
    case PF_BC1:
    case PF_BC1_A:
    case PF_BC2:
    case PF_BC3:
    case PF_BC4:
    case PF_BC4S:
    case PF_BC5:
    case PF_BC5S:
    case PF_BC7:
    case PF_BC7_A:
        return PF_BYTE_RGBA32;
    default:
        return format;
    }
}
}

DPU_Texture::~DPU_Texture()
{
    delete[] data;
}

std::unique_ptr<DPU_Texture> DPU_Texture::create(uint32_t width, uint32_t height, uint32_t mipCount,
                                                 PixelFormat format)
{
    width = nextPowerOfTwo(width < 1 ? 1 : width);
    height = nextPowerOfTwo(height < 1 ? 1 : height);
    if (mipCount < 1)
        mipCount = 1;
    if (mipCount > MAX_MIPS)
        mipCount = MAX_MIPS;
    uint8_t dtu = DtuFormatTable::getInstance().mapPixelFormat(uint32_t(format));
    if (dtu == DtuFormatTable::NO_FORMAT)
    {
        Log::getInstance().printError("DPU: pixel format %s has no DPU texture format\n",
                                      getPixelFormatInfo(format).name);
        return nullptr;
    }
    auto texture = std::make_unique<DPU_Texture>();
    texture->mipCount = mipCount;
    texture->width = width;
    texture->height = height;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < mipCount; ++i)
    {
        texture->mipOffsets[i] = offset;
        offset += PixelFormatUtil::getMemorySize(levelSide(width, i), levelSide(height, i), 1, format);
    }
    texture->bytesPerTexel = getPixelFormatInfo(format).bytesPerPixel;
    texture->rowPitch = PixelFormatUtil::getMemorySize(width, 1, 1, format);
    texture->dtuFormat = dtu;
    texture->dataSize = offset;
    texture->pixelFormat = format;
    texture->data = new uint8_t[offset];
    return texture;
}

std::unique_ptr<DPU_Texture> DPU_Texture::loadFromFile(const char* path)
{
    ImageDesc image;
    if (!ImageUtil::loadImage(path, false, image, 0, true, false))
        return nullptr;
    std::unique_ptr<uint8_t[]> imageData(image.data);
    PixelFormat imageFormat =
        PixelFormatUtil::getTextureFormat(image.numChannels, image.format, image.dataType, false, path);
    PixelFormat format = decompressedFormat(imageFormat);
    // The image's levels beyond the sixteenth are left out: the texture keeps the first 16.
    uint32_t levels = image.maxMipLevel + 1 > MAX_MIPS ? MAX_MIPS : image.maxMipLevel + 1;
    std::unique_ptr<DPU_Texture> texture = create(image.width, image.height, levels, format);
    if (!texture)
        return nullptr;
    // A texture larger than the image (sides not powers of two) is padded with zeros.
    std::memset(texture->data, 0, texture->dataSize);
    uint32_t sourceOffset = 0;
    for (uint32_t level = 0; level < texture->mipCount; ++level)
    {
        uint32_t w = levelSide(image.width, level);
        uint32_t h = levelSide(image.height, level);
        uint32_t sourceSize = PixelFormatUtil::getMemorySize(w, h, 1, imageFormat);
        if (sourceSize == 0 || uint64_t(sourceOffset) + sourceSize > image.dataSize)
            break;
        uint32_t destinationRowPitch = PixelFormatUtil::getMemorySize(levelSide(texture->width, level), 1, 1, format);
        const uint8_t* source = image.data + sourceOffset;
        uint8_t* destination = texture->data + texture->mipOffsets[level];
        if (format == imageFormat)
        {
            uint32_t sourceRowPitch = PixelFormatUtil::getMemorySize(w, 1, 1, format);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(destination + size_t(y) * destinationRowPitch, source + size_t(y) * sourceRowPitch,
                            sourceRowPitch);
        }
        else
        {
            PixelFormatUtil::convertPixelFormat(source, 0, 0, imageFormat, destination, destinationRowPitch, 0,
                                                format, w, h, 1);
        }
        sourceOffset += sourceSize;
    }
    return texture;
}

std::string DPU_Texture::describeType() const
{
    char buffer[160];
    const char* kind = rowPitch == 0 ? "Texture1D" : slicePitch == 0 ? "Texture2D" : "Texture3D";
    std::string text = kind;
    if (layerPitch)
        text += "Array";
    const DtuFormatTable& table = DtuFormatTable::getInstance();
    text += "<" + (dtuFormat < table.getFormatCount() ? table.getFormat(dtuFormat).name : std::string("?")) + ">";
    if (layerPitch)
    {
        snprintf(buffer, sizeof(buffer), "[%u]", uint32_t(layerCount));
        text += buffer;
    }
    if (rowPitch == 0)
        snprintf(buffer, sizeof(buffer), "[%u]", width);
    else if (slicePitch == 0)
        snprintf(buffer, sizeof(buffer), "[%u x %u]", width, height);
    else
        snprintf(buffer, sizeof(buffer), "[%u x %u x %u]", width, height, uint32_t(depth));
    text += buffer;
    if (mipCount > 1)
    {
        snprintf(buffer, sizeof(buffer), "[%u]", mipCount);
        text += buffer;
    }
    return text;
}
