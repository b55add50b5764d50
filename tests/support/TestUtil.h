#pragma once
// Small helpers shared by the unit tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testutil
{
// A fresh, empty folder below the temporary folder, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    // Path of a file or folder inside the temporary folder, with "/" separators.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path mPath;
};

// While alive, the process may not write files past bytes (RLIMIT_FSIZE): writes beyond fail with
// EFBIG instead of raising SIGXFSZ. A disk that runs out in the middle of a save, on demand.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t mOldSoftLimit = 0;
    void (*mOldHandler)(int) = nullptr;
};

// The names in a folder, sorted; shows temporary files a save left behind.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, replacing it; returns false on failure.
bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
}
