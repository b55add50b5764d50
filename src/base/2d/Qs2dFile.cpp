#include "base/2d/Qs2dFile.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "base/2d/ImageUtil.h"
#include "base/2d/Qs2dChunkDecoder.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/misc/Log.h"
#include "base/misc/SmallVector.h"
#include "base/io/ZaraModule.h"

namespace qs2d_file_detail
{
struct FormatCode
{
    ImageFormat format;
    ImageDataType defaultType;
    bool flippable;
};

// Part of the file format: not in ImageFormat order.
const FormatCode FORMAT_CODES[44] = {
    {IF_UNKNOWN, IDT_UNKNOWN, false},
    {IF_R, IDT_UNSIGNED_BYTE, true},
    {IF_RG, IDT_UNSIGNED_BYTE, true},
    {IF_RGB, IDT_UNSIGNED_BYTE, true},
    {IF_BGR, IDT_UNSIGNED_BYTE, true},
    {IF_RGBA, IDT_UNSIGNED_BYTE, true},
    {IF_BGRA, IDT_UNSIGNED_BYTE, true},
    {IF_R5G6B5, IDT_UNSIGNED_BYTE, true},
    {IF_R4G4B4A4, IDT_UNSIGNED_BYTE, true},
    {IF_R5G5B5A1, IDT_UNSIGNED_BYTE, true},
    {IF_BC1, IDT_UNSIGNED_BYTE, true},
    {IF_BC2, IDT_UNSIGNED_BYTE, true},
    {IF_BC3, IDT_UNSIGNED_BYTE, true},
    {IF_BC4, IDT_UNSIGNED_BYTE, true},
    {IF_BC4S, IDT_UNSIGNED_BYTE, true},
    {IF_BC5, IDT_UNSIGNED_BYTE, true},
    {IF_BC5S, IDT_UNSIGNED_BYTE, true},
    {IF_BC6, IDT_UNSIGNED_BYTE, true},
    {IF_BC6S, IDT_UNSIGNED_BYTE, true},
    {IF_BC7, IDT_UNSIGNED_BYTE, true},
    {IF_PVRTC1_2BPP_RGB, IDT_UNSIGNED_BYTE, false},
    {IF_PVRTC1_2BPP_RGBA, IDT_UNSIGNED_BYTE, false},
    {IF_PVRTC1_4BPP_RGB, IDT_UNSIGNED_BYTE, false},
    {IF_PVRTC1_4BPP_RGBA, IDT_UNSIGNED_BYTE, false},
    {IF_EAC_R, IDT_UNSIGNED_BYTE, false},
    {IF_EAC_R_S, IDT_UNSIGNED_BYTE, false},
    {IF_EAC_RG, IDT_UNSIGNED_BYTE, false},
    {IF_EAC_RG_S, IDT_UNSIGNED_BYTE, false},
    {IF_ETC2_RGB, IDT_UNSIGNED_BYTE, false},
    {IF_ETC2_RGBA, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC4x4, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC5x4, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC5x5, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC6x5, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC6x6, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC8x6, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC10x5, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC10x6, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC8x8, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC10x8, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC10x10, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC12x10, IDT_UNSIGNED_BYTE, false},
    {IF_ASTC12x12, IDT_UNSIGNED_BYTE, false},
    {IF_R11G11B10, IDT_UNSIGNED_HALF, true},
};

struct Qs2dHeader
{
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint8_t numChannels;
    uint8_t maxMipLevel;
    uint8_t numLayers;
    uint32_t flags;
    uint8_t extraInfo[16];
    uint16_t formatCode;
    uint8_t flipped;
    uint8_t dataTypeCode;
    uint8_t compressionType;
    uint8_t tilingMode;
    uint8_t chunkAlignment;

