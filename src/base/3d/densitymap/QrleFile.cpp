#include "base/3d/densitymap/QrleFile.h"

#include <cstring>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/ZlibUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PagedBitArray.h"
#include "base/misc/RLEUtil.h"

namespace qrle_file_detail
{
void putU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

uint32_t getU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

bool writeAll(const char* path, const uint8_t* header, const void* body, uint32_t bodySize)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file || !file->isOpen())
        return false;
    if (file->write(header, QrleFile::HEADER_SIZE) != QrleFile::HEADER_SIZE ||
        (bodySize != 0 && file->write(body, bodySize) != bodySize))
    {
        file->discard();
        return false;
    }
    return file->close();
}
}

bool encodeQrleFile(const PagedBitArray& array, uint32_t width, uint32_t height, uint32_t numChannels,
                    std::vector<uint8_t>& out)
{
    using namespace qrle_file_detail;
    out.clear();
    uint64_t count = uint64_t(width) * height;
    if (numChannels < 1 || numChannels > QrleFile::MAX_CHANNELS || count * numChannels > array.getNumBits())
        return false;
    uint8_t header[QrleFile::HEADER_SIZE];
    putU32(header, QrleFile::MAGIC);
    header[4] = uint8_t(QrleFile::VERSION);
    putU32(header + 5, width);
    putU32(header + 9, height);
    putU32(header + 13, (numChannels + 7) / 8);
    const uint8_t* body;
    uint32_t bodySize;
    RunLengthBuffer<uint8_t> code8;
    RunLengthBuffer<uint16_t> code16;
    if (numChannels <= 8)
    {
        RLEUtil::encodeRunLengthBits(array, uint32_t(count), numChannels, numChannels, code8);
        body = reinterpret_cast<const uint8_t*>(code8.getData());
        bodySize = code8.getByteLength();
    }
    else
    {
        // The units are written as they lie in memory: little-endian u16 values.
        RLEUtil::encodeRunLengthBits16(array, uint32_t(count), numChannels, numChannels, code16);
        body = reinterpret_cast<const uint8_t*>(code16.getData());
        bodySize = code16.getByteLength();
    }
    putU32(header + 17, bodySize);
    out.reserve(QrleFile::HEADER_SIZE + size_t(bodySize));
    out.assign(header, header + QrleFile::HEADER_SIZE);
    if (bodySize != 0)
        out.insert(out.end(), body, body + bodySize);
    return true;
}

bool writeQrleFile(const char* path, const PagedBitArray& array, uint32_t width, uint32_t height,
                   uint32_t numChannels)
{
    std::vector<uint8_t> bytes;
    bool written = encodeQrleFile(array, width, height, numChannels, bytes) &&
                   qrle_file_detail::writeAll(path, bytes.data(), bytes.data() + QrleFile::HEADER_SIZE,
                                              uint32_t(bytes.size() - QrleFile::HEADER_SIZE));
    if (!written)
        Log::getInstance().printError("Error: Failed to write QRLE file '%s'.\n", path);
    return written;
}

bool readQrleFile(const char* path, std::unique_ptr<PagedBitArray>& array, uint32_t numChannels, uint32_t& width,
                  uint32_t& height, uint32_t& bytesPerValue)
{
    using namespace qrle_file_detail;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file || !file->isOpen())
        return false;
    int64_t fileSize = file->getSize();
    uint8_t header[QrleFile::HEADER_SIZE];
    if (fileSize <= 20 || file->read(header, QrleFile::HEADER_SIZE) != QrleFile::HEADER_SIZE)
        return false;
    uint32_t magic = getU32(header);
    if ((magic != QrleFile::MAGIC && magic != QrleFile::MAGIC_ZLIB) || header[4] != QrleFile::VERSION)
        return false;
    uint32_t fileWidth = getU32(header + 5);
    uint32_t fileHeight = getU32(header + 9);
    uint32_t valueBytes = getU32(header + 13);
    uint32_t dataLength = getU32(header + 17);
    uint64_t count = uint64_t(fileWidth) * fileHeight;
    uint64_t bits = count * numChannels;
    // The array's bit offsets are 32-bit; a body longer than the file is a short read.
    if ((valueBytes != 1 && valueBytes != 2) || count == 0 || numChannels == 0 || bits > UINT32_MAX - 32 ||
        uint64_t(dataLength) > uint64_t(fileSize) - QrleFile::HEADER_SIZE)
        return false;
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[uint64_t(dataLength) + 1]);
    if (!body || (dataLength != 0 && file->read(body.get(), dataLength) != dataLength))
        return false;
    file.reset();

    const uint8_t* code = body.get();
    uint32_t codeLength = dataLength;
    std::unique_ptr<uint8_t[]> inflated;
    if (magic == QrleFile::MAGIC_ZLIB)
    {
        uint32_t rawSize = dataLength >= 4 ? getU32(body.get()) : 0;
        // Every value is one unit and at most every second value adds a count unit; zlib expands by
        // about 1032 to 1 at most.
        uint64_t largestCode = (count + count / 2 + 2) * valueBytes;
        uint64_t largestInflation = uint64_t(dataLength) * 1032 + 64;
        if (dataLength < 4 || rawSize > largestCode || rawSize > largestInflation)
        {
            Log::getInstance().printError("Error: Failed to decompress QRLE file\n");
            return false;
        }
        inflated.reset(new (std::nothrow) uint8_t[uint64_t(rawSize) + 1]);
        if (!inflated || !uncompressZlib(body.get() + 4, dataLength - 4, inflated.get(), rawSize))
        {
            Log::getInstance().printError("Error: Failed to decompress QRLE file\n");
            return false;
        }
        code = inflated.get();
        codeLength = rawSize;
    }
    // Every unit stands for at most one count's worth of values: a header that asks for more than
    // the code can describe is damaged, and its array is not allocated.
    uint64_t units = codeLength / valueBytes;
    if (count > units * (valueBytes == 1 ? 0xFFull : 0xFFFFull) + 2)
        return false;
    auto result = std::make_unique<PagedBitArray>(uint32_t(bits), true, false);
    // The array holds exactly width x height values, so decoding stops there.
    RLEUtil::decodeToBitVector(code, codeLength, valueBytes, numChannels, numChannels, *result);
    array = std::move(result);
    width = fileWidth;
    height = fileHeight;
    bytesPerValue = valueBytes;
    return true;
}
