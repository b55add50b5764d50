#include "app/Texmonger/TargetStamp.h"

#include <cstring>
#include <memory>

#include "app/Texmonger/DdsHeaderCheck.h"
#include "app/Texmonger/TargetTypes.h"
#include "base/2d/Qs2dFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"

namespace target_stamp_detail
{
uint32_t readWord(const uint8_t* bytes, uint32_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

bool readDdsStamp(File& file, const char* path, bool& hasHash, uint8_t hash[16])
{
    DdsFileHeader header;
    if (!readDdsFileHeader(file, path, header))
        return false;
    // Offsets below count from the start of the file: "DDS " and then the 124-byte header.
    const uint8_t* bytes = header.bytes;
    if (readWord(bytes, 4 + 28) == DDS_STAMP_MARKER && (readWord(bytes, 4 + 36) & DDS_STAMP_HAS_HASH) != 0)
    {
        hasHash = true;
        std::memcpy(hash, bytes + 4 + 40, 16);
    }
    return true;
}

bool readQs2dStamp(File& file, const char* path, bool& hasHash, uint8_t hash[16])
{
    uint8_t header[QS2D_HEADER_SIZE];
    if (file.read(header, QS2D_HEADER_SIZE) != QS2D_HEADER_SIZE || std::memcmp(header, "QS2D", 4) != 0)
    {
        Log::getInstance().printError("Error: Invalid qs2d file '%s'\n", path);
        return false;
    }
    if (readWord(header, 4) < QS2D_VERSION)
    {
        Log::getInstance().printError("Error: Outdated qs2d file '%s'\n", path);
        return false;
    }
    if ((readWord(header, 24) & QS2D_FLAG_EXTRA_INFO) != 0)
    {
        hasHash = true;
        std::memcpy(hash, header + 28, 16);
    }
    return true;
}
}

bool readTargetStamp(const char* path, int32_t targetTypeId, bool& hasHash, uint8_t hash[16])
{
    hasHash = false;
    // Only the file the conversion would write counts, not one whose name differs in case alone.
    if (getWriteTargetType(path) != 1)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (file == nullptr || !file->isOpen())
        return false;
    if (targetTypeId == TARGET_TYPE_DDS)
        return target_stamp_detail::readDdsStamp(*file, path, hasHash, hash);
    return target_stamp_detail::readQs2dStamp(*file, path, hasHash, hash);
}
