#include "base/io/ZIPFileWriter.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

#include <zip.h>

#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFile.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformFileSystem.h"

namespace zip_file_writer_detail
{
constexpr uint32_t COPY_CHUNK = 8192;

voidpf ZCALLBACK openStream(voidpf opaque, const char*, int mode)
{
    return static_cast<ZIPFileWriter*>(opaque)->openStream(mode);
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    if (stream == nullptr)
        return 0;
    const uint32_t n = static_cast<File*>(stream)->read(buffer, static_cast<uint32_t>(size));
    return n == File::IO_ERROR ? 0 : n;
}

uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void* buffer, uLong size)
{
    if (stream == nullptr)
        return 0;
    const uint32_t n = static_cast<File*>(stream)->write(buffer, static_cast<uint32_t>(size));
    return n == File::IO_ERROR ? 0 : n;
}

long ZCALLBACK tellStream(voidpf, voidpf stream)
{
    return stream != nullptr ? static_cast<long>(static_cast<File*>(stream)->tell()) : 0;
}

long ZCALLBACK seekStream(voidpf, voidpf stream, uLong offset, int origin)
{
    if (stream == nullptr)
        return -1;
    File* file = static_cast<File*>(stream);
    int64_t target;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET: target = static_cast<int64_t>(offset); break;
    case ZLIB_FILEFUNC_SEEK_CUR: target = file->tell() + static_cast<int64_t>(offset); break;
    case ZLIB_FILEFUNC_SEEK_END: target = file->getSize() - static_cast<int64_t>(offset); break;
    default: return -1;
    }
    file->seek(static_cast<uint64_t>(target < 0 ? 0 : target));
    return 0;
}

int ZCALLBACK closeStream(voidpf opaque, voidpf stream)
{
    return static_cast<ZIPFileWriter*>(opaque)->closeStream(stream);
}

int ZCALLBACK errorStream(voidpf, voidpf stream)
{
    return stream != nullptr && static_cast<File*>(stream)->isOpen() ? 0 : -1;
}
}

