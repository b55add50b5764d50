#pragma once
// Collects many small writes in a 1 MiB buffer and hands them to another File in large blocks. The
// scene writer puts one over its output file, so the thousands of attribute writes of a big scene
// reach the operating system as a few large writes. Reading and seeking are not offered.
#include <cstdint>
#include <memory>

#include "base/io/File.h"

class BufferedFileWriter : public File
{
public:
    static constexpr uint32_t BUFFER_SIZE = 1048576;

    // The wrapped file is deleted with the writer only when owning is set.
    BufferedFileWriter(File* file, bool owning);
    // Writes what is still buffered when the wrapped file is open.
    ~BufferedFileWriter() override;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    // Hands every buffered byte to the wrapped file; false when it accepted fewer, now or at any
    // earlier hand-over. Lets a caller that must know the outcome see a failed write before it closes
    // the wrapped file.
    bool flush();
    bool hasFailed() const { return mFailed; }

    bool isOpen() override;
    uint32_t getType() override;
    uint32_t read(void* buffer, uint32_t size) override;
    // size, or IO_ERROR when the wrapped file accepted fewer bytes than it was given.
    uint32_t write(const void* buffer, uint32_t size) override;
    bool seek(uint64_t position) override;
    // The wrapped file's position; buffered bytes are not counted.
    int64_t tell() override;
    // The wrapped file's position plus the buffered bytes.
    int64_t getSize() override;
    bool isEof() override { return false; }
    int64_t getModificationTime() override { return 0; }
    bool hasMemoryBuffer() override { return false; }
    bool isBuffered() override { return true; }
    bool isAsync() override { return false; }

    // Bytes accepted by the wrapped file so far.
    uint64_t getTotalWritten() const { return mTotalWritten; }

private:
    File* mFile;
    bool mOwning;
    std::unique_ptr<uint8_t[]> mBuffer;
    uint32_t mUsed = 0;
    uint64_t mTotalWritten = 0;
    bool mFailed = false;
};
