#include "base/2d/ImageDesc.h"

#include <cstdio>

#include "base/2d/ImageUtil.h"

uint32_t ImageDesc::getMipChainSize(uint32_t first, uint32_t count) const
{
    uint32_t total = 0;
    for (uint32_t i = first; i < first + count; ++i)
    {
        uint32_t w = (i < 32 ? width >> i : 0), h = (i < 32 ? height >> i : 0), d = (i < 32 ? depth >> i : 0);
        total += ImageUtil::getMemorySize(w > 1 ? w : 1, h > 1 ? h : 1, d > 1 ? d : 1, format, dataType);
    }
    return total;
}

uint32_t ImageDesc::getMipSkipForBudget(bool useBudget2, uint64_t budget1, uint64_t budget2, uint32_t& count1,
                                        uint32_t& count2) const
{
    count1 = 1;
    count2 = 1;
    uint64_t sum = 0;
    uint32_t k = 0;
    for (int64_t level = maxMipLevel; level >= 0; --level)
    {
        ++k;
        sum += getMipChainSize(static_cast<uint32_t>(level), 1);
        if (budget1 >= sum)
            count1 = k;
        if (sum > budget2)
            break;
        count2 = k;
    }
    if (maxMipLevel == 0)
        return 0;
    return maxMipLevel + 1 - (useBudget2 ? count2 : count1);
}

uint32_t ImageDesc::dropMipLevels(uint32_t n)
{
    if (n == 0)
        return 0;
    uint32_t bytes = getMipChainSize(0, n);
    uint32_t w = n < 32 ? width >> n : 0, h = n < 32 ? height >> n : 0, d = n < 32 ? depth >> n : 0;
    width = w > 1 ? w : 1;
    height = h > 1 ? h : 1;
    depth = d > 1 ? d : 1;
    maxMipLevel -= n;
    return bytes;
}

namespace image_desc_detail
{
const char* textureTypeName(TextureType type)
{
    return type < TT_COUNT ? TEXTURE_TYPE_NAMES[type] : "UNKNOWN";
}
}

OptionalImage::~OptionalImage()
{
    if (hasValue)
        delete[] data;
}

bool OptionalImage::isArrayLayerCompatible(const OptionalImage& other, char* message) const
{
    if (width == other.width && height == other.height && depth == other.depth && arraySize == other.arraySize &&
        maxMipLevel == other.maxMipLevel && numChannels == other.numChannels && dataType == other.dataType &&
        textureType == other.textureType && dataSize == other.dataSize && format == other.format &&
        isTextureFile == other.isTextureFile)
        return true;
    if (message != nullptr)
    {
        using image_desc_detail::textureTypeName;
        std::snprintf(message, ARRAY_LAYER_MESSAGE_SIZE,
                      " Texture array layer property mismatch: width %u vs %u, height %u vs %u, depth %u vs %u, "
                      "array size %u vs %u, mipmap count %u vs %u, channels %u vs %u, type %s vs %s, texture type "
                      "%s vs %s, data size %u vs %u, format %s vs %s, custom mips %s vs %s ",
                      width, other.width, height, other.height, depth, other.depth, arraySize, other.arraySize,
                      maxMipLevel, other.maxMipLevel, numChannels, other.numChannels, getImageDataTypeName(dataType),
                      getImageDataTypeName(other.dataType), textureTypeName(textureType),
                      textureTypeName(other.textureType), dataSize, other.dataSize, getImageFormatName(format),
                      getImageFormatName(other.format), isTextureFile != 0 ? "true" : "false",
                      other.isTextureFile != 0 ? "true" : "false");
    }
    return false;
}
