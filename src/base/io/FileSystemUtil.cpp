#include "base/io/FileSystemUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/io/FileError.h"
#include "base/io/NativeFile.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformFileSystem.h"
#include "base/platform/PlatformFolders.h"

namespace file_system_util_detail
{
// The kernel path of an existing entry: normalised when asked, drive and network forms refused,
// and a path that is missing as written looked up without regard to letter case.
bool resolveExisting(const char* path, bool normalise, std::string& out)
{
    if (path == nullptr)
        return false;
    std::string copy = path;
    if (normalise)
        normalizePathInPlace(copy);
    std::string native;
    if (!platform::toNativePath(copy.c_str(), native))
        return false;
    struct stat info;
    if (native.empty() || lstat(native.c_str(), &info) == 0 || !platform::isMissingPathError(errno))
    {
        out = std::move(native);
        return true;
    }
    std::string resolved;
    out = platform::findPathIgnoringCase(native, false, resolved) ? std::move(resolved) : std::move(native);
    return true;
}

// The kernel path of an entry about to be created: its folders are found as Windows would, its
// own name is kept unless an entry of other letter case already stands there.
bool resolveForCreate(const char* path, std::string& out)
{
    if (path == nullptr)
        return false;
    std::string copy = path;
    normalizePathInPlace(copy);
    std::string native;
    if (!platform::toNativePath(copy.c_str(), native))
        return false;
    struct stat info;
    if (native.empty() || lstat(native.c_str(), &info) == 0)
    {
        out = std::move(native);
        return true;
    }
    std::string resolved;
    out = platform::findPathIgnoringCase(native, true, resolved) ? std::move(resolved) : std::move(native);
    return true;
}

// The kernel path of a file about to be written (a copy's or a move's target): its folders are
// found as Windows would, its own name is kept as written, so that no file whose name differs in
// case alone is replaced.
bool resolveForWrite(const char* path, std::string& out)
{
    if (path == nullptr)
        return false;
    std::string copy = path;
    normalizePathInPlace(copy);
    std::string native;
    if (!platform::toNativePath(copy.c_str(), native))
        return false;
    struct stat info;
    if (native.empty() || lstat(native.c_str(), &info) == 0)
    {
        out = std::move(native);
        return true;
    }
    std::string resolved;
    out = platform::findFoldersIgnoringCase(native, resolved) ? std::move(resolved) : std::move(native);
    return true;
}

void stripTrailingSlash(std::string& path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

bool writeAll(int fd, const char* data, size_t size, int& error)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the contents of an open file into an open file, then its permissions and times.
bool copyContents(int in, int out, const struct stat& sourceInfo, int& error)
{
    std::unique_ptr<char[]> buffer(new char[262144]);
    for (;;)
    {
        ssize_t n = ::read(in, buffer.get(), 262144);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.get(), static_cast<size_t>(n), error))
            return false;
    }
    fchmod(out, sourceInfo.st_mode & 07777);
    const timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    futimens(out, times);
    return true;
}

// Copies a regular file to target. Without overwrite the target is created exclusively; with it,
// a temporary file beside the target is renamed over it, so a failed copy leaves the old target.
bool copyRegularFile(const std::string& source, const std::string& target, bool overwrite)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(in);
        return false;
    }
    const std::string written = overwrite ? platform::makeSiblingTempPath(target) : target;
    int out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    int error = 0;
    bool ok = copyContents(in, out, info, error);
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok && overwrite)
    {
        struct stat targetInfo;
        if (stat(target.c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode))
            ok = false;
        else
            ok = ::rename(written.c_str(), target.c_str()) == 0;
    }
    if (!ok)
        ::unlink(written.c_str());
    return ok;
}

int removeTreeEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path) == 0 ? 0 : -1;
}

