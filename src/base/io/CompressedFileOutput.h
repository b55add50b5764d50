#pragma once
// Byte-at-a-time writer over a File for encoders that produce their output one byte after another
// (density map files, PNG). Without its own buffer each byte goes straight to the file.
#include <cstdint>
#include <memory>

class File;

class CompressedFileOutput
{
public:
    static constexpr uint32_t BUFFER_SIZE = 131072;

    // The file stays the caller's.
    CompressedFileOutput(File* file, bool buffered);
    ~CompressedFileOutput();
    CompressedFileOutput(const CompressedFileOutput&) = delete;
    CompressedFileOutput& operator=(const CompressedFileOutput&) = delete;

    void writeChar(uint8_t value);
    // Writes what is buffered; true unless any write so far failed.
    bool flush();
    bool hasError() const { return mError; }
    // Bytes handed to writeChar so far, written or still buffered.
    int32_t getCount() const { return mCount; }

private:
    File* mFile;
    std::unique_ptr<uint8_t[]> mBuffer;
    uint32_t mFill = 0;
    int32_t mCount = 0;
    bool mError = false;
};
