#include "base/2d/PixelFormatUtil.h"

#include "base/misc/Log.h"
#include "base/misc/SourceError.h"

bool getPixelFormatBlockGeometry(PixelFormat format, uint32_t& blockWidth, uint32_t& blockHeight, uint32_t& blockBytes)
{
    static const uint8_t ASTC_FOOTPRINTS[13][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 6},  {10, 5},
                                                   {10, 6}, {8, 8}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    blockWidth = 4;
    blockHeight = 4;
    switch (format)
    {
    case PF_BC1:
    case PF_BC1_A:
    case PF_BC4:
    case PF_BC4S:
    case PF_EAC_R:
    case PF_EAC_R_S:
    case PF_ETC2_RGB:
    case PF_PVRTC1_4BPP_RGB:
    case PF_PVRTC1_4BPP_RGBA:
        blockBytes = 8;
        return true;
    case PF_PVRTC1_2BPP_RGB:
    case PF_PVRTC1_2BPP_RGBA:
        blockWidth = 8;
        blockBytes = 8;
        return true;
    case PF_BC2:
    case PF_BC3:
    case PF_BC5:
    case PF_BC5S:
    case PF_BC6:
    case PF_BC6S:
    case PF_BC7:
    case PF_BC7_A:
    case PF_EAC_RG:
    case PF_EAC_RG_S:
    case PF_ETC2_RGBA:
        blockBytes = 16;
        return true;
    default:
        break;
    }
    if (format >= PF_ASTC4x4 && format <= PF_ASTC12x12_ALPHA)
    {
        uint32_t index = (format - PF_ASTC4x4) % 13;
        blockWidth = ASTC_FOOTPRINTS[index][0];
        blockHeight = ASTC_FOOTPRINTS[index][1];
        blockBytes = 16;
        return true;
    }
    blockBytes = 0;
    return false;
}

namespace PixelFormatUtil
{
uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format)
{
    const PixelFormatInfo& info = getPixelFormatInfo(format);
    if ((info.flags & PFF_COMPRESSED) == 0)
        return width * info.bytesPerPixel * height * depth;

    uint32_t blockWidth, blockHeight, blockBytes;
    if (!getPixelFormatBlockGeometry(format, blockWidth, blockHeight, blockBytes))
    {
        logSourceError("Error", "PixelFormatUtil::getMemorySize: invalid compressed pixel format", nullptr, __FILE__,
                       __LINE__);
        return 0;
    }
    uint32_t blocksX = (width + blockWidth - 1) / blockWidth;
    uint32_t blocksY = (height + blockHeight - 1) / blockHeight;
    uint32_t size = blocksX * blocksY * blockBytes;
    bool pvrtc = format >= PF_PVRTC1_2BPP_RGB && format <= PF_PVRTC1_4BPP_RGBA;
    if (pvrtc && size < 32)
        size = 32;
    return size;
}