    uint32_t faces() const { return ((flags & QS2D_FLAG_CUBE) != 0 ? 6u : 1u) * numLayers; }
    uint32_t levels() const { return maxMipLevel + 1u; }
    uint32_t chunks() const { return levels() * faces(); }
    bool hasHeader2() const { return chunks() <= QS2D_MAX_HEADER2_CHUNKS && compressionType != 0; }
    uint32_t header2Size() const { return hasHeader2() ? 4 * chunks() * (compressionType == 4 ? 2 : 1) : 0; }
    ImageFormat format() const { return formatCode < 44 ? FORMAT_CODES[formatCode].format : IF_UNKNOWN; }
    ImageDataType dataType() const
    {
        if (dataTypeCode != 0)
            return static_cast<ImageDataType>(dataTypeCode);
        return formatCode < 44 ? FORMAT_CODES[formatCode].defaultType : IDT_UNKNOWN;
    }
};

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// fields: the 44 header bytes from offset 8.
void parseHeaderFields(uint32_t version, const uint8_t* fields, Qs2dHeader& header)
{
    header.version = version;
    header.width = readU32(fields + 0);
    header.height = readU32(fields + 4);
    header.depth = readU32(fields + 8);
    header.numChannels = fields[12];
    header.maxMipLevel = fields[13];
    header.numLayers = fields[14];
    header.flags = readU32(fields + 16);
    std::memcpy(header.extraInfo, fields + 20, 16);
    header.formatCode = static_cast<uint16_t>(fields[36] | (fields[37] << 8));
    header.flipped = fields[38];
    header.dataTypeCode = fields[39];
    header.compressionType = fields[40];
    header.tilingMode = fields[41];
    header.chunkAlignment = fields[42];
}

inline uint32_t levelExtent(uint32_t value, uint32_t level)
{
    uint32_t shifted = level < 32 ? value >> level : 0;
    return shifted > 1 ? shifted : 1;
}

// Linear size of a level of a header's image; 0 when the size does not fit 32 bits.
uint32_t linearLevelSize(const Qs2dHeader& header, uint32_t level)
{
    const uint32_t w = levelExtent(header.width, level), h = levelExtent(header.height, level);
    // No format takes more than 16 bytes per texel; larger levels would wrap the 32-bit sizes.
    if (uint64_t(w) * h * 16 > 0xFFFFFFFFull)
        return 0;
    return ImageUtil::getMemorySize(w, h, 1, header.format(), header.dataType());
}

// Rows: one per mip level in file order (smallest first); columns: one per face.
struct ChunkTable
{
    uint32_t rows = 0;
    uint32_t columns = 0;
    SmallVector<Qs2dChunk, 32> entries;

