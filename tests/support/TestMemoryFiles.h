#pragma once
// Files served from memory through the process-wide FileManager. Every test program shares that
// FileManager, so each test file keeps its files under its own path prefix; loaders stay registered
// for the rest of the program.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"

namespace testutil
{
// A read-only file over a string: either one the caller keeps alive or its own copy. Subclasses
// that wrap read() (to fail, cancel or wait in the middle of a parse) call MemoryFile::read for the
// bytes.
class MemoryFile : public File
{
public:
    explicit MemoryFile(const std::string* content) : mContent(content) {}
    explicit MemoryFile(std::string ownContent) : mOwnContent(std::move(ownContent)), mContent(&mOwnContent) {}
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void* buffer, uint32_t size) override
    {
        const size_t left = mPosition < mContent->size() ? mContent->size() - mPosition : 0;
        const uint32_t count = static_cast<uint32_t>(left < size ? left : size);
        std::memcpy(buffer, mContent->data() + mPosition, count);
        mPosition += count;
        return count;
    }
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t position) override
    {
        mPosition = position;
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return static_cast<int64_t>(mContent->size()); }
    bool isEof() override { return mPosition >= mContent->size(); }
    int64_t getModificationTime() override { return 0; }

private:
    std::string mOwnContent;
    const std::string* mContent;
    size_t mPosition = 0;
};

// A loader without directories or archives; subclasses decide what a path opens.
class MemoryLoaderBase : public IFileLoader
{
public:
    MemoryLoaderBase() : IFileLoader(0) {}
    void listDirectory(const char*, std::vector<FileEntry>&) override {}
    void releaseArchive(const char*, bool) override {}
    void replaceRootPath(const char*, const char*) override {}
};

// Serves the strings in `files` by their exact path.
class MemoryFileLoader : public MemoryLoaderBase
{
public:
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        auto it = files.find(path);
        return it != files.end() ? new MemoryFile(&it->second) : nullptr;
    }
    bool fileExists(const char* path, bool) override { return files.count(path) != 0; }

    std::map<std::string, std::string> files;
};

// Creates a loader and registers it with the FileManager for the rest of the program; call it once
// per loader (from a function-local static).
template <class Loader> Loader& registerMemoryLoader()
{
    auto* created = new Loader();
    FileManager::getInstance().addFileLoader(created);
    return *created;
}
} // namespace testutil
