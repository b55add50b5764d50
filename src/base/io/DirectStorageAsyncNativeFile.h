#pragma once
// A file on disk read only through asynchronous requests of AsyncNativeFileManager. Ordinary reads
// always fail; the size comes from the file's information record taken at open.
#include <string>

#include "base/io/File.h"
#include "base/io/FileSystemUtil.h"

class AsyncNativeFileManager;

class DirectStorageAsyncNativeFile : public File
{
public:
    // manager: told when the file closes (its open-file counters); may be null.
    DirectStorageAsyncNativeFile(const char* path, int64_t size, AsyncNativeFileManager* manager);
    ~DirectStorageAsyncNativeFile() override;

    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_DISK; }
    uint32_t read(void*, uint32_t) override { return IO_ERROR; }
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t) override { return false; }
    int64_t tell() override { return 0; }
    int64_t getSize() override { return mSize; }
    bool isEof() override { return false; }
    int64_t getModificationTime() override { return getFileModificationTime(mPath.c_str()); }
    bool isAsync() override { return true; }

    const std::string& getPath() const { return mPath; }

private:
    std::string mPath;
    int64_t mSize;
    AsyncNativeFileManager* mManager;
};