    Qs2dChunk& at(uint32_t row, uint32_t column) { return entries[row * columns + column]; }
    const Qs2dChunk& at(uint32_t row, uint32_t column) const { return entries[row * columns + column]; }
};

// Chunk sizes by the rules writer and readers share. table1/table2: header2's tables or null.
void chunkSizes(const Qs2dHeader& header, uint32_t level, const uint8_t* table1, const uint8_t* table2,
                uint32_t fileIndex, Qs2dChunk& chunk)
{
    chunk.linearSize = linearLevelSize(header, level);
    chunk.tiledSize = header.tilingMode == 1 && chunk.linearSize < 4096 ? 4096 : chunk.linearSize;
    uint32_t t1 = table1 != nullptr ? readU32(table1 + 4 * fileIndex) : chunk.tiledSize;
    uint32_t t2 = table2 != nullptr ? readU32(table2 + 4 * fileIndex) : chunk.tiledSize;
    chunk.table1Size = t1;
    if (header.compressionType == 4)
    {
        chunk.intermediateSize = t2;
        chunk.storedSize = (t1 == chunk.tiledSize || t1 == t2) ? t2 : t1;
    }
    else
    {
        chunk.intermediateSize = chunk.tiledSize;
        chunk.storedSize = t1;
    }
}

// Builds the file table from dataPosition. False when a level's size cannot be represented, or when
// the chunks reach past fileSize: every size and offset comes from the file and is checked in 64 bits
// before anything is allocated or read.
bool buildFileTable(const Qs2dHeader& header, const uint8_t* header2, uint64_t dataPosition, const uint8_t* base,
                    uint64_t fileSize, ChunkTable& table)
{
    table.rows = header.levels();
    table.columns = header.faces();
    table.entries.resize(table.rows * table.columns);
    const uint8_t* table1 = header.hasHeader2() ? header2 : nullptr;
    const uint8_t* table2 = header.hasHeader2() && header.compressionType == 4 ? header2 + 4 * header.chunks() : nullptr;
    uint64_t position = dataPosition;
    uint64_t totalTiled = 0;
    uint32_t fileIndex = 0;
    for (uint32_t row = 0; row < table.rows; ++row)
    {
        const uint32_t level = header.maxMipLevel - row;
        for (uint32_t face = 0; face < table.columns; ++face, ++fileIndex)
        {
            Qs2dChunk& chunk = table.at(row, face);
            chunkSizes(header, level, table1, table2, fileIndex, chunk);
            if (chunk.linearSize == 0)
                return false;
            if (header.chunkAlignment == 1)
                position = (position + 15) & ~uint64_t(15);
            chunk.offset = position;
            chunk.data = base != nullptr ? base + position : nullptr;
            position += chunk.storedSize;
            totalTiled += chunk.tiledSize;
        }
    }
    // The loaded image (every chunk at its tiled size at most) must fit the 32-bit data size.
    return position <= fileSize && totalTiled <= 0xFFFFFFFFull;
}

struct ReadRequest
{
    const char* path;
    bool needsFlip;
    uint32_t leadSkip;
    uint32_t extraSkip;
    uint32_t count;
    bool detile;
    bool decompress;
};

// Size a chunk has in memory once loaded.
inline uint32_t loadedSize(const Qs2dChunk& chunk, bool detile, bool decompress)
{
    return detile ? chunk.linearSize : (decompress ? chunk.tiledSize : chunk.storedSize);
}

// Reads the levels leadSkip + extraSkip .. + count - 1 of every face into buffer, face after face,
// largest level first.
bool readChunks(File& file, const Qs2dHeader& header, const ChunkTable& table, const ImageDesc& image,
                const ReadRequest& request, uint8_t*& buffer, uint32_t& capacity, uint32_t& dataSize)
{
    const uint32_t first = request.leadSkip + request.extraSkip;
    if (uint64_t(first) + request.count > table.rows)
        return false;
    const uint32_t faces = table.columns;
    // Chunks that cannot be decoded fail the load anyway; finding them first keeps a hostile file
    // from making the reader allocate the sizes it claims.
    if (request.detile && header.tilingMode != 0 && (header.tilingMode != 1 || ZaraModule::getApi() == nullptr))
        return false;
    for (uint32_t level = first; level < first + request.count; ++level)
        for (uint32_t face = 0; face < faces; ++face)
        {
            const Qs2dChunk& chunk = table.at(header.maxMipLevel - level, face);
            if (request.decompress && chunk.storedSize != chunk.tiledSize &&
                !canDecompressQs2dChunk(image, chunk.storedSize, chunk.tiledSize, chunk.intermediateSize))
                return false;
        }
    // Per face, the loaded levels are packed from the largest down, face after face. Sizes may
    // differ between faces (stored sizes), so every face has its own start.
    SmallVector<uint64_t, 16> faceStart;
    faceStart.resize(faces + 1);
    uint64_t outputSize = 0;
    for (uint32_t face = 0; face < faces; ++face)
    {
        faceStart[face] = outputSize;
        for (uint32_t level = first; level < first + request.count; ++level)
            outputSize += loadedSize(table.at(header.maxMipLevel - level, face), request.detile, request.decompress);
    }
    if (outputSize > 0xFFFFFFFFull)
        return false;
    if (capacity < outputSize || buffer == nullptr)
    {
        delete[] buffer;
        buffer = new uint8_t[outputSize > 0 ? outputSize : 1];
        capacity = static_cast<uint32_t>(outputSize);
    }
    dataSize = static_cast<uint32_t>(outputSize);

    uint32_t largestStored = 0, largestTiled = 0;
    for (const Qs2dChunk& chunk : table.entries)
    {
        largestStored = chunk.storedSize > largestStored ? chunk.storedSize : largestStored;
        largestTiled = chunk.tiledSize > largestTiled ? chunk.tiledSize : largestTiled;
    }
    std::unique_ptr<uint8_t[]> scratchA, scratchB;
    if ((request.detile && header.tilingMode != 0) || (request.decompress && header.hasHeader2()))
    {
        scratchA.reset(new uint8_t[largestStored > 0 ? largestStored : 1]);
        if (request.decompress)
            scratchB.reset(new uint8_t[largestTiled > 0 ? largestTiled : 1]);
    }

    bool firstFlip = true;
    for (uint32_t level = first + request.count; level-- > first;)
    {
        const uint32_t row = header.maxMipLevel - level;
        for (uint32_t face = 0; face < faces; ++face)
        {
            const Qs2dChunk& chunk = table.at(row, face);
            // The loaded levels larger than this one come first within the face.
            uint64_t levelOffset = faceStart[face];
            for (uint32_t larger = first; larger < level; ++larger)
                levelOffset += loadedSize(table.at(header.maxMipLevel - larger, face), request.detile, request.decompress);
            if (chunk.offset != static_cast<uint64_t>(file.tell()) && !file.seek(chunk.offset))
                return false;
            const uint32_t memorySize = loadedSize(chunk, request.detile, request.decompress);
            uint8_t* destination = buffer + levelOffset;
            const bool mustDetile = request.detile && header.tilingMode != 0;
            if (mustDetile && header.tilingMode != 1)
                return false;
            // Decompression produces the tiled size; whether it is needed follows from the stored
            // size against that, so raw tiled chunks go straight to detiling.
            const bool mustDecompress = request.decompress && chunk.storedSize != chunk.tiledSize;
            // Data still compressed cannot be detiled or placed where the decoded chunk belongs.
            if (!mustDecompress && chunk.storedSize != (mustDetile ? chunk.tiledSize : memorySize))
                return false;
            uint8_t* target = (mustDecompress || mustDetile) ? scratchA.get() : destination;
            if (target == nullptr)
                return false;
            if (file.read(target, chunk.storedSize) != chunk.storedSize)
                return false;
            const uint8_t* detileSource = scratchA.get();
            if (mustDecompress)
            {
                uint8_t* decompressed = mustDetile ? scratchB.get() : destination;
                if (decompressed == nullptr ||
                    !decompressQs2dChunk(image, scratchA.get(), chunk.storedSize, decompressed, chunk.tiledSize,
                                         chunk.intermediateSize))
                    return false;
                detileSource = decompressed;
            }
            if (mustDetile && !detileQs2dChunk(detileSource, chunk.tiledSize, destination, memorySize))
                return false;
            if (request.needsFlip)
            {
                ImageUtil::flipImage(destination, memorySize, levelExtent(header.width, level),
                                     levelExtent(header.height, level), levelExtent(image.depth, level), image.format,
                                     request.path, firstFlip);
                firstFlip = false;
            }
        }
    }
    return true;
}

void releaseImageData(ImageDesc& image)
{
    delete[] image.data;
    image.data = nullptr;
    image.dataSize = 0;
    delete[] image.compressedSizes;
    image.compressedSizes = nullptr;
}

// The header-to-image step shared by every reader. skip: the requested count of largest levels to
// drop, replaced by the count applied. needsFlip: whether the stored rows must be flipped.
bool applyHeader(const Qs2dHeader& header, const uint8_t* header2, bool flip, uint32_t& skip, ImageDesc& image,
                 const char* path, bool& needsFlip)
{
    image.width = header.width;
    image.height = header.height;
    image.maxMipLevel = header.maxMipLevel;
    image.isTextureFile = 1;
    image.dataType = header.dataType();
    const bool cube = (header.flags & QS2D_FLAG_CUBE) != 0;
    if (cube)
    {
        image.arraySize = 1;
        image.textureType = TT_CUBE;
    }
    else
    {
        image.arraySize = header.numLayers;
        image.textureType = header.numLayers >= 2 ? TT_2D_ARRAY : TT_2D;
    }
    image.format = header.format();
    image.numChannels = header.numChannels;
    // Codes beyond the table, an unknown layout and data types beyond the enumeration have no size.
    if (header.numChannels == 0 || header.formatCode >= 44 || header.formatCode == 0 || header.dataTypeCode > 8)
    {
        Log::getInstance().printError("Error: Failed to load image (texture format not recognized)\n");
        return false;
    }
    image.flipped = flip ? 1 : 0;
    needsFlip = (flip != (header.flipped != 0)) != cube;
    if (needsFlip && !FORMAT_CODES[header.formatCode].flippable)
    {
        Log::getInstance().printError("Error: Failed to load image (vertical flipping for compressed texture not supported)\n");
        return false;
    }

    if (skip != 0)
    {
        if ((header.flags & QS2D_FLAG_KEEP_MIPS) != 0)
        {
            skip = 0;
        }
        else if ((header.flags & QS2D_FLAG_MIP_SKIPPED) != 0)
        {
            skip -= 1;
        }
        else if (path != nullptr)
        {
            // Names ending in "H" before the extension mark textures kept at full resolution.
            const char* dot = std::strrchr(path, '.');
            if (dot != nullptr && dot != path && dot[-1] == 'H')
                skip = 0;
        }
        if (skip > header.maxMipLevel)
            skip = header.maxMipLevel;
    }
    if (skip > 0)
    {
        image.width = levelExtent(image.width, skip);
        image.height = levelExtent(image.height, skip);
        image.depth = levelExtent(image.depth, skip);
        image.maxMipLevel -= skip;
    }
    image.rawFormatIntended = 1;
    image.tilingMode = header.tilingMode;
    image.compressionType = header.compressionType;

    delete[] image.compressedSizes;
    image.compressedSizes = nullptr;
    const uint32_t keptChunks = (header.levels() - skip) * header.faces();
    if (header.hasHeader2() && keptChunks <= QS2D_MAX_HEADER2_CHUNKS)
    {
        const bool twoTables = header.compressionType == 4;
        image.compressedSizes = new uint32_t[keptChunks * (twoTables ? 2 : 1)];
        for (uint32_t i = 0; i < keptChunks; ++i)
        {
            image.compressedSizes[i] = readU32(header2 + 4 * i);
            if (twoTables)
                image.compressedSizes[keptChunks + i] = readU32(header2 + 4 * (header.chunks() + i));
        }
    }
    image.chunkAlignment = header.chunkAlignment;
    return true;
}

// Reads and checks the fixed header and header2 at the file's current position. header2 receives
// the tables (empty when there are none), rawFields (when given) the 44 header bytes from offset 8.
bool readHeader(File& file, const char* path, Qs2dHeader& header, std::unique_ptr<uint8_t[]>& header2,
                uint8_t* rawFields = nullptr)
{
    uint8_t bytes[QS2D_HEADER_SIZE];
    if (file.read(bytes, QS2D_HEADER_SIZE) != QS2D_HEADER_SIZE || std::memcmp(bytes, "QS2D", 4) != 0)
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        return false;
    }
    parseHeaderFields(readU32(bytes + 4), bytes + 8, header);
    if (rawFields != nullptr)
        std::memcpy(rawFields, bytes + 8, QS2D_HEADER_COPY_FIELDS);
    if (header.version < QS2D_VERSION)
        return false;
    // A texture without faces or with more levels than a 32-bit extent has cannot be made.
    if (header.numLayers == 0 || header.maxMipLevel > 31)
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        return false;
    }
    const uint32_t size = header.header2Size();
    header2.reset(new uint8_t[size > 0 ? size : 1]);
    if (size > 0 && file.read(header2.get(), size) != size)
    {
        Log::getInstance().printError("Error: Failed to read header2 in qs2d file '%s'\n", path);
        return false;
    }
    return true;
}