bool removeTree(const std::string& path)
{
    return nftw(path.c_str(), removeTreeEntry, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

// "Path=" of a trash info file: every byte outside the unreserved set and "/" percent-encoded.
std::string encodeTrashPath(const std::string& path)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~')
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Moves the entry into the user's trash (XDG trash layout). False when it cannot be moved there.
bool moveToTrash(const std::string& path)
{
    std::string data;
    if (!platform::getLocalApplicationDataFolder(data, true))
        return false;
    const std::string trash = data + "/Trash";
    if (!createDirectories((trash + "/files").c_str()) || !createDirectories((trash + "/info").c_str()))
        return false;
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/')
    {
        std::string cwd;
        if (!platform::getWorkingFolder(cwd))
            return false;
        absolute = cwd + "/" + absolute;
    }
    std::string canonical;
    canonicalizePath(absolute, canonical);
    std::string name;
    getPathFileName(canonical, name, true);

    char date[32];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = "[Trash Info]\nPath=" + encodeTrashPath(canonical) + "\nDeletionDate=" + date + "\n";

    for (uint32_t attempt = 1; attempt < 10000; ++attempt)
    {
        const std::string trashName = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const std::string infoPath = trash + "/info/" + trashName + ".trashinfo";
        // The info file is created exclusively first: it reserves the name in the trash.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        int error = 0;
        bool written = writeAll(fd, info.data(), info.size(), error);
        written = (::close(fd) == 0) && written;
        if (written && ::rename(canonical.c_str(), (trash + "/files/" + trashName).c_str()) == 0)
            return true;
        ::unlink(infoPath.c_str());
        return false;
    }
    return false;
}

void collectFilesRecursive(const std::string& folder, const std::string& relative, const char* prefix,
                           std::vector<std::string>& paths, std::set<std::pair<dev_t, ino_t>>& visited)
{
    struct stat folderInfo;
    // A folder reached again through a link is not walked twice.
    if (stat(folder.c_str(), &folderInfo) == 0 && !visited.insert({folderInfo.st_dev, folderInfo.st_ino}).second)
        return;
    DirectoryIterator it;
    if (!it.open(folder.c_str()))
        return;
    for (; !it.isFinished(); it.next())
    {
        const std::string path = it.currentPath();
        std::string relativePath;
        if (prefix != nullptr)
            concatPath(relativePath, relative.c_str(), it.getName());
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            collectFilesRecursive(path, relativePath, prefix, paths, visited);
        }
        else if (prefix != nullptr)
        {
            std::string joined;
            concatPath(joined, prefix, relativePath);
            paths.push_back(std::move(joined));
        }
        else
        {
            paths.push_back(path);
        }
    }
}
}

bool createDirectory(const char* path)
{
    std::string native;
    if (!file_system_util_detail::resolveForCreate(path, native))
        return false;
    if (::mkdir(native.c_str(), 0777) == 0)
        return true;
    const int error = errno;
    // An existing entry counts as success, as on Windows; any other refusal is a failure.
    if (error == EEXIST)
        return true;
    if (platform::isMissingPathError(error))
        return false;
    struct stat info;
    return stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectories(const char* path)
{
    if (path == nullptr)
        return false;
    std::string normalised = path;
    normalizePathInPlace(normalised);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= normalised.size())
    {
        size_t end = normalised.find('/', start);
        if (end == std::string::npos)
            end = normalised.size();
        parts.push_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    if (normalised.empty())
        return true;
    std::string prefix;
    size_t first = 0;
    if (parts[0].empty() || isAbsolutePath(parts[0].c_str()))
    {
        prefix = parts[0];
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i)
    {
        if (i > 0)
            prefix += '/';
        prefix += parts[i];
        if (!createDirectory(prefix.c_str()))
            return false;
    }
    return true;
}

bool deleteDirectory(const char* path, bool toRecycleBin)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(path, true, native))
        return false;
    file_system_util_detail::stripTrailingSlash(native);
    struct stat info;
    if (native.empty() || lstat(native.c_str(), &info) != 0)
        return false;
    // Without a trash on the entry's file system the entry is deleted, as the shell does when
    // confirmations are off.
    if (toRecycleBin && file_system_util_detail::moveToTrash(native))
        return true;
    return file_system_util_detail::removeTree(native);
}

bool copyDirectory(const char* source, const char* target)
{
    if (source == nullptr || target == nullptr)
        return false;
    std::string from = source;
    std::string to = target;
    normalizePathInPlace(from);
    normalizePathInPlace(to);
    createDirectories(to.c_str());
    std::vector<FileEntry> entries;
    listDirectory(from.c_str(), entries);
    bool complete = true;
    for (const FileEntry& entry : entries)
    {
        if (entry.kind == FileEntry::KIND_FOLDER)
        {
            if (entry.name[0] == '.')
                continue;
            if (!copyDirectory((from + entry.name + "/").c_str(), (to + entry.name + "/").c_str()))
                return false;
            continue;
        }
        const std::string targetFile = to + entry.name;
        if (copyFile((from + entry.name).c_str(), targetFile.c_str(), false))
            continue;
        // A file already in the target is kept on purpose; anything else is a failed copy. The
        // other files are still copied.
        if (getPathType(targetFile.c_str()) != 1)
            complete = false;
    }
    return complete;
}

