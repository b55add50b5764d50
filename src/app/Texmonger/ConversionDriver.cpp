#include "app/Texmonger/ConversionDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#undef CRYPTOPP_ENABLE_NAMESPACE_WEAK

#include "app/Texmonger/ImagePreparation.h"
#include "app/Texmonger/SourceImages.h"
#include "app/Texmonger/TargetStamp.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureCacheClient.h"
#include "app/Texmonger/TextureConversion.h"
#include "app/Texmonger/ASTCConverter.h"
#include "app/Texmonger/DDSConverter.h"
#include "app/Texmonger/TextureConverter.h"
#include "app/Texmonger/WorkerSlots.h"
#include "base/platform/PlatformThread.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/io/FileError.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"

namespace conversion_driver_detail
{
bool isNewerThan(const std::string& path, int64_t targetTime)
{
    return getPathType(path.c_str()) != 1 || getFileModificationTime(path.c_str()) > targetTime;
}
}

TargetUpToDateState checkTargetUpToDate(const TextureConversion& conversion)
{
    TargetUpToDateState state;
    if (conversion.sourceImages.empty())
    {
        Log::getInstance().printError("Error: No source images specified.\n");
        state.ok = false;
    }
    else if (!conversion.ignoreTimestamp && getWriteTargetType(conversion.targetFile.c_str()) == 1)
    {
        // Equal times count as up to date; a missing source makes the target out of date.
        int64_t targetTime = getFileModificationTime(conversion.targetFile.c_str());
        state.skip = true;
        for (const std::string& source : conversion.sourceImages)
            state.skip = state.skip && !conversion_driver_detail::isNewerThan(source, targetTime);
        for (const std::string& normalMap : conversion.normalMapImages)
            state.skip = state.skip && !conversion_driver_detail::isNewerThan(normalMap, targetTime);
    }
    bool hasHash = false;
    if (readTargetStamp(conversion.targetFile.c_str(), conversion.targetTypeId, hasHash, state.storedHash))
    {
        state.hasStoredHash = hasHash;
        if (!hasHash && !conversion.overwriteNonGenerated)
        {
            Log::getInstance().printWarning(
                "Warning: skipping conversion to prevent overwriting non-generated target file.\n");
            state.skip = true;
        }
    }
    return state;
}