uint8_t* makeHeaderCopy(const Qs2dHeader& header, const uint8_t* rawFields, const uint8_t* header2)
{
    const uint32_t size = 4 + QS2D_HEADER_COPY_FIELDS + header.header2Size();
    uint8_t* copy = new uint8_t[size];
    writeU32(copy, header.version);
    std::memcpy(copy + 4, rawFields, QS2D_HEADER_COPY_FIELDS);
    if (header.header2Size() > 0)
        std::memcpy(copy + 4 + QS2D_HEADER_COPY_FIELDS, header2, header.header2Size());
    return copy;
}

// The 44 raw header bytes from offset 8, rebuilt from a parsed header.
void serializeHeaderFields(const Qs2dHeader& header, uint8_t* fields)
{
    std::memset(fields, 0, QS2D_HEADER_COPY_FIELDS);
    writeU32(fields + 0, header.width);
    writeU32(fields + 4, header.height);
    writeU32(fields + 8, header.depth);
    fields[12] = header.numChannels;
    fields[13] = header.maxMipLevel;
    fields[14] = header.numLayers;
    writeU32(fields + 16, header.flags);
    std::memcpy(fields + 20, header.extraInfo, 16);
    fields[36] = static_cast<uint8_t>(header.formatCode);
    fields[37] = static_cast<uint8_t>(header.formatCode >> 8);
    fields[38] = header.flipped;
    fields[39] = header.dataTypeCode;
    fields[40] = header.compressionType;
    fields[41] = header.tilingMode;
    fields[42] = header.chunkAlignment;
}

