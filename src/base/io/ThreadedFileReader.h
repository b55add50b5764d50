#pragma once
// Reads another file ahead on a background thread ("Vantor ThreadedFileReader") in fixed-size
// chunks, three in flight; reads never block, they return what has arrived (sound streaming).
// After a failed read of the file the reader is in an error state: reads return IO_ERROR once the
// chunks read before the failure are consumed.
//
// The owner's thread calls read, seek, tell and the destructor; the worker only touches the inner
// file and its ends of the queues. The queues are lock-free; the wake semaphore is the only point
// where anything blocks, on the worker's side.
#include <atomic>
#include <memory>
#include <string>

#include "base/io/File.h"

class Thread;

class ThreadedFileReader : public File
{
public:
    ThreadedFileReader(const char* path, uint32_t chunkSize);
    ~ThreadedFileReader() override;
    ThreadedFileReader(const ThreadedFileReader&) = delete;
    ThreadedFileReader& operator=(const ThreadedFileReader&) = delete;

    bool isOpen() override { return mOpened; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    // Chunks read before the seek are dropped by later reads.
    bool seek(uint64_t position) override;
    int64_t tell() override { return mPosition; }
    int64_t getSize() override { return mSize; }
    bool isEof() override { return !mOpened || mPosition == mSize; }
    int64_t getModificationTime() override { return mModificationTime; }
    bool isBuffered() override { return true; }

    // The readers alive in the process.
    static uint32_t getLiveReaderCount();

    struct Chunk;
    struct Command;
    struct Queues;

private:
    static int workerEntry(void* userData, const std::atomic<bool>* stopRequested);
    void workerMain();
    void recycle(Chunk* chunk);

    uint32_t mChunkSize;
    bool mOpened = false;
    int64_t mSize = 0;
    int64_t mModificationTime = 0;
    int64_t mPosition = 0;
    std::unique_ptr<Queues> mQueues;
    Chunk* mCurrentChunk = nullptr;
    uint32_t mConsumed = 0;
    std::unique_ptr<File> mInner;
    std::string mPath;
    // Set by the worker when reading the file failed; never cleared.
    std::atomic<bool> mFailed{false};

    std::unique_ptr<Thread> mWorker;
};
