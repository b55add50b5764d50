// The front door of image files: the kind of a file by name or by content, whole loads, header-only
// loads for streaming, and saving by extension. The per-format readers and writers live beside it.
#include <cstring>
#include <memory>
#include <strings.h>

#include "base/2d/ImageUtil.h"
#include "base/2d/Qs2dFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace image_files_detail
{
bool startsWith(const uint8_t* data, uint64_t size, const char* text)
{
    size_t n = std::strlen(text);
    return size >= n && std::memcmp(data, text, n) == 0;
}

const uint8_t* findBytes(const uint8_t* begin, const uint8_t* end, const char* text)
{
    size_t n = std::strlen(text);
    if (static_cast<size_t>(end - begin) < n)
        return nullptr;
    const void* found = memmem(begin, static_cast<size_t>(end - begin), text, n);
    return static_cast<const uint8_t*>(found);
}

bool isJpegData(const uint8_t* data)
{
    for (uint32_t j = 0; j < 16; ++j)
    {
        if (data[j] != 0xFF || data[j + 1] != 0xD8 || data[j + 2] != 0xFF)
            continue;
        // The first start-of-image marker decides; a wrong application tag ends the search.
        if (data[j + 3] == 0xE0 && std::memcmp(data + j + 6, "JFIF", 4) == 0)
            return true;
        if (data[j + 3] == 0xE1 && std::memcmp(data + j + 6, "Exif", 4) == 0)
            return true;
        return false;
    }
    return false;
}

OptionalImage& takeOptionalImage(OptionalImage& target, ImageDesc& image)
{
    if (target.hasValue)
        delete[] target.data;
    target.maxMipLevel = image.maxMipLevel;
    target.width = image.width;
    target.height = image.height;
    target.depth = image.depth;
    target.numChannels = image.numChannels;
    target.arraySize = image.arraySize;
    target.data = image.data;
    image.data = nullptr;
    target.dataSize = image.dataSize;
    target.isTextureFile = image.isTextureFile;
    target.rawFormatIntended = image.rawFormatIntended;
    target.format = image.format;
    target.dataType = image.dataType;
    target.textureType = image.textureType;
    target.hasValue = true;
    delete[] image.compressedSizes;
    image.compressedSizes = nullptr;
    return target;
}

void releaseImage(ImageDesc& image)
{
    delete[] image.data;
    image.data = nullptr;
    delete[] image.compressedSizes;
    image.compressedSizes = nullptr;
}
}

