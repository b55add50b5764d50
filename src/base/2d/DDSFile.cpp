// DDS textures (with the DX10 header extension): whole loads from memory, streaming loads that
// leave out levels beyond a memory budget, and the writer. The engine and Texmonger keep their own
// facts in reserved header words, valid only next to the marker value.
#include <cstring>
#include <memory>

#include "base/2d/DDSStreamInfo.h"
#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace dds_file_detail
{
constexpr uint32_t HEADER_BYTES = 124;
constexpr uint32_t DX10_BYTES = 20;
constexpr uint32_t ENGINE_MARKER = 0x288AE8D9;

constexpr uint32_t FLAG_FILE_FLIPPED = 0x1;
constexpr uint32_t FLAG_RAW_FORMAT = 0x2;
constexpr uint32_t FLAG_BC7_ALPHA = 0x4;
constexpr uint32_t FLAG_EXTRA_INFO = 0x8;
constexpr uint32_t FLAG_KEEP_ALL_MIPS = 0x10;

// Offsets inside the 124-byte header.
constexpr uint32_t OFS_FLAGS = 4;
constexpr uint32_t OFS_HEIGHT = 8;
constexpr uint32_t OFS_WIDTH = 12;
constexpr uint32_t OFS_PITCH = 16;
constexpr uint32_t OFS_DEPTH = 20;
constexpr uint32_t OFS_MIP_COUNT = 24;
constexpr uint32_t OFS_RESERVED0 = 28;
constexpr uint32_t OFS_RESERVED1 = 32;
constexpr uint32_t OFS_RESERVED2 = 36;
constexpr uint32_t OFS_EXTRA_INFO = 40;
constexpr uint32_t OFS_PF_SIZE = 72;
constexpr uint32_t OFS_PF_FLAGS = 76;
constexpr uint32_t OFS_FOURCC = 80;
constexpr uint32_t OFS_BIT_COUNT = 84;
constexpr uint32_t OFS_RED_MASK = 88;
constexpr uint32_t OFS_GREEN_MASK = 92;
constexpr uint32_t OFS_BLUE_MASK = 96;
constexpr uint32_t OFS_ALPHA_MASK = 100;
constexpr uint32_t OFS_CAPS = 104;
constexpr uint32_t OFS_CAPS2 = 108;

constexpr uint32_t PF_FOURCC = 0x4;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_ALPHA_PIXELS = 0x1;

constexpr uint32_t CAPS_COMPLEX = 0x8;
constexpr uint32_t CAPS_MIPMAP = 0x400000;
constexpr uint32_t CAPS2_CUBEMAP = 0x200;
constexpr uint32_t CAPS2_VOLUME = 0x200000;

// Limits far above any real texture, so that sizes computed from a header cannot overflow.
constexpr uint32_t MAX_DIMENSION = 1u << 16;
constexpr uint32_t MAX_ARRAY_SIZE = 1u << 16;
constexpr uint32_t MAX_MIP_COUNT = 32;

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

uint32_t readU32(const uint8_t* p, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

void writeU32(uint8_t* p, uint32_t offset, uint32_t v)
{
    std::memcpy(p + offset, &v, 4);
}

bool hasMarker(const uint8_t* header)
{
    return readU32(header, OFS_RESERVED0) == ENGINE_MARKER;
}

uint32_t engineFlags(const uint8_t* header)
{
    return hasMarker(header) ? readU32(header, OFS_RESERVED2) : 0;
}

bool isDX10(const uint8_t* header)
{
    return (readU32(header, OFS_PF_FLAGS) & PF_FOURCC) != 0 && readU32(header, OFS_FOURCC) == fourCC('D', 'X', '1', '0');
}

uint32_t lowestSetBit(uint32_t mask)
{
    return mask == 0 ? 31 : static_cast<uint32_t>(__builtin_ctz(mask));
}

uint32_t layerCount(const ImageDesc& image)
{
    return (image.textureType == TT_CUBE ? 6u : 1u) * image.arraySize;
}

bool isBlockCompressedBC(ImageFormat format)
{
    return format >= IF_BC1 && format <= IF_BC7;
}

// The flip rule shared by every DDS loader: 2D images and arrays are flipped when the stored
// orientation differs from the requested one, cube maps and volumes when it is the same.
bool needsFlip(const uint8_t* header, const ImageDesc& image, bool flip)
{
    bool fileFlipped = (engineFlags(header) & FLAG_FILE_FLIPPED) != 0;
    bool cubeOrVolume = image.textureType == TT_CUBE || image.textureType == TT_3D;
    return cubeOrVolume == (fileFlipped == flip);
}

uint32_t levelDimension(uint32_t value, uint32_t level)
{
    uint32_t v = level < 32 ? value >> level : 0;
    return v > 1 ? v : 1;
}

// Bytes of one level in 64 bits. The 32-bit size helper is exact while the level holds at most
// 16 bytes per texel below 4 GiB, which the header limits guarantee for everything we accept.
uint64_t levelBytes(const ImageDesc& image, uint32_t level)
{
    uint32_t w = levelDimension(image.width, level), h = levelDimension(image.height, level),
             d = levelDimension(image.depth, level);
    if (uint64_t(w) * h * d * 16 > 0xFFFFFFFFull)
        return ~0ull >> 8;
    return ImageUtil::getMemorySize(w, h, d, image.format, image.dataType);
}

uint64_t chainBytes(const ImageDesc& image, uint32_t first, uint32_t count)
{
    uint64_t total = 0;
    for (uint32_t i = first; i < first + count; ++i)
        total += levelBytes(image, i);
    return total;
}

bool fourCCFormat(uint32_t code, ImageDesc& image)
{
    struct Row
    {
        uint32_t code;
        ImageFormat format;
        uint32_t channels;
        ImageDataType type;
    };
    static const Row ROWS[] = {
        {112, IF_RG, 2, IDT_SIGNED_HALF},
        {113, IF_RGBA, 4, IDT_SIGNED_HALF},
        {115, IF_RG, 2, IDT_SIGNED_FLOAT},
        {116, IF_RGBA, 4, IDT_SIGNED_FLOAT},
        {fourCC('D', 'X', 'T', '1'), IF_BC1, 3, IDT_UNSIGNED_BYTE},
        {fourCC('D', 'X', 'T', '3'), IF_BC2, 4, IDT_UNSIGNED_BYTE},
        {fourCC('D', 'X', 'T', '5'), IF_BC3, 4, IDT_UNSIGNED_BYTE},
        {fourCC('A', 'T', 'I', '1'), IF_BC4, 1, IDT_UNSIGNED_BYTE},
        {fourCC('B', 'C', '4', 'U'), IF_BC4, 1, IDT_UNSIGNED_BYTE},
        {fourCC('B', 'C', '4', 'S'), IF_BC4S, 1, IDT_SIGNED_BYTE},
        {fourCC('A', 'T', 'I', '2'), IF_BC5, 2, IDT_UNSIGNED_BYTE},
        {fourCC('B', 'C', '5', 'U'), IF_BC5, 2, IDT_UNSIGNED_BYTE},
        {fourCC('B', 'C', '5', 'S'), IF_BC5S, 2, IDT_SIGNED_BYTE},
    };
    for (const Row& row : ROWS)
    {
        if (row.code == code)
        {
            image.format = row.format;
            image.numChannels = row.channels;
            image.dataType = row.type;
            return true;
        }
    }
    return false;
}

bool dxgiFormat(uint32_t dxgi, ImageDesc& image)
{
    struct Row
    {
        uint32_t dxgi;
        ImageFormat format;
        uint32_t channels;
        ImageDataType type;
    };
    static const Row ROWS[] = {
        {2, IF_RGBA, 4, IDT_SIGNED_FLOAT},     {10, IF_RGBA, 4, IDT_SIGNED_HALF},
        {28, IF_RGBA, 4, IDT_UNSIGNED_BYTE},   {41, IF_R, 1, IDT_SIGNED_FLOAT},
        {49, IF_RG, 2, IDT_UNSIGNED_BYTE},     {56, IF_R, 1, IDT_UNSIGNED_SHORT},
        {61, IF_R, 1, IDT_UNSIGNED_BYTE},      {71, IF_BC1, 3, IDT_UNSIGNED_BYTE},
        {74, IF_BC2, 4, IDT_UNSIGNED_BYTE},    {77, IF_BC3, 4, IDT_UNSIGNED_BYTE},
        {80, IF_BC4, 1, IDT_UNSIGNED_BYTE},    {81, IF_BC4S, 1, IDT_SIGNED_BYTE},
        {83, IF_BC5, 2, IDT_UNSIGNED_BYTE},    {84, IF_BC5S, 2, IDT_SIGNED_BYTE},
        {87, IF_BGRA, 4, IDT_UNSIGNED_BYTE},   {95, IF_BC6, 3, IDT_UNSIGNED_HALF},
        {96, IF_BC6S, 3, IDT_SIGNED_HALF},     {98, IF_BC7, 3, IDT_UNSIGNED_BYTE},
    };
    for (const Row& row : ROWS)
    {
        if (row.dxgi == dxgi)
        {
            image.format = row.format;
            image.numChannels = row.channels;
            image.dataType = row.type;
            return true;
        }
    }
    return false;
}

// The level sizes of a header must be computable without overflow before anything is sized by them.
bool headerWithinLimits(const ImageDesc& image)
{
    return image.width <= MAX_DIMENSION && image.height <= MAX_DIMENSION && image.depth <= MAX_DIMENSION &&
           image.arraySize <= MAX_ARRAY_SIZE && image.maxMipLevel < MAX_MIP_COUNT;
}
}

namespace ImageUtil
{
bool parseDDSHeader(const uint8_t* header, const uint8_t* dx10Header, bool flip, ImageDesc& image, const char* name)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    image.flipped = flip ? 1 : 0;
    image.isTextureFile = 1;
    uint32_t caps = readU32(header, OFS_CAPS);
    uint32_t caps2 = readU32(header, OFS_CAPS2);
    uint32_t mipCount = readU32(header, OFS_MIP_COUNT);
    image.maxMipLevel = (caps & CAPS_MIPMAP) != 0 && mipCount != 0 ? mipCount - 1 : 0;
    image.width = readU32(header, OFS_WIDTH);
    image.height = readU32(header, OFS_HEIGHT);

    image.textureType = TT_2D;
    if ((caps & CAPS_COMPLEX) != 0 && (caps2 & CAPS2_CUBEMAP) != 0)
        image.textureType = TT_CUBE;
    else if ((caps2 & CAPS2_VOLUME) != 0 && readU32(header, OFS_DEPTH) != 0)
    {
        image.textureType = TT_3D;
        image.depth = readU32(header, OFS_DEPTH);
    }

    uint32_t pixelFlags = readU32(header, OFS_PF_FLAGS);
    uint32_t bitCount = readU32(header, OFS_BIT_COUNT);
    if ((pixelFlags & PF_FOURCC) != 0)
    {
        uint32_t code = readU32(header, OFS_FOURCC);
        image.numChannels = 4;
        image.dataType = IDT_UNSIGNED_BYTE;
        if (code == fourCC('D', 'X', '1', '0'))
        {
            if (dx10Header == nullptr)
            {
                log.printError("Error: '%s' has an invalid dx10 format.\n", name);
                return false;
            }
            uint32_t arraySize = readU32(dx10Header, 12);
            if (image.textureType != TT_CUBE && image.textureType != TT_3D && arraySize > 1)
            {
                image.textureType = TT_2D_ARRAY;
                image.arraySize = arraySize;
            }
            if (!dxgiFormat(readU32(dx10Header, 0), image))
            {
                log.printError("Error: '%s' has an invalid dx10 format.\n", name);
                return false;
            }
            if (image.format == IF_BC7)
            {
                if (!hasMarker(header))
                    log.printError("Warning: '%s' (BC7) has undefined channel count, assuming 3 channels.\n", name);
                else if ((engineFlags(header) & FLAG_BC7_ALPHA) != 0)
                    image.numChannels = 4;
            }
        }
        else if (!fourCCFormat(code, image))
        {
            log.printError("Error: '%s' has an invalid dxt format, only BC1, BC2 BC3, BC4 and BC5 are support.\n", name);
            return false;
        }
    }
    else
    {
        image.dataType = IDT_UNSIGNED_BYTE;
        bool redFirst = lowestSetBit(readU32(header, OFS_RED_MASK)) < lowestSetBit(readU32(header, OFS_BLUE_MASK));
        uint32_t alphaBits = static_cast<uint32_t>(__builtin_popcount(readU32(header, OFS_ALPHA_MASK)));
        if ((pixelFlags & PF_RGB) != 0 && (pixelFlags & PF_ALPHA_PIXELS) != 0)
        {
            image.numChannels = 4;
            image.format = redFirst ? IF_RGBA : IF_BGRA;
            if (bitCount == 32)
            {
                if (alphaBits != 8)
                {
                    log.printError("Error: '%s' has unsupported pixel format DDS_A2R10G10B10.\n", name);
                    return false;
                }
            }
            else if (bitCount == 16)
            {
                if (alphaBits == 1)
                    log.printError("Error: '%s' has unsupported pixel format DDS_A1R5G5B5.\n", name);
                else
                    log.printError("Error: '%s' has unsupported pixel format DDS_A4R4G4B4.\n", name);
                return false;
            }
            else
            {
                log.printError("Error: '%s' has unsupported pixel format (unknown format).\n", name);
                return false;
            }
        }
        else if ((pixelFlags & PF_RGB) != 0)
        {
            image.numChannels = 3;
            image.format = redFirst ? IF_RGB : IF_BGR;
            if (bitCount == 32)
            {
                log.printError("Error: '%s' has unsupported pixel format DDS_X8R8G8B8.\n", name);
                return false;
            }
            if (bitCount == 16)
            {
                log.printError("Error: '%s' has unsupported pixel format DDS_R5G6B5.\n", name);
                return false;
            }
            if (bitCount != 24)
            {
                log.printError("Error: '%s' has unsupported pixel format (Unknow RGB format).\n", name);
                return false;
            }
        }
        else if ((pixelFlags & PF_ALPHA_PIXELS) != 0)
        {
            if (bitCount != 16)
            {
                log.printError("Error: '%s' has unsupported 2 channel pixel format.\n", name);
                return false;
            }
            image.numChannels = 2;
            image.format = IF_RG;
        }
        else
        {
            if (bitCount != 8)
            {
                log.printError("Error: '%s' has unsupported 1 channel pixel format.\n", name);
                return false;
            }
            image.numChannels = 1;
            image.format = IF_R;
        }
    }
    if ((engineFlags(header) & FLAG_RAW_FORMAT) != 0)
        image.rawFormatIntended = 1;
    if (!headerWithinLimits(image))
    {
        log.printError("Error: Corrupt dds image file '%s'.\n", name);
        return false;
    }
    return true;
}

bool loadDDSFromMemory(const char* name, const uint8_t* data, uint64_t size, bool flip, ImageDesc& image,
                       uint32_t mipSkipCount)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    if (size < 4 + HEADER_BYTES || std::memcmp(data, "DDS ", 4) != 0)
    {
        log.printError("Error: Invalid dds file '%s'\n", name);
        return false;
    }
    const uint8_t* header = data + 4;
    const uint8_t* dx10 = nullptr;
    uint64_t dataStart = 4 + HEADER_BYTES;
    if (isDX10(header))
    {
        if (size < 4 + HEADER_BYTES + DX10_BYTES)
        {
            log.printError("Error: Invalid dx10 dds file '%s'\n", name);
            return false;
        }
        dx10 = header + HEADER_BYTES;
        dataStart += DX10_BYTES;
    }
    if (!parseDDSHeader(header, dx10, flip, image, name))
        return false;

    // The caller's reduction request, corrected for what the file already lost and for textures
    // that must keep every level.
    uint32_t request = mipSkipCount;
    bool marker = hasMarker(header);
    uint32_t alreadySkipped = marker ? readU32(header, OFS_RESERVED1) : 0;
    uint32_t flags = engineFlags(header);
    if (request != 0 && marker)
    {
        if ((flags & FLAG_KEEP_ALL_MIPS) != 0)
            request = 0;
        else if (alreadySkipped != 0 && request >= alreadySkipped)
            request -= alreadySkipped;
    }
    if (!marker || (alreadySkipped == 0 && (flags & FLAG_KEEP_ALL_MIPS) == 0))
    {
        size_t length = name != nullptr ? std::strlen(name) : 0;
        if (length > 5 && name[length - 5] == 'H')
            request = 0;
    }

    uint32_t minimum = isBlockCompressedBC(image.format) ? 4 : 1;
    uint32_t toDrop = request < image.maxMipLevel ? request : image.maxMipLevel;
    uint64_t skipBytes = 0;
    for (uint32_t i = 0; i < toDrop; ++i)
    {
        if (levelDimension(image.width, 1) < minimum || levelDimension(image.height, 1) < minimum)
            break;
        skipBytes += levelBytes(image, 0);
        image.maxMipLevel -= 1;
        image.width = levelDimension(image.width, 1);
        image.height = levelDimension(image.height, 1);
        image.depth = levelDimension(image.depth, 1);
    }

    uint64_t keptBytes = chainBytes(image, 0, image.maxMipLevel + 1);
    uint64_t layers = layerCount(image);
    uint64_t needed = layers * (skipBytes + keptBytes);
    if (needed > size - dataStart || layers * keptBytes > 0xFFFFFFFFull)
    {
        log.printError("Error: Corrupt dds image file '%s'.\n", name);
        return false;
    }
    image.dataSize = static_cast<uint32_t>(layers * keptBytes);
    image.data = new uint8_t[image.dataSize];
    if ((flags & FLAG_RAW_FORMAT) != 0)
        image.rawFormatIntended = 1;

    bool flipLevels = needsFlip(header, image, flip);
    const uint8_t* source = data + dataStart;
    uint8_t* target = image.data;
    for (uint64_t layer = 0; layer < layers; ++layer)
    {
        source += skipBytes;
        for (uint32_t level = 0; level <= image.maxMipLevel; ++level)
        {
            uint32_t bytes = static_cast<uint32_t>(levelBytes(image, level));
            std::memcpy(target, source, bytes);
            if (flipLevels)
                flipImage(target, bytes, levelDimension(image.width, level), levelDimension(image.height, level),
                          levelDimension(image.depth, level), image.format, name, false);
            source += bytes;
            target += bytes;
        }
    }
    return true;
}

