#pragma once
// One zip entry inflated whole into memory. Open when the entry could be read and checked; an
// empty entry gives an open file of size 0.
#include <cstdint>

#include "base/io/MemoryBufferedFile.h"

// Where an entry stands in the central directory (minizip's unz64_file_pos).
struct ZipEntryPosition
{
    uint64_t directoryOffset = 0;
    uint64_t entryNumber = 0;
};

class ZIPFile : public MemoryBufferedFile
{
public:
    // Reads the entry at position, or the entry of exactly that name when position is null.
    // Entries whose claimed sizes do not fit an archive of archiveSize bytes are refused before
    // anything is allocated; entries that fail to inflate or whose CRC does not match are refused
    // with an error in the log.
    ZIPFile(void* unzHandle, const char* name, const ZipEntryPosition* position, int64_t time, uint64_t archiveSize);

    uint32_t getType() override { return TYPE_ZIP_ENTRY; }
    int64_t getModificationTime() override { return mTime; }

private:
    int64_t mTime;
};
