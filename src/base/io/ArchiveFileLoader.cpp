#include "base/io/ArchiveFileLoader.h"

#include <cstring>
#include <vector>

#include "base/io/File.h"
#include "base/io/NativeFile.h"
#include "base/io/ZIPFileArchive.h"
#include "base/misc/PathUtil.h"

ArchiveFileLoader::ArchiveFileLoader(uint32_t priority, const char* rootPath, const char* secondFolder)
    : IFileLoader(priority), mRootPath(rootPath != nullptr ? rootPath : ""),
      mSecondFolder(secondFolder != nullptr ? secondFolder : "")
{
}

ArchiveFileLoader::~ArchiveFileLoader() = default;

File* ArchiveFileLoader::openFile(const char* path, int32_t mode, bool isAbsolute, bool)
{
    File* file = nullptr;
    findArchive(path, mode, isAbsolute, &file);
    return file;
}

void ArchiveFileLoader::listDirectory(const char*, std::vector<FileEntry>&)
{
}

bool ArchiveFileLoader::fileExists(const char* path, bool isAbsolute)
{
    return findArchive(path, NativeFile::MODE_READ, isAbsolute, nullptr) != nullptr;
}

void ArchiveFileLoader::replaceRootPath(const char* oldRoot, const char* newRoot)
{
    if (oldRoot == nullptr || newRoot == nullptr || mRootPath != oldRoot)
        return;
    ScopedLock lock(mCacheLock);
    mRootPath = newRoot;
    // Keys of relative requests carry the root.
    mArchiveCache.clear();
}

void ArchiveFileLoader::releaseArchive(const char* path, bool isAbsolute)
{
    if (path == nullptr)
        return;
    const size_t length = std::strlen(path);
    if (length < 5 || path[length - 4] != '.')
        return;
    std::string key = convertToSlashes(std::string(path, length - 4).c_str());
    if (!isAbsolute)
        key = mRootPath + key;
    ScopedLock lock(mCacheLock);
    mArchiveCache.erase(key);
}

ZIPFileArchive* ArchiveFileLoader::findArchive(const char* path, int32_t mode, bool isAbsolute, File** fileOut)
{
    if (fileOut != nullptr)
        *fileOut = nullptr;
    if (mode != NativeFile::MODE_READ || path == nullptr)
        return nullptr;
    std::string normalised = path;
    normalizePathInPlace(normalised);
    std::vector<std::string> components;
    size_t start = 0;
    for (;;)
    {
        const size_t slash = normalised.find('/', start);
        components.push_back(normalised.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (components.size() < 2)
        return nullptr;
    // Held over the archive's use too: a release from another thread must not delete it meanwhile.
    ScopedLock lock(mCacheLock);

    std::string prefix;
    size_t first = 0;
    if (isAbsolute)
    {
        prefix = components[0];
        first = 1;
    }
    else
    {
        prefix = mRootPath;
    }
    for (size_t i = first; i + 1 < components.size(); ++i)
    {
        if (i > 0)
            prefix += '/';
        prefix += components[i];
        ZIPFileArchive* archive = getOrOpenArchive(prefix);
        if (archive == nullptr)
            continue;
        std::string rest;
        for (size_t j = i + 1; j < components.size(); ++j)
        {
            if (j > i + 1)
                rest += '/';
            rest += components[j];
        }
        if (fileOut != nullptr)
        {
            *fileOut = archive->openFile(rest.c_str());
            if (*fileOut != nullptr)
                return archive;
        }
        else if (archive->fileExists(rest.c_str()))
        {
            return archive;
        }
    }
    return nullptr;
}

ZIPFileArchive* ArchiveFileLoader::getOrOpenArchive(const std::string& key)
{
    ScopedLock lock(mCacheLock);
    auto it = mArchiveCache.find(key);
    if (it != mArchiveCache.end())
        return it->second.get();
    auto archive = std::make_unique<ZIPFileArchive>((key + ".zip").c_str(), true);
    if (!archive->isOpen())
        archive.reset();
    ZIPFileArchive* result = archive.get();
    mArchiveCache.emplace(key, std::move(archive));
    return result;
}

size_t ArchiveFileLoader::getCachedKeyCount()
{
    ScopedLock lock(mCacheLock);
    return mArchiveCache.size();
}