bool readDDSHeader(File* file, bool flip, uint8_t* header, uint8_t* dx10Header, ImageDesc& image, const char* path)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    uint8_t banner[4 + HEADER_BYTES];
    if (file->read(banner, sizeof(banner)) != sizeof(banner))
    {
        log.printError("Error: Failed to read file '%s'\n", path);
        return false;
    }
    if (std::memcmp(banner, "DDS ", 4) != 0)
    {
        log.printError("Error: Invalid dds banner for file '%s'\n", path);
        return false;
    }
    std::memcpy(header, banner + 4, HEADER_BYTES);
    const uint8_t* dx10 = nullptr;
    if (isDX10(header))
    {
        if (file->read(dx10Header, DX10_BYTES) != DX10_BYTES)
        {
            log.printError("Error: Invalid dds header dx10 for file '%s'\n", path);
            return false;
        }
        dx10 = dx10Header;
    }
    return parseDDSHeader(header, dx10, flip, image, path);
}

bool loadDDSHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                   uint8_t*& headerCopy)
{
    using namespace dds_file_detail;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
    {
        Log::getInstance().printError("Error: Missing dds file '%s'\n", path);
        return false;
    }
    uint8_t headers[HEADER_BYTES + DX10_BYTES] = {};
    if (!readDDSHeader(file.get(), flip, headers, headers + HEADER_BYTES, image, path))
        return false;
    // Streaming reads levels later at offsets computed from this header: they must lie in the file.
    int64_t position = file->tell();
    int64_t fileSize = file->getSize();
    uint64_t fullBytes = uint64_t(layerCount(image)) * chainBytes(image, 0, image.maxMipLevel + 1);
    if (position < 0 || fileSize < position || fullBytes > uint64_t(fileSize - position) || fullBytes > 0xFFFFFFFFull)
    {
        Log::getInstance().printError("Error: Corrupt dds image file '%s'.\n", path);
        return false;
    }
    needsFlip = dds_file_detail::needsFlip(headers, image, flip);
    dataPosition = static_cast<uint64_t>(position);
    headerCopy = new uint8_t[HEADER_BYTES + DX10_BYTES];
    std::memcpy(headerCopy, headers, HEADER_BYTES + DX10_BYTES);
    image.dataSize = 0;
    image.data = nullptr;
    return true;
}

