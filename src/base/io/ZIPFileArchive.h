#pragma once
// One zip archive read through minizip over a NativeFile, behind read windows (ZipReadStream) so
// that minizip's many small header reads become few disk reads. Entry names are exact bytes
// (case-sensitive). Not thread-safe: requests reach it one at a time through ArchiveFileLoader;
// the files it opens are independent of it and of each other.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/io/FileArchive.h"
#include "base/io/FileEntry.h"
#include "base/io/ZIPFile.h"
#include "base/io/ZipReadStream.h"

class ZIPFileArchive : public FileArchive
{
public:
    // buildIndex reads the central directory once into a name index.
    ZIPFileArchive(const char* path, bool buildIndex);
    ~ZIPFileArchive() override;
    ZIPFileArchive(const ZIPFileArchive&) = delete;
    ZIPFileArchive& operator=(const ZIPFileArchive&) = delete;

    bool isOpen() override { return mUnzHandle != nullptr; }
    // Entries of up to ZIPFile::MAX_MEMORY_ENTRY_SIZE bytes come inflated into memory, larger ones
    // as streams. Hidden and encrypted entries and entries whose claimed sizes do not fit the
    // archive are refused, with an error in the log, before anything is allocated.
    File* openFile(const char* name) override;
    bool fileExists(const char* name) override;

    const ZipEntryPosition* findEntry(const char* name) const;
    // Every entry minizip can open, in directory order: kind 2 for names ending in "/", size and
    // time 0.
    void listEntries(std::vector<FileEntry>& entries);
    // Indexes every file entry of the central directory (folders, names of 2048 bytes or more and
    // later entries of a name already seen are left out). Only the central directory is read;
    // an entry whose local header is damaged is found, and refused when it is opened.
    void buildEntryIndex();

    const std::string& getPath() const { return mPath; }
    // Reads of the archive file so far, for tests of the read pattern.
    uint64_t getDiskReadCount() const { return mStream.getDiskReadCount(); }

private:
    ZipReadStream mStream;
    std::string mPath;
    void* mUnzHandle = nullptr;
    std::map<std::string, ZipEntryPosition> mEntryIndex;
    bool mIndexed = false;
    int64_t mArchiveTime = 0;
    uint64_t mArchiveSize = 0;
};
