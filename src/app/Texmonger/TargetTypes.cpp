#include "app/Texmonger/TargetTypes.h"

#include <cstring>
#include <strings.h>

#include "base/2d/ImageFormat.h"
#include "base/2d/PixelFormat.h"

const TargetTextureType targetTextureTypes[NUM_TARGET_TEXTURE_TYPES] = {
    {TARGET_TYPE_ASTC, ".ast", "astc", "ASTC texture format"},
    {TARGET_TYPE_DDS, ".dds", "dds", "DDS texture format"},
};

const TargetFormat targetFormats[NUM_TARGET_FORMATS] = {
    {1, PF_BC1, IF_BC1, IDT_UNSIGNED_BYTE, 3, "bc1", "compressed (3 channels)"},
    {2, PF_BC3, IF_BC3, IDT_UNSIGNED_BYTE, 4, "bc3", "compressed (BC1 + BC4, 4 channels)"},
    {3, PF_BC4, IF_BC4, IDT_UNSIGNED_BYTE, 1, "bc4", "compressed (1 channel)"},
    {4, PF_BC4S, IF_BC4S, IDT_UNSIGNED_BYTE, 1, "bc4s", "compressed (1 channel), decoded into signed"},
    {5, PF_BC5, IF_BC5, IDT_UNSIGNED_BYTE, 2, "bc5", "compressed (2 x BC4, 2 channels)"},
    {6, PF_BC5S, IF_BC5S, IDT_UNSIGNED_BYTE, 2, "bc5s", "compressed (2 x BC4, 2 channels), decoded into signed"},
    {7, PF_BC6, IF_BC6, IDT_UNSIGNED_HALF, 3, "bc6", "compressed HDR (3 channels)"},
    {8, PF_BC7, IF_BC7, IDT_UNSIGNED_BYTE, 0, "bc7", "compressed high quality (3 or 4 channels)"},
    {9, PF_BYTE_R8, IF_R, IDT_UNSIGNED_BYTE, 1, "r8", "uncompressed 8 bit (1 channel)"},
    {10, PF_SHORT_R16, IF_R, IDT_UNSIGNED_SHORT, 1, "r16", "uncompressed 16 bit (1 channel)"},
    {11, PF_BYTE_RG16, IF_RG, IDT_UNSIGNED_BYTE, 2, "rg16", "uncompressed 8 bit (2 channels)"},
    {12, PF_BYTE_RGB24, IF_RGB, IDT_UNSIGNED_BYTE, 3, "rgb24", "uncompressed 8 bit (3 channels)"},
    {13, PF_BYTE_BGR24, IF_BGR, IDT_UNSIGNED_BYTE, 3, "bgr24", "uncompressed 8 bit (3 channels)"},
    {14, PF_BYTE_RGBA32, IF_RGBA, IDT_UNSIGNED_BYTE, 4, "rgba32", "uncompressed 8 bit (4 channels)"},
    {15, PF_BYTE_BGRA32, IF_BGRA, IDT_UNSIGNED_BYTE, 4, "bgra32", "uncompressed 8 bit (4 channels)"},
    {16, PF_FLOAT_RGBA64, IF_RGBA, IDT_SIGNED_HALF, 4, "rgba64f", "uncompressed 16 bit float (4 channels)"},
    {17, PF_FLOAT_RGBA128, IF_RGBA, IDT_SIGNED_FLOAT, 4, "rgba128f", "uncompressed 32 bit float (4 channels)"},
};

const TargetTextureType* findTargetTextureTypeById(int32_t id)
{
    for (const TargetTextureType& type : targetTextureTypes)
    {
        if (type.id == id)
            return &type;
    }
    return nullptr;
}

const TargetTextureType* findTargetTextureTypeByName(const char* name)
{
    for (const TargetTextureType& type : targetTextureTypes)
    {
        if (std::strcmp(type.name, name) == 0)
            return &type;
    }
    return nullptr;
}

const TargetFormat* findTargetFormatById(int32_t id)
{
    for (const TargetFormat& format : targetFormats)
    {
        if (format.id == id)
            return &format;
    }
    return nullptr;
}

const TargetFormat* findTargetFormatByName(const char* name, bool ignoreCase)
{
    for (const TargetFormat& format : targetFormats)
    {
        int difference = ignoreCase ? strcasecmp(format.name, name) : std::strcmp(format.name, name);
        if (difference == 0)
            return &format;
    }
    return nullptr;
}

const TargetFormat* findTargetFormatByPixelFormat(int32_t pixelFormat)
{
    for (const TargetFormat& format : targetFormats)
    {
        if (format.pixelFormat == pixelFormat)
            return &format;
    }
    return nullptr;
}

int32_t findTargetPixelFormat(int32_t formatId)
{
    const TargetFormat* format = findTargetFormatById(formatId);
    return format != nullptr ? format->pixelFormat : 0;
}