// Closes the file on every path.
// A save that returns early gives up what it wrote, so the old file stays; a complete save
// closes the file itself to learn whether the new content replaced it.
struct FileCloser
{
    File* file;
    ~FileCloser()
    {
        if (file != nullptr)
            file->discard();
        delete file;
    }
};
}

Qs2dStreamInfo::~Qs2dStreamInfo()
{
    if (ownsHeaderCopy != 0)
        delete[] headerCopy;
}

namespace ImageUtil
{
bool isQs2dExtension(const char* path)
{
    if (path == nullptr)
        return false;
    const size_t length = std::strlen(path);
    if (length < 4)
        return false;
    const char* tail = path + length - 4;
    for (const char* extension : {".pvr", ".etc", ".ast", ".dxt"})
        if (strncasecmp(tail, extension, 4) == 0)
            return true;
    return false;
}

bool loadQs2dFromMemory(const char* name, const uint8_t* data, uint32_t size, bool flip, ImageDesc& image,
                        uint32_t mipSkip, bool detile, bool decompress)
{
    using namespace qs2d_file_detail;
    MemoryBufferedFile file(const_cast<uint8_t*>(data), data != nullptr ? size : 0, data != nullptr ? size : 0, false);
    Qs2dHeader header;
    std::unique_ptr<uint8_t[]> header2;
    if (!readHeader(file, name, header, header2))
        return false;
    uint32_t skip = mipSkip;
    bool needsFlip = false;
    if (!applyHeader(header, header2.get(), flip, skip, image, name, needsFlip))
        return false;
    ChunkTable table;
    if (!buildFileTable(header, header2.get(), static_cast<uint64_t>(file.tell()), data, size, table))
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", name);
        releaseImageData(image);
        return false;
    }
    ReadRequest request = {name, needsFlip, skip, 0, header.levels() - skip, detile, decompress};
    uint32_t capacity = 0;
    image.data = nullptr;
    if (!readChunks(file, header, table, image, request, image.data, capacity, image.dataSize))
    {
        releaseImageData(image);
        return false;
    }
    return true;
}