bool readDDSData(File* file, const ImageDesc& image, bool flip, uint64_t skipBefore, uint64_t skipAfter,
                 uint8_t* buffer, const char* path)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    uint32_t layers = layerCount(image);
    uint8_t* target = buffer;
    for (uint32_t layer = 0; layer < layers; ++layer)
    {
        if (skipBefore != 0 && !file->seek(static_cast<uint64_t>(file->tell()) + skipBefore))
        {
            log.printError("Error: failed to seek in dds file '%s'\n", path);
            return false;
        }
        for (uint32_t level = 0; level <= image.maxMipLevel; ++level)
        {
            uint32_t bytes = static_cast<uint32_t>(levelBytes(image, level));
            if (file->read(target, bytes) != bytes)
            {
                log.printError("Error: failed to read from dds file '%s'\n", path);
                return false;
            }
            if (flip)
                flipImage(target, bytes, levelDimension(image.width, level), levelDimension(image.height, level),
                          levelDimension(image.depth, level), image.format, path, layer == 0 && level == 0);
            target += bytes;
        }
        if (layer + 1 < layers && skipAfter != 0 && !file->seek(static_cast<uint64_t>(file->tell()) + skipAfter))
        {
            log.printError("Error: failed to seek in dds file '%s'\n", path);
            return false;
        }
    }
    return true;
}