bool copyFile(const char* source, const char* target, bool overwrite)
{
    std::string from;
    std::string to;
    if (!file_system_util_detail::resolveExisting(source, true, from) ||
        !file_system_util_detail::resolveForWrite(target, to))
        return false;
    return file_system_util_detail::copyRegularFile(from, to, overwrite);
}

bool moveFile(const char* source, const char* target)
{
    std::string from;
    std::string to;
    // A target naming the source in other letter case renames it to that case.
    if (!file_system_util_detail::resolveExisting(source, true, from) ||
        !file_system_util_detail::resolveForWrite(target, to))
        return false;
    file_system_util_detail::stripTrailingSlash(from);
    file_system_util_detail::stripTrailingSlash(to);
    struct stat sourceInfo;
    struct stat targetInfo;
    if (lstat(from.c_str(), &sourceInfo) != 0)
        return false;
    // Only a file is replaced; an existing folder stays and the move fails, as on Windows.
    if (stat(to.c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode))
        return false;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV || !S_ISREG(sourceInfo.st_mode))
    {
        FileError::set(errno);
        return false;
    }
    // Another file system: copy beside the target, replace it in one step, then drop the source.
    if (!file_system_util_detail::copyRegularFile(from, to, true))
        return false;
    return ::unlink(from.c_str()) == 0;
}

bool replaceDirectory(const char* source, const char* target)
{
    std::string from;
    std::string to;
    if (!file_system_util_detail::resolveExisting(source, true, from) ||
        !file_system_util_detail::resolveForWrite(target, to))
        return false;
    file_system_util_detail::stripTrailingSlash(from);
    file_system_util_detail::stripTrailingSlash(to);
    struct stat info;
    if (stat(from.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (lstat(to.c_str(), &info) != 0)
    {
        if (::rename(from.c_str(), to.c_str()) != 0)
        {
            FileError::set(errno);
            return false;
        }
        platform::syncParentFolder(to);
        return true;
    }
    if (!S_ISDIR(info.st_mode))
        return false;
    // After the exchange the old content lies under the source's name.
    std::string old = from;
    if (!platform::exchangePaths(from, to))
    {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        {
            FileError::set(errno);
            return false;
        }
        old = platform::makeSiblingTempPath(to);
        if (::rename(to.c_str(), old.c_str()) != 0)
        {
            FileError::set(errno);
            return false;
        }
        if (::rename(from.c_str(), to.c_str()) != 0)
        {
            const int error = errno;
            ::rename(old.c_str(), to.c_str());
            FileError::set(error);
            return false;
        }
    }
    platform::syncParentFolder(to);
    file_system_util_detail::removeTree(old);
    return true;
}

bool deleteFile(const char* path)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(path, true, native))
        return false;
    struct stat info;
    if (lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::unlink(native.c_str()) == 0;
}

uint32_t getPathType(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string trimmed = path;
    if (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    std::string native;
    if (!file_system_util_detail::resolveExisting(trimmed.c_str(), true, native) || native.empty())
        return 0;
    struct stat info;
    if (stat(native.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode))
        return 2;
    return S_ISREG(info.st_mode) ? 1 : 0;
}

bool getResolvedPath(const char* path, std::string& out)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(path, true, native) || native.empty())
        return false;
    char* resolved = realpath(native.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

uint32_t getWriteTargetType(const char* path)
{
    std::string native;
    if (!file_system_util_detail::resolveForWrite(path, native) || native.empty())
        return 0;
    file_system_util_detail::stripTrailingSlash(native);
    struct stat info;
    if (stat(native.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode))
        return 2;
    return S_ISREG(info.st_mode) ? 1 : 0;
}

bool fileExists(const char* path)
{
    return getPathType(path) == 1;
}

bool directoryExists(const char* path)
{
    return getPathType(path) == 2;
}

int64_t getFileModificationTime(const char* path)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(path, true, native) || native.empty())
        return 0;
    struct stat info;
    if (stat(native.c_str(), &info) != 0)
        return 0;
    return static_cast<int64_t>(info.st_mtim.tv_sec);
}

int64_t getFileSize(const char* path)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(path, false, native) || native.empty())
        return -1;
    struct stat info;
    if (stat(native.c_str(), &info) != 0)
        return -1;
    // Folders have no size of their own on Windows.
    return S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size);
}

