#include "base/3d/densitymap/QdmFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/3d/densitymap/ChunkedBitSquare.h"
#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/io/FileManager.h"
#include "base/io/PaletteChunk.h"
#include "base/io/ZlibUtil.h"
#include "base/misc/Log.h"

namespace qdm_file_detail
{
constexpr uint32_t CHUNK_SIZE_SHIFT = 5;
constexpr uint32_t MAX_INDEX_BITS = 2;
// QDMZ inside QDMZ is legal, but only a few levels of it are plausible.
constexpr uint32_t MAX_WRAPPING_DEPTH = 3;
// zlib cannot expand data by more than about 1032 to 1.
constexpr uint64_t MAX_ZLIB_RATIO = 1032;

uint32_t readU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void writeU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

// Bounded reads over the data; the first shortage prints the corruption message with the bytes
// the file called for so far.
struct Reader
{
    const uint8_t* data;
    uint32_t size;
    uint64_t position = 0;

    bool need(uint64_t count)
    {
        if (position + count <= size)
            return true;
        corrupted(position + count);
        return false;
    }
    void corrupted(uint64_t wanted) const
    {
        Log::getInstance().printError("QDM file is corrupted (read %u bytes should be %u\n",
                                      uint32_t(std::min<uint64_t>(wanted, UINT32_MAX)), size);
    }
    uint8_t byte() { return data[position++]; }
    uint16_t u16()
    {
        uint16_t value = uint16_t(data[position] | (data[position + 1] << 8));
        position += 2;
        return value;
    }
};

// One block record for a range of the given width; null (corruption printed) when the record is
// short or describes a block the range cannot hold.
PaletteChunk* readBlock(Reader& reader, uint32_t width)
{
    if (!reader.need(2))
        return nullptr;
    uint32_t bits = reader.byte();
    uint32_t paletteCount = reader.byte();
    // A palette of more than 4 entries, or cell bits that are neither a palette index narrower
    // than the range nor the range's raw width, would overflow the block.
    bool validBits = width == 0 ? bits == 0 : (bits == width || (bits <= MAX_INDEX_BITS && bits < width));
    if (paletteCount > PaletteChunk::MAX_PALETTE || !validBits)
    {
        reader.corrupted(reader.position);
        return nullptr;
    }
    if (!reader.need(uint64_t(paletteCount) * 2))
        return nullptr;
    uint32_t mask = (1u << width) - 1;
    uint16_t palette[PaletteChunk::MAX_PALETTE] = {};
    for (uint32_t i = 0; i < paletteCount; ++i)
        palette[i] = uint16_t(reader.u16() & mask);
    uint32_t dataBytes = bits * 128;
    if (!reader.need(dataBytes))
        return nullptr;
    if (width == 0)
    {
        uint16_t zero = 0;
        return PaletteChunk::create(0, 1, &zero, 1);
    }
    PaletteChunk* block = PaletteChunk::create(bits, width, palette, paletteCount);
    std::memcpy(block->getData(), reader.data + reader.position, dataBytes);
    reader.position += dataBytes;
    return block;
}

bool parseData(ChunkedBitSquare& storage, const uint8_t* data, uint32_t size, uint32_t depth)
{
    Log& log = Log::getInstance();
    Reader reader{data, size};
    if (!reader.need(4))
        return false;
    uint32_t magic = readU32(data);
    reader.position = 4;
    if (magic == QdmFile::MAGIC_ZLIB)
    {
        if (!reader.need(4))
            return false;
        uint32_t rawSize = readU32(data + 4);
        // A map of these channels at the largest side, and what zlib can expand these bytes to.
        uint32_t numChunks = 1u << (2 * (ChunkedBitSquare::MAX_LOG2_SIZE - CHUNK_SIZE_SHIFT));
        uint64_t perChunk = uint64_t(ChunkedBitSquare::MAX_RANGES) * (2 + 2 * PaletteChunk::MAX_PALETTE) +
                            128ull * std::max<uint32_t>(storage.getNumChannels(), 1);
        uint64_t largestMap = 8 + ChunkedBitSquare::MAX_RANGES + numChunks * perChunk;
        uint64_t largestInflation = (uint64_t(size) - 8) * MAX_ZLIB_RATIO + 64;
        if (depth >= MAX_WRAPPING_DEPTH || rawSize > largestMap || rawSize > largestInflation || rawSize < 4)
        {
            reader.corrupted(uint64_t(rawSize) + 8);
            return false;
        }
        std::unique_ptr<uint8_t[]> inflated(new (std::nothrow) uint8_t[rawSize]);
        if (!inflated || !uncompressZlib(data + 8, size - 8, inflated.get(), rawSize))
        {
            log.printError("Error: Failed to decompress QDMZ file\n");
            return false;
        }
        return parseData(storage, inflated.get(), rawSize, depth + 1);
    }
    if (magic != QdmFile::MAGIC)
    {
        log.printError("Error: QDM file has bad signature\n");
        return false;
    }
    if (!reader.need(5))
        return false;
    uint32_t chunkShift = reader.byte();
    uint32_t chunkSizeShift = reader.byte();
    uint32_t maxIndexBits = reader.byte();
    uint32_t numChannels = reader.byte();
    uint32_t rangeCount = reader.byte();
    if (chunkSizeShift != CHUNK_SIZE_SHIFT)
    {
        log.printError("Error: QDM file has wrong chunk size (%u should be %u) \n", chunkSizeShift, CHUNK_SIZE_SHIFT);
        return false;
    }
    if (maxIndexBits > MAX_INDEX_BITS)
    {
        log.printError("Error: QDM file has bad max bpp (%u should be %u) \n", maxIndexBits, MAX_INDEX_BITS);
        return false;
    }
    if (numChannels != storage.getNumChannels())
    {
        log.printError("Error: QDM file has wrong number of channels (%u should be %u)\n", numChannels,
                       storage.getNumChannels());
        return false;
    }
    bool convert = false;
    if (rangeCount != storage.getRangeCount())
    {
        if (rangeCount == 0 || rangeCount > std::min<uint32_t>(numChannels, ChunkedBitSquare::MAX_RANGES))
        {
            log.printError("Error: QDM file has invalid number of compression ranges (%u)\n", rangeCount);
            return false;
        }
        log.printWarning("Warning: QDM file has wrong number of compression ranges (%u  should be %u). Converting "
                         "format.\n",
                         rangeCount, storage.getRangeCount());
        convert = true;
    }
    if (!reader.need(rangeCount - 1))
        return false;
    uint32_t fileStarts[ChunkedBitSquare::MAX_RANGES] = {};
    for (uint32_t i = 1; i < rangeCount; ++i)
    {
        fileStarts[i - 1] = reader.byte();
        if (!convert && fileStarts[i - 1] != storage.getRange(i).start)
        {
            log.printWarning("Warning: QDM file has wrong compression channel %u (%u should be %u)\n", i - 1,
                             fileStarts[i - 1], storage.getRange(i).start);
            convert = true;
        }
    }
    // Ranges to be regrouped must be a real layout: ascending, inside the channels, at most 16 bits.
    if (convert)
    {
        uint32_t previous = 0;
        bool valid = true;
        for (uint32_t i = 1; i < rangeCount; ++i)
        {
            valid = valid && fileStarts[i - 1] > previous && fileStarts[i - 1] < numChannels &&
                    fileStarts[i - 1] - previous <= ChunkedBitSquare::MAX_RANGE_WIDTH;
            previous = fileStarts[i - 1];
        }
        valid = valid && numChannels - previous <= ChunkedBitSquare::MAX_RANGE_WIDTH;
        if (!valid)
        {
            reader.corrupted(reader.position);
            return false;
        }
    }
    // The smallest record is 2 bytes: a side the data cannot describe is refused before the table is
    // allocated.
    uint32_t log2Size = chunkShift + CHUNK_SIZE_SHIFT;
    uint64_t numChunks = log2Size <= ChunkedBitSquare::MAX_LOG2_SIZE ? 1ull << (2 * chunkShift) : 0;
    if (numChunks == 0)
    {
        reader.corrupted(UINT32_MAX);
        return false;
    }
    if (!reader.need(numChunks * rangeCount * 2))
        return false;

    storage.setSize(1u << log2Size);
    if (!convert)
    {
        for (uint32_t chunk = 0; chunk < numChunks; ++chunk)
        {
            for (uint32_t range = 0; range < rangeCount; ++range)
            {
                PaletteChunk* block = readBlock(reader, storage.getRange(range).width);
                if (block == nullptr)
                    return false;
                storage.blockAt(chunk, range) = block;
            }
        }
    }
    else
    {
        uint32_t fileStart[ChunkedBitSquare::MAX_RANGES];
        uint32_t fileWidth[ChunkedBitSquare::MAX_RANGES];
        for (uint32_t i = 0; i < rangeCount; ++i)
        {
            fileStart[i] = i == 0 ? 0 : fileStarts[i - 1];
            uint32_t end = i + 1 < rangeCount ? fileStarts[i] : numChannels;
            fileWidth[i] = end - fileStart[i];
        }
        uint32_t values[ChunkedBitSquare::CHUNK_PIXELS];
        uint16_t rangeValues[ChunkedBitSquare::CHUNK_PIXELS];
        for (uint32_t chunk = 0; chunk < numChunks; ++chunk)
        {
            std::memset(values, 0, sizeof(values));
            for (uint32_t range = 0; range < rangeCount; ++range)
            {
                PaletteChunk* block = readBlock(reader, fileWidth[range]);
                if (block == nullptr)
                    return false;
                uint32_t mask = (1u << fileWidth[range]) - 1;
                for (uint32_t p = 0; p < ChunkedBitSquare::CHUNK_PIXELS; ++p)
                    values[p] |= block->get(p, 0, mask) << fileStart[range];
                PaletteChunk::destroy(block);
            }
            for (uint32_t range = 0; range < storage.getRangeCount(); ++range)
            {
                const ChunkedBitSquare::Range& r = storage.getRange(range);
                for (uint32_t p = 0; p < ChunkedBitSquare::CHUNK_PIXELS; ++p)
                    rangeValues[p] = uint16_t((values[p] >> r.start) & r.mask);
                storage.blockAt(chunk, range) = storage.makeBlock16(range, rangeValues);
            }
        }
    }
    if (reader.position < size)
        log.printWarning("Warning: QDM file is too large\n");
    return true;
}
}