void computeContentHash(const ConverterInput& input, const ImageDesc& output, uint32_t firstMipSkipped,
                        bool ignoreSkipMipmap, uint8_t hash[16])
{
    CryptoPP::Weak::MD5 md5;
    uint32_t valueSize = ImageUtil::getTypeMemorySize(input.dataType);
    for (const ConverterSurface& surface : input.surfaces)
        md5.Update(surface.data, size_t(surface.width) * surface.height * 4 * valueSize);
    uint32_t words[12] = {3,
                          output.width,
                          output.height,
                          output.depth,
                          output.numChannels,
                          output.maxMipLevel,
                          static_cast<uint32_t>(output.textureType),
                          firstMipSkipped,
                          ignoreSkipMipmap ? 1u : 0u,
                          static_cast<uint32_t>(input.dataType),
                          static_cast<uint32_t>(input.pixelFormat),
                          input.quality};
    uint8_t block[48];
    for (int i = 0; i < 12; ++i)
    {
        for (int b = 0; b < 4; ++b)
            block[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
    md5.Update(block, sizeof(block));
    md5.Final(hash);
}

namespace conversion_driver_detail
{
// Owns the converted data of the output record.
struct OutputImage
{
    ImageDesc image;
    ~OutputImage() { delete[] image.data; }
};

bool isFloatType(ImageDataType type)
{
    return type == IDT_UNSIGNED_HALF || type == IDT_SIGNED_HALF || type == IDT_UNSIGNED_FLOAT ||
           type == IDT_SIGNED_FLOAT;
}

// The format the conversion makes when none was given; 0 when nothing fits.
bool chooseAutomaticFormat(TextureConversion& conversion, const ImageDesc& first)
{
    if (isFloatType(first.dataType))
    {
        conversion.formatId = 7;
        if (first.numChannels < 3)
        {
            Log::getInstance().printError("Error: DDS format is BC6 but image has less than three channels.\n");
            return false;
        }
        return true;
    }
    switch (first.numChannels)
    {
    case 1: conversion.formatId = 3; break;
    case 3: conversion.formatId = 1; break;
    case 4: conversion.formatId = 8; break;
    default: break;
    }
    return true;
}

bool checkRoughnessChannel(TextureConversion& conversion, const SourceImageList& sources, bool haveNormalMaps)
{
    Log& log = Log::getInstance();
    if (conversion.roughnessChannel == 0)
        conversion.roughnessChannel = haveNormalMaps ? 2 : 1;
    if (conversion.roughnessChannel == 1)
        return true;
    if (!haveNormalMaps)
    {
        log.printError("Error: Roughness channel is set but no normal map image was found.\n");
        return false;
    }
    uint32_t needed = static_cast<uint32_t>(conversion.roughnessChannel - 1);
    if (sources[0]->image.numChannels < needed)
    {
        log.printError("Error: Selected roughness channel is not present in source image.\n");
        return false;
    }
    if (conversion.numMipmaps == 0)
    {
        log.printError("Error: Roughness correction was enabled but no mipmaps are present or to be created.\n");
        return false;
    }
    return true;
}

// Step 8: how often the image is halved, and whether its own largest levels are dropped instead.
bool planDownscale(TextureConversion& conversion, const SourceImageList& sources, DownscaleSizes& sizes,
                   uint32_t& dropCount)
{
    Log& log = Log::getInstance();
    float factor = conversion.downScaleFactor;
    uint32_t halvings = 0;
    if (!(factor >= 1.0f))
    {
        log.printError("Error: Downscale factor must be >= 1.0f.\n");
        return false;
    }
    if (factor > 1.0f)
    {
        if (conversion.textureType == 3)
        {
            log.printError("Error: Downscaling is not supported for 3D textures.\n");
            return false;
        }
        uint32_t rounded = static_cast<uint32_t>(factor + 0.5f);
        if (std::fabs(static_cast<float>(rounded) - factor) < 0.001f && isPowerOfTwo(rounded))
        {
            while ((1u << halvings) < rounded)
                ++halvings;
        }
        else if (conversion.numMipmaps > 0)
        {
            log.printError("Error: Downscale factor must be power of two if mipmaps are present or to be created.\n");
            return false;
        }
    }
    const ImageDesc& first = sources[0]->image;
    bool inlined = !conversion.inlinedMipmapFlags.empty() && conversion.inlinedMipmapFlags[0];
    if ((first.maxMipLevel > 0 || inlined) && conversion.numMipmaps > 0 && halvings > 0)
    {
        dropCount = halvings;
        return true;
    }
    uint32_t width = inlined && !isPowerOfTwo(first.width) ? floorPowerOfTwo(first.width) : first.width;
    computeDownscaleSizes(halvings, factor, width, first.height, sizes);
    if (halvings > 0)
        conversion.numMipmaps = static_cast<int32_t>(std::min(static_cast<uint32_t>(conversion.numMipmaps),
                                                              countHalvingsAbove4(width >> halvings, first.height >> halvings)));
    return true;
}

TextureType textureKind(int32_t textureType)
{
    switch (textureType)
    {
    case 2: return TT_2D_ARRAY;
    case 3: return TT_3D;
    case 4: return TT_CUBE;
    default: return TT_2D;
    }
}

bool originFlag(const TextureConversion& conversion)
{
    return conversion.storeWithIdealOrigin &&
           (conversion.idealOrigin == 2 || (conversion.idealOrigin == 0 && conversion.textureType != 4));
}

// "<target type>_<hash>": the content hash as four little-endian words, each as eight hex digits.
void makeCacheKey(int32_t targetTypeId, const uint8_t hash[16], char (&key)[256])
{
    uint32_t words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = uint32_t(hash[i * 4]) | (uint32_t(hash[i * 4 + 1]) << 8) | (uint32_t(hash[i * 4 + 2]) << 16) |
                   (uint32_t(hash[i * 4 + 3]) << 24);
    std::snprintf(key, sizeof(key), "%d_%08x%08x%08x%08x", targetTypeId, words[0], words[1], words[2], words[3]);
}

bool saveTarget(const TextureConversion& conversion, const OutputImage& output)
{
    FileError::clear();
    if (!ImageUtil::saveImage(conversion.targetFile.c_str(), output.image))
    {
        Log::getInstance().printError("Error: Failed to save image: %s%s\n", conversion.targetFile.c_str(),
                                      FileError::suffix(": ").c_str());
        return false;
    }
    return true;
}

// Converts every surface in order; the results are joined into one new[] array.
bool convertSurfaces(const ConverterInput& input, bool preferZeroAlpha, std::vector<uint8_t>& joined)
{
    for (const ConverterSurface& surface : input.surfaces)
    {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!input.converter->convert(surface.data, static_cast<int32_t>(input.dataType), surface.width,
                                      surface.height, input.pixelFormat, input.quality, input.alpha, preferZeroAlpha,
                                      &data, &size))
            return false;
        joined.insert(joined.end(), data, data + size);
        delete[] data;
    }
    return true;
}
}

bool convertTexture(TextureConversion& conversion, bool silent)
{
    // Alone on the main thread: the conversion may use every worker there is.
    WorkerSlots workers(platformUsableProcessorCount());
    workers.slotsInUse = 1;
    return convertTexture(conversion, workers, silent);
}

bool convertTexture(TextureConversion& conversion, WorkerSlots& workers, bool silent)
{
    using namespace conversion_driver_detail;
    Log& log = Log::getInstance();
    if (!silent)
        log.print("Conversion in progress%s%s.\n", conversion.skipFirstMipmap ? " (first mip skipped)" : "",
                  conversion.quality == 1 ? " (low quality)" : "");
    TargetUpToDateState state = checkTargetUpToDate(conversion);
    bool ok = state.ok;
    bool skip = state.skip;
    if (conversion.normalMapFormat == 0)
        conversion.normalMapFormat = 2;
    if (conversion.sourceNormalMapFormat == 0)
        conversion.sourceNormalMapFormat = 2;
    bool normalMapsGuessed = false;
    if (!conversion.companionNormalMap.empty())
    {
        conversion.normalMapImages.push_back(conversion.companionNormalMap);
        normalMapsGuessed = true;
    }

    // Sources are loaded even for an up-to-date target: one that no longer decodes still fails.
    SourceImageList sources;
    std::vector<std::string> sourceNames;
    SourceImageList normalMaps;
    std::vector<std::string> normalMapNames;
    if (ok)
    {
        ok = loadSourceImages(conversion.sourceImages, conversion.idealOrigin, conversion.storeWithIdealOrigin, false,
                              sources, sourceNames, conversion.textureType);
        if (ok && conversion.roughnessChannel != 1 && !conversion.normalMapImages.empty())
        {
            int32_t normalType = conversion.textureType;
            if (!loadSourceImages(conversion.normalMapImages, conversion.idealOrigin, conversion.storeWithIdealOrigin,
                                  normalMapsGuessed, normalMaps, normalMapNames, normalType))
            {
                if (normalMapsGuessed)
                    conversion.roughnessChannel = 1;
                else
                    ok = false;
            }
            else if (normalMaps.size() < sources.size())
            {
                log.printError("Error: The number of associated normal maps does not match the number of source "
                               "images.\n");
                ok = false;
            }
        }
    }
    if (!ok || skip)
        return ok;

    // Checks.
    ok = validateTextureType(conversion.textureType, sources, normalMaps);
    if (ok && conversion.formatId == 0)
        ok = chooseAutomaticFormat(conversion, sources[0]->image);
    if (ok && conversion.targetTypeId == TARGET_TYPE_DDS)
    {
        if (conversion.formatId == 12)
        {
            conversion.formatId = 14;
            log.printWarning("Warning: The RGB24 format is not supported by DDS, replacing with RGBA32\n");
        }
        else if (conversion.formatId == 13)
        {
            conversion.formatId = 15;
            log.printWarning("Warning: The BGR24 format is not supported by DDS, replacing with BGRA32\n");
        }
    }
    if (ok)
        ok = validateMipmaps(conversion.textureType, sources, conversion.hasExistingMipmaps, conversion.numMipmaps,
                             conversion.inlinedMipmapFlags);
    if (ok)
        ok = checkRoughnessChannel(conversion, sources, !normalMaps.empty());

    DownscaleSizes downscaleSizes;
    uint32_t dropCount = 0;
    if (ok)
        ok = planDownscale(conversion, sources, downscaleSizes, dropCount);
    if (!ok)
        return false;

    const TargetFormat* row = findTargetFormatById(conversion.formatId);
    uint32_t sourceChannels = sources[0]->image.numChannels;
    bool flip = originFlag(conversion);
    std::string label = conversion.sourceImages.size() > 1 ? " (associated normal maps)" : " (associated normal map)";

    PreparedImages prepared;
    PreparationSettings settings;
    settings.images = &sources;
    settings.names = &sourceNames;
    settings.textureType = conversion.textureType;
    settings.formatId = conversion.formatId;
    settings.numMipmaps = static_cast<uint32_t>(conversion.numMipmaps);
    settings.signedDistanceWidth = conversion.signedDistanceWidth;
    settings.flip = flip;
    settings.srgb = conversion.srgb;
    settings.normalizeImage = conversion.normalizeImage;
    settings.normalizeMipmaps = conversion.normalizeMipmaps;
    settings.normalMapFormat = conversion.normalMapFormat;
    settings.mipmapAlphaBoost = conversion.mipmapAlphaBoost;
    settings.mipmapAlphaBoostThresholds = conversion.mipmapAlphaBoostThresholds;
    settings.downscaleSizes = downscaleSizes;
    settings.inlinedMipmapFlags = conversion.inlinedMipmapFlags;
    if (!prepareImages(settings, prepared))
        return false;
    PreparedImages preparedNormals;
    if (!normalMaps.empty())
    {
        PreparationSettings normalSettings;
        normalSettings.images = &normalMaps;
        normalSettings.names = &normalMapNames;
        normalSettings.textureType = conversion.textureType;
        normalSettings.formatId = conversion.formatId;
        normalSettings.numMipmaps = static_cast<uint32_t>(conversion.numMipmaps);
        normalSettings.flip = flip;
        normalSettings.downscaleSizes = downscaleSizes;
        normalSettings.inlinedMipmapFlags = conversion.inlinedMipmapFlags;
        normalSettings.label = label;
        normalSettings.fullChain = true;
        normalSettings.normalizeImage = true;
        normalSettings.normalMapFormat = conversion.sourceNormalMapFormat;
        normalSettings.makeZImage = conversion.roughnessChannel != 1;
        if (!prepareImages(normalSettings, preparedNormals))
            return false;
    }
    if (conversion.roughnessChannel != 1 && prepared.processed.size() == preparedNormals.processed.size())
    {
        for (size_t i = 0; i < prepared.processed.size(); ++i)
        {
            const float* zPlane =
                i < preparedNormals.zImages.size() ? preparedNormals.zImages[i]->samples.data() : nullptr;
            if (!prepared.processed[i]->correctRoughness(*preparedNormals.processed[i], zPlane,
                                                         conversion.sourceNormalMapFormat, conversion.roughnessChannel))
                return false;
        }
    }

    // Packing.
    ConverterInput input;
    switch (conversion.formatId)
    {
    case 7:
    case 16: input.dataType = IDT_SIGNED_HALF; break;
    case 17: input.dataType = IDT_SIGNED_FLOAT; break;
    case 10: input.dataType = IDT_UNSIGNED_SHORT; break;
    default: input.dataType = IDT_UNSIGNED_BYTE; break;
    }
    bool skipsFirst = conversion.skipFirstMipmap && conversion.numMipmaps > 0;
    uint32_t totalDrop = dropCount + (skipsFirst ? 1 : 0);
    const FloatImage& firstPrepared = *prepared.processed[0];
    // At least the smallest level must remain.
    if (totalDrop > firstPrepared.mipCount)
    {
        log.printError("Error: %u mipmap levels are to be dropped but the image has only %u levels.\n", totalDrop,
                       firstPrepared.mipCount + 1);
        return false;
    }
    packOutputLevels(prepared, input, conversion.srgb, totalDrop, sourceChannels);

    OutputImage output;
    ImageDesc& image = output.image;
    image.width = std::max(firstPrepared.width >> totalDrop, 1u);
    image.height = std::max(firstPrepared.height >> totalDrop, 1u);
    image.depth = firstPrepared.getLevelDepth(totalDrop);
    image.textureType = textureKind(conversion.textureType);
    image.arraySize = conversion.textureType == 2 ? static_cast<uint32_t>(prepared.processed.size()) : 1;
    image.maxMipLevel = firstPrepared.mipCount - totalDrop;
    image.numChannels = row == nullptr ? 0 : row->channels != 0 ? static_cast<uint32_t>(row->channels) : sourceChannels;
    image.dataType = row == nullptr ? IDT_UNKNOWN : static_cast<ImageDataType>(row->dataType);
    image.format = row == nullptr ? IF_UNKNOWN : static_cast<ImageFormat>(row->imageFormat);
    image.flipped = flip ? 1 : 0;
    PixelFormat rowPixelFormat = static_cast<PixelFormat>(findTargetPixelFormat(conversion.formatId));
    image.rawFormatIntended =
        !isBlockCompressedPixelFormat(rowPixelFormat) && uint64_t(image.width) * image.height < 16385 ? 1 : 0;
    image.numSkippedMipmaps = skipsFirst ? 1 : 0;
    image.keepAllMips = conversion.ignoreSkipMipmap ? 1 : 0;

    // Converter choice. ASTC targets take the 6 x 6 footprint whatever block format was asked for;
    // the block encoders spread over every worker the conversion may borrow.
    if (isBlockCompressedPixelFormat(rowPixelFormat) && conversion.targetTypeId == TARGET_TYPE_DDS)
        input.converter = std::make_unique<DDSConverter>(workers.capacity);
    else if (isBlockCompressedPixelFormat(rowPixelFormat))
    {
        if (rowPixelFormat == PF_BC6)
            log.printWarning("Warning: HDR texture is converted to ASTC/LDR.\n");
        image.format = IF_ASTC6x6;
        input.converter = std::make_unique<ASTCConverter>(workers.capacity);
    }
    else
        input.converter = std::make_unique<DefaultConverter>();
    input.pixelFormat = PixelFormatUtil::getTextureFormat(image.numChannels, image.format, image.dataType, false,
                                                          conversion.targetFile.c_str());
    if (input.pixelFormat == PF_UNKNOWN)
        return false;
    input.alpha = image.numChannels == 4;
    input.quality = conversion.quality == 1 ? 0 : 3;

    computeContentHash(input, image, image.numSkippedMipmaps, conversion.ignoreSkipMipmap, image.extraInfo);
    image.hasExtraInfo = 1;
    if (!conversion.ignoreHash && state.hasStoredHash && std::memcmp(state.storedHash, image.extraInfo, 16) == 0)
        return true;

    // The remote cache comes before the converter takes any worker: a hit skips compression.
    std::unique_ptr<TextureCacheClient> cache;
    char cacheKey[256] = {};
    uint32_t expectedSize = 0;
    if (!conversion.disableCacheServer && TextureCacheClient::isAvailable())
    {
        cache = std::make_unique<TextureCacheClient>(TextureCacheClient::getServer());
        makeCacheKey(conversion.targetTypeId, image.extraInfo, cacheKey);
        for (const ConverterSurface& surface : input.surfaces)
            expectedSize += PixelFormatUtil::getMemorySize(surface.width, surface.height, 1, input.pixelFormat);
        uint32_t size = 0;
        uint8_t* data = nullptr;
        if (cache->get(cacheKey, expectedSize, size, data))
        {
            image.data = data;
            image.dataSize = size;
            return saveTarget(conversion, output);
        }
    }

    // A converter that keeps several workers busy borrows them for its surfaces (-1: all of them).
    const uint32_t wanted = static_cast<uint32_t>(input.converter->getThreadCount(
        static_cast<int32_t>(input.dataType), input.pixelFormat, input.quality, input.alpha, conversion.preferZeroAlpha));
    const uint32_t borrowed = wanted < workers.capacity ? wanted : workers.capacity;
    workers.borrow(borrowed);
    std::vector<uint8_t> joined;
    const bool converted = convertSurfaces(input, conversion.preferZeroAlpha, joined);
    workers.giveBack(borrowed);
    if (!converted)
        return false;
    image.dataSize = static_cast<uint32_t>(joined.size());
    image.data = new uint8_t[joined.empty() ? 1 : joined.size()];
    std::memcpy(image.data, joined.data(), joined.size());
    if (cache != nullptr)
        cache->put(cacheKey, image.data, image.dataSize);
    return saveTarget(conversion, output);
}
