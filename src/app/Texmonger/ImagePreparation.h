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
struct DownscaleSizes;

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

    // Corrects the roughness channel (2 r ... 5 a) of the mip levels from the normal image's levels:
    // a shorter averaged normal stands for more variance, so a rougher value. zPlane (one float per
    // normal texel, all levels) replaces z for rg normal maps (format 1). False after an error; the
    // image is then unchanged. Skipping with a warning answers true.
    bool correctRoughness(const FloatImage& normals, const float* zPlane, int32_t normalMapFormat,
                          int32_t roughnessChannel);
    // Scales the image and all its levels through the steps of the downscale plan.
    void resample(const DownscaleSizes& sizes);
    // Rescales the alpha of every level so an alpha test at each threshold covers the fraction it
    // covers in the reference's base level (an empty list: 0.5 with supersampling).
    void boostMipmapAlpha(const FloatImage& reference, uint32_t channel, const std::vector<float>& thresholds);
    // One-channel image of the same size and levels: 0.5 minus the signed distance to the alpha
    // edge over twice the distance width, so 0.5 marks the edge in every level.
    std::unique_ptr<FloatImage> buildDistanceField(const FloatImage& reference, const float* mappedPlane,
                                                   float distanceWidth, uint32_t channel, bool perLevel) const;
};

// The channel of an interleaved plane as its own plane; zeros when the channel does not exist.
std::vector<float> extractChannel(const float* plane, uint32_t width, uint32_t height, uint32_t channelCount,
                                  uint32_t channel);
// Fraction of texels above threshold after scaling the values in [lo, hi) (limited to lo ... hi);
// supersampling reads every 2 x 2 quad at 4 x 4 bilinear points.
float computeAlphaCoverage(const float* alpha, uint32_t width, uint32_t height, float scale, float threshold,
                           bool supersample, float lo, float hi);
// Bisection for the scale that gives the target coverage (best of 15 steps).
float findCoverageScale(const float* alpha, uint32_t width, uint32_t height, float threshold, bool supersample,
                        float lo, float hi, float targetCoverage);
void resampleBilinear(const float* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t channels,
                      float* destination, uint32_t destinationWidth, uint32_t destinationHeight);
// Distances (in texels of the output) of the (width / factor) x (height / factor) blocks, from the
// full-resolution alpha and signed distances.
void downsampleDistanceField(const float* alpha, const float* distances, uint32_t width, uint32_t height,
                             uint32_t factor, float* out);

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
