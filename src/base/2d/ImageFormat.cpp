#include "base/2d/ImageFormat.h"

const char* const IMAGE_FORMAT_NAMES[IF_COUNT] = {
    "UNKNOWN",         "R",                "RG",        "RGB",       "BGR",       "RGBA",     "BGRA",
    "BC1",             "BC2",              "BC3",       "BC4",       "BC4S",      "BC5",      "BC5S",
    "BC6",             "BC6S",             "BC7",       "PVRTC1_2BPP_RGB",        "PVRTC1_2BPP_RGBA",
    "PVRTC1_4BPP_RGB", "PVRTC1_4BPP_RGBA", "EAC_R",     "EAC_R_S",   "EAC_RG",    "EAC_RG_S", "ETC2_RGB",
    "ETC2_RGBA",       "R5G6B5",           "R4G4B4A4",  "R5G5B5A1",  "R11G11B10", "ASTC4x4",  "ASTC5x4",
    "ASTC5x5",         "ASTC6x5",          "ASTC6x6",   "ASTC8x6",   "ASTC10x5",  "ASTC10x6", "ASTC8x8",
    "ASTC10x8",        "ASTC10x10",        "ASTC12x10", "ASTC12x12",
};

const char* const IMAGE_DATA_TYPE_NAMES[IDT_COUNT] = {
    "UNKNOWN",       "UNSIGNED_BYTE", "SIGNED_BYTE",    "UNSIGNED_SHORT", "SIGNED_SHORT",
    "UNSIGNED_HALF", "SIGNED_HALF",   "UNSIGNED_FLOAT", "SIGNED_FLOAT",
};

const char* const TEXTURE_TYPE_NAMES[TT_COUNT] = {"2D", "CUBE", "3D", "2D Array"};

const char* getImageFormatName(ImageFormat format)
{
    return format < IF_COUNT ? IMAGE_FORMAT_NAMES[format] : IMAGE_FORMAT_NAMES[IF_UNKNOWN];
}

const char* getImageDataTypeName(ImageDataType type)
{
    return type < IDT_COUNT ? IMAGE_DATA_TYPE_NAMES[type] : IMAGE_DATA_TYPE_NAMES[IDT_UNKNOWN];
}
