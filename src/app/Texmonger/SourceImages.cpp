#include "app/Texmonger/SourceImages.h"

#include <algorithm>
#include <cstring>

#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"

SourceImage::~SourceImage()
{
    delete[] image.data;
    delete[] image.compressedSizes;
}

uint32_t floorPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    if (value == 0)
        return 0;
    while (result <= value / 2)
        result *= 2;
    return result;
}

bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

uint32_t countHalvingsAbove4(uint32_t width, uint32_t height)
{
    uint32_t size = std::min(width, height);
    uint32_t count = 0;
    while (size > 4)
    {
        size /= 2;
        ++count;
    }
    return count;
}

namespace source_images_detail
{
// The orientation the conversion wants rows in for images of that texture type (cube faces keep
// the top-left origin unless bottom-left is asked for explicitly).
bool wantsFlip(int32_t idealOrigin, bool storeWithIdealOrigin, int32_t textureType)
{
    return storeWithIdealOrigin && (idealOrigin == 2 || (idealOrigin == 0 && textureType != 4));
}

const char* textureTypeName(int32_t textureType)
{
    switch (textureType)
    {
    case 1: return "2d";
    case 2: return "array";
    case 3: return "3d";
    case 4: return "cube";
    default: return "";
    }
}

TextureType expectedKind(int32_t textureType)
{
    switch (textureType)
    {
    case 2: return TT_2D_ARRAY;
    case 3: return TT_3D;
    case 4: return TT_CUBE;
    default: return TT_2D;
    }
}

constexpr uint32_t INVALID_LAYOUT = 0xFFFFFFFFu;
}

bool loadSourceImages(const std::vector<std::string>& files, int32_t idealOrigin, bool storeWithIdealOrigin,
                      bool quiet, SourceImageList& images, std::vector<std::string>& names, int32_t& textureType)
{
    using namespace source_images_detail;
    images.clear();
    names.clear();
    bool flip = wantsFlip(idealOrigin, storeWithIdealOrigin, textureType);
    for (const std::string& file : files)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            auto loaded = std::make_unique<SourceImage>();
            if (!ImageUtil::loadImage(file.c_str(), flip, loaded->image, 0, false, false))
            {
                if (!quiet)
                    Log::getInstance().printError("Error: Failed to load source image file: %s.\n", file.c_str());
                images.clear();
                names.clear();
                return false;
            }
            TextureType kind = loaded->image.textureType;
            // Cube faces and volume slices are stored the other way up in texture files.
            bool flipped = (kind == TT_CUBE || kind == TT_3D) ? !flip : flip;
            if (textureType == 0)
                textureType = kind == TT_2D_ARRAY ? 2 : kind == TT_3D ? 3 : kind == TT_CUBE ? 4 : 1;
            if (attempt == 0 && flipped != wantsFlip(idealOrigin, storeWithIdealOrigin, textureType))
            {
                flip = !flip;
                continue;
            }
            images.push_back(std::move(loaded));
            size_t slash = file.rfind('/');
            names.push_back(slash == std::string::npos ? file : file.substr(slash + 1));
            break;
        }
    }
    return true;
}

bool validateTextureType(int32_t textureType, const SourceImageList& sources, const SourceImageList& normalMaps)
{
    using namespace source_images_detail;
    Log& log = Log::getInstance();
    size_t count = sources.size();
    if (count == 0)
        return true;
    TextureType first = sources[0]->image.textureType;
    if (count > 1)
    {
        for (const auto& source : sources)
        {
            if (source->image.textureType != TT_2D)
            {
                log.printError("Error: Multiple source images were specified but not all of them are of type 2d.\n");
                return false;
            }
        }
    }
    if (textureType == 1)
    {
        if (count > 1)
        {
            log.printError("Error: Texture of type 2d requested but multiple source images were specified.\n");
            return false;
        }
        if (first != TT_2D)
        {
            log.printError("Error: Texture of type 2d requested but source image is not of type 2d.\n");
            return false;
        }
    }
    else if (count == 1 && first != expectedKind(textureType))
    {
        const char* name = textureTypeName(textureType);
        if (first == TT_2D)
            log.printError("Error: Texture of type %s requested but only one source image of type 2d was specified.\n",
                           name);
        else
            log.printError("Error: Texture of type %s requested but single source image is not of type %s.\n", name,
                           name);
        return false;
    }
    if (textureType == 4 && count > 1 && count != 6)
    {
        log.printError("Error: Texture of type cube requested but source image count != 6.\n");
        return false;
    }
    if (normalMaps.size() == count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (normalMaps[i]->image.textureType != sources[i]->image.textureType)
            {
                log.printError("Error: Source image and associated normal map image have different image type.\n");
                return false;
            }
        }
    }
    return true;
}

