#include "base/io/NativeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformFileSystem.h"

namespace native_file_detail
{
int flagsForMode(int32_t mode)
{
    switch (mode)
    {
    case NativeFile::MODE_READ:
        return O_RDONLY;
    case NativeFile::MODE_WRITE:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case NativeFile::MODE_APPEND:
        return O_WRONLY | O_CREAT;
    case NativeFile::MODE_CREATE_NEW:
        return O_WRONLY | O_CREAT | O_EXCL;
    default:
        return -1;
    }
}

// One open attempt. Folders are refused: Windows opens only files this way, and a folder
// descriptor would read as an error later instead of failing here.
int openOnce(const std::string& path, int flags, int& error)
{
    int fd;
    do
    {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        error = errno;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        error = EISDIR;
        return -1;
    }
    error = 0;
    return fd;
}
}

NativeFile::~NativeFile()
{
    if (mHandle >= 0)
        ::close(mHandle);
}

bool NativeFile::open(const char* path, int32_t mode, bool verbose)
{
    // Opening an open object again would otherwise lose its descriptor.
    if (mHandle >= 0)
    {
        ::close(mHandle);
        mHandle = -1;
    }
    mEof = false;
    mPath = path != nullptr ? path : "";
    normalizePathInPlace(mPath);

    const int flags = native_file_detail::flagsForMode(mode);
    std::string nativePath;
    if (flags < 0 || !platform::toNativePath(path, nativePath))
        return false;

    int error = 0;
    int fd = native_file_detail::openOnce(nativePath, flags, error);
    // Windows lets another program hold a file for a moment; two immediate retries ride that out.
    for (int retry = 0; fd < 0 && retry < 2 && platform::isSharingViolation(error); ++retry)
        fd = native_file_detail::openOnce(nativePath, flags, error);

    bool wrongCase = false;
    if (fd < 0 && platform::isMissingPathError(error))
    {
        // Windows opens a path written with other letter case; scenes and mods depend on it.
        // A file about to be created keeps its own name, but its folders are found as Windows would.
        std::string resolved;
        const bool creates = (flags & O_CREAT) != 0;
        if (platform::findPathIgnoringCase(nativePath, creates, resolved) && resolved != nativePath)
        {
            fd = native_file_detail::openOnce(resolved, flags, error);
            wrongCase = fd >= 0;
        }
    }

    if (fd >= 0 && mode == MODE_APPEND)
        lseek(fd, 0, SEEK_END);
    mHandle = fd;

    if (!verbose)
        return fd >= 0;
    if (fd < 0)
    {
        if (platform::isSharingViolation(error))
            Log::getInstance().printError("Error: Sharing violation on file '%s' ... perhaps open in another program?\n", path);
        return false;
    }
    if (wrongCase)
        Log::getInstance().printWarning("Warning: Loading file with invalid case '%s'.\n", path);
    return true;
}

bool NativeFile::isOpen()
{
    return mHandle >= 0;
}

uint32_t NativeFile::getType()
{
    return TYPE_DISK;
}

uint32_t NativeFile::read(void* buffer, uint32_t size)
{
    if (mHandle < 0)
        return IO_ERROR;
    mEof = false;
    uint32_t done = 0;
    while (done < size)
    {
        ssize_t n = ::read(mHandle, static_cast<char*>(buffer) + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (platform::isCorruptDataError(errno))
                FileManager::getInstance().reportFileError(mPath.c_str(), FileManager::FILE_ERROR_CORRUPT);
            return IO_ERROR;
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    mEof = done < size;
    return done;
}

uint32_t NativeFile::write(const void* buffer, uint32_t size)
{
    if (mHandle < 0)
        return IO_ERROR;
    uint32_t done = 0;
    while (done < size)
    {
        ssize_t n = ::write(mHandle, static_cast<const char*>(buffer) + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (platform::isDiskFullError(errno))
                FileManager::getInstance().reportFileError(mPath.c_str(), FileManager::FILE_ERROR_DISK_FULL);
            return IO_ERROR;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

bool NativeFile::seek(uint64_t position)
{
    if (mHandle < 0 || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    off_t result = lseek(mHandle, static_cast<off_t>(position), SEEK_SET);
    if (result < 0)
        return false;
    mEof = static_cast<uint64_t>(result) < position;
    return true;
}

int64_t NativeFile::tell()
{
    if (mHandle < 0)
        return -1;
    off_t result = lseek(mHandle, 0, SEEK_CUR);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t NativeFile::getSize()
{
    if (mHandle < 0)
        return -1;
    struct stat info;
    if (fstat(mHandle, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool NativeFile::isEof()
{
    return mHandle >= 0 && mEof;
}

int64_t NativeFile::getModificationTime()
{
    return getFileModificationTime(mPath.c_str());
}
