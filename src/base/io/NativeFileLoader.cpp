#include "base/io/NativeFileLoader.h"

#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/io/AsyncNativeFileManager.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"

NativeFileLoader::NativeFileLoader(uint32_t priority, const char* rootPath)
    : IFileLoader(priority), mRootPath(rootPath != nullptr ? rootPath : "")
{
}

void NativeFileLoader::setMapping(const char* mappedRoot, const char* mappedPrefix)
{
    mMappedRoot = mappedRoot != nullptr ? mappedRoot : "";
    mMappedPrefix = mappedPrefix != nullptr ? mappedPrefix : "";
}

bool NativeFileLoader::resolvePath(const char* path, bool isAbsolute, std::string& out) const
{
    if (path == nullptr)
        return false;
    if (mMappedRoot.empty())
    {
        out = isAbsolute ? std::string(path) : mRootPath + path;
        return true;
    }
    const std::string request = path;
    const std::string& prefix = isAbsolute ? mRootPath : mMappedPrefix;
    if (isAbsolute && mRootPath.empty())
        return false;
    if (request.compare(0, prefix.size(), prefix) != 0)
        return false;
    out = mMappedRoot + request.substr(prefix.size());
    return true;
}

File* NativeFileLoader::openFile(const char* path, int32_t mode, bool isAbsolute, bool async)
{
    std::string resolved;
    if (!resolvePath(path, isAbsolute, resolved))
        return nullptr;
    if (async)
        return AsyncNativeFileManager::getInstance().openFile(resolved.c_str());
    auto file = std::make_unique<NativeFile>();
    if (!file->open(resolved.c_str(), mode, true))
        return nullptr;
    return file.release();
}

void NativeFileLoader::listDirectory(const char* path, std::vector<FileEntry>& entries)
{
    list(path, entries, true);
}

void NativeFileLoader::listDirectoryNames(const char* path, std::vector<FileEntry>& entries)
{
    list(path, entries, false);
}

void NativeFileLoader::list(const char* path, std::vector<FileEntry>& entries, bool withDetails)
{
    std::string resolved;
    if (!resolvePath(path, FileManager::isAbsolute(path), resolved))
        return;
    if (entries.empty())
    {
        ::listDirectory(resolved.c_str(), entries, withDetails);
        return;
    }
    // Loaders asked earlier win: an entry already listed is not listed again. Several folder
    // loaders list the same folder for an absolute path, so the lookup must stay linear.
    std::vector<FileEntry> found;
    ::listDirectory(resolved.c_str(), found, withDetails);
    std::unordered_set<std::string_view> listed;
    listed.reserve(entries.size());
    for (const FileEntry& entry : entries)
        listed.insert(entry.name);
    std::vector<FileEntry> added;
    for (FileEntry& entry : found)
    {
        if (listed.count(entry.name) == 0)
            added.push_back(std::move(entry));
    }
    entries.reserve(entries.size() + added.size());
    for (FileEntry& entry : added)
        entries.push_back(std::move(entry));
}

void NativeFileLoader::releaseArchive(const char*, bool)
{
}

bool NativeFileLoader::fileExists(const char* path, bool isAbsolute)
{
    std::string resolved;
    return resolvePath(path, isAbsolute, resolved) && getPathType(resolved.c_str()) == 1;
}

void NativeFileLoader::replaceRootPath(const char* oldRoot, const char* newRoot)
{
    if (oldRoot != nullptr && newRoot != nullptr && mRootPath == oldRoot)
        mRootPath = newRoot;
}
