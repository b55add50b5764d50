#include "base/io/ZIPFileArchive.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <unzip.h>

#include "base/misc/Log.h"

namespace zip_file_archive_detail
{
// Deflate cannot compress better than about 1032 to 1; a claim beyond that (plus room for the
// smallest streams) is a damaged or crafted entry.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
constexpr uint64_t MIN_DEFLATE_ALLOWANCE = 1024;

// FAT, Macintosh, NTFS and VFAT tools mark hidden files in the external attributes.
bool isHiddenEntry(const unz_file_info64& info)
{
    const uint32_t host = static_cast<uint32_t>(info.version >> 8) & 0xFF;
    return (host == 0 || host == 7 || host == 11 || host == 14) && (info.external_fa & 2) != 0;
}

bool sizesFitArchive(const unz_file_info64& info, uint64_t archiveSize)
{
    if (info.compressed_size > archiveSize || info.uncompressed_size >= UINT32_MAX)
        return false;
    if (info.compression_method == 0)
        return info.uncompressed_size == info.compressed_size;
    return info.uncompressed_size <= info.compressed_size * MAX_DEFLATE_RATIO + MIN_DEFLATE_ALLOWANCE;
}

// Makes the entry current in minizip and checks what the central directory says of it. False when
// the entry is missing or refused; refusals are logged.
bool selectEntry(unzFile zip, const char* name, const ZipEntryPosition* position, uint64_t archiveSize,
                 unz_file_info64& info)
{
    if (position != nullptr)
    {
        unz64_file_pos pos{position->directoryOffset, position->entryNumber};
        if (unzGoToFilePos64(zip, &pos) != UNZ_OK)
            return false;
    }
    else if (unzLocateFile(zip, name, 1) != UNZ_OK)
    {
        return false;
    }
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (isHiddenEntry(info))
    {
        Log::getInstance().printError("Error: Hidden files are not allowed '%s'\n.", name);
        return false;
    }
    if ((info.flag & 1) != 0)
    {
        Log::getInstance().printError("Error: Zip entry '%s' is encrypted; encrypted entries are not supported.\n",
                                      name);
        return false;
    }
    if (!sizesFitArchive(info, archiveSize))
    {
        Log::getInstance().printError("Error: Zip entry '%s' claims a size that does not fit its archive.\n", name);
        return false;
    }
    return true;
}
}

ZIPFileArchive::ZIPFileArchive(const char* path, bool buildIndex) : mPath(path != nullptr ? path : "")
{
    NativeFile& file = mStream.getFile();
    if (!file.open(mPath.c_str(), NativeFile::MODE_READ, false))
        return;
    const int64_t size = file.getSize();
    mArchiveSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    mUnzHandle = mStream.openZip(mPath.c_str());
    if (mUnzHandle == nullptr)
        return;
    mArchiveTime = file.getModificationTime();
    if (buildIndex)
        buildEntryIndex();
}

ZIPFileArchive::~ZIPFileArchive()
{
    if (mUnzHandle != nullptr)
    {
        unzCloseCurrentFile(static_cast<unzFile>(mUnzHandle));
        unzClose(static_cast<unzFile>(mUnzHandle));
    }
}

File* ZIPFileArchive::openFile(const char* name)
{
    if (mUnzHandle == nullptr || name == nullptr)
        return nullptr;
    NativeFile& archiveFile = mStream.getFile();
    if (!archiveFile.isOpen() && !archiveFile.open(mPath.c_str(), NativeFile::MODE_READ, false))
        return nullptr;
    unzFile zip = static_cast<unzFile>(mUnzHandle);
    unz_file_info64 info;
    if (!zip_file_archive_detail::selectEntry(zip, name, findEntry(name), mArchiveSize, info))
        return nullptr;
    std::unique_ptr<File> file;
    if (info.uncompressed_size <= ZIPFile::MAX_MEMORY_ENTRY_SIZE)
    {
        file = std::make_unique<ZIPFile>(zip, name, static_cast<uint32_t>(info.uncompressed_size), mArchiveTime);
    }
    else
    {
        unz64_file_pos pos;
        if (unzGetFilePos64(zip, &pos) != UNZ_OK)
            return nullptr;
        file = std::make_unique<ZIPStreamFile>(mPath, archiveFile.getDescriptor(), name,
                                               ZipEntryPosition{pos.pos_in_zip_directory, pos.num_of_file},
                                               info.uncompressed_size, mArchiveTime);
    }
    if (!file->isOpen())
        return nullptr;
    return file.release();
}

bool ZIPFileArchive::fileExists(const char* name)
{
    if (mUnzHandle == nullptr || name == nullptr)
        return false;
    if (mIndexed)
        return mEntryIndex.find(name) != mEntryIndex.end();
    return unzLocateFile(static_cast<unzFile>(mUnzHandle), name, 1) == UNZ_OK;
}

const ZipEntryPosition* ZIPFileArchive::findEntry(const char* name) const
{
    if (!mIndexed || name == nullptr)
        return nullptr;
    auto it = mEntryIndex.find(name);
    return it != mEntryIndex.end() ? &it->second : nullptr;
}

void ZIPFileArchive::listEntries(std::vector<FileEntry>& entries)
{
    unzFile zip = static_cast<unzFile>(mUnzHandle);
    if (zip == nullptr)
        return;
    char name[2048];
    for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip))
    {
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            continue;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.size_filename < sizeof(name))
        {
            FileEntry entry;
            entry.name = name;
            entry.kind = !entry.name.empty() && entry.name.back() == '/' ? FileEntry::KIND_FOLDER : FileEntry::KIND_FILE;
            entries.push_back(std::move(entry));
        }
        unzCloseCurrentFile(zip);
    }
}

void ZIPFileArchive::buildEntryIndex()
{
    unzFile zip = static_cast<unzFile>(mUnzHandle);
    if (zip == nullptr || !mStream.getFile().isOpen())
        return;
    mIndexed = true;
    // Only the central directory is walked: reading each entry's local header as well would
    // send the reads back and forth across the archive for nothing the index needs.
    char name[2048];
    for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip))
    {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.size_filename < sizeof(name) && info.size_filename > 0 && name[info.size_filename - 1] != '/')
        {
            unz64_file_pos pos;
            if (unzGetFilePos64(zip, &pos) == UNZ_OK)
                mEntryIndex.emplace(name, ZipEntryPosition{pos.pos_in_zip_directory, pos.num_of_file});
        }
    }
}
