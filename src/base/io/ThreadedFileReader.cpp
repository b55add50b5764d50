#include "base/io/ThreadedFileReader.h"

#include <algorithm>
#include <cstring>

#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/Semaphore.h"
#include "base/misc/Thread.h"

namespace threaded_file_reader_detail
{
std::atomic<uint32_t> gLiveReaders{0};

// A multi-producer, single-consumer FIFO: producers push onto a shared lock-free stack; the one
// consumer takes the whole stack in one exchange and hands its nodes out oldest first.
template <typename Node>
class MpscQueue
{
public:
    void push(Node* node)
    {
        Node* head = mShared.load(std::memory_order_relaxed);
        do
        {
            node->next = head;
        } while (!mShared.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
        mCount.fetch_add(1, std::memory_order_relaxed);
    }

    // Consumer side only.
    Node* pop()
    {
        if (mPrivate == nullptr)
        {
            mPrivate = mShared.exchange(nullptr, std::memory_order_acquire);
            if (mPrivate == nullptr)
                return nullptr;
        }
        // The private list is newest first: the oldest node is its last.
        Node* previous = nullptr;
        Node* node = mPrivate;
        while (node->next != nullptr)
        {
            previous = node;
            node = node->next;
        }
        if (previous != nullptr)
            previous->next = nullptr;
        else
            mPrivate = nullptr;
        node->next = nullptr;
        mCount.fetch_sub(1, std::memory_order_relaxed);
        return node;
    }

    // Only once no thread pushes or pops any more.
    template <typename Destroy>
    void drain(Destroy destroy)
    {
        while (Node* node = pop())
            destroy(node);
    }

private:
    std::atomic<Node*> mShared{nullptr};
    Node* mPrivate = nullptr;
    std::atomic<int32_t> mCount{0};
};
}

struct ThreadedFileReader::Chunk
{
    Chunk* next = nullptr;
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0;
    uint32_t length = 0;
    int64_t filePosition = 0;

    explicit Chunk(uint32_t size) : data(new uint8_t[size]), capacity(size) {}
};

struct ThreadedFileReader::Command
{
    static constexpr uint32_t STOP = 0;
    static constexpr uint32_t SEEK = 1;