bool loadQs2d(const char* path, bool useBudget2, uint64_t budget1, uint64_t budget2, bool flip, ImageDesc& image,
              Qs2dStreamInfo& info)
{
    using namespace qs2d_file_detail;
    FileCloser closer{FileManager::getInstance().openFile(path, 0, false)};
    if (closer.file == nullptr)
    {
        Log::getInstance().printError("Error: Missing qs2d file '%s'\n", path);
        return false;
    }
    File& file = *closer.file;
    Qs2dHeader header;
    std::unique_ptr<uint8_t[]> header2;
    uint8_t fields[QS2D_HEADER_COPY_FIELDS];
    if (!readHeader(file, path, header, header2, fields))
        return false;
    const uint64_t dataPosition = static_cast<uint64_t>(file.tell());
    uint32_t noSkip = 0;
    bool needsFlip = false;
    if (!applyHeader(header, header2.get(), flip, noSkip, image, path, needsFlip))
        return false;
    ChunkTable table;
    if (!buildFileTable(header, header2.get(), dataPosition, nullptr, static_cast<uint64_t>(file.getSize()), table))
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        releaseImageData(image);
        return false;
    }
    uint32_t count1 = 0, count2 = 0;
    uint32_t skip = image.getMipSkipForBudget(useBudget2, budget1, budget2, count1, count2);
    if (image.textureType != TT_2D)
        skip = 0;

    if (info.ownsHeaderCopy != 0)
        delete[] info.headerCopy;
    info.headerCopy = makeHeaderCopy(header, fields, header2.get());
    info.ownsHeaderCopy = 1;
    info.dataPosition = dataPosition;
    info.budget1MipCount = count1;
    info.budget2MipCount = count2;
    info.skippedMips = skip;
    info.needsFlip = needsFlip ? 1 : 0;
    info.image = image;
    info.image.data = nullptr;
    info.image.compressedSizes = nullptr;

    ReadRequest request = {path, needsFlip, 0, skip, header.levels() - skip, true, true};
    uint32_t capacity = 0;
    image.data = nullptr;
    if (!readChunks(file, header, table, image, request, image.data, capacity, image.dataSize))
    {
        delete[] info.headerCopy;
        info.headerCopy = nullptr;
        info.ownsHeaderCopy = 0;
        releaseImageData(image);
        return false;
    }
    if (skip > 0)
    {
        image.width = levelExtent(image.width, skip);
        image.height = levelExtent(image.height, skip);
        image.depth = levelExtent(image.depth, skip);
        image.maxMipLevel -= skip;
    }
    return true;
}

bool loadQs2dMips(const char* path, uint32_t firstMip, uint32_t mipCount, const Qs2dStreamInfo& info, uint8_t*& buffer,
                  uint32_t& capacity, uint32_t& dataSize)
{
    using namespace qs2d_file_detail;
    if (info.headerCopy == nullptr)
        return false;
    FileCloser closer{FileManager::getInstance().openFile(path, 0, false)};
    if (closer.file == nullptr)
    {
        Log::getInstance().printError("Error: Missing qs2d file '%s'\n", path);
        return false;
    }
    File& file = *closer.file;
    if (!file.seek(info.dataPosition))
    {
        Log::getInstance().printError("Error: Failed to seek at data pos in qs2d file '%s'\n", path);
        return false;
    }
    Qs2dHeader header;
    parseHeaderFields(readU32(info.headerCopy), info.headerCopy + 4, header);
    const uint8_t* header2 = info.headerCopy + 4 + QS2D_HEADER_COPY_FIELDS;
    ChunkTable table;
    if (!buildFileTable(header, header2, info.dataPosition, nullptr, static_cast<uint64_t>(file.getSize()), table))
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        return false;
    }
    ImageDesc image;
    uint32_t noSkip = 0;
    bool ignored = false;
    const bool ok = applyHeader(header, header2, info.image.flipped != 0, noSkip, image, path, ignored);
    delete[] image.compressedSizes;
    image.compressedSizes = nullptr;
    if (!ok)
        return false;
    ReadRequest request = {path, info.needsFlip != 0, 0, firstMip, mipCount, true, true};
    return readChunks(file, header, table, image, request, buffer, capacity, dataSize);
}