ZIPFileWriter::ZIPFileWriter(const char* path)
{
    zlib_filefunc_def functions;
    functions.zopen_file = zip_file_writer_detail::openStream;
    functions.zread_file = zip_file_writer_detail::readStream;
    functions.zwrite_file = zip_file_writer_detail::writeStream;
    functions.ztell_file = zip_file_writer_detail::tellStream;
    functions.zseek_file = zip_file_writer_detail::seekStream;
    functions.zclose_file = zip_file_writer_detail::closeStream;
    functions.zerror_file = zip_file_writer_detail::errorStream;
    functions.opaque = this;
    FileError::clear();
    if (path != nullptr)
    {
        if (isAbsolutePath(path))
        {
            mPath = path;
        }
        else
        {
            std::string programFolder;
            getApplicationDirectory(programFolder);
            resolveRelativePath(programFolder.c_str(), path, mPath);
        }
    }
    mZipHandle = zipOpen2(path != nullptr ? mPath.c_str() : nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
}

ZIPFileWriter::~ZIPFileWriter()
{
    if (mZipHandle != nullptr && !close())
        Log::getInstance().printError("Error: Failed to write zip archive '%s'.%s\n", mPath.c_str(),
                                      FileError::suffix(" ").c_str());
}

void* ZIPFileWriter::openStream(int mode)
{
    if (mPath.empty())
    {
        mMemoryFile = std::make_unique<MemoryBufferedFile>(1);
        return mMemoryFile.get();
    }
    auto file = std::make_unique<NativeFile>();
    const bool read = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ||
                      (mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0;
    if (read)
    {
        if (!file->open(mPath.c_str(), NativeFile::MODE_READ, false))
            return nullptr;
        return file.release();
    }
    // A new archive is written beside its target and renamed over it once complete. A target that
    // exists but is no regular file (a device, a pipe) is written directly: it cannot be replaced.
    NativeFile probe;
    const bool special = probe.open(mPath.c_str(), NativeFile::MODE_READ, false) && getPathType(mPath.c_str()) != 1;
    if (special)
    {
        if (!file->open(mPath.c_str(), NativeFile::MODE_WRITE, false))
            return nullptr;
        return file.release();
    }
    mTempPath = platform::makeSiblingTempPath(mPath);
    // An archive that cannot be created leaves the writer closed instead of failing every write.
    if (!file->open(mTempPath.c_str(), NativeFile::MODE_CREATE_NEW, false))
    {
        mTempPath.clear();
        return nullptr;
    }
    // minizip holds the stream until it calls closeStream.
    return file.release();
}

int ZIPFileWriter::closeStream(void* stream)
{
    if (stream == nullptr || stream == mMemoryFile.get())
        return 0;
    std::unique_ptr<NativeFile> file(static_cast<NativeFile*>(stream));
    // Errors of delayed writes show up only when the data is flushed.
    if (file->isOpen() && fsync(file->getDescriptor()) != 0)
    {
        FileError::set(errno);
        return -1;
    }
    return file->isOpen() ? 0 : -1;
}

bool ZIPFileWriter::close()
{
    if (mZipHandle == nullptr)
        return false;
    const int result = zipClose(static_cast<zipFile>(mZipHandle), nullptr);
    mZipHandle = nullptr;
    bool ok = result == ZIP_OK && !mWriteFailed;
    if (!mTempPath.empty())
    {
        ok = ok && moveFile(mTempPath.c_str(), mPath.c_str());
        if (ok)
            platform::syncParentFolder(mPath);
        else
            deleteFile(mTempPath.c_str());
        mTempPath.clear();
    }
    return ok;
}

bool ZIPFileWriter::addFile(const char* sourcePath, const char* name, int32_t level)
{
    if (mZipHandle == nullptr || sourcePath == nullptr || name == nullptr)
        return false;
    // A source that cannot be read adds nothing: an empty entry would pass for the real file.
    NativeFile source;
    if (!source.open(sourcePath, NativeFile::MODE_READ, false))
    {
        Log::getInstance().printError("Error: Failed to add '%s' to zip archive.\n", sourcePath);
        return false;
    }
    zip_fileinfo info = {};
    info.tmz_date.tm_year = 2016;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    zipFile zip = static_cast<zipFile>(mZipHandle);
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, level != 0 ? Z_DEFLATED : 0, level) !=
        ZIP_OK)
    {
        zipCloseFileInZip(zip);
        mWriteFailed = true;
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(source.getSize());
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[zip_file_writer_detail::COPY_CHUNK]);
    uint32_t done = 0;
    bool ok = true;
    while (done < size)
    {
        const uint32_t n = source.read(buffer.get(), zip_file_writer_detail::COPY_CHUNK);
        if (n == File::IO_ERROR || n == 0)
        {
            ok = false;
            break;
        }
        if (zipWriteInFileInZip(zip, buffer.get(), n) != ZIP_OK)
        {
            ok = false;
            break;
        }
        done += n;
    }
    if (zipCloseFileInZip(zip) != ZIP_OK)
        ok = false;
    if (!ok)
    {
        mWriteFailed = true;
        Log::getInstance().printError("Error: Failed to add '%s' to zip archive.\n", sourcePath);
    }
    return ok;
}

bool ZIPFileWriter::addFileData(File& file, const char* name, int32_t level)
{
    if (mZipHandle == nullptr || name == nullptr)
        return false;
    zip_fileinfo info = {};
    info.tmz_date.tm_year = 2016;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    zipFile zip = static_cast<zipFile>(mZipHandle);
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, level != 0 ? Z_DEFLATED : 0, level) !=
        ZIP_OK)
    {
        zipCloseFileInZip(zip);
        mWriteFailed = true;
        return false;
    }
    bool ok = true;
    if (file.isOpen())
    {
        const int64_t size = file.getSize();
        ok = file.seek(0);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[zip_file_writer_detail::COPY_CHUNK]);
        int64_t done = 0;
        while (ok && done < size)
        {
            const uint32_t n = file.read(buffer.get(), zip_file_writer_detail::COPY_CHUNK);
            if (n == File::IO_ERROR || n == 0 || zipWriteInFileInZip(zip, buffer.get(), n) != ZIP_OK)
                ok = false;
            else
                done += n;
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK)
        ok = false;
    if (!ok)
        mWriteFailed = true;
    return ok;
}

bool ZIPFileWriter::addDirectory(const char* folder)
{
    if (mZipHandle == nullptr || folder == nullptr)
        return false;
    std::string base = std::string(folder) + "/";
    normalizePathInPlace(base);
    // "a//" from a folder given with its own trailing separator.
    while (base.size() > 1 && base[base.size() - 2] == '/')
        base.pop_back();
    std::vector<FileEntry> entries;
    listDirectory(base.c_str(), entries);
    for (const FileEntry& entry : entries)
    {
        if (entry.kind != FileEntry::KIND_FILE)
            continue;
        if (!addFile((base + entry.name).c_str(), entry.name.c_str(), 9))
            return false;
    }
    return true;
}
