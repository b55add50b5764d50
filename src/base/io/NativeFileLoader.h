#pragma once
// The folder loader: serves requests from a root folder on disk, optionally mapping a part of the
// path space (a prefix) onto another folder.
#include <string>

#include "base/io/IFileLoader.h"

class NativeFileLoader : public IFileLoader
{
public:
    // rootPath ends in "/".
    NativeFileLoader(uint32_t priority, const char* rootPath);

    // Redirects requests into mappedRoot: relative paths that start with mappedPrefix (all of them
    // when it is empty) and absolute paths below the root.
    void setMapping(const char* mappedRoot, const char* mappedPrefix);

    // False when a mapping refuses the path. No normalisation and no case folding happen here.
    bool resolvePath(const char* path, bool isAbsolute, std::string& out) const;

    File* openFile(const char* path, int32_t mode, bool isAbsolute, bool async) override;
    void listDirectory(const char* path, std::vector<FileEntry>& entries) override;
    void listDirectoryNames(const char* path, std::vector<FileEntry>& entries) override;
    void releaseArchive(const char* path, bool isAbsolute) override;
    bool fileExists(const char* path, bool isAbsolute) override;
    void replaceRootPath(const char* oldRoot, const char* newRoot) override;

    const std::string& getRootPath() const { return mRootPath; }

private:
    void list(const char* path, std::vector<FileEntry>& entries, bool withDetails);

    std::string mRootPath;
    std::string mMappedRoot;
    std::string mMappedPrefix;
};