bool loadQs2dHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                    uint8_t*& headerCopy)
{
    using namespace qs2d_file_detail;
    headerCopy = nullptr;
    FileCloser closer{FileManager::getInstance().openFile(path, 0, false)};
    if (closer.file == nullptr)
    {
        Log::getInstance().printError("Error: Missing qs2d file '%s'\n", path);
        return false;
    }
    File& file = *closer.file;
    Qs2dHeader header;
    std::unique_ptr<uint8_t[]> header2;
    uint8_t fields[QS2D_HEADER_COPY_FIELDS];
    if (!readHeader(file, path, header, header2, fields))
        return false;
    const uint64_t position = static_cast<uint64_t>(file.tell());
    uint32_t noSkip = 0;
    if (!applyHeader(header, header2.get(), flip, noSkip, image, path, needsFlip))
        return false;
    ChunkTable table;
    if (!buildFileTable(header, header2.get(), position, nullptr, static_cast<uint64_t>(file.getSize()), table))
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        releaseImageData(image);
        return false;
    }
    headerCopy = makeHeaderCopy(header, fields, header2.get());
    dataPosition = position;
    delete[] image.data;
    image.data = nullptr;
    image.dataSize = 0;
    return true;
}

bool getQs2dChunkRange(const ImageDesc& image, const uint8_t* headerCopy, uint32_t face, uint32_t mipLevel,
                       uint64_t dataPosition, uint64_t& offset, uint32_t& storedSize, uint32_t& intermediateSize,
                       uint32_t& tiledSize)
{
    using namespace qs2d_file_detail;
    (void)image;
    if (headerCopy == nullptr)
        return false;
    Qs2dHeader header;
    parseHeaderFields(readU32(headerCopy), headerCopy + 4, header);
    if (face >= header.faces() || mipLevel > header.maxMipLevel)
        return false;
    // The same table the readers walk, so offsets agree with them (alignment of the first chunk
    // and tiled sizes of files without header2 included).
    ChunkTable table;
    if (!buildFileTable(header, headerCopy + 4 + QS2D_HEADER_COPY_FIELDS, dataPosition, nullptr, ~uint64_t(0), table))
        return false;
    const Qs2dChunk& chunk = table.at(header.maxMipLevel - mipLevel, face);
    offset = chunk.offset;
    storedSize = chunk.storedSize;
    intermediateSize = chunk.intermediateSize;
    tiledSize = chunk.tiledSize;
    return true;
}

