#pragma once
// An image in memory that DPU programs sample and load from (SAMPLE, FTEXLOAD, ITEXLOAD): all MIP
// levels in one heap block, in a pixel format the DTU format table knows. Sides are powers of two.
#include <cstdint>
#include <memory>
#include <string>

#include "base/2d/PixelFormat.h"

struct DPU_Texture
{
    static constexpr uint32_t MAX_MIPS = 16;

    uint32_t layerPitch = 0;
    uint32_t mipOffsets[MAX_MIPS] = {};
    uint32_t bytesPerTexel = 0;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    int32_t layerCount = 1;
    uint32_t mipCount = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t depth = 1;
    uint8_t* data = nullptr;
    uint32_t dataOffset = 0;
    // Array textures of other handler sets start their texels this far into a layer; always 0 here.
    uint32_t borderOffset = 0;
    uint32_t dtuFormat = 0;
    uint32_t dataSize = 0;
    PixelFormat pixelFormat = PF_UNKNOWN;

    DPU_Texture() = default;
    ~DPU_Texture();
    DPU_Texture(const DPU_Texture&) = delete;
    DPU_Texture& operator=(const DPU_Texture&) = delete;

    // Sides raised to powers of two (at least 1), 1 to 16 levels; texel data uninitialised. Null for
    // a pixel format the DTU table has no format for.
    static std::unique_ptr<DPU_Texture> create(uint32_t width, uint32_t height, uint32_t mipCount,
                                               PixelFormat format);
    // Loads an image file with its MIP levels; block-compressed images are decompressed. Null when
    // the file cannot be read or its format has no DTU format.
    static std::unique_ptr<DPU_Texture> loadFromFile(const char* path);

    // The debugger's type name: "Texture2D<R8G8B8A8UN>[128 x 64][8]" and the like.
    std::string describeType() const;
};
