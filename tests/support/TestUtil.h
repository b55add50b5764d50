#pragma once
// Small helpers shared by the unit tests.
#include <filesystem>
#include <string>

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

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, replacing it; returns false on failure.
bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
}
