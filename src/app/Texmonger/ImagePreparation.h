#pragma once
// The float working image of the conversion pipeline and the steps around it: sources become float
// mip chains (4 channels), are processed there, and are packed back into the integer or half-float
// surfaces the converters read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Texmonger/SourceImages.h"
#include "base/2d/ImageFormat.h"

struct ConverterInput;

struct FloatImage
{
    // All levels, level 0 first; inside a level slices, rows top to bottom, pixels, channels.
    std::vector<float> samples;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    // Levels below the base.
    uint32_t mipCount = 0;
    uint32_t channels = 0;
    // Blue before red in the data.
    bool bgrOrder = false;
    // Came from unsigned integers: normals are stored as 0.5 * (n + 1).
    bool unsignedNormalized = false;

    uint32_t getLevelWidth(uint32_t level) const;
    uint32_t getLevelHeight(uint32_t level) const;
    uint32_t getLevelDepth(uint32_t level) const;
    size_t getLevelSampleCount(uint32_t level) const;
    size_t getLevelOffset(uint32_t level) const;
};

struct PreparedImages
{
    std::vector<std::unique_ptr<FloatImage>> processed;
    std::vector<std::unique_ptr<FloatImage>> distanceFields;
    std::vector<std::unique_ptr<FloatImage>> zImages;

    void clear();
};

struct DownscaleSizes
{
    std::vector<uint32_t> widths;
    std::vector<uint32_t> heights;
};

struct PreparationSettings
{
    SourceImageList* images = nullptr;
    std::vector<std::string>* names = nullptr;
    int32_t textureType = 1;
    int32_t formatId = 0;
    uint32_t numMipmaps = 0;
    float signedDistanceWidth = 0.0f;
    bool flip = false;
    bool srgb = false;
    bool normalizeImage = false;
    bool normalizeMipmaps = false;
    // 1 rg, 2 rgb.
    int32_t normalMapFormat = 2;
    bool mipmapAlphaBoost = false;
    std::vector<float> mipmapAlphaBoostThresholds;
    DownscaleSizes downscaleSizes;
    std::vector<bool> inlinedMipmapFlags;
    // Always build the whole chain down to 4 pixels (normal maps), replacing levels of the file.
    bool fullChain = false;
    bool makeZImage = false;
    std::string label;
};

bool prepareImages(PreparationSettings& settings, PreparedImages& prepared);
std::unique_ptr<FloatImage> toFloatImage(const ImageDesc& image, bool srgb);
void expandToRGBA(FloatImage& image);
// Null unless the normal-map format is rg (1).
std::unique_ptr<FloatImage> reconstructNormalZ(const FloatImage& image, int32_t normalMapFormat);
void normalizeNormals(float* samples, size_t pixelCount, bool unsignedNormalized, int32_t normalMapFormat,
                      float* zSamples);
void generateMipmaps(FloatImage& image, uint32_t levels, bool normalize, int32_t normalMapFormat, FloatImage* zImage);
void downsampleBox(float* destination, const float* source, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t channels);
void computeDownscaleSizes(uint32_t halvings, float factor, uint32_t width, uint32_t height, DownscaleSizes& sizes);
// dropCount largest levels are left out of the surface list; channelCount is the first source's.
void packOutputLevels(const PreparedImages& prepared, ConverterInput& input, bool srgb, uint32_t dropCount,
                      uint32_t channelCount);
