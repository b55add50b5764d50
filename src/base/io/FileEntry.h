#pragma once
// One entry of a folder listing, as the folder and archive loaders and the disk helpers fill it.
#include <cstdint>
#include <string>

struct FileEntry
{
    static constexpr uint32_t KIND_FILE = 1;
    static constexpr uint32_t KIND_FOLDER = 2;

    // For zip archives the full name inside the archive.
    std::string name;
    uint32_t kind = KIND_FILE;
    // Bytes; 0 where the source does not give one.
    uint64_t size = 0;
    // Last write as a Windows FILETIME: 100-nanosecond units since 1601, UTC; 0 where unknown.
    uint64_t modificationTime = 0;
};
