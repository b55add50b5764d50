#pragma once
// A read buffer in front of another File, supplied by its creator, so that many small reads become
// few large ones. Reads at least half the buffer's size bypass it and cost no copy.
#include "base/io/File.h"

class BufferedFileReader : public File
{
public:
    // The buffer is not owned; the inner file is deleted with the reader when ownsInner.
    BufferedFileReader(File* inner, uint8_t* buffer, uint32_t capacity, bool ownsInner);
    ~BufferedFileReader() override;
    BufferedFileReader(const BufferedFileReader&) = delete;
    BufferedFileReader& operator=(const BufferedFileReader&) = delete;

    bool isOpen() override { return mInner->isOpen(); }
    uint32_t getType() override { return mInner->getType(); }
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return mInner->getSize(); }
    // The inner file's state, which runs ahead of the position by up to one buffer.
    bool isEof() override { return mInner->isEof(); }
    int64_t getModificationTime() override { return mInner->getModificationTime(); }
    bool isBuffered() override { return true; }

private:
    // False when the inner file buffers by itself: reads then go straight to it.
    bool mEnabled;
    File* mInner;
    bool mOwnsInner;
    uint8_t* mBuffer;
    uint32_t mCapacity;
    uint32_t mBufferedLength = 0;
    uint64_t mBufferStart;
    uint64_t mPosition;
    uint64_t mSize;
};
