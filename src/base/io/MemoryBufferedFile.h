#pragma once
// A stream over a memory buffer, owned or borrowed, that grows on write: files read whole into
// memory are parsed through it, archives are built in it.
#include "base/io/File.h"

class MemoryBufferedFile : public File
{
public:
    // Not open: no buffer.
    MemoryBufferedFile() = default;
    // Over a given buffer of size valid bytes in capacity bytes; owned buffers are freed with delete[].
    MemoryBufferedFile(uint8_t* data, uint32_t size, uint32_t capacity, bool owned);
    // An owned, empty buffer of the given capacity (at least one byte), ready for writing.
    explicit MemoryBufferedFile(uint32_t initialCapacity);
    ~MemoryBufferedFile() override;
    MemoryBufferedFile(const MemoryBufferedFile&) = delete;
    MemoryBufferedFile& operator=(const MemoryBufferedFile&) = delete;

    // Grows the buffer to exactly n bytes when smaller; the object owns the buffer from then on.
    void reserve(uint32_t n);

    bool isOpen() override { return mData != nullptr; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool seek(uint64_t position) override;
    int64_t tell() override { return mData != nullptr ? mPosition : 0; }
    int64_t getSize() override { return mSize; }
    bool isEof() override { return mPosition >= mSize; }
    int64_t getModificationTime() override { return 0; }
    bool hasMemoryBuffer() override { return true; }
    bool isBuffered() override { return true; }

    uint8_t* getData() { return mData; }

protected:
    // Takes an owned buffer of size bytes as the stream's content, replacing any earlier one.
    void adoptBuffer(uint8_t* data, uint32_t size);

private:
    uint8_t* mData = nullptr;
    bool mOwned = false;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    uint32_t mCapacity = 0;
};
