#pragma once
// The record every image reader fills and every writer reads. A plain record: it owns its data and
// compressedSizes by convention only (the holder releases them with delete[]), so it can be copied
// bytewise, for instance into the texture streamer's stream info.
#include <cstdint>

#include "base/2d/ImageFormat.h"

struct ImageDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    // 1 unless textureType is TT_3D.
    uint32_t depth = 1;
    // Array layers; a cube image has arraySize cubes of 6 faces.
    uint32_t arraySize = 1;
    uint32_t maxMipLevel = 0;
    uint32_t numChannels = 0;
    ImageDataType dataType = IDT_UNKNOWN;
    TextureType textureType = TT_2D;
    uint32_t dataSize = 0;
    // Per layer (cube: per face), the whole mip chain from level 0 down, without padding.
    uint8_t* data = nullptr;
    uint8_t extraInfo[16] = {};
    ImageFormat format = IF_UNKNOWN;
    // Row orientation of data, as the loader was asked for it.
    uint32_t flipped = 0;
    uint8_t isTextureFile = 0;
    uint8_t rawFormatIntended = 0;
    // Largest levels already removed before the image was stored.
    uint32_t numSkippedMipmaps = 0;
    uint8_t keepAllMips = 0;
    uint8_t hasExtraInfo = 0;
    // QS2D chunk storage (see Qs2dFile.h).
    uint32_t tilingMode = 0;
    uint32_t compressionType = 0;
    uint32_t* compressedSizes = nullptr;
    uint32_t chunkAlignment = 0;

    // Bytes of levels first .. first + count - 1 of one layer.
    uint32_t getMipChainSize(uint32_t first, uint32_t count) const;
    // Removes the n largest levels from the description (not from data): sizes shrink, maxMipLevel
    // drops by n. Returns the bytes those levels take in one layer; the caller discards them.
    uint32_t dropMipLevels(uint32_t n);
    // Number of largest levels that do not fit the chosen budget (0 for a single level). count1 and
    // count2 receive how many of the smallest levels fit budget 1 and budget 2 (at least 1 each).
    uint32_t getMipSkipForBudget(bool useBudget2, uint64_t budget1, uint64_t budget2, uint32_t& count1,
                                 uint32_t& count2) const;
};

// The compact copy of a loaded image that tools and overlays keep. While hasValue is set the record
// owns data (delete[]) and frees it when it goes; it is therefore not copied.
struct OptionalImage
{
    // Room for the layer mismatch message, terminating NUL included (longer text is cut).
    static constexpr uint32_t ARRAY_LAYER_MESSAGE_SIZE = 320;

    OptionalImage() = default;
    ~OptionalImage();
    OptionalImage(const OptionalImage&) = delete;
    OptionalImage& operator=(const OptionalImage&) = delete;

    // Whether the other image can be a layer of the same texture array as this one: width,
    // height, depth, array size, mip levels, channels, data type, texture type, data size, format
    // and the texture-file flag all equal (who owns the data and where it lies do not matter).
    // On a mismatch message (ARRAY_LAYER_MESSAGE_SIZE bytes, or null) receives every property of
    // both images, this one's first.
    bool isArrayLayerCompatible(const OptionalImage& other, char* message) const;

    bool hasValue = false;
    uint32_t maxMipLevel = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t numChannels = 0;
    uint32_t arraySize = 0;
    uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint8_t isTextureFile = 0;
    uint8_t rawFormatIntended = 0;
    ImageFormat format = IF_UNKNOWN;
    ImageDataType dataType = IDT_UNKNOWN;
    TextureType textureType = TT_2D;
};

// File kinds, recognised by name or by content.
enum ImageFileType : uint32_t
{
    IFT_DDS = 0,
    IFT_PNG = 1,
    IFT_JPEG = 2,
    IFT_QS2D = 3,
    IFT_HDR = 4,
    IFT_UNKNOWN = 5
};
