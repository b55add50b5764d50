#pragma once
// Builds a zip archive (mod packages, exported statistics) through minizip, into a file or into
// memory. An archive on disk is written beside its target and renamed over it once complete, so a
// failed build leaves an earlier archive of that name as it was. Entries are added one after another; the archive is complete once it is closed. Every
// entry carries the fixed date 1 January 2016 00:00:00, so equal content gives equal archives.
// Used by one thread.
#include <cstdint>
#include <memory>
#include <string>

class File;
class MemoryBufferedFile;

class ZIPFileWriter
{
public:
    // With a path the archive file is created (a relative path is taken below the program folder);
    // with null the archive is built in memory.
    explicit ZIPFileWriter(const char* path);
    ~ZIPFileWriter();
    ZIPFileWriter(const ZIPFileWriter&) = delete;
    ZIPFileWriter& operator=(const ZIPFileWriter&) = delete;

    bool isOpen() const { return mZipHandle != nullptr; }
    // Adds the file as name; level 0 stores, other levels deflate. False when the source cannot be
    // read (no entry is added then) or a write fails.
    bool addFile(const char* sourcePath, const char* name, int32_t level);
    // Adds the whole content of the stream as name, read from its start; an empty stream gives an
    // empty entry. False when the entry cannot be created or a read or write fails.
    bool addFileData(File& file, const char* name, int32_t level);
    // Adds the files at the top of the folder under their bare names (level 9).
    bool addDirectory(const char* folder);
    // Writes the central directory and closes the archive; false when anything failed to reach
    // the file (the destructor closes an archive still open, reporting failures in the log).
    bool close();

    const std::string& getPath() const { return mPath; }
    // The archive built in memory; complete after close.
    MemoryBufferedFile* getMemoryFile() { return mMemoryFile.get(); }

    // minizip's file functions.
    void* openStream(int mode);
    int closeStream(void* stream);

private:
    void* mZipHandle = nullptr;
    std::string mPath;
    std::string mTempPath;
    std::unique_ptr<MemoryBufferedFile> mMemoryFile;
    bool mWriteFailed = false;
};