bool saveQs2d(const char* path, const ImageDesc& image)
{
    using namespace qs2d_file_detail;
    FileCloser closer{FileManager::getInstance().openFile(path, 1, false)};
    if (closer.file == nullptr)
        return false;
    File& file = *closer.file;
    uint8_t lead[8];
    std::memcpy(lead, "QS2D", 4);
    writeU32(lead + 4, QS2D_VERSION);
    if (file.write(lead, 8) != 8)
        return false;

    if (image.numSkippedMipmaps > 1)
    {
        Log::getInstance().printError("Error: Failed to save q2d image with num skipped mipmaps larger than 1\n");
        return false;
    }
    int32_t code = -1;
    if (image.format == IF_UNKNOWN)
    {
        static const int32_t BY_CHANNELS[5] = {-1, 1, 2, 3, 5};
        code = image.numChannels <= 4 ? BY_CHANNELS[image.numChannels] : -1;
    }
    else
    {
        for (int32_t i = 0; i < 44 && code < 0; ++i)
            if (FORMAT_CODES[i].format == image.format)
                code = i;
    }
    if (code < 0)
    {
        Log::getInstance().printError("Error: Failed to save image (texture format not supported)\n");
        return false;
    }
    Qs2dHeader header = {};
    header.version = QS2D_VERSION;
    header.width = image.width;
    header.height = image.height;
    header.depth = image.depth;
    header.numChannels = static_cast<uint8_t>(image.numChannels);
    header.maxMipLevel = static_cast<uint8_t>(image.maxMipLevel);
    header.numLayers = static_cast<uint8_t>(image.arraySize);
    header.flags = (image.textureType == TT_CUBE ? QS2D_FLAG_CUBE : 0) |
                   (image.numSkippedMipmaps == 1 ? QS2D_FLAG_MIP_SKIPPED : 0) |
                   (image.hasExtraInfo != 0 ? QS2D_FLAG_EXTRA_INFO : 0) | (image.keepAllMips != 0 ? QS2D_FLAG_KEEP_MIPS : 0);
    if (image.hasExtraInfo != 0)
        std::memcpy(header.extraInfo, image.extraInfo, 16);
    header.formatCode = static_cast<uint16_t>(code);
    header.flipped = image.flipped != 0 ? 1 : 0;
    header.dataTypeCode = static_cast<uint8_t>(image.dataType <= 8 ? static_cast<uint32_t>(image.dataType) : 0u);
    header.compressionType = static_cast<uint8_t>(image.compressionType);
    header.tilingMode = static_cast<uint8_t>(image.tilingMode);
    header.chunkAlignment = static_cast<uint8_t>(image.chunkAlignment);
    uint8_t fields[QS2D_HEADER_COPY_FIELDS];
    serializeHeaderFields(header, fields);
    if (file.write(fields, QS2D_HEADER_COPY_FIELDS) != QS2D_HEADER_COPY_FIELDS)
        return false;

    // Header2 as the file will hold it: table 1, then table 2, in file order.
    const uint32_t chunks = header.chunks();
    const bool withHeader2 = header.hasHeader2();
    if (withHeader2 && image.compressedSizes == nullptr)
    {
        Log::getInstance().printError("Error: Missing compressed size/content from provided desc (saving %s)\n", path);
        return false;
    }
    if (!withHeader2 && image.compressedSizes != nullptr)
    {
        Log::getInstance().printError(
            "Error: Compressed size/content provided from desc but texture isn't compressable (saving %s)\n", path);
        return false;
    }
    const bool twoTables = header.compressionType == 4;
    std::unique_ptr<uint8_t[]> header2(new uint8_t[withHeader2 ? header.header2Size() : 1]);
    for (uint32_t i = 0; withHeader2 && i < chunks * (twoTables ? 2 : 1); ++i)
        writeU32(header2.get() + 4 * i, image.compressedSizes[i]);

    // Source chunks: sizes by the shared rules, bytes at the running sum of stored sizes inside data
    // (face after face, level 0 first).
    ChunkTable table;
    if (!buildFileTable(header, header2.get(), 0, nullptr, ~uint64_t(0), table))
    {
        Log::getInstance().printError("Error: Failed to save image (texture format not supported)\n");
        return false;
    }
    std::unique_ptr<uint64_t[]> dataOffsets(new uint64_t[chunks > 0 ? chunks : 1]);
    uint64_t running = 0;
    for (uint32_t face = 0; face < header.faces(); ++face)
        for (uint32_t level = 0; level < header.levels(); ++level)
        {
            dataOffsets[face * header.levels() + level] = running;
            running += table.at(header.maxMipLevel - level, face).storedSize;
        }
    if (running > image.dataSize || (running > 0 && image.data == nullptr))
    {
        // The sizes ask for more bytes than the image holds.
        Log::getInstance().printError("Error: Missing compressed size/content from provided desc (saving %s)\n", path);
        return false;
    }

    if (withHeader2)
    {
        const uint32_t size = header.header2Size();
        if (file.write(header2.get(), size) != size)
            return false;
    }
    static const uint8_t ZEROS[16] = {};
    for (uint32_t row = 0; row < table.rows; ++row)
    {
        const uint32_t level = header.maxMipLevel - row;
        for (uint32_t face = 0; face < table.columns; ++face)
        {
            if (header.chunkAlignment == 1)
            {
                const int64_t position = file.tell();
                const uint32_t padding = static_cast<uint32_t>((16 - (position & 15)) & 15);
                if (padding > 0 && file.write(ZEROS, padding) != padding)
                    return false;
            }
            const uint32_t stored = table.at(row, face).storedSize;
            if (stored > 0 && file.write(image.data + dataOffsets[face * header.levels() + level], stored) != stored)
                return false;
        }
    }
    return file.close();
}
}