bool loadDDS(const char* path, bool useBudget2, uint64_t budget1, uint64_t budget2, bool flip, ImageDesc& image,
             DDSStreamInfo& info)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
    {
        log.printError("Error: Missing dds file '%s'\n", path);
        return false;
    }
    uint8_t headers[HEADER_BYTES + DX10_BYTES] = {};
    if (!readDDSHeader(file.get(), flip, headers, headers + HEADER_BYTES, image, path))
        return false;
    int64_t dataOffset = file->tell();
    uint64_t layers = layerCount(image);
    // The whole chain of every layer must be in the file before its size is allocated.
    uint64_t fullBytes = layers * chainBytes(image, 0, image.maxMipLevel + 1);
    int64_t fileSize = file->getSize();
    if (dataOffset < 0 || fileSize < dataOffset || fullBytes > uint64_t(fileSize - dataOffset) ||
        fullBytes > 0xFFFFFFFFull)
    {
        log.printError("Error: Corrupt dds image file '%s'.\n", path);
        return false;
    }

    uint32_t count1 = 1, count2 = 1;
    uint32_t drop = image.getMipSkipForBudget(useBudget2, budget1, budget2, count1, count2);
    if (image.textureType != TT_2D)
        drop = 0;
    ImageDesc saved = image;
    uint64_t skipBytes = image.dropMipLevels(drop);
    image.dataSize = static_cast<uint32_t>(layers * image.getMipChainSize(0, image.maxMipLevel + 1));
    image.data = new uint8_t[image.dataSize];

    info.needsFlip = needsFlip(headers, saved, flip);
    info.dataOffset = static_cast<uint32_t>(dataOffset);
    info.count1 = count1;
    info.count2 = count2;
    info.droppedLevels = drop;
    info.savedDesc = saved;
    if (drop != 0)
    {
        if (info.ownsHeaderCopy)
            delete[] info.headerCopy;
        info.headerCopy = new uint8_t[HEADER_BYTES + DX10_BYTES];
        std::memcpy(info.headerCopy, headers, HEADER_BYTES + DX10_BYTES);
        info.ownsHeaderCopy = true;
    }

    if (!readDDSData(file.get(), image, info.needsFlip, skipBytes, 0, image.data, path))
    {
        if (info.ownsHeaderCopy)
            delete[] info.headerCopy;
        info.headerCopy = nullptr;
        info.ownsHeaderCopy = false;
        delete[] image.data;
        image.data = nullptr;
        delete[] image.compressedSizes;
        image.compressedSizes = nullptr;
        image.dataSize = 0;
        return false;
    }
    return true;
}