void listDirectory(const char* folder, std::vector<FileEntry>& entries, bool withDetails)
{
    std::string native;
    if (!file_system_util_detail::resolveExisting(folder, true, native))
        return;
    DIR* dir = opendir(native.empty() ? "." : native.c_str());
    if (dir == nullptr)
        return;
    const int dirFd = dirfd(dir);
    // The folder's entries are appended, then put in order where they are. A folder's size tells
    // roughly how many entries it holds (at least 16 bytes each on the common file systems); room
    // that stays unused is never touched, so it costs no memory, while growing a listing of
    // thousands of entries step by step copies it again and again.
    const size_t first = entries.size();
    struct stat folderInfo;
    if (fstat(dirFd, &folderInfo) == 0 && folderInfo.st_size > 0)
        entries.reserve(first + std::min<size_t>(size_t(folderInfo.st_size) / 16 + 16, size_t(1) << 20));
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '\0' || entry->d_name[0] == '.')
            continue;
        FileEntry& record = entries.emplace_back();
        record.name = entry->d_name;
        if (!withDetails && (entry->d_type == DT_REG || entry->d_type == DT_DIR))
        {
            record.kind = entry->d_type == DT_DIR ? FileEntry::KIND_FOLDER : FileEntry::KIND_FILE;
            continue;
        }
        struct stat info;
        if (fstatat(dirFd, entry->d_name, &info, 0) == 0 || fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        {
            record.kind = S_ISDIR(info.st_mode) ? FileEntry::KIND_FOLDER : FileEntry::KIND_FILE;
            record.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
            record.modificationTime = platform::toFileTime(info.st_mtim);
        }
    }
    closedir(dir);
    // Windows lists alphabetically; readdir does not.
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [](const FileEntry& a, const FileEntry& b) { return platform::fileNameLess(a.name, b.name); });
}

void listFilesRecursive(const char* folder, std::vector<std::string>& paths)
{
    if (folder == nullptr)
        return;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::string start = folder;
    normalizePathInPlace(start);
    file_system_util_detail::collectFilesRecursive(start, "", nullptr, paths, visited);
}

void listFilesRecursiveRelative(const char* folder, std::vector<std::string>& paths, const char* prefix)
{
    if (folder == nullptr)
        return;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::string start = folder;
    normalizePathInPlace(start);
    file_system_util_detail::collectFilesRecursive(start, "", prefix != nullptr ? prefix : "", paths, visited);
}

bool readFile(const char* path, uint8_t*& data, uint32_t& size, uint32_t extraBytes)
{
    data = nullptr;
    size = 0;
    if (path == nullptr)
        return false;
    std::string normalised = path;
    normalizePathInPlace(normalised);
    NativeFile file;
    if (!file.open(normalised.c_str(), NativeFile::MODE_READ, true))
        return false;
    const int64_t fileSize = file.getSize();
    if (fileSize < 0 || fileSize > INT32_MAX)
        return false;
    const uint32_t length = static_cast<uint32_t>(fileSize);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length) + extraBytes]);
    if (!buffer)
        return false;
    if (length > 0 && file.read(buffer.get(), length) != length)
        return false;
    data = buffer.release();
    size = length;
    return true;
}

bool writeFile(const char* path, const void* data, uint32_t size)
{
    if (path == nullptr || (data == nullptr && size > 0))
        return false;
    std::string normalised = path;
    normalizePathInPlace(normalised);
    if (normalised.empty())
        return false;
    // The disk file's replacing write is the transaction: temporary file, flush, rename.
    NativeFile file;
    if (!file.open(normalised.c_str(), NativeFile::MODE_WRITE, true))
        return false;
    if (size > 0 && file.write(data, size) != size)
    {
        file.close();
        return false;
    }
    return file.close();
}

bool DirectoryIterator::open(const char* folder)
{
    mNames.clear();
    mIndex = 0;
    mFolder = folder != nullptr ? folder : "";
    normalizePathInPlace(mFolder);
    std::string native;
    if (!file_system_util_detail::resolveExisting(mFolder.c_str(), false, native))
        return false;
    DIR* dir = opendir(native.empty() ? "." : native.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        mNames.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(mNames.begin(), mNames.end(), platform::fileNameLess);
    return true;
}

std::string DirectoryIterator::currentPath() const
{
    std::string path;
    concatPath(path, mFolder.c_str(), mNames[mIndex]);
    return path;
}

void DirectoryIterator::next()
{
    if (mIndex < mNames.size())
        ++mIndex;
}
