#pragma once
// A file on disk. Its open carries two behaviours the system relies on: a path written with the
// wrong letter case (scenes and mods made on Windows) still opens, with a warning, and a sharing
// violation is reported with the file's name.
#include <string>

#include "base/io/File.h"

class NativeFile : public File
{
public:
    // Open modes, shared with FileManager::openFile and every loader.
    static constexpr int32_t MODE_READ = 0;
    // Replace: the content goes to a temporary file beside the target, which close renames over
    // the target once everything reached the disk. A failed write leaves the old file as it was.
    // Targets that are no regular file (devices, pipes) are written directly.
    static constexpr int32_t MODE_WRITE = 1;
    // Create when missing; writes continue at the end.
    static constexpr int32_t MODE_APPEND = 2;
    // Fails when the file exists; the check and the creation are one step.
    static constexpr int32_t MODE_CREATE_NEW = 3;

    NativeFile() = default;
    ~NativeFile() override;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // Opens the UTF-8 path; the object is opened once. Verbose opens print the sharing-violation
    // error and the wrong-case warning.
    bool open(const char* path, int32_t mode, bool verbose);

    // For a replacing write: flushes, renames over the target and makes the rename durable, or
    // removes the temporary file when anything failed; false (logged) then.
    bool close() override;
    void discard() override;

    bool isOpen() override;
    uint32_t getType() override;
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool seek(uint64_t position) override;
    int64_t tell() override;
    int64_t getSize() override;
    bool isEof() override;
    int64_t getModificationTime() override;
    // Cuts the file (opened for writing, not replacing) back to size bytes; false when it fails.
    bool truncate(uint64_t size);

    // The path given to the last open, normalised ("/" separators, "/../" folded).
    const std::string& getPath() const { return mPath; }
    // The descriptor, -1 while closed; for helpers that flush or time-stamp what they wrote.
    int getDescriptor() const { return mHandle; }

private:
    // Opens the temporary file of a replacing write for target (a kernel path); false when the
    // target is a folder or the temporary file cannot be created.
    bool openReplacing(const std::string& target, int& error);
    bool openForReplace(const char* path, const std::string& nativePath, bool verbose);
    void releaseTemporary();

    int mHandle = -1;
    bool mEof = false;
    // A write or seek failed: close then keeps the old target.
    bool mFailed = false;
    // Opened for writing: its failures are recorded as the thread's FileError.
    bool mWriting = false;
    // The errno of the first failed write or seek, reported again by close.
    int mError = 0;
    std::string mPath;
    // Kernel paths of a replacing write; empty otherwise.
    std::string mTempPath;
    std::string mTargetPath;
};
