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
// The buffer grows with what really inflates, so a lying size costs no more than the true data.
constexpr uint32_t FIRST_READ_CHUNK = 1u << 20;

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(static_cast<ZIPFileArchive*>(stream)->readStream(buffer, size));
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream)
{
    return static_cast<ZIPFileArchive*>(stream)->tellStream();
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    return static_cast<long>(static_cast<ZIPFileArchive*>(stream)->seekStream(offset, origin));
}

int ZCALLBACK closeStream(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK errorStream(voidpf, voidpf stream)
{
    return static_cast<ZIPFileArchive*>(stream)->errorStream();
}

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
}

ZIPFile::ZIPFile(void* unzHandle, const char* name, const ZipEntryPosition* position, int64_t time,
                 uint64_t archiveSize)
    : mTime(time)
{
    unzFile zip = static_cast<unzFile>(unzHandle);
    if (zip == nullptr || name == nullptr)
        return;
    if (position != nullptr)
    {
        unz64_file_pos pos{position->directoryOffset, position->entryNumber};
        if (unzGoToFilePos64(zip, &pos) != UNZ_OK)
            return;
    }
    else if (unzLocateFile(zip, name, 1) != UNZ_OK)
    {
        return;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return;
    if (zip_file_archive_detail::isHiddenEntry(info))
    {
        Log::getInstance().printError("Error: Hidden files are not allowed '%s'\n.", name);
        return;
    }
    if ((info.flag & 1) != 0)
        return;
    if (!zip_file_archive_detail::sizesFitArchive(info, archiveSize))
    {
        Log::getInstance().printError("Error: Zip entry '%s' claims a size that does not fit its archive.\n", name);
        return;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return;

    const uint32_t size = static_cast<uint32_t>(info.uncompressed_size);
    uint32_t capacity = std::max<uint32_t>(1, std::min(size, zip_file_archive_detail::FIRST_READ_CHUNK));
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
    uint32_t done = 0;
    bool ok = data != nullptr;
    while (ok && done < size)
    {
        if (done == capacity)
        {
            const uint32_t grown = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t(capacity) * 2));
            std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
            if (!bigger)
            {
                ok = false;
                break;
            }
            std::memcpy(bigger.get(), data.get(), done);
            data = std::move(bigger);
            capacity = grown;
        }
        const int n = unzReadCurrentFile(zip, data.get() + done, capacity - done);
        if (n <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    // The CRC is only known once every byte went through; a mismatch means damaged data.
    const int closed = unzCloseCurrentFile(zip);
    if (!ok || closed != UNZ_OK)
    {
        Log::getInstance().printError("Error: Damaged zip entry '%s'.\n", name);
        return;
    }
    adoptBuffer(data.release(), size);
}

ZIPFileArchive::ZIPFileArchive(const char* path, bool buildIndex) : mPath(path != nullptr ? path : "")
{
    if (!mFile.open(mPath.c_str(), NativeFile::MODE_READ, false))
        return;
    const int64_t size = mFile.getSize();
    mArchiveSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    zlib_filefunc64_def functions;
    functions.zopen64_file = zip_file_archive_detail::openStream;
    functions.zread_file = zip_file_archive_detail::readStream;
    functions.zwrite_file = zip_file_archive_detail::writeStream;
    functions.ztell64_file = zip_file_archive_detail::tellStream;
    functions.zseek64_file = zip_file_archive_detail::seekStream;
    functions.zclose_file = zip_file_archive_detail::closeStream;
    functions.zerror_file = zip_file_archive_detail::errorStream;
    functions.opaque = this;
    mUnzHandle = unzOpen2_64(mPath.c_str(), &functions);
    if (mUnzHandle == nullptr)
        return;
    mArchiveTime = mFile.getModificationTime();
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
    if (!mFile.isOpen() && !mFile.open(mPath.c_str(), NativeFile::MODE_READ, false))
        return nullptr;
    auto file = std::make_unique<ZIPFile>(mUnzHandle, name, findEntry(name), mArchiveTime, mArchiveSize);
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
    if (zip == nullptr || !mFile.isOpen())
        return;
    mIndexed = true;
    char name[2048];
    for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip))
    {
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            continue;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.size_filename < sizeof(name) && info.size_filename > 0 && name[info.size_filename - 1] != '/')
        {
            unz64_file_pos pos;
            if (unzGetFilePos64(zip, &pos) == UNZ_OK)
                mEntryIndex.emplace(name, ZipEntryPosition{pos.pos_in_zip_directory, pos.num_of_file});
        }
        unzCloseCurrentFile(zip);
    }
}

uint64_t ZIPFileArchive::readStream(void* buffer, uint64_t size)
{
    uint64_t copied = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (copied < size)
    {
        if (mBufferPosition >= mBufferLength)
        {
            if (!mFile.seek(mStreamPosition))
            {
                mIoError = true;
                break;
            }
            const uint32_t n = mFile.read(mReadBuffer, READ_BUFFER_SIZE);
            if (n == File::IO_ERROR)
            {
                mIoError = true;
                break;
            }
            if (n == 0)
                break;
            mBufferLength = n;
            mBufferPosition = 0;
        }
        const uint64_t count = std::min<uint64_t>(mBufferLength - mBufferPosition, size - copied);
        std::memcpy(out + copied, mReadBuffer + mBufferPosition, count);
        mBufferPosition += static_cast<uint32_t>(count);
        mStreamPosition += count;
        copied += count;
    }
    return copied;
}

int64_t ZIPFileArchive::seekStream(uint64_t offset, int origin)
{
    uint64_t target;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = offset;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = mStreamPosition + offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
    {
        const int64_t size = mFile.getSize();
        target = static_cast<uint64_t>(size > 0 ? size : 0) - offset;
        break;
    }
    default:
        return -1;
    }
    const uint64_t windowStart = mStreamPosition - mBufferPosition;
    if (target >= windowStart && target < windowStart + mBufferLength)
    {
        mBufferPosition = static_cast<uint32_t>(target - windowStart);
    }
    else
    {
        mBufferLength = 0;
        mBufferPosition = 0;
    }
    mStreamPosition = target;
    return 0;
}