uint32_t countInlinedMipmaps(const ImageDesc& image, uint32_t baseWidth, uint32_t n)
{
    uint32_t pixelBytes = ImageUtil::getTypeMemorySize(image.dataType) * image.numChannels;
    uint64_t rowBytes = uint64_t(pixelBytes) * image.width;
    if (pixelBytes == 0 || image.width == 0 || image.height == 0 || image.data == nullptr)
        return std::max<uint32_t>(n, 1);
    const uint8_t* fill = image.data + (image.height - 1) * rowBytes + uint64_t(image.width - 1) * pixelBytes;
    uint32_t empty = 0;
    for (uint32_t level = n; level >= 1; --level)
    {
        uint32_t x = 0;
        for (uint32_t l = 0, w = baseWidth; l < level; ++l, w /= 2)
            x += w;
        uint32_t width = baseWidth >> level;
        bool allFill = true;
        for (uint32_t y = 0; y < image.height && allFill; ++y)
        {
            for (uint32_t px = x; px < x + width && px < image.width && allFill; ++px)
                allFill = std::memcmp(image.data + y * rowBytes + uint64_t(px) * pixelBytes, fill, pixelBytes) == 0;
        }
        if (!allFill)
            break;
        ++empty;
    }
    return n - empty >= 1 ? n - empty : 1;
}