bool QdmFile::parse(ChunkedBitSquare& storage, const uint8_t* data, uint32_t size)
{
    return qdm_file_detail::parseData(storage, data, size, 0);
}

bool QdmFile::readFile(ChunkedBitSquare& storage, const char* path)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file || !file->isOpen())
    {
        Log::getInstance().print("QDM file cannot be opened\n");
        return false;
    }
    int64_t size = file->getSize();
    if (size < 0 || size > int64_t(UINT32_MAX))
    {
        Log::getInstance().print("QDM file cannot be read\n");
        return false;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!data || (size != 0 && file->read(data.get(), uint32_t(size)) != uint32_t(size)))
    {
        Log::getInstance().print("QDM file cannot be read\n");
        return false;
    }
    file.reset();
    return parse(storage, data.get(), uint32_t(size));
}

uint8_t* QdmFile::serialize(ChunkedBitSquare& storage, uint32_t& size)
{
    storage.compactAll();
    uint32_t rangeCount = storage.getRangeCount();
    uint32_t numChunks = storage.getNumChunks();
    uint64_t total = 8 + rangeCount;
    for (uint32_t chunk = 0; chunk < numChunks; ++chunk)
    {
        for (uint32_t range = 0; range < rangeCount; ++range)
        {
            const PaletteChunk* block = storage.getBlock(chunk, range);
            if (storage.getRange(range).width == 0 || block == nullptr)
                total += 2;
            else
                total += 2 + 2 * uint64_t(block->isRaw() ? 0 : block->getPaletteCount()) + block->getDataSize();
        }
    }
    uint8_t* data = new uint8_t[total];
    uint8_t* out = data;
    qdm_file_detail::writeU32(out, MAGIC);
    out[4] = uint8_t(storage.getChunkShift());
    out[5] = uint8_t(qdm_file_detail::CHUNK_SIZE_SHIFT);
    out[6] = uint8_t(qdm_file_detail::MAX_INDEX_BITS);
    out[7] = uint8_t(storage.getNumChannels());
    out[8] = uint8_t(rangeCount);
    out += 9;
    for (uint32_t range = 1; range < rangeCount; ++range)
        *out++ = uint8_t(storage.getRange(range).start);
    for (uint32_t chunk = 0; chunk < numChunks; ++chunk)
    {
        for (uint32_t range = 0; range < rangeCount; ++range)
        {
            const PaletteChunk* block = storage.getBlock(chunk, range);
            if (storage.getRange(range).width == 0 || block == nullptr)
            {
                // An empty raw block: nothing is stored for a range without channels.
                *out++ = 0;
                *out++ = 0;
                continue;
            }
            uint32_t paletteCount = block->isRaw() ? 0 : block->getPaletteCount();
            *out++ = uint8_t(block->getIndexBits());
            *out++ = uint8_t(paletteCount);
            for (uint32_t i = 0; i < paletteCount; ++i)
            {
                uint16_t entry = block->getPaletteEntry(i);
                *out++ = uint8_t(entry);
                *out++ = uint8_t(entry >> 8);
            }
            std::memcpy(out, block->getData(), block->getDataSize());
            out += block->getDataSize();
        }
    }
    size = uint32_t(total);
    return data;
}

