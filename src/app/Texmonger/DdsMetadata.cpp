#include "app/Texmonger/DdsMetadata.h"

#include <string>

#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace dds_metadata_detail
{
// Owns what a loaded image record holds.
struct LoadedImage
{
    ImageDesc image;
    ~LoadedImage()
    {
        delete[] image.data;
        delete[] image.compressedSizes;
    }
};

int32_t textureTypeOption(TextureType type)
{
    switch (type)
    {
    case TT_2D:
        return 1;
    case TT_2D_ARRAY:
        return 2;
    case TT_3D:
        return 3;
    case TT_CUBE:
        return 4;
    default:
        return 0;
    }
}
}

bool applyDdsMetadata(const ImageDesc& dds, TextureConversion& conversion)
{
    Log& log = Log::getInstance();
    uint32_t sourceHeight = 0;
    for (size_t i = 0; i < conversion.sourceImages.size(); ++i)
    {
        const std::string& source = conversion.sourceImages[i];
        dds_metadata_detail::LoadedImage loaded;
        if (!ImageUtil::loadImage(source.c_str(), false, loaded.image, 0, true, true))
        {
            log.printError("Error: Failed to load source file: %s\n", source.c_str());
            return false;
        }
        if (i > 0 && loaded.image.height != sourceHeight)
        {
            log.printError("Error: The source images have different height.\n");
            return false;
        }
        if (loaded.image.height < dds.height)
        {
            log.printError("Error: Source file (%s) has smaller height than DDS file\n", source.c_str());
            return false;
        }
        sourceHeight = loaded.image.height;
    }
    conversion.downScaleFactor = sourceHeight > dds.height && dds.height > 0
                                     ? static_cast<float>(sourceHeight) / static_cast<float>(dds.height)
                                     : 1.0f;
    conversion.numMipmaps = static_cast<int32_t>(dds.maxMipLevel);
    PixelFormat pixelFormat =
        PixelFormatUtil::getTextureFormat(dds.numChannels, dds.format, dds.dataType, false, conversion.targetFile.c_str());
    const TargetFormat* format = findTargetFormatByPixelFormat(pixelFormat);
    if (format != nullptr)
        conversion.formatId = format->id;
    int32_t textureType = dds_metadata_detail::textureTypeOption(dds.textureType);
    if (textureType != 0)
        conversion.textureType = textureType;
    return true;
}

bool extractDdsMetadata(TextureConversion& conversion, int32_t targetTypeId)
{
    const TargetTextureType* type = findTargetTextureTypeById(targetTypeId);
    if (type == nullptr || !endsWithNoCase(conversion.targetFile, type->extension))
        return true;
    std::string ddsPath =
        conversion.targetFile.substr(0, conversion.targetFile.size() - std::string(type->extension).size()) + ".dds";
    if (getPathType(ddsPath.c_str()) != 1)
        return true;
    conversion.ddsSettingsTaken = false;
    dds_metadata_detail::LoadedImage dds;
    if (!ImageUtil::loadImage(ddsPath.c_str(), false, dds.image, 0, true, true))
    {
        Log::getInstance().printError("Error: Failed to load DDS file for metadata extraction: %s\n", ddsPath.c_str());
        return false;
    }
    if (!applyDdsMetadata(dds.image, conversion))
        return false;
    conversion.ddsSettingsTaken = true;
    return true;
}