bool reloadDDSMipLevels(const char* path, uint32_t firstLevel, uint32_t levelCount, const DDSStreamInfo& info,
                        uint8_t*& buffer, uint32_t& allocatedSize, uint32_t& size)
{
    using namespace dds_file_detail;
    Log& log = Log::getInstance();
    if (info.headerCopy == nullptr)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
    {
        log.printError("Error: Missing dds file '%s'\n", path);
        return false;
    }
    if (!file->seek(info.dataOffset))
    {
        log.printError("Error: Can't seek to data for dds file '%s'\n", path);
        return false;
    }
    const uint8_t* header = info.headerCopy;
    ImageDesc image;
    if (!parseDDSHeader(header, isDX10(header) ? header + HEADER_BYTES : nullptr, info.savedDesc.flipped != 0, image,
                        path))
        return false;
    // A level range outside the file's chain would read the wrong bytes.
    if (levelCount == 0 || firstLevel > image.maxMipLevel || levelCount > image.maxMipLevel + 1 - firstLevel)
        return false;
    uint64_t skipBefore = 0;
    if (firstLevel > 0)
        skipBefore = image.dropMipLevels(firstLevel);
    uint64_t skipAfter = 0;
    if (levelCount != image.maxMipLevel + 1)
    {
        skipAfter = image.getMipChainSize(levelCount, image.maxMipLevel - levelCount + 1);
        image.maxMipLevel = levelCount - 1;
    }
    uint64_t needed = uint64_t(layerCount(image)) * chainBytes(image, 0, image.maxMipLevel + 1);
    if (needed > 0xFFFFFFFFull)
        return false;
    if (size < needed)
    {
        buffer = new uint8_t[needed];
        allocatedSize = static_cast<uint32_t>(needed);
    }
    size = static_cast<uint32_t>(needed);
    return readDDSData(file.get(), image, info.needsFlip, skipBefore, skipAfter, buffer, path);
}

