#pragma once
// The entries of a zip archive as files. Small entries are inflated whole into memory when they
// are opened (ZIPFile); larger ones are inflated as they are read (ZIPStreamFile), so that opening
// an entry costs at most MAX_MEMORY_ENTRY_SIZE whatever size it claims. Both are open when the
// entry could be read; an empty entry gives an open file of size 0.
#include <cstdint>
#include <memory>
#include <string>

#include "base/io/MemoryBufferedFile.h"

class ZipReadStream;

// Where an entry stands in the central directory (minizip's unz64_file_pos).
struct ZipEntryPosition
{
    uint64_t directoryOffset = 0;
    uint64_t entryNumber = 0;
};

class ZIPFile : public MemoryBufferedFile
{
public:
    // Entries up to this many bytes are held in memory; larger ones are streamed.
    static constexpr uint32_t MAX_MEMORY_ENTRY_SIZE = 16u << 20;

    // Inflates the current entry of the minizip handle, which the archive has located and checked
    // (its size is size bytes). An entry that fails to inflate or whose CRC does not match is
    // refused with an error in the log.
    ZIPFile(void* unzHandle, const char* name, uint32_t size, int64_t time);

    uint32_t getType() override { return TYPE_ZIP_ENTRY; }
    int64_t getModificationTime() override { return mTime; }

private:
    int64_t mTime;
};

// A large entry, inflated as it is read. It reads the archive through a file and a minizip handle
// of its own: it stays usable after its archive object is gone, and any number of entries of one
// archive can be read side by side. Forward seeks inflate and drop the bytes between; a backward
// seek inflates again from the entry's start. Damaged data shows when the CRC is checked at the
// entry's end: the read that reaches the end then fails (IO_ERROR, logged), and so do later ones.
class ZIPStreamFile : public File
{
public:
    // Opens the entry at position inside the archive at path. archiveDescriptor is the archive
    // object's open file: the file at path must still be that one (an archive replaced on disk is
    // refused with an error). size is the entry's uncompressed size as the archive checked it.
    ZIPStreamFile(const std::string& path, int archiveDescriptor, const char* name, const ZipEntryPosition& position,
                  uint64_t size, int64_t time);
    ~ZIPStreamFile() override;
    ZIPStreamFile(const ZIPStreamFile&) = delete;
    ZIPStreamFile& operator=(const ZIPStreamFile&) = delete;

    bool isOpen() override { return mZip != nullptr; }
    uint32_t getType() override { return TYPE_ZIP_ENTRY; }
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    // Positions past the end are taken as the end, as for memory files.
    bool seek(uint64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return static_cast<int64_t>(mSize); }
    bool isEof() override { return mPosition >= mSize; }
    int64_t getModificationTime() override { return mTime; }

private:
    // Opens the entry in minizip again, at its first byte.
    bool restart();
    // Inflates size bytes at the inflater's position into buffer (null: dropped); false (logged)
    // when the data ends early, fails to inflate or fails its CRC.
    bool inflate(uint8_t* buffer, uint64_t size);
    bool fail();

    std::unique_ptr<ZipReadStream> mStream;
    void* mZip = nullptr;
    std::string mName;
    uint64_t mSize;
    int64_t mTime;
    // The position asked for, and the inflater's (bytes of the entry inflated since its start).
    uint64_t mPosition = 0;
    uint64_t mInflated = 0;
    bool mEntryOpen = false;
    bool mFailed = false;
};
