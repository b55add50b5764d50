#pragma once
// Serves files inside zip archives as if each archive were a folder: the archive mods/pack.zip
// serves mods/pack/xml/shop.xml. Asked after the folder loaders; read-only. Every archive key is
// opened at most once (misses included) until it is released.
#include <map>
#include <memory>
#include <string>

#include "base/io/IFileLoader.h"
#include "base/misc/CriticalSection.h"

class ZIPFileArchive;

class ArchiveFileLoader : public IFileLoader
{
public:
    // rootPath ends in "/"; secondFolder is kept for the owner (the editor's profile folder).
    ArchiveFileLoader(uint32_t priority, const char* rootPath, const char* secondFolder);
    ~ArchiveFileLoader() override;

    File* openFile(const char* path, int32_t mode, bool isAbsolute, bool async) override;
    void listDirectory(const char* path, std::vector<FileEntry>& entries) override;
    void releaseArchive(const char* path, bool isAbsolute) override;
    bool fileExists(const char* path, bool isAbsolute) override;
    void replaceRootPath(const char* oldRoot, const char* newRoot) override;

    // The archive that holds the path (its top folders first), with the opened entry in fileOut
    // when given. Null for modes other than read.
    ZIPFileArchive* findArchive(const char* path, int32_t mode, bool isAbsolute, File** fileOut);
    // The archive of key + ".zip", or null; the answer is cached either way.
    ZIPFileArchive* getOrOpenArchive(const std::string& key);

    const std::string& getRootPath() const { return mRootPath; }
    // Keys looked at so far, for tests of the cache.
    size_t getCachedKeyCount();

private:
    std::string mRootPath;
    std::string mSecondFolder;
    std::map<std::string, std::unique_ptr<ZIPFileArchive>> mArchiveCache;
    CriticalSection mCacheLock;
};
