#pragma once
// File-side vocabulary of image records: the layout family, the element type of uncompressed data
// and the texture kind. Whether a "BC1" image carries alpha or an "RGBA" image is 8-bit or float is
// decided by the record's channel count and data type, not by the layout family.
#include <cstdint>

enum ImageFormat : uint32_t
{
    IF_UNKNOWN = 0,
    IF_R,
    IF_RG,
    IF_RGB,
    IF_BGR,
    IF_RGBA,
    IF_BGRA,
    IF_BC1,
    IF_BC2,
    IF_BC3,
    IF_BC4,
    IF_BC4S,
    IF_BC5,
    IF_BC5S,
    IF_BC6,
    IF_BC6S,
    IF_BC7,
    IF_PVRTC1_2BPP_RGB,
    IF_PVRTC1_2BPP_RGBA,
    IF_PVRTC1_4BPP_RGB,
    IF_PVRTC1_4BPP_RGBA,
    IF_EAC_R,
    IF_EAC_R_S,
    IF_EAC_RG,
    IF_EAC_RG_S,
    IF_ETC2_RGB,
    IF_ETC2_RGBA,
    IF_R5G6B5,
    IF_R4G4B4A4,
    IF_R5G5B5A1,
    IF_R11G11B10,
    IF_ASTC4x4,
    IF_ASTC5x4,
    IF_ASTC5x5,
    IF_ASTC6x5,
    IF_ASTC6x6,
    IF_ASTC8x6,
    IF_ASTC10x5,
    IF_ASTC10x6,
    IF_ASTC8x8,
    IF_ASTC10x8,
    IF_ASTC10x10,
    IF_ASTC12x10,
    IF_ASTC12x12,
    IF_COUNT
};

enum ImageDataType : uint32_t
{
    IDT_UNKNOWN = 0,
    IDT_UNSIGNED_BYTE,
    IDT_SIGNED_BYTE,
    IDT_UNSIGNED_SHORT,
    IDT_SIGNED_SHORT,
    IDT_UNSIGNED_HALF,
    IDT_SIGNED_HALF,
    IDT_UNSIGNED_FLOAT,
    IDT_SIGNED_FLOAT,
    IDT_COUNT
};

enum TextureType : uint32_t
{
    TT_2D = 0,
    // Six faces per array layer; the only kind that multiplies the layer count.
    TT_CUBE,
    TT_3D,
    TT_2D_ARRAY,
    TT_COUNT
};

// Name tables indexed by value, used in messages.
extern const char* const IMAGE_FORMAT_NAMES[IF_COUNT];
extern const char* const IMAGE_DATA_TYPE_NAMES[IDT_COUNT];
extern const char* const TEXTURE_TYPE_NAMES[TT_COUNT];

// The name of a value, or "UNKNOWN" for a value beyond the table (bad file data must not index past it).
const char* getImageFormatName(ImageFormat format);
const char* getImageDataTypeName(ImageDataType type);
