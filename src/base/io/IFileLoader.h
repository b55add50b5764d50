#pragma once
// A source of files in FileManager's ordered list: a folder on disk, the zip archives found along
// paths, the remote debugger's file server. Lower priorities are asked first.
#include <cstdint>
#include <vector>

#include "base/io/FileEntry.h"

class File;

class IFileLoader
{
public:
    explicit IFileLoader(uint32_t priority) : mPriority(priority) {}
    virtual ~IFileLoader() = default;

    // Null when this loader does not serve the path. Modes as NativeFile's.
    virtual File* openFile(const char* path, int32_t mode, bool isAbsolute, bool async) = 0;
    // Appends the folder's entries.
    virtual void listDirectory(const char* path, std::vector<FileEntry>& entries) = 0;
    // The same with names and kinds only (sizes and times 0), for listings that need no more and
    // can then skip a query per entry.
    virtual void listDirectoryNames(const char* path, std::vector<FileEntry>& entries)
    {
        listDirectory(path, entries);
    }
    // Forgets a cached archive before its file is deleted or replaced.
    virtual void releaseArchive(const char* path, bool isAbsolute) = 0;
    virtual bool fileExists(const char* path, bool isAbsolute) = 0;
    virtual void replaceRootPath(const char* oldRoot, const char* newRoot) = 0;

    uint32_t getPriority() const { return mPriority; }

protected:
    uint32_t mPriority;
};
