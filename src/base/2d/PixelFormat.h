#pragma once
// The GPU-side pixel layouts of the engine. Render device, renderer, density maps and the texture
// converter store and compare these numbers, so the numbering is fixed.
#include <cstdint>

enum PixelFormat : uint32_t
{
    PF_UNKNOWN = 0,
    PF_BYTE_R8,
    PF_BYTE_RG16,
    PF_BYTE_RGB24,
    PF_BYTE_BGR24,
    PF_BYTE_RGBA32,
    PF_BYTE_BGRA32,
    PF_SHORT_R16,
    PF_BC1,
    PF_BC1_A,
    PF_BC2,
    PF_BC3,
    PF_BC4,
    PF_BC4S,
    PF_BC5,
    PF_BC5S,
    PF_BC6,
    PF_BC6S,
    PF_BC7,
    PF_BC7_A,
    PF_FLOAT_R16,
    PF_FLOAT_RGBA64,
    PF_FLOAT_R11G11B10,
    PF_FLOAT_R32,
    PF_FLOAT_RG32,
    PF_FLOAT_RG64,
    PF_FLOAT_RGB96,
    PF_FLOAT_RGBA128,
    PF_DEPTH16,
    PF_DEPTH24,
    PF_DEPTH32,
    PF_A1R5G5B5,
    PF_R10G10B10A2,
    PF_BYTE_R8_UINT,
    PF_BYTE_RG16_UINT,
    PF_BYTE_RGBA32_UINT,
    PF_SHORT_R16_UINT,
    PF_SHORT_RG32_UINT,
    PF_SHORT_RGB48_UINT,
    PF_SHORT_RGBA64_UINT,
    PF_INT_R32_SINT,
    PF_INT_R32_UINT,
    PF_INT_RG64_SINT,
    PF_INT_RG64_UINT,
    PF_INT_RGBA128_SINT,
    PF_INT_RGBA128_UINT,
    PF_PVRTC1_2BPP_RGB,
    PF_PVRTC1_2BPP_RGBA,
    PF_PVRTC1_4BPP_RGB,
    PF_PVRTC1_4BPP_RGBA,
    PF_EAC_R,
    PF_EAC_R_S,
    PF_EAC_RG,
    PF_EAC_RG_S,
    PF_ETC2_RGB,
    PF_ETC2_RGBA,
    PF_R5G5B5A1,
    PF_R5G6B5,
    PF_R4G4B4A4,
    PF_ASTC4x4,
    PF_ASTC5x4,
    PF_ASTC5x5,
    PF_ASTC6x5,
    PF_ASTC6x6,
    PF_ASTC8x6,
    PF_ASTC10x5,
    PF_ASTC10x6,
    PF_ASTC8x8,
    PF_ASTC10x8,
    PF_ASTC10x10,
    PF_ASTC12x10,
    PF_ASTC12x12,
    PF_ASTC4x4_ALPHA,
    PF_ASTC5x4_ALPHA,
    PF_ASTC5x5_ALPHA,
    PF_ASTC6x5_ALPHA,
    PF_ASTC6x6_ALPHA,
    PF_ASTC8x6_ALPHA,
    PF_ASTC10x5_ALPHA,
    PF_ASTC10x6_ALPHA,
    PF_ASTC8x8_ALPHA,
    PF_ASTC10x8_ALPHA,
    PF_ASTC10x10_ALPHA,
    PF_ASTC12x10_ALPHA,
    PF_ASTC12x12_ALPHA,
    PF_COUNT
};

enum PixelFormatFlags : uint32_t
{
    PFF_ALPHA = 0x1,
    PFF_COMPRESSED = 0x2,
    PFF_FLOAT = 0x4,
    // Integer formats: the renderer takes the largest channel value from the width and PFF_SIGNED.
    PFF_INT16 = 0x8,
    PFF_INT32 = 0x10,
    PFF_DEPTH = 0x20,
    PFF_SIGNED = 0x80,
    PFF_FILTERABLE = 0x200,
    PFF_INT8 = 0x400,
};

struct PixelFormatInfo
{
    const char* name;
    // 0 for block-compressed formats: their sizes come from the block geometry.
    uint32_t bytesPerPixel;
    uint32_t flags;
    // For compressed formats the channel count of the decoded data.
    uint32_t numChannels;
};

// One row per PixelFormat value, indexed by the value.
extern const PixelFormatInfo PIXEL_FORMAT_INFOS[PF_COUNT];

// The row of a format; PF_UNKNOWN's row for values out of range, so callers never read past the table.
const PixelFormatInfo& getPixelFormatInfo(PixelFormat format);