bool QdmFile::writeFile(const char* path, const uint8_t* data, uint32_t size)
{
    Log& log = Log::getInstance();
    FileError::clear();
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file || !file->isOpen())
    {
        log.printError("Error: Failed to open QDM file '%s' for writing.\n", path);
        return false;
    }
    uint32_t written = file->write(data, size);
    if (written != size)
    {
        file->discard();
        log.printError("Error: Failed to write QDM file data to '%s'. Written %d vs %u bytes.\n", path,
                       int32_t(written), size);
        return false;
    }
    // The new content replaces the old file only here; until then the old file is untouched.
    if (!file->close())
    {
        log.printError("Error: Failed to write QDM file data to '%s'. Written %d vs %u bytes.\n", path, 0, size);
        return false;
    }
    return true;
}

bool QdmFile::readHeader(File* file, uint32_t& width, uint32_t& height, uint32_t& numChannels,
                         uint32_t& maxIndexBits, uint32_t& chunkSize, uint32_t& rangeCount, uint32_t* rangeStarts)
{
    if (file == nullptr)
        return false;
    uint8_t magic[4];
    if (file->read(magic, 4) != 4)
        return false;
    uint32_t value = qdm_file_detail::readU32(magic);
    uint8_t header[5];
    if (value == MAGIC)
    {
        if (file->read(header, 5) != 5 || header[4] > ChunkedBitSquare::MAX_RANGES)
            return false;
        rangeCount = header[4];
    }
    else if (value == MAGIC_OLD)
    {
        if (file->read(header, 4) != 4)
            return false;
        rangeCount = 1;
    }
    else
    {
        return false;
    }
    // header: chunkShift, chunkSizeShift, maxIndexBits, numChannels.
    uint32_t log2Size = uint32_t(header[0]) + header[1];
    if (log2Size > 31)
        return false;
    width = height = 1u << log2Size;
    numChannels = header[3];
    maxIndexBits = header[2];
    chunkSize = 1u << (header[1] & 31);
    if (value == MAGIC && rangeCount > 1)
    {
        uint8_t starts[ChunkedBitSquare::MAX_RANGES];
        if (file->read(starts, rangeCount - 1) != rangeCount - 1)
            return false;
        for (uint32_t i = 0; i + 1 < rangeCount; ++i)
            rangeStarts[i] = starts[i];
    }
    return true;
}