namespace ImageUtil
{
ImageFileType getFileType(const char* path)
{
    using namespace image_files_detail;
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    if (dot == nullptr)
        return IFT_UNKNOWN;
    if (isQs2dExtension(path))
        return IFT_QS2D;
    if (strcasecmp(dot, ".dds") == 0)
        return IFT_DDS;
    if (strcasecmp(dot, ".png") == 0)
        return IFT_PNG;
    if (strcasecmp(dot, ".jpg") == 0)
        return IFT_JPEG;
    if (strcasecmp(dot, ".hdr") == 0)
        return IFT_HDR;
    return IFT_UNKNOWN;
}

ImageFileType getFileTypeFromData(const uint8_t* data, uint64_t size)
{
    using namespace image_files_detail;
    static const uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (data == nullptr)
        return IFT_UNKNOWN;
    if (size >= 128 && std::memcmp(data, "DDS ", 4) == 0)
        return IFT_DDS;
    if (size >= 48 && std::memcmp(data, "QS2D", 4) == 0)
        return IFT_QS2D;
    if (size >= 8 && std::memcmp(data, PNG_SIGNATURE, 8) == 0)
        return IFT_PNG;
    if (size >= 26 && isJpegData(data))
        return IFT_JPEG;
    // Radiance pictures start with their signature; a resolution line alone is too weak a sign
    // to hand arbitrary binary data to the HDR reader.
    if (startsWith(data, size, "#?RADIANCE") || startsWith(data, size, "#?RGBE"))
    {
        const uint8_t* end = data + size;
        const uint8_t* y = findBytes(data, end, "-Y ");
        if (y != nullptr && findBytes(y + 3, end, "+X ") != nullptr)
            return IFT_HDR;
    }
    return IFT_UNKNOWN;
}

bool loadImageFromMemory(const char* name, const uint8_t* data, uint64_t size, bool flip, ImageDesc& image,
                         uint32_t mipSkipCount, bool detile, bool decompress)
{
    switch (getFileTypeFromData(data, size))
    {
    case IFT_DDS:
        return loadDDSFromMemory(name, data, size, flip, image, mipSkipCount);
    case IFT_PNG:
        return loadPngFromMemory(data, size, flip, image);
    case IFT_JPEG:
        return loadJpegFromMemory(data, size, flip, image);
    case IFT_HDR:
        return loadHdrFromMemory(data, size, flip, image);
    case IFT_QS2D:
        if (size > 0xFFFFFFFFull)
            return false;
        return loadQs2dFromMemory(name, data, static_cast<uint32_t>(size), flip, image, mipSkipCount, detile,
                                  decompress);
    default:
        return false;
    }
}

bool loadImage(const char* path, bool flip, ImageDesc& image, uint32_t mipSkipCount, bool detile, bool decompress)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
        return false;
    int64_t size = file->getSize();
    if (size < 1 || size > 0xFFFFFFFFll)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size)]);
    if (file->read(buffer.get(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        return false;
    return loadImageFromMemory(path, buffer.get(), static_cast<uint64_t>(size), flip, image, mipSkipCount, detile,
                               decompress);
}

OptionalImage& loadOptionalImageFromMemory(OptionalImage& image, const char* name, const uint8_t* data,
                                           uint64_t size, bool flip)
{
    ImageDesc loaded;
    if (!loadImageFromMemory(name, data, size, flip, loaded, 0, true, true))
    {
        image_files_detail::releaseImage(loaded);
        return image;
    }
    return image_files_detail::takeOptionalImage(image, loaded);
}

OptionalImage& loadOptionalImage(OptionalImage& image, const char* path)
{
    ImageDesc loaded;
    if (!loadImage(path, false, loaded, 0, true, true))
    {
        image_files_detail::releaseImage(loaded);
        return image;
    }
    return image_files_detail::takeOptionalImage(image, loaded);
}

bool loadImageHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                     uint8_t*& headerCopy)
{
    ImageFileType type = getFileType(path);
    if (type == IFT_PNG)
        return loadPngHeader(path, flip, image, needsFlip, dataPosition, headerCopy);
    if (type == IFT_QS2D)
        return loadQs2dHeader(path, flip, image, needsFlip, dataPosition, headerCopy);
    if (type != IFT_DDS)
        return false;
    return loadDDSHeader(path, flip, image, needsFlip, dataPosition, headerCopy);
}

bool getMipmapLayout(const char* path, const ImageDesc& image, const uint8_t* headerCopy, uint32_t layer,
                     uint32_t level, uint64_t dataPosition, uint64_t& offset, uint32_t& storedSize,
                     uint32_t& intermediateSize, uint32_t& levelSize)
{
    ImageFileType type = getFileType(path);
    if (type == IFT_QS2D)
        return getQs2dChunkRange(image, headerCopy, layer, level, dataPosition, offset, storedSize, intermediateSize,
                                 levelSize);
    if (type != IFT_DDS)
        return false;
    uint32_t layers = (image.textureType == TT_CUBE ? 6 : 1) * image.arraySize;
    if (level > image.maxMipLevel || layer >= layers)
        return false;
    offset = dataPosition + uint64_t(layer) * image.getMipChainSize(0, image.maxMipLevel + 1) +
             image.getMipChainSize(0, level);
    storedSize = image.getMipChainSize(level, 1);
    levelSize = storedSize;
    intermediateSize = 0;
    return true;
}

bool saveImage(const char* path, const ImageDesc& image)
{
    // The writer follows the file name's last extension only: a dot earlier in the name or in a
    // folder ("good.png.dds", "v1.jpg_assets/tex.dds") says nothing about the format wanted.
    switch (getFileType(path))
    {
    case IFT_PNG:
        return savePng(path, image);
    case IFT_JPEG:
        return saveJpeg(path, image);
    case IFT_DDS:
        return saveDDS(path, image);
    case IFT_QS2D:
        return saveQs2d(path, image);
    case IFT_HDR:
        return saveHdr(path, image);
    default:
        break;
    }
    Log::getInstance().printError("Error: Can't save image file '%s'. Format is not supported.\n", path);
    return false;
}
}
