#include "app/Texmonger/TextureConversion.h"

#include <strings.h>

#include "app/Texmonger/TargetTypes.h"
#include "base/misc/PathUtil.h"

namespace texture_conversion_detail
{
// The comparisons are exact and made on the part of the name from its last '_' on; a name without
// '_' matches no suffix.
bool hasNameSuffix(const std::string& source, const char* suffix)
{
    size_t underscore = source.rfind('_');
    if (underscore == std::string::npos)
        return false;
    return source.compare(underscore, std::string::npos, suffix) == 0;
}
}

void TextureConversion::setDefaults(const std::string& targetPath, const std::vector<std::string>& sources)
{
    std::vector<std::string> sourceList = sources;
    if (sourceList.empty())
    {
        std::string base = targetPath.size() >= 4 ? targetPath.substr(0, targetPath.size() - 4) : std::string();
        sourceList.push_back(base + ".png");
    }
    *this = TextureConversion();
    targetFile = targetPath;

    size_t diffuse = 0;
    size_t normal = 0;
    size_t specular = 0;
    size_t alpha = 0;
    for (const std::string& source : sourceList)
    {
        diffuse += texture_conversion_detail::hasNameSuffix(source, "_diffuse.png") ? 1 : 0;
        normal += texture_conversion_detail::hasNameSuffix(source, "_normal.png") ? 1 : 0;
        specular += texture_conversion_detail::hasNameSuffix(source, "_specular.png") ? 1 : 0;
        alpha += texture_conversion_detail::hasNameSuffix(source, "_alpha.png") ? 1 : 0;
        // Only the file name is searched: an underscore in a folder name says nothing about the texture.
        size_t slash = source.find_last_of("/\\");
        size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        size_t underscore = source.rfind('_');
        if (underscore != std::string::npos && underscore >= nameStart)
            companionNormalMap = source.substr(0, underscore) + "_normal.png";
    }
    size_t count = sourceList.size();
    bool allAlpha = alpha == count;
    srgb = diffuse == count;
    downScaleFactor = allAlpha ? 2.0f : 1.0f;
    formatId = allAlpha ? 3 : 0;
    roughnessChannel = specular == count ? 2 : 1;
    signedDistanceWidth = allAlpha ? 4.0f : 0.0f;
    mipmapAlphaBoost = allAlpha;
    normalizeImage = normal == count;
    normalizeMipmaps = normalizeImage;
    // An upper-case H right before the extension marks textures that must keep their largest level.
    size_t dot = targetPath.rfind('.');
    ignoreSkipMipmap = dot != std::string::npos && dot > 0 && targetPath[dot - 1] == 'H';
    sourceImages = std::move(sourceList);
}

void applyOptionOverrides(std::vector<TextureConversion>& conversions, const ConversionOptions& options)
{
    for (TextureConversion& conversion : conversions)
    {
        if (options.colorSpace != 0)
            conversion.srgb = options.colorSpace == 1;
        if (options.numMipmapsGiven)
            conversion.numMipmaps = options.numMipmaps;
        if (options.arch != nullptr)
            conversion.targetTypeId = options.arch->id;
        if (options.formatId != 0)
            conversion.formatId = options.formatId;
        if (options.quality != 0)
            conversion.quality = options.quality;
        if (options.textureType != 0)
            conversion.textureType = options.textureType;
        if (options.roughnessChannel != 0)
            conversion.roughnessChannel = options.roughnessChannel;
        if (options.hasExistingMipmaps != 0)
            conversion.hasExistingMipmaps = options.hasExistingMipmaps;
        if (options.idealOrigin != 0)
            conversion.idealOrigin = options.idealOrigin;
        if (options.signedDistanceWidth != FLT_MAX)
            conversion.signedDistanceWidth = options.signedDistanceWidth;
        if (options.downScaleFactor != FLT_MAX)
            conversion.downScaleFactor = options.downScaleFactor;
        if (options.mipmapAlphaBoost != 0)
            conversion.mipmapAlphaBoost = options.mipmapAlphaBoost == 1;
        if (options.normalizeImage != 0)
            conversion.normalizeImage = options.normalizeImage == 1;
        if (options.normalizeMipmaps != 0)
            conversion.normalizeMipmaps = options.normalizeMipmaps == 1;
        if (options.preferZeroAlpha != 0)
            conversion.preferZeroAlpha = options.preferZeroAlpha == 1;
        if (options.normalMapFormat != 0)
            conversion.normalMapFormat = options.normalMapFormat;
        conversion.disableCacheServer = options.disableCacheServer;
        if (!conversion.ignoreSkipMipmap)
        {
            conversion.ignoreSkipMipmap = options.ignoreSkipMipmap;
            if (!conversion.ignoreSkipMipmap)
                conversion.skipFirstMipmap = options.skipFirstMipmap;
        }
        conversion.storeWithIdealOrigin = options.storeWithIdealOrigin;
        conversion.ignoreTimestamp = options.ignoreTimestamp;
        conversion.ignoreHash = options.ignoreHash;
        conversion.overwriteNonGenerated = options.overwriteNonGenerated;
        if (!options.normalMapFiles.empty())
        {
            // Given normal maps replace the guessed companion, which would otherwise be loaded beside them.
            conversion.normalMapImages = options.normalMapFiles;
            conversion.companionNormalMap.clear();
        }
        if (options.sourceNormalMapFormat != 0)
            conversion.sourceNormalMapFormat = options.sourceNormalMapFormat;
        else if (conversion.sourceNormalMapFormat == 0)
            conversion.sourceNormalMapFormat = options.normalMapFormat;
    }
}

void applySkipMipExclusion(std::vector<TextureConversion>& conversions, const ConversionOptions& options,
                           const std::string& workingDirectory)
{
    if (options.skipMipsExcludeList.empty())
        return;
    for (TextureConversion& conversion : conversions)
    {
        if (!conversion.skipFirstMipmap)
            continue;
        std::string relative;
        if (!makeRelativePath(workingDirectory.c_str(), conversion.targetFile.c_str(), relative))
            continue;
        for (const std::string& entry : options.skipMipsExcludeList)
        {
            if (relative.size() >= entry.size() && strncasecmp(relative.c_str(), entry.c_str(), entry.size()) == 0)
            {
                conversion.skipFirstMipmap = false;
                break;
            }
        }
    }
}
