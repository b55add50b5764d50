#include "base/misc/PathUtil.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/platform/PlatformFileSystem.h"
#include "base/platform/PlatformFolders.h"

namespace path_util_detail
{
bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Drive ("C:...") or network ("\\server") form: the first part of such a path is never folded away.
bool isDriveOrNetworkPath(const std::string& path)
{
    return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

void foldParentSteps(std::string& path)
{
    size_t from = 0;
    for (;;)
    {
        size_t d = path.find("/../", from);
        if (d == std::string::npos)
            return;
        size_t c = d == 0 ? std::string::npos : path.rfind('/', d - 1);
        if (c == std::string::npos || path[c + 1] == '.')
        {
            from = d + 3;
            continue;
        }
        path.erase(c + 1, d + 3 - c);
        from = c;
    }
}
}

bool isAbsolutePath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (path[1] == ':')
        return true;
    if (path[0] == '\\' && path[1] == '\\')
        return true;
    return path[0] == '/';
}

void convertToSlashesInPlace(std::string& path)
{
    for (char& c : path)
    {
        if (c == '\\')
            c = '/';
    }
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/')
    {
        path[0] = '\\';
        path[1] = '\\';
    }
    if (path.size() >= 3 && path[1] == ':' && path[2] != '/')
        path.insert(2, 1, '/');
}

std::string convertToSlashes(const char* path)
{
    std::string result = path != nullptr ? path : "";
    convertToSlashesInPlace(result);
    return result;
}

void convertToSlashesInBuffer(char* buffer)
{
    if (buffer == nullptr)
        return;
    for (char* p = buffer; *p != '\0'; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    if (buffer[0] == '/' && buffer[1] == '/')
    {
        buffer[0] = '\\';
        buffer[1] = '\\';
    }
    if (buffer[0] != '\0' && buffer[1] == ':' && buffer[2] != '\0' && buffer[2] != '/')
        std::memmove(buffer, buffer + 2, std::strlen(buffer + 2) + 1);
}

void normalizePath(const char* path, std::string& output)
{
    output = convertToSlashes(path);
    path_util_detail::foldParentSteps(output);
}

void normalizePathInPlace(std::string& path)
{
    convertToSlashesInPlace(path);
    path_util_detail::foldParentSteps(path);
}

bool removeParentSteps(std::string& path)
{
    for (;;)
    {
        size_t p = path.find("../");
        if (p == std::string::npos)
            return true;
        if (p <= 1 || path[p - 1] != '/')
            return false;
        size_t c = path.rfind('/', p - 2);
        if (c != std::string::npos)
            path.erase(c + 1, p + 3 - (c + 1));
        else
            path.erase(0, p + 3);
    }
}

void canonicalizePath(const std::string& path, std::string& output)
{
    if (path.empty())
    {
        output.clear();
        return;
    }
    std::string copy;
    copy.reserve(path.size());
    size_t i = 0;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
    {
        copy = "\\\\";
        i = 2;
    }
    bool lastWasSeparator = false;
    for (; i < path.size(); ++i)
    {
        if (path_util_detail::isSeparator(path[i]))
        {
            if (!lastWasSeparator)
                copy += '/';
            lastWasSeparator = true;
        }
        else
        {
            copy += path[i];
            lastWasSeparator = false;
        }
    }

    const bool startsWithSlash = copy[0] == '/';
    const bool driveOrNetwork = path_util_detail::isDriveOrNetworkPath(copy);
    const bool absolute = driveOrNetwork || startsWithSlash;

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= copy.size())
    {
        size_t end = copy.find('/', start);
        if (end == std::string::npos)
            end = copy.size();
        std::string part = copy.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }

    size_t k = 0;
    while (k < parts.size())
    {
        if (parts[k] != "..")
        {
            ++k;
            continue;
        }
        if (k == 0)
        {
            if (absolute)
                parts.erase(parts.begin());
            else
                ++k;
            continue;
        }
        if (parts[k - 1] == "..")
        {
            ++k;
            continue;
        }
        if (driveOrNetwork && k - 1 == 0)
        {
            // The drive or the server stays; only the step goes.
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k - 1), parts.begin() + static_cast<std::ptrdiff_t>(k + 1));
        k = k - 1;
    }

    if (parts.empty() && !startsWithSlash)
    {
        output = ".";
        return;
    }
    std::string result = startsWithSlash ? "/" : "";
    for (size_t p = 0; p < parts.size(); ++p)
    {
        if (p > 0)
            result += '/';
        result += parts[p];
    }
    output = std::move(result);
}

void getPathDirectory(const std::string& path, std::string& output)
{
    size_t p = path.rfind('/');
    if (p != std::string::npos && p > 0)
        output = path.substr(0, p + 1);
}

void getPathDirectoryOrEmpty(const std::string& path, std::string& output)
{
    size_t p = path.rfind('/');
    if (p == std::string::npos)
        output.clear();
    else
        output = path.substr(0, p + 1);
}

void getPathFileName(const std::string& path, std::string& output, bool keepExtension)
{
    size_t p = path.rfind('/');
    std::string name = p == std::string::npos ? path : path.substr(p + 1);
    if (!keepExtension)
    {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
    }
    output = std::move(name);
}

void getPathExtension(const std::string& path, std::string& output)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        output = path.substr(dot);
    else
        output.clear();
}

void removePathExtension(const std::string& path, std::string& output)
{
    size_t dot = path.rfind('.');
    output = dot == std::string::npos ? path : path.substr(0, dot);
}

