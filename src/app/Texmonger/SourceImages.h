#pragma once
// Loading the source images of one conversion and the checks that decide whether they can make the
// requested texture: texture kind, mip levels (attached to the file or baked into the picture to the
// right of the base level), and the consistency of several sources.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"

// One loaded image; releases its data.
struct SourceImage
{
    ImageDesc image;

    SourceImage() = default;
    SourceImage(const SourceImage&) = delete;
    SourceImage& operator=(const SourceImage&) = delete;
    ~SourceImage();
};

using SourceImageList = std::vector<std::unique_ptr<SourceImage>>;

// textureType: 0 not given (set from the first image), 1 2d, 2 2darray, 3 3d, 4 cube. On failure the
// lists are left empty; quiet suppresses the load error (guessed companion files).
bool loadSourceImages(const std::vector<std::string>& files, int32_t idealOrigin, bool storeWithIdealOrigin,
                      bool quiet, SourceImageList& images, std::vector<std::string>& names, int32_t& textureType);
bool validateTextureType(int32_t textureType, const SourceImageList& sources, const SourceImageList& normalMaps);
// hasExistingMipmaps: 0 auto, 1 false, 2 true. numMipmaps -1 (all ones) asks for every level.
bool validateMipmaps(int32_t textureType, const SourceImageList& sources, int32_t& hasExistingMipmaps,
                     int32_t& numMipmaps, std::vector<bool>& inlinedMipmapFlags);
// Levels among the first n baked into the picture that hold anything but the fill colour (at least 1).
uint32_t countInlinedMipmaps(const ImageDesc& image, uint32_t baseWidth, uint32_t n);
bool validateSourceConsistency(const SourceImageList& images, const std::vector<uint32_t>& baseWidths,
                               const char* label);
// One cube or array image becomes one 2D image per face or layer.
void splitSourceFaces(SourceImageList& images, std::vector<std::string>& names, std::vector<bool>& inlinedFlags);
bool buildVolumeFromSlices(SourceImageList& images, std::vector<std::string>& names, const char* label);

// The largest power of two not above value (0 for 0).
uint32_t floorPowerOfTwo(uint32_t value);
bool isPowerOfTwo(uint32_t value);
// How often min(width, height) can be halved while it stays above 4.
uint32_t countHalvingsAbove4(uint32_t width, uint32_t height);
