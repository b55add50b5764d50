#pragma once
// The files the debugger's file server serves: read-only ".lua" and ".xml" files below the data
// root, and folder listings, fetched by request and reply over the debugger connection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/io/File.h"
#include "base/io/IFileLoader.h"
#include "base/scripting/lua/TCPDebugListener.h"

class RemoteFileChannel;

// Whether a path is served remotely, and the path as sent (the data root cut off an absolute one).
// Only names ending in exactly ".lua" or ".xml" qualify; an absolute path must lie below the data
// root and no path may climb out of it with "..".
bool isRemoteScriptPath(const char* path, bool isAbsolute, std::string& relativePath);

class TCPDebugListener::OurFile : public File
{
public:
    OurFile(std::shared_ptr<RemoteFileChannel> channel, uint32_t handle, uint64_t size, uint64_t modificationTime,
            std::vector<uint8_t> prefetch);
    ~OurFile() override;

    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return static_cast<int64_t>(mSize); }
    bool isEof() override { return mPosition >= mSize; }
    int64_t getModificationTime() override { return static_cast<int64_t>(mModificationTime); }

private:
    std::shared_ptr<RemoteFileChannel> mChannel;
    uint32_t mHandle;
    uint64_t mSize;
    uint64_t mPosition = 0;
    uint64_t mModificationTime;
    std::vector<uint8_t> mPrefetch;
};

class TCPDebugListener::OurFileLoader : public IFileLoader
{
public:
    OurFileLoader(uint32_t priority, std::shared_ptr<RemoteFileChannel> channel);

    File* openFile(const char* path, int32_t mode, bool isAbsolute, bool async) override;
    void listDirectory(const char* path, std::vector<FileEntry>& entries) override;
    void releaseArchive(const char*, bool) override {}
    bool fileExists(const char* path, bool isAbsolute) override;
    void replaceRootPath(const char*, const char*) override {}

private:
    std::shared_ptr<RemoteFileChannel> mChannel;
};