bool buildDDSHeader(const ImageDesc& image, uint8_t* header, uint8_t* dx10Header, bool& usesDX10)
{
    using namespace dds_file_detail;
    std::memset(header, 0, HEADER_BYTES);
    std::memset(dx10Header, 0, DX10_BYTES);
    usesDX10 = image.textureType == TT_3D || image.textureType == TT_2D_ARRAY ||
               (image.dataType == IDT_UNSIGNED_BYTE && (image.numChannels == 1 || image.numChannels == 2)) ||
               (image.dataType == IDT_UNSIGNED_SHORT && image.numChannels == 1) || image.format == IF_BC6 ||
               image.format == IF_BC6S || image.format == IF_BC7 || image.format == IF_BGRA;
    if (image.textureType == TT_2D_ARRAY && image.arraySize < 2)
        return false;

    bool linearSize = image.format == IF_BC1 || image.format == IF_BC3;
    writeU32(header, 0, HEADER_BYTES);
    writeU32(header, OFS_FLAGS, linearSize ? 0xA1007 : 0x21007);
    writeU32(header, OFS_HEIGHT, image.height);
    writeU32(header, OFS_WIDTH, image.width);
    if (linearSize)
        writeU32(header, OFS_PITCH, (image.format == IF_BC3 ? 16 : 8) * (image.height / 4) * (image.width / 4));
    if (image.textureType == TT_3D)
        writeU32(header, OFS_DEPTH, image.depth);
    writeU32(header, OFS_MIP_COUNT, image.maxMipLevel + 1);
    writeU32(header, OFS_PF_SIZE, 32);
    uint32_t caps = 0x1000;
    if (image.maxMipLevel > 0)
        caps |= CAPS_MIPMAP;
    if (image.textureType == TT_CUBE)
    {
        caps |= CAPS_COMPLEX;
        writeU32(header, OFS_CAPS2, 0xFE00);
    }
    else if (image.textureType == TT_3D)
        writeU32(header, OFS_CAPS2, CAPS2_VOLUME);
    writeU32(header, OFS_CAPS, caps);

    uint32_t flags = 0;
    bool marker = false;
    if (image.rawFormatIntended != 0)
        flags |= FLAG_RAW_FORMAT;
    if (image.keepAllMips != 0)
        flags |= FLAG_KEEP_ALL_MIPS;
    if (image.hasExtraInfo != 0)
    {
        flags |= FLAG_EXTRA_INFO;
        std::memcpy(header + OFS_EXTRA_INFO, image.extraInfo, sizeof(image.extraInfo));
    }
    if (image.numSkippedMipmaps != 0)
    {
        writeU32(header, OFS_RESERVED1, image.numSkippedMipmaps);
        marker = true;
    }

    if (usesDX10)
    {
        writeU32(header, OFS_PF_FLAGS, PF_FOURCC);
        writeU32(header, OFS_FOURCC, fourCC('D', 'X', '1', '0'));
        uint32_t dxgi = 0;
        uint32_t c = image.numChannels;
        switch (image.format)
        {
        case IF_BC1: dxgi = 71; break;
        case IF_BC3: dxgi = 77; break;
        case IF_BC4: dxgi = 80; break;
        case IF_BC4S: dxgi = 81; break;
        case IF_BC5: dxgi = 83; break;
        case IF_BC5S: dxgi = 84; break;
        case IF_BC6: dxgi = 95; break;
        case IF_BC6S: dxgi = 96; break;
        case IF_BC7: dxgi = 98; break;
        default:
            if (image.dataType == IDT_SIGNED_FLOAT)
                dxgi = c == 1 ? 41 : c == 2 ? 16 : c == 4 ? 2 : 0;
            else if (image.dataType == IDT_SIGNED_HALF)
                dxgi = c == 1 ? 54 : c == 2 ? 34 : c == 4 ? 10 : 0;
            else if (image.dataType == IDT_UNSIGNED_BYTE)
                dxgi = c == 1 ? 61 : c == 2 ? 49 : c == 4 ? (image.format == IF_BGRA ? 87 : 28) : 0;
            else if (image.dataType == IDT_UNSIGNED_SHORT && c == 1)
                dxgi = 56;
            break;
        }
        if (dxgi == 0)
            return false;
        writeU32(dx10Header, 0, dxgi);
        if (image.textureType == TT_3D)
        {
            writeU32(dx10Header, 4, 4);
            writeU32(header, OFS_CAPS2, CAPS2_VOLUME);
            writeU32(header, OFS_DEPTH, image.depth);
        }
        else
            writeU32(dx10Header, 4, 3);
        writeU32(dx10Header, 12, image.arraySize);
        if (image.format == IF_BC7 && image.numChannels == 4)
            flags |= FLAG_BC7_ALPHA;
    }
    else if (image.format == IF_BC1 || image.format == IF_BC3)
    {
        writeU32(header, OFS_PF_FLAGS, PF_FOURCC);
        writeU32(header, OFS_FOURCC, image.format == IF_BC1 ? fourCC('D', 'X', 'T', '1') : fourCC('D', 'X', 'T', '5'));
    }
    else if (image.dataType == IDT_SIGNED_FLOAT || image.dataType == IDT_SIGNED_HALF)
    {
        uint32_t c = image.numChannels;
        uint32_t base = image.dataType == IDT_SIGNED_FLOAT ? 114 : 111;
        if (c != 1 && c != 2 && c != 4)
            return false;
        writeU32(header, OFS_PF_FLAGS, PF_FOURCC);
        writeU32(header, OFS_FOURCC, base + (c == 4 ? 2 : c - 1));
    }
    else if (image.dataType == IDT_UNSIGNED_BYTE)
    {
        if (image.numChannels != 3 && image.numChannels != 4)
            return false;
        bool alpha = image.numChannels == 4;
        writeU32(header, OFS_PF_FLAGS, alpha ? PF_RGB | PF_ALPHA_PIXELS : PF_RGB);
        writeU32(header, OFS_BIT_COUNT, alpha ? 32 : 24);
        writeU32(header, OFS_RED_MASK, 0xFF);
        writeU32(header, OFS_GREEN_MASK, 0xFF00);
        writeU32(header, OFS_BLUE_MASK, 0xFF0000);
        if (alpha)
            writeU32(header, OFS_ALPHA_MASK, 0xFF000000);
    }

    if (flags != 0 || marker)
    {
        writeU32(header, OFS_RESERVED0, ENGINE_MARKER);
        writeU32(header, OFS_RESERVED2, flags);
    }
    return true;
}

bool saveDDS(const char* path, const ImageDesc& image)
{
    using namespace dds_file_detail;
    // The headers are built before the file is opened: an image that cannot be written must not
    // leave an existing texture truncated.
    uint8_t header[HEADER_BYTES];
    uint8_t dx10[DX10_BYTES];
    bool usesDX10 = false;
    if (!buildDDSHeader(image, header, dx10, usesDX10))
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    // A short write (disk full) must not be reported as a saved texture.
    bool ok = file->write("DDS ", 4) == 4 && file->write(header, HEADER_BYTES) == HEADER_BYTES;
    if (ok && usesDX10)
        ok = file->write(dx10, DX10_BYTES) == DX10_BYTES;
    if (ok && image.dataSize != 0)
        ok = image.data != nullptr && file->write(image.data, image.dataSize) == image.dataSize;
    if (!ok)
    {
        file->discard();
        return false;
    }
    return file->close();
}
}