    Command* next = nullptr;
    uint32_t kind = STOP;
    int64_t target = 0;
};

struct ThreadedFileReader::Queues
{
    threaded_file_reader_detail::MpscQueue<Chunk> freeChunks;
    threaded_file_reader_detail::MpscQueue<Chunk> filledChunks;
    threaded_file_reader_detail::MpscQueue<Command> commands;
    // Counts the chunks and commands waiting for the worker.
    Semaphore wake{0};
};

uint32_t ThreadedFileReader::getLiveReaderCount()
{
    return threaded_file_reader_detail::gLiveReaders.load();
}

ThreadedFileReader::ThreadedFileReader(const char* path, uint32_t chunkSize)
    : mChunkSize(std::max(chunkSize, 1u)), mQueues(std::make_unique<Queues>()), mPath(path != nullptr ? path : "")
{
    mInner.reset(FileManager::getInstance().openFile(mPath.c_str(), 0, false));

    const uint32_t before = threaded_file_reader_detail::gLiveReaders.fetch_add(1);
    if (before > 1)
        Log::getInstance().printError("Too many ThreadedFileReader at the same time: %u\n", before + 1);

    mOpened = mInner != nullptr;
    if (!mOpened)
        return;
    mSize = mInner->getSize();
    mModificationTime = mInner->getModificationTime();
    for (int i = 0; i < 3; ++i)
    {
        mQueues->freeChunks.push(new Chunk(mChunkSize));
        mQueues->wake.release();
    }
    mWorker = std::make_unique<Thread>();
    mWorker->start(&ThreadedFileReader::workerEntry, this, Thread::NO_AFFINITY, "Vantor ThreadedFileReader", 1, 8192);
}

ThreadedFileReader::~ThreadedFileReader()
{
    if (mOpened && mWorker)
    {
        mQueues->commands.push(new Command());
        mQueues->wake.release();
        mWorker->join();
    }
    if (mCurrentChunk != nullptr)
    {
        mQueues->freeChunks.push(mCurrentChunk);
        mCurrentChunk = nullptr;
    }
    threaded_file_reader_detail::gLiveReaders.fetch_sub(1);
    mInner.reset();
    mQueues->freeChunks.drain([](Chunk* chunk) { delete chunk; });
    mQueues->filledChunks.drain([](Chunk* chunk) { delete chunk; });
    mQueues->commands.drain([](Command* command) { delete command; });
}

int ThreadedFileReader::workerEntry(void* userData, const std::atomic<bool>*)
{
    // The worker ends on the stop command, which the destructor queues behind everything else.
    static_cast<ThreadedFileReader*>(userData)->workerMain();
    return 0;
}

void ThreadedFileReader::workerMain()
{
    int64_t nextPosition = 0;
    mInner->seek(0);
    for (;;)
    {
        mQueues->wake.wait();
        if (Command* command = mQueues->commands.pop())
        {
            const bool stop = command->kind == Command::STOP;
            if (!stop)
            {
                nextPosition = command->target;
                mInner->seek(static_cast<uint64_t>(command->target));
            }
            delete command;
            if (stop)
                return;
            continue;
        }
        Chunk* chunk = mQueues->freeChunks.pop();
        if (chunk == nullptr)
            continue;
        if (mFailed.load(std::memory_order_acquire))
        {
            // Nothing more is read after a failure; the chunk waits for the reader's end.
            mQueues->freeChunks.push(chunk);
            continue;
        }
        if (chunk->capacity != mChunkSize)
        {
            delete chunk;
            chunk = new Chunk(mChunkSize);
        }
        chunk->filePosition = nextPosition;
        const uint32_t count = mInner->read(chunk->data.get(), mChunkSize);
        if (count == IO_ERROR)
        {
            mQueues->freeChunks.push(chunk);
            mFailed.store(true, std::memory_order_release);
            continue;
        }
        chunk->length = count;
        mQueues->filledChunks.push(chunk);
        nextPosition += count;
    }
}

void ThreadedFileReader::recycle(Chunk* chunk)
{
    mQueues->freeChunks.push(chunk);
    mQueues->wake.release();
    mCurrentChunk = nullptr;
}

uint32_t ThreadedFileReader::read(void* buffer, uint32_t size)
{
    if (!mOpened)
        return IO_ERROR;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (size > 0 && !isEof())
    {
        if (mCurrentChunk == nullptr)
        {
            mCurrentChunk = mQueues->filledChunks.pop();
            if (mCurrentChunk == nullptr)
            {
                // Chunks filled before a failure come first; the failure shows once none is left.
                if (!mFailed.load(std::memory_order_acquire))
                    break;
                mCurrentChunk = mQueues->filledChunks.pop();
                if (mCurrentChunk == nullptr)
                    return copied > 0 ? copied : IO_ERROR;
            }
            mConsumed = 0;
        }
        Chunk* chunk = mCurrentChunk;
        if (chunk->filePosition + mConsumed == mPosition)
        {
            const uint32_t count = std::min(size, chunk->length - mConsumed);
            std::memcpy(out, chunk->data.get() + mConsumed, count);
            mConsumed += count;
            mPosition += count;
            out += count;
            size -= count;
            copied += count;
            if (mConsumed == chunk->length)
            {
                recycle(chunk);
                // An empty chunk at the position means the file ended early (it shrank): what
                // follows would be more empty chunks.
                if (count == 0)
                    break;
            }
        }
        else
        {
            // A chunk of the position before a seek.
            recycle(chunk);
        }
    }
    return copied;
}

bool ThreadedFileReader::seek(uint64_t position)
{
    auto* command = new Command();
    command->kind = Command::SEEK;
    command->target = static_cast<int64_t>(position);
    mQueues->commands.push(command);
    mQueues->wake.release();
    mPosition = static_cast<int64_t>(position);
    return true;
}
