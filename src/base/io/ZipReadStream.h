#pragma once
// A zip archive file as minizip reads it: a NativeFile behind two 32 KiB read windows, so that
// minizip's many small reads of headers become few disk reads. minizip alternates between the
// central directory and the entries' local headers and data; with one window for each run, neither
// pushes the other out.
#include <cstdint>
#include <memory>

#include "base/io/NativeFile.h"

class ZipReadStream
{
public:
    static constexpr uint32_t WINDOW_SIZE = 32768;
    static constexpr uint32_t NUM_WINDOWS = 2;

    ZipReadStream() = default;
    ZipReadStream(const ZipReadStream&) = delete;
    ZipReadStream& operator=(const ZipReadStream&) = delete;

    NativeFile& getFile() { return mFile; }

    // minizip's unzip handle reading through this stream (which must outlive it); null when the
    // file is not open or not a zip archive. The handle is released with unzClose.
    void* openZip(const char* path);

    // minizip's file functions.
    uint64_t read(void* buffer, uint64_t size);
    int64_t seek(uint64_t offset, int origin);
    uint64_t tell() const { return mPosition; }
    int error() const { return mIoError ? -1 : 0; }

    // Reads of the file so far.
    uint64_t getDiskReadCount() const { return mDiskReads; }

private:
    struct Window
    {
        uint64_t start = 0;
        uint32_t length = 0;
        uint64_t lastUse = 0;
        uint8_t bytes[WINDOW_SIZE];
    };

    // The window holding position, filled from the file when none does; null at the end of the
    // file or on a read error.
    Window* windowFor(uint64_t position);

    NativeFile mFile;
    // Taken when the archive is opened. Reads at or past it end without a disk read: a damaged
    // header whose extra field runs past the end makes minizip read it two bytes at a time, and
    // each such read would otherwise cost a refill (and evict a window in use).
    uint64_t mFileSize = 0;
    std::unique_ptr<Window[]> mWindows{new Window[NUM_WINDOWS]};
    uint64_t mPosition = 0;
    uint64_t mUseCounter = 0;
    uint64_t mDiskReads = 0;
    bool mIoError = false;
};
