#include "base/io/NativeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io/FileError.h"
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
    close();
}

bool NativeFile::openReplacing(const std::string& target, int& error)
{
    struct stat info;
    mode_t permissions = 0;
    bool existed = false;
    if (stat(target.c_str(), &info) == 0)
    {
        if (S_ISDIR(info.st_mode))
        {
            error = EISDIR;
            return false;
        }
        permissions = info.st_mode & 07777;
        existed = true;
    }
    const std::string temp = platform::makeSiblingTempPath(target);
    int fd;
    do
    {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (existed)
        fchmod(fd, permissions);
    mHandle = fd;
    mTempPath = temp;
    mTargetPath = target;
    error = 0;
    return true;
}

void NativeFile::releaseTemporary()
{
    ::unlink(mTempPath.c_str());
    mTempPath.clear();
    mTargetPath.clear();
}

bool NativeFile::close()
{
    if (mHandle < 0)
        return true;
    if (mTempPath.empty())
    {
        ::close(mHandle);
        mHandle = -1;
        if (mFailed && mWriting && mError != 0)
            FileError::set(mError);
        return !mFailed;
    }
    int error = mError;
    bool ok = !mFailed;
    // Errors of delayed writes show up only when the data is flushed.
    if (ok && fsync(mHandle) != 0)
    {
        error = errno;
        ok = false;
    }
    if (::close(mHandle) != 0 && ok)
    {
        error = errno;
        ok = false;
    }
    mHandle = -1;
    if (ok && ::rename(mTempPath.c_str(), mTargetPath.c_str()) != 0)
    {
        error = errno;
        ok = false;
    }
    if (!ok)
    {
        releaseTemporary();
        if (error != 0 && platform::isDiskFullError(error))
            FileManager::getInstance().reportFileError(mPath.c_str(), FileManager::FILE_ERROR_DISK_FULL);
        if (error != 0)
            FileError::set(error);
        const std::string reason = error != 0 ? " " + FileError::describe(error) : std::string();
        Log::getInstance().printError("Error: Failed to write file '%s'.%s\n", mPath.c_str(), reason.c_str());
        return false;
    }
    platform::syncParentFolder(mTargetPath);
    mTempPath.clear();
    mTargetPath.clear();
    return true;
}

void NativeFile::discard()
{
    if (mHandle < 0)
        return;
    ::close(mHandle);
    mHandle = -1;
    if (!mTempPath.empty())
        releaseTemporary();
}

bool NativeFile::open(const char* path, int32_t mode, bool verbose)
{
    // Opening an open object again would otherwise lose its descriptor.
    close();
    mEof = false;
    mFailed = false;
    mError = 0;
    mPath = path != nullptr ? path : "";
    normalizePathInPlace(mPath);

    const int flags = native_file_detail::flagsForMode(mode);
    mWriting = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    std::string nativePath;
    if (flags < 0 || !platform::toNativePath(path, nativePath))
    {
        // Drive and network paths name nothing here.
        if (mWriting)
            FileError::set(ENOENT);
        return false;
    }

    if (mode == MODE_WRITE)
        return openForReplace(path, nativePath, verbose);

    int error = 0;
    int fd = native_file_detail::openOnce(nativePath, flags, error);
    // Windows lets another program hold a file for a moment; two immediate retries ride that out.
    for (int retry = 0; fd < 0 && retry < 2 && platform::isSharingViolation(error); ++retry)
        fd = native_file_detail::openOnce(nativePath, flags, error);

    bool wrongCase = false;
    if (fd < 0 && platform::isMissingPathError(error))
    {
        // Windows opens a path written with other letter case; scenes and mods depend on it. A file
        // opened for writing keeps the name it was given (only its folders are found as Windows
        // would): another file that differs in case alone must not receive the bytes.
        std::string resolved;
        const bool writes = (flags & O_ACCMODE) != O_RDONLY;
        const bool found = writes ? platform::findFoldersIgnoringCase(nativePath, resolved)
                                  : platform::findPathIgnoringCase(nativePath, false, resolved);
        if (found && resolved != nativePath)
        {
            fd = native_file_detail::openOnce(resolved, flags, error);
            wrongCase = fd >= 0;
        }
    }

    if (fd >= 0 && mode == MODE_APPEND)
        lseek(fd, 0, SEEK_END);
    mHandle = fd;
    if (fd < 0 && mWriting)
        FileError::set(error);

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

bool NativeFile::openForReplace(const char* path, const std::string& nativePath, bool verbose)
{
    // The replaced file is the one named as written, never a case variant of it beside; its folders
    // are found as Windows would.
    std::string target = nativePath;
    bool wrongCase = false;
    struct stat info;
    if (lstat(nativePath.c_str(), &info) != 0 && platform::isMissingPathError(errno))
    {
        std::string resolved;
        if (platform::findFoldersIgnoringCase(nativePath, resolved) && resolved != nativePath)
        {
            target = std::move(resolved);
            wrongCase = true;
        }
    }
    // Writing through a link replaces the file it points to, not the link.
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        std::unique_ptr<char, void (*)(void*)> real(realpath(target.c_str(), nullptr), free);
        if (real)
            target = real.get();
    }
    int error = 0;
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    {
        // A device or a pipe cannot be replaced; it takes the bytes directly.
        mHandle = native_file_detail::openOnce(target, O_WRONLY | O_CREAT | O_TRUNC, error);
    }
    else
    {
        openReplacing(target, error);
    }
    if (mHandle < 0)
    {
        if (platform::isDiskFullError(error))
            FileManager::getInstance().reportFileError(mPath.c_str(), FileManager::FILE_ERROR_DISK_FULL);
        FileError::set(error);
        return false;
    }
    if (verbose && wrongCase)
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
            const int error = errno;
            mFailed = true;
            if (mError == 0)
                mError = error;
            FileError::set(error);
            if (platform::isDiskFullError(error))
                FileManager::getInstance().reportFileError(mPath.c_str(), FileManager::FILE_ERROR_DISK_FULL);
            return IO_ERROR;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

bool NativeFile::truncate(uint64_t size)
{
    if (mHandle < 0 || !mTempPath.empty())
        return false;
    while (::ftruncate(mHandle, static_cast<off_t>(size)) != 0)
    {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool NativeFile::seek(uint64_t position)
{
    if (mHandle < 0)
        return false;
    off_t result = position > static_cast<uint64_t>(INT64_MAX) ? -1 : lseek(mHandle, static_cast<off_t>(position), SEEK_SET);
    if (result < 0)
    {
        const int error = position > static_cast<uint64_t>(INT64_MAX) ? EINVAL : errno;
        mFailed = true;
        if (mError == 0)
            mError = error;
        if (mWriting)
            FileError::set(error);
        return false;
    }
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