namespace pixel_format_util_detail
{
struct TextureFormatChoice
{
    PixelFormat format;
    bool raw;
};

bool isHalfType(ImageDataType type)
{
    return type == IDT_UNSIGNED_HALF || type == IDT_SIGNED_HALF;
}

bool isFloatType(ImageDataType type)
{
    return type == IDT_UNSIGNED_FLOAT || type == IDT_SIGNED_FLOAT;
}

TextureFormatChoice chooseFourChannels(ImageFormat format, ImageDataType type)
{
    switch (format)
    {
    case IF_RGBA:
        if (type == IDT_UNSIGNED_BYTE)
            return {PF_BYTE_RGBA32, true};
        if (type == IDT_SIGNED_HALF)
            return {PF_FLOAT_RGBA64, true};
        if (type == IDT_SIGNED_FLOAT)
            return {PF_FLOAT_RGBA128, true};
        return {PF_UNKNOWN, false};
    case IF_BGRA:
        return {type == IDT_UNSIGNED_BYTE ? PF_BYTE_BGRA32 : PF_UNKNOWN, true};
    case IF_BC1: return {PF_BC1_A, false};
    case IF_BC2: return {PF_BC2, false};
    case IF_BC3: return {PF_BC3, false};
    case IF_BC7: return {PF_BC7_A, false};
    case IF_PVRTC1_2BPP_RGBA: return {PF_PVRTC1_2BPP_RGBA, false};
    case IF_PVRTC1_4BPP_RGBA: return {PF_PVRTC1_4BPP_RGBA, false};
    case IF_ETC2_RGBA: return {PF_ETC2_RGBA, false};
    case IF_R4G4B4A4: return {PF_R4G4B4A4, false};
    case IF_R5G5B5A1: return {PF_R5G5B5A1, false};
    default: return {PF_UNKNOWN, false};
    }
}

TextureFormatChoice chooseThreeChannels(ImageFormat format, ImageDataType type)
{
    switch (format)
    {
    case IF_RGB:
        if (type == IDT_UNSIGNED_BYTE)
            return {PF_BYTE_RGB24, true};
        if (type == IDT_SIGNED_FLOAT)
            return {PF_FLOAT_RGB96, true};
        return {PF_UNKNOWN, false};
    case IF_BGR: return {PF_BYTE_BGR24, true};
    case IF_BC1: return {PF_BC1, false};
    case IF_BC6: return {PF_BC6, false};
    case IF_BC6S: return {PF_BC6S, false};
    case IF_BC7: return {PF_BC7, false};
    case IF_PVRTC1_2BPP_RGB: return {PF_PVRTC1_2BPP_RGB, false};
    case IF_PVRTC1_4BPP_RGB: return {PF_PVRTC1_4BPP_RGB, false};
    case IF_ETC2_RGB: return {PF_ETC2_RGB, false};
    case IF_R5G6B5: return {PF_R5G6B5, false};
    case IF_R11G11B10: return {type == IDT_UNSIGNED_FLOAT ? PF_FLOAT_R11G11B10 : PF_UNKNOWN, true};
    default: return {PF_UNKNOWN, false};
    }
}

TextureFormatChoice chooseTwoChannels(ImageFormat format, ImageDataType type)
{
    switch (format)
    {
    case IF_RG:
        if (type == IDT_UNSIGNED_BYTE)
            return {PF_BYTE_RG16, true};
        if (type == IDT_UNSIGNED_SHORT)
            return {PF_SHORT_RG32_UINT, true};
        if (isHalfType(type))
            return {PF_FLOAT_RG32, true};
        if (isFloatType(type))
            return {PF_FLOAT_RG64, true};
        return {PF_UNKNOWN, false};
    case IF_BC5: return {PF_BC5, false};
    case IF_BC5S: return {PF_BC5S, false};
    case IF_EAC_RG: return {PF_EAC_RG, false};
    case IF_EAC_RG_S: return {PF_EAC_RG_S, false};
    default: return {PF_UNKNOWN, false};
    }
}

TextureFormatChoice chooseOneChannel(ImageFormat format, ImageDataType type)
{
    switch (format)
    {
    case IF_R:
        if (type == IDT_UNSIGNED_SHORT)
            return {PF_SHORT_R16, true};
        if (isHalfType(type))
            return {PF_FLOAT_R16, true};
        if (isFloatType(type))
            return {PF_FLOAT_R32, true};
        return {PF_BYTE_R8, true};
    case IF_BC4: return {PF_BC4, false};
    case IF_BC4S: return {PF_BC4S, false};
    case IF_EAC_R: return {PF_EAC_R, false};
    case IF_EAC_R_S: return {PF_EAC_R_S, false};
    default: return {PF_UNKNOWN, false};
    }
}
}

PixelFormat getTextureFormat(uint32_t numChannels, ImageFormat format, ImageDataType type, bool warnRawFormat,
                             const char* textureName)
{
    if (textureName == nullptr)
        textureName = "";
    if (format >= IF_ASTC4x4 && format <= IF_ASTC12x12)
    {
        uint32_t footprint = format - IF_ASTC4x4;
        return static_cast<PixelFormat>((numChannels == 4 ? PF_ASTC4x4_ALPHA : PF_ASTC4x4) + footprint);
    }

    using namespace pixel_format_util_detail;
    TextureFormatChoice choice;
    switch (numChannels)
    {
    case 4: choice = chooseFourChannels(format, type); break;
    case 3: choice = chooseThreeChannels(format, type); break;
    case 2: choice = chooseTwoChannels(format, type); break;
    case 1: choice = chooseOneChannel(format, type); break;
    default:
        Log::getInstance().printError("Error: Texture %s invalid number of channels (%u).\n", textureName, numChannels);
        return PF_UNKNOWN;
    }
    if (choice.format == PF_UNKNOWN)
    {
        Log::getInstance().printError("Error: Texture %s invalid %u-channel format %s with type %s.\n", textureName,
                                      numChannels, getImageFormatName(format), getImageDataTypeName(type));
        return PF_UNKNOWN;
    }
    if (choice.raw && warnRawFormat)
        Log::getInstance().printWarning("Warning (performance): Texture %s raw format.\n", textureName);
    return choice.format;
}
}
