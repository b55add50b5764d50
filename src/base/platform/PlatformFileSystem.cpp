#include "base/platform/PlatformFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/platform/UnicodeCase.h"

namespace platform
{
bool isForeignAbsolutePath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (path[1] == ':')
        return true;
    const bool firstSeparator = path[0] == '/' || path[0] == '\\';
    const bool secondSeparator = path[1] == '/' || path[1] == '\\';
    return firstSeparator && secondSeparator;
}

bool toNativePath(const char* path, std::string& out)
{
    if (path == nullptr || isForeignAbsolutePath(path))
        return false;
    out = path;
    for (char& c : out)
    {
        if (c == '\\')
            c = '/';
    }
    return true;
}

namespace file_name_case_detail
{
bool isAsciiName(const char* name)
{
    for (; *name != '\0'; ++name)
    {
        if (static_cast<unsigned char>(*name) >= 0x80)
            return false;
    }
    return true;
}

// Compares the upper case of the names through the engine's Unicode tables, as NTFS compares names,
// code point by code point (the order of their UTF-8 bytes). A byte that starts no character ends
// a name there.
int compareIgnoringCase(const char* a, const char* b)
{
    if (isAsciiName(a) && isAsciiName(b))
        return strcasecmp(a, b);
    for (;;)
    {
        uint32_t codeA = 0;
        uint32_t codeB = 0;
        const uint32_t lengthA = *a != '\0' ? decodeUtf8(a, codeA) : 0;
        const uint32_t lengthB = *b != '\0' ? decodeUtf8(b, codeB) : 0;
        if (lengthA == 0 || lengthB == 0)
            return (lengthA != 0) - (lengthB != 0);
        codeA = upperCaseCodePoint(codeA);
        codeB = upperCaseCodePoint(codeB);
        if (codeA != codeB)
            return codeA < codeB ? -1 : 1;
        a += lengthA;
        b += lengthB;
    }
}
}

bool fileNamesEqualIgnoringCase(const char* a, const char* b)
{
    return file_name_case_detail::compareIgnoringCase(a, b) == 0;
}

bool fileNameLess(const std::string& a, const std::string& b)
{
    // Listings sort thousands of names: most pairs are decided at their first ASCII difference
    // without looking at the rest. Lower-case (strcasecmp, both names ASCII) and upper-case (the
    // Unicode comparison) order agree there unless one of the two characters lies between the
    // upper- and lower-case letters ("[" to "`"); such pairs and non-ASCII text take the full way.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.c_str());
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.c_str());
    // Names in one folder often share a long beginning ("savegame", "texture_"): equal ASCII
    // bytes are passed eight at a time.
    const size_t shorter = std::min(a.size(), b.size());
    for (size_t i = 0; i + 8 <= shorter; i += 8)
    {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        const bool hasZero = ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
        if (x != y || (x & 0x8080808080808080ull) != 0 || hasZero)
            break;
        p += 8;
        q += 8;
    }
    for (;; ++p, ++q)
    {
        const unsigned char x = *p;
        const unsigned char y = *q;
        if (x >= 0x80 || y >= 0x80)
            break;
        if (x == y)
        {
            // Equal but for letter case: the bytes decide.
            if (x == 0)
                return a < b;
            continue;
        }
        const unsigned char lowerX = x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x + 32) : x;
        const unsigned char lowerY = y >= 'A' && y <= 'Z' ? static_cast<unsigned char>(y + 32) : y;
        if (lowerX == lowerY)
            continue;
        if ((x < '[' || x > '`') && (y < '[' || y > '`'))
            return lowerX < lowerY;
        break;
    }
    int byCase = file_name_case_detail::compareIgnoringCase(a.c_str(), b.c_str());
    if (byCase != 0)
        return byCase < 0;
    return a < b;
}

bool findEntryIgnoringCase(const std::string& folder, const char* name, std::string& out)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    uint32_t matches = 0;
    std::string found;
    while (dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (fileNamesEqualIgnoringCase(entry->d_name, name))
        {
            if (std::strcmp(entry->d_name, name) == 0)
            {
                // The exact name wins over case variants beside it.
                found = entry->d_name;
                matches = 1;
                break;
            }
            found = entry->d_name;
            ++matches;
        }
    }
    closedir(dir);
    if (matches != 1)
        return false;
    out = std::move(found);
    return true;
}

bool findPathIgnoringCase(const std::string& path, bool allowMissingLast, std::string& out)
{
    std::string resolved;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/')
    {
        resolved = "/";
        pos = 1;
    }
    while (pos <= path.size())
    {
        size_t end = path.find('/', pos);
        const bool last = end == std::string::npos;
        if (last)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == "." || part == "..")
        {
            if (!part.empty())
                resolved += part;
            if (!last)
                resolved += '/';
            if (last)
                break;
            continue;
        }
        std::string candidate = resolved + part;
        struct stat info;
        if (lstat(candidate.c_str(), &info) != 0)
        {
            std::string match;
            // The folder name without its trailing "/"; the root stays "/".
            std::string folder = resolved;
            if (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            if (findEntryIgnoringCase(folder, part.c_str(), match))
                candidate = resolved + match;
            else if (!(last && allowMissingLast))
                return false;
        }
        resolved = std::move(candidate);
        if (last)
            break;
        resolved += '/';
    }
    out = std::move(resolved);
    return true;
}

bool findFoldersIgnoringCase(const std::string& path, std::string& out)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        out = path;
        return true;
    }
    std::string folder;
    if (!findPathIgnoringCase(path.substr(0, slash == 0 ? 1 : slash), false, folder))
        return false;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    out = folder + path.substr(slash + 1);
    return true;
}

bool isSharingViolation(int)
{
    return false;
}

bool isCorruptDataError(int error)
{
    return error == EIO || error == EUCLEAN || error == EBADMSG;
}

bool isDiskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool isMissingPathError(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

uint64_t toFileTime(const timespec& time)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr int64_t EPOCH_DIFFERENCE = 11644473600LL;
    int64_t ticks = (static_cast<int64_t>(time.tv_sec) + EPOCH_DIFFERENCE) * 10000000LL + time.tv_nsec / 100;
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

bool syncParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool exchangePaths(const std::string& a, const std::string& b)
{
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

std::string makeSiblingTempPath(const std::string& path)
{
    static std::atomic<uint32_t> counter{0};
    for (;;)
    {
        std::string candidate = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        struct stat info;
        if (lstat(candidate.c_str(), &info) != 0)
            return candidate;
    }
}
}
