#pragma once
// The parsed command line (ConversionOptions) and the record of one target file to produce
// (TextureConversion) with its defaults, plus the way given options override every record.
// Tri-state option values use 0 for "not given"; record enumerations use 0 for "decide later".
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

struct TargetTextureType;

struct ConversionOptions
{
    bool silent = false;
    bool recursive = false;
    bool abortOnError = false;
    bool disableCacheServer = false;
    bool singleThreaded = false;
    bool skipFirstMipmap = false;
    bool ignoreSkipMipmap = false;
    bool storeWithIdealOrigin = false;
    bool ignoreTimestamp = false;
    bool ignoreHash = false;
    bool overwriteNonGenerated = false;
    bool printNonGenerated = false;
    bool showDialogs = false;
    // 0 not given, 1 "true", 2 "false".
    int32_t mipmapAlphaBoost = 0;
    int32_t normalizeImage = 0;
    int32_t normalizeMipmaps = 0;
    int32_t preferZeroAlpha = 0;
    // 0, 1 "rg", 2 "rgb".
    int32_t normalMapFormat = 0;
    bool numMipmapsGiven = false;
    // -1 for "max".
    int32_t numMipmaps = -1;
    // FLT_MAX: not given.
    float signedDistanceWidth = FLT_MAX;
    float downScaleFactor = FLT_MAX;
    std::vector<std::string> inputs;
    std::string targetFile;
    std::vector<std::string> sourceFiles;
    std::vector<std::string> normalMapFiles;
    int32_t sourceNormalMapFormat = 0;
    std::vector<std::string> skipMipsExcludeList;
    // 0, 1 "srgb", 2 "linear".
    int32_t colorSpace = 0;
    // Never null after parsing.
    const TargetTextureType* arch = nullptr;
    int32_t formatId = 0;
    // 0, 1 "low", 2 "standard".
    int32_t quality = 0;
    // 0, 1 "2d", 2 "2darray", 3 "3d", 4 "cube".
    int32_t textureType = 0;
    // 0, 1 "none", 2 "r", 3 "g", 4 "b", 5 "a".
    int32_t roughnessChannel = 0;
    // 0 not given, 1 false, 2 true.
    int32_t hasExistingMipmaps = 0;
    // 0, 1 "topLeft", 2 "bottomLeft".
    int32_t idealOrigin = 0;
};

struct TextureConversion
{
    // Whether settings may be taken over from an existing DDS beside an ASTC target.
    bool deriveFromDds = true;
    bool ddsSettingsTaken = true;
    bool srgb = false;
    // -1: all levels.
    int32_t numMipmaps = -1;
    float downScaleFactor = 1.0f;
    int32_t targetTypeId = 1;
    int32_t formatId = 0;
    int32_t quality = 2;
    int32_t textureType = 0;
    int32_t roughnessChannel = 1;
    int32_t hasExistingMipmaps = 0;
    int32_t idealOrigin = 0;
    float signedDistanceWidth = 0.0f;
    bool mipmapAlphaBoost = false;
    bool disableCacheServer = false;
    bool skipFirstMipmap = false;
    bool ignoreSkipMipmap = false;
    bool storeWithIdealOrigin = false;
    bool ignoreTimestamp = false;
    bool ignoreHash = false;
    bool preferZeroAlpha = true;
    bool normalizeImage = false;
    bool normalizeMipmaps = false;
    int32_t normalMapFormat = 0;
    std::string targetFile;
    std::vector<std::string> sourceImages;
    int32_t sourceNormalMapFormat = 0;
    std::vector<std::string> normalMapImages;
    std::string companionNormalMap;
    std::vector<bool> inlinedMipmapFlags;
    std::vector<float> mipmapAlphaBoostThresholds;
    bool overwriteNonGenerated = false;

    // Resets every field to the defaults for this target and these sources; without sources the
    // single source is the target's name with ".png" in place of its four-character ending.
    void setDefaults(const std::string& targetPath, const std::vector<std::string>& sources);
};

// Every option that was given replaces the record's value.
void applyOptionOverrides(std::vector<TextureConversion>& conversions, const ConversionOptions& options);
// Records whose target, relative to the working folder, starts (without letter case) with an entry
// of the exclude list keep their base level.
void applySkipMipExclusion(std::vector<TextureConversion>& conversions, const ConversionOptions& options,
                           const std::string& workingDirectory);