bool validateMipmaps(int32_t textureType, const SourceImageList& sources, int32_t& hasExistingMipmaps,
                     int32_t& numMipmaps, std::vector<bool>& inlinedMipmapFlags)
{
    using source_images_detail::INVALID_LAYOUT;
    Log& log = Log::getInstance();
    size_t count = sources.size();
    inlinedMipmapFlags.assign(count, false);
    std::vector<uint32_t> counts(count, 0);
    if (hasExistingMipmaps == 2 && textureType == 3)
    {
        log.printError("Error: Inlined mipmaps can not be used for constructing 3d texture mipmaps.\n");
        return false;
    }
    if (hasExistingMipmaps == 2 || (hasExistingMipmaps == 0 && textureType != 3))
    {
        bool invalid = false;
        bool different = false;
        bool anyInlined = false;
        bool havePrevious = false;
        uint32_t previous = 0;
        for (size_t i = 0; i < count; ++i)
        {
            const ImageDesc& image = sources[i]->image;
            if (image.maxMipLevel > 0)
            {
                if (hasExistingMipmaps == 2)
                {
                    log.printError("Error: Conflicting mipmap information: inlined mipmaps specified but source "
                                   "image has attached mipmaps.\n");
                    return false;
                }
                continue;
            }
            uint32_t width = image.width;
            if (isPowerOfTwo(width))
                continue;
            uint32_t base = floorPowerOfTwo(width);
            uint32_t s = base;
            uint32_t q = base / 2;
            uint32_t c = 0;
            uint32_t v = base;
            bool layoutOk = width != 0;
            while (layoutOk && s < width)
            {
                if (q == 0)
                {
                    layoutOk = false;
                    break;
                }
                ++c;
                v /= 2;
                s += q;
                q /= 2;
            }
            if (!layoutOk || s != width)
            {
                counts[i] = INVALID_LAYOUT;
                invalid = true;
                continue;
            }
            // Levels narrower than four pixels may be there but are not used.
            while (v < 4 && c > 0)
            {
                --c;
                v *= 2;
            }
            counts[i] = c;
            if (c > 0)
            {
                counts[i] = countInlinedMipmaps(image, base, c);
                anyInlined = true;
                if (havePrevious && counts[i] != previous)
                    different = true;
                previous = counts[i];
                havePrevious = true;
            }
        }
        if (hasExistingMipmaps == 0)
        {
            if (invalid || different)
                std::fill(counts.begin(), counts.end(), 0u);
        }
        else if (invalid)
        {
            log.printError("Error: Source image with inlined mipmaps has invalid dimensions.\n");
            return false;
        }
        else if (different)
        {
            log.printError("Error: The source images have different number of inlined mipmaps.\n");
            return false;
        }
        else if (!anyInlined)
        {
            log.printError("Error: Source image with no inlined mipmaps is marked as having inlined mipmaps.\n");
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t requested = static_cast<uint32_t>(numMipmaps);
        bool maximum = requested == 0xFFFFFFFFu;
        const ImageDesc& image = sources[i]->image;
        if (image.maxMipLevel == 0)
        {
            if (!maximum && counts[i] > 0 && counts[i] < requested)
            {
                log.printError("Error: Number of requested mipmaps > number of provided inlined mipmaps > 0 (partial "
                               "mipmap generation not supported).\n");
                return false;
            }
            if (counts[i] > 0)
            {
                numMipmaps = static_cast<int32_t>(std::min(requested, counts[i]));
                inlinedMipmapFlags[i] = true;
            }
        }
        else if (!maximum && requested != image.maxMipLevel)
        {
            log.printError("Error: Number of specified mipmaps does not match the number of attached mipmaps found.\n");
            return false;
        }
    }
    if (count > 0)
    {
        uint32_t limit = countHalvingsAbove4(sources[0]->image.width, sources[0]->image.height);
        numMipmaps = static_cast<int32_t>(std::min(static_cast<uint32_t>(numMipmaps), limit));
    }
    return true;
}

bool validateSourceConsistency(const SourceImageList& images, const std::vector<uint32_t>& baseWidths,
                               const char* label)
{
    Log& log = Log::getInstance();
    for (size_t i = 1; i < images.size(); ++i)
    {
        const ImageDesc& first = images[0]->image;
        const ImageDesc& image = images[i]->image;
        if (baseWidths[i] != baseWidths[0] || image.height != first.height)
            log.printError("Error%s: The source images have different dimensions.\n", label);
        else if (image.numChannels != first.numChannels)
            log.printError("Error%s: The source images have different number of channels.\n", label);
        else if (image.dataType != first.dataType)
            log.printError("Error%s: The source images have different input data type.\n", label);
        else if (image.maxMipLevel != first.maxMipLevel)
            log.printError("Error%s: The source images have different number of mipmaps.\n", label);
        else
            continue;
        return false;
    }
    return true;
}

void splitSourceFaces(SourceImageList& images, std::vector<std::string>& names, std::vector<bool>& inlinedFlags)
{
    const ImageDesc& source = images[0]->image;
    uint32_t faces = source.textureType == TT_CUBE ? 6 * std::max(source.arraySize, 1u) : source.arraySize;
    uint64_t faceSize = 0;
    for (uint32_t level = 0; level <= source.maxMipLevel; ++level)
        faceSize += ImageUtil::getMemorySize(std::max(source.width >> level, 1u), std::max(source.height >> level, 1u),
                                             std::max(source.depth >> level, 1u), source.format, source.dataType);
    SourceImageList split;
    for (uint32_t face = 0; face < faces; ++face)
    {
        auto image = std::make_unique<SourceImage>();
        ImageDesc& desc = image->image;
        desc.width = source.width;
        desc.height = source.height;
        desc.depth = 1;
        desc.arraySize = 1;
        desc.maxMipLevel = source.maxMipLevel;
        desc.numChannels = source.numChannels;
        desc.dataType = source.dataType;
        desc.format = source.format;
        desc.flipped = source.flipped;
        desc.textureType = TT_2D;
        desc.dataSize = static_cast<uint32_t>(faceSize);
        desc.data = new uint8_t[faceSize];
        if ((face + 1) * faceSize <= source.dataSize)
            std::memcpy(desc.data, source.data + face * faceSize, faceSize);
        else
            std::memset(desc.data, 0, faceSize);
        split.push_back(std::move(image));
    }
    std::string name = names.empty() ? std::string() : names[0];
    bool flag = inlinedFlags.empty() ? false : bool(inlinedFlags[0]);
    images = std::move(split);
    names.assign(faces, name);
    for (uint32_t face = 0; face < faces; ++face)
        inlinedFlags.push_back(flag);
}

bool buildVolumeFromSlices(SourceImageList& images, std::vector<std::string>& names, const char* label)
{
    Log& log = Log::getInstance();
    const ImageDesc& first = images[0]->image;
    for (const auto& image : images)
    {
        if (image->image.format != first.format)
        {
            log.printError("Error%s: 3d texture must not be constructed from 2d images with different pixel formats.\n",
                           label);
            return false;
        }
    }
    if (first.maxMipLevel > 0)
    {
        log.printError("Error%s: 3d texture must not be constructed from multiple 2d images with attached mipmaps.\n",
                       label);
        return false;
    }
    uint32_t sliceSize = ImageUtil::getMemorySize(first.width, first.height, 1, first.format, first.dataType);
    auto volume = std::make_unique<SourceImage>();
    ImageDesc& desc = volume->image;
    desc.width = first.width;
    desc.height = first.height;
    desc.depth = static_cast<uint32_t>(images.size());
    desc.numChannels = first.numChannels;
    desc.dataType = first.dataType;
    desc.format = first.format;
    desc.flipped = first.flipped;
    desc.textureType = TT_3D;
    desc.dataSize = sliceSize * desc.depth;
    desc.data = new uint8_t[desc.dataSize];
    for (size_t i = 0; i < images.size(); ++i)
    {
        // Sources were checked for equal sizes and layouts before.
        uint32_t available = std::min(sliceSize, images[i]->image.dataSize);
        std::memset(desc.data + i * sliceSize, 0, sliceSize);
        std::memcpy(desc.data + i * sliceSize, images[i]->image.data, available);
    }
    images.clear();
    images.push_back(std::move(volume));
    names.resize(1);
    return true;
}
