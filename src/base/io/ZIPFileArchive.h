#pragma once
// One zip archive read through minizip over a NativeFile, with a 32 KiB read window so that
// minizip's many small header reads become few disk reads. Entry names are exact bytes
// (case-sensitive). Not thread-safe: requests reach it one at a time through ArchiveFileLoader.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/io/FileArchive.h"
#include "base/io/FileEntry.h"
#include "base/io/NativeFile.h"
#include "base/io/ZIPFile.h"

class ZIPFileArchive : public FileArchive
{
public:
    static constexpr uint32_t READ_BUFFER_SIZE = 32768;

    // buildIndex reads the central directory once into a name index.
    ZIPFileArchive(const char* path, bool buildIndex);
    ~ZIPFileArchive() override;
    ZIPFileArchive(const ZIPFileArchive&) = delete;
    ZIPFileArchive& operator=(const ZIPFileArchive&) = delete;

    bool isOpen() override { return mUnzHandle != nullptr; }
    File* openFile(const char* name) override;
    bool fileExists(const char* name) override;

    const ZipEntryPosition* findEntry(const char* name) const;
    // Every entry minizip can open, in directory order: kind 2 for names ending in "/", size and
    // time 0.
    void listEntries(std::vector<FileEntry>& entries);
    void buildEntryIndex();

    const std::string& getPath() const { return mPath; }

    // minizip's file functions; the archive object itself is the stream.
    uint64_t readStream(void* buffer, uint64_t size);
    int64_t seekStream(uint64_t offset, int origin);
    uint64_t tellStream() const { return mStreamPosition; }
    int errorStream() const { return mIoError ? -1 : 0; }

private:
    NativeFile mFile;
    std::string mPath;
    uint8_t mReadBuffer[READ_BUFFER_SIZE];
    uint32_t mBufferPosition = 0;
    uint32_t mBufferLength = 0;
    uint64_t mStreamPosition = 0;
    bool mIoError = false;
    void* mUnzHandle = nullptr;
    std::map<std::string, ZipEntryPosition> mEntryIndex;
    bool mIndexed = false;
    int64_t mArchiveTime = 0;
    uint64_t mArchiveSize = 0;
};
