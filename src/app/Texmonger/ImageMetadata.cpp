#include "app/Texmonger/ImageMetadata.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <strings.h>

#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"

namespace image_metadata_detail
{
bool equalsNoCase(const char* value, const char* word)
{
    return value != nullptr && strcasecmp(value, word) == 0;
}

// 0 when the value is none of the words.
int32_t findWord(const char* value, std::initializer_list<const char*> words)
{
    if (value == nullptr)
        return 0;
    int32_t id = 1;
    for (const char* word : words)
    {
        if (strcasecmp(value, word) == 0)
            return id;
        ++id;
    }
    return 0;
}

void readBool(DomXMLFile& file, const char* key, bool& value)
{
    const char* text = file.getValue(key, true);
    if (text != nullptr)
        value = equalsNoCase(text, "true");
}

void readFloat(DomXMLFile& file, const char* key, float& value)
{
    const char* text = file.getValue(key, true);
    if (text != nullptr)
    {
        float parsed = 0.0f;
        parseFloat(text, parsed);
        value = parsed;
    }
}

void readWord(DomXMLFile& file, const char* key, std::initializer_list<const char*> words, int32_t& value)
{
    int32_t id = findWord(file.getValue(key, true), words);
    if (id != 0)
        value = id;
}

void readImageList(DomXMLFile& file, const char* listKey, const char* pattern, const std::string* folder,
                   std::vector<std::string>& out)
{
    uint32_t count = file.hasProperty(listKey, nullptr) ? file.getNumChildElements(listKey) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        char path[256];
        std::snprintf(path, sizeof(path), pattern, "metadata.", static_cast<int>(i));
        const char* name = file.getValue(path, false);
        if (name == nullptr)
            continue;
        std::string resolved = name;
        if (folder != nullptr)
            resolveRelativePath(folder->c_str(), name, resolved);
        std::string normalised;
        normalizePath(resolved.c_str(), normalised);
        out.push_back(normalised);
    }
}
}

bool readImageMetadata(const std::string& path, const TargetTextureType& targetType, TextureConversion& conversion,
                       bool& ignored, const std::vector<std::string>& knownSources)
{
    using namespace image_metadata_detail;
    DomXMLFile file;
    if (!file.loadFile(path.c_str(), true))
    {
        Log::getInstance().printError("Error: Failed to load metadata file: %s\n", path.c_str());
        return false;
    }
    std::string folder;
    getPathDirectoryOrEmpty(path, folder);
    ignored = false;
    if (equalsNoCase(file.getValue("metadata.ignore", true), "true"))
    {
        ignored = true;
        return true;
    }
    std::string basePath = path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string();

    std::vector<std::string> sources = knownSources;
    if (sources.empty())
    {
        std::vector<std::string> explicitImages;
        readImageList(file, "metadata.images", "%simages.image(%d)#name", &folder, explicitImages);
        std::vector<std::string> candidates;
        for (const char* ending : {"_uncompressed.dds", ".png", ".dds"})
        {
            std::string candidate = basePath + ending;
            if (getPathType(candidate.c_str()) == 1)
                candidates.push_back(candidate);
        }
        if (explicitImages.empty())
        {
            sources.push_back(candidates.empty() ? basePath + ".png" : candidates.front());
        }
        else
        {
            sources = explicitImages;
            for (const std::string& candidate : candidates)
            {
                std::string normalisedCandidate;
                normalizePath(candidate.c_str(), normalisedCandidate);
                bool referenced = false;
                for (const std::string& image : explicitImages)
                    referenced = referenced || strcasecmp(image.c_str(), normalisedCandidate.c_str()) == 0;
                if (!referenced)
                    Log::getInstance().printWarning("Warning: The meta file %s has explicit source image references, "
                                                    "but image %s is not referenced and will not be converted.\n",
                                                    path.c_str(), candidate.c_str());
            }
        }
    }

    conversion.setDefaults(basePath + targetType.extension, sources);
    conversion.deriveFromDds = false;

    readBool(file, "metadata.srgb", conversion.srgb);
    const char* numMipmaps = file.getValue("metadata.numMipmaps", true);
    if (numMipmaps != nullptr)
    {
        if (equalsNoCase(numMipmaps, "max"))
        {
            conversion.numMipmaps = -1;
        }
        else
        {
            // The leading decimal digits only; none give 0.
            int64_t value = 0;
            for (const char* c = numMipmaps; *c >= '0' && *c <= '9' && value <= INT32_MAX; ++c)
                value = value * 10 + (*c - '0');
            conversion.numMipmaps = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
        }
    }
    const char* hasExistingMipmaps = file.getValue("metadata.hasExistingMipmaps", true);
    if (hasExistingMipmaps != nullptr)
        conversion.hasExistingMipmaps = equalsNoCase(hasExistingMipmaps, "true") ? 2 : 1;
    readFloat(file, "metadata.signedDistanceWidth", conversion.signedDistanceWidth);
    readFloat(file, "metadata.downScaleFactor", conversion.downScaleFactor);
    readBool(file, "metadata.mipmapAlphaBoost", conversion.mipmapAlphaBoost);
    const char* thresholds = file.getValue("metadata.mipmapAlphaBoostThresholds", true);
    if (thresholds != nullptr)
    {
        std::vector<std::string> parts;
        splitString(thresholds, ";", parts);
        for (const std::string& part : parts)
        {
            float value = 0.0f;
            parseFloat(part.c_str(), value);
            conversion.mipmapAlphaBoostThresholds.push_back(value);
        }
    }
    readWord(file, "metadata.normalMapFormat", {"rg", "rgb"}, conversion.normalMapFormat);
    readBool(file, "metadata.normalizeImage", conversion.normalizeImage);
    readBool(file, "metadata.normalizeMipmaps", conversion.normalizeMipmaps);
    const char* format = file.getValue("metadata.format", true);
    if (format != nullptr)
    {
        const TargetFormat* row = findTargetFormatByName(format, true);
        if (row != nullptr)
            conversion.formatId = row->id;
    }
    readWord(file, "metadata.quality", {"low", "standard"}, conversion.quality);
    readWord(file, "metadata.idealOrigin", {"topLeft", "bottomLeft"}, conversion.idealOrigin);
    readWord(file, "metadata.textureType", {"2d", "2darray", "3d", "cube"}, conversion.textureType);
    readWord(file, "metadata.roughnessChannel", {"none", "r", "g", "b", "a"}, conversion.roughnessChannel);
    if (conversion.roughnessChannel != 1)
    {
        readImageList(file, "metadata.normalMapImages", "%snormalMapImages.image(%d)#name", nullptr,
                      conversion.normalMapImages);
        conversion.sourceNormalMapFormat = conversion.normalMapFormat;
        readWord(file, "metadata.sourceNormalMapFormat", {"rg", "rgb"}, conversion.sourceNormalMapFormat);
    }
    readBool(file, "metadata.preferZeroAlpha", conversion.preferZeroAlpha);
    readBool(file, "metadata.ignoreSkipMipmap", conversion.ignoreSkipMipmap);
    return true;
}