void concatPath(std::string& output, const char* first, const std::string& second)
{
    std::string result = first != nullptr ? first : "";
    if (!result.empty() && !second.empty() && !path_util_detail::isSeparator(result.back()))
        result += '/';
    if (!second.empty() && path_util_detail::isSeparator(second[0]))
        result.append(second, 1, std::string::npos);
    else
        result += second;
    output = std::move(result);
}

void resolveRelativePath(const char* baseDirectory, const std::string& relativePath, std::string& output)
{
    const std::string base = baseDirectory != nullptr ? baseDirectory : "";
    if (isAbsolutePath(relativePath.c_str()) || base.empty())
    {
        output = relativePath;
        return;
    }
    if (relativePath == ".")
    {
        output = base;
        return;
    }
    uint32_t steps = 0;
    size_t rest = 0;
    while (relativePath.compare(rest, 3, "../") == 0)
    {
        ++steps;
        rest += 3;
    }
    std::string trimmed = base;
    if (trimmed.back() == '/')
        trimmed.pop_back();
    size_t end = trimmed.size();
    uint32_t taken = 0;
    for (; taken < steps; ++taken)
    {
        size_t p = end == 0 ? std::string::npos : trimmed.rfind('/', end - 1);
        if (p == std::string::npos || p == 0)
            break;
        end = p;
    }
    if (taken == steps)
    {
        output = trimmed.substr(0, end) + "/" + relativePath.substr(rest);
        return;
    }
    if (isAbsolutePath(base.c_str()))
        output = trimmed + "/" + relativePath;
    else
        output = relativePath.substr(static_cast<size_t>(taken + 1) * 3);
}

void resolveRelativePath(const char* baseDirectory, const char* relativePath, std::string& output)
{
    resolveRelativePath(baseDirectory, std::string(relativePath != nullptr ? relativePath : ""), output);
}

bool makeRelativePath(const char* baseDirectory, const char* path, std::string& output)
{
    const std::string base = baseDirectory != nullptr ? baseDirectory : "";
    const std::string target = path != nullptr ? path : "";
    if (target.compare(0, base.size(), base) == 0)
    {
        output = target.substr(base.size());
        return true;
    }
    if (target.empty() || base.empty() || target[0] != base[0])
        return false;
    size_t common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common])
        ++common;
    size_t slash = target.rfind('/', common - 1);
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string result;
    for (size_t i = slash + 1; i < base.size(); ++i)
    {
        if (base[i] == '/')
            result += "../";
    }
    result += target.substr(slash + 1);
    output = std::move(result);
    return true;
}

bool rebasePath(const char* oldBaseDirectory, const char* newBaseDirectory, const char* path, std::string& output)
{
    std::string relative;
    if (!makeRelativePath(oldBaseDirectory, path, relative))
        return false;
    resolveRelativePath(newBaseDirectory, relative, output);
    return true;
}

std::string getProgramFolderOfExecutable(const char* programFilePath)
{
    std::vector<char> buffer(programFilePath, programFilePath + std::strlen(programFilePath) + 1);
    convertToSlashesInBuffer(buffer.data());
    std::string folder = buffer.data();
    size_t slash = folder.rfind('/');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    // A platform output folder ("x64", "x86") is not the program folder; its parent is.
    if (folder.size() >= 4)
    {
        size_t nameStart = folder.rfind('/', folder.size() - 2);
        nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
        const char* name = folder.c_str() + nameStart;
        if (folder.size() - 1 - nameStart == 3 && (name[0] == 'x' || name[0] == 'X') &&
            ((name[1] == '6' && name[2] == '4') || (name[1] == '8' && name[2] == '6')))
            folder.resize(nameStart);
    }
    std::string canonical;
    canonicalizePath(folder, canonical);
    if (canonical.empty() || canonical.back() != '/')
        canonical += '/';
    return canonical;
}

bool getApplicationDirectory(std::string& output)
{
    std::string programFile;
    if (!platform::getExecutablePath(programFile))
        return false;
    output = getProgramFolderOfExecutable(programFile.c_str());
    return true;
}

bool getCurrentDirectory(std::string& output)
{
    std::string folder;
    if (!platform::getWorkingFolder(folder))
        return false;
    // The root folder already ends in "/"; a second one would read as a network path.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    convertToSlashesInPlace(folder);
    output = std::move(folder);
    return true;
}

bool getUserDocumentsDirectory(std::string& output, bool useLocalApplicationData, bool create)
{
    std::string folder;
    bool found = useLocalApplicationData ? platform::getLocalApplicationDataFolder(folder, true)
                                         : platform::getDocumentsFolder(folder, true);
    if (!found)
        return false;
    convertToSlashesInPlace(folder);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (useLocalApplicationData)
    {
        output = std::move(folder);
        return true;
    }
    std::string existing;
    if (platform::findEntryIgnoringCase(folder, "My Games", existing))
    {
        output = folder + existing + "/";
        return true;
    }
    output = folder + "My Games/";
    if (create)
        return platform::createFolders(output);
    return true;
}

bool getGameInstallDirectory(std::string& output)
{
    std::string location;
    if (!platform::getGameInstallLocation(location) || location.empty())
        return false;
    convertToSlashesInPlace(location);
    if (location.back() != '/')
        location += '/';
    output = std::move(location);
    return true;
}

bool getGameDataDirectory(const char* configuredInstallPath, std::string& output)
{
    output = configuredInstallPath != nullptr ? configuredInstallPath : "";
    return true;
}
