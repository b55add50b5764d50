#pragma once
// Asynchronous reading of file ranges into memory and of texture data straight into locked texture
// memory (TextureReadRequest.h), without a blocked thread per read. Reads go through three queues (high and normal
// priority file reads, real-time memory reads); a read is split into requests of at most 512 KiB,
// followed by the write of its completion into a status slot that the owner polls.
//
// The requests are carried out by a back end behind IAsyncReadBackend. DirectStorage, the back end
// of Windows, does not exist on Linux and no Linux back end is built yet: init then reports the
// service unavailable, every open returns null, and callers read through the ordinary file layer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/io/DirectStorageAsyncNativeFile.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/SmallVector.h"

class File;

// Filled by the enqueue operations and kept by the caller until the read is polled complete.
struct DirectStorageReadHandle
{
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

    // Result codes of a finished read.
    static constexpr int32_t RESULT_OK = 0;
    static constexpr int32_t RESULT_FAIL = 1;
    static constexpr int32_t RESULT_STORAGE_ERROR_A = 2;
    static constexpr int32_t RESULT_STORAGE_ERROR_B = 3;
    static constexpr int32_t RESULT_OTHER = 4;

    // The cancellation tag of the read's requests.
    uint64_t requestId = 0;
    int32_t result = RESULT_OK;
    // NO_SLOT while nothing is queued (slot refused or not yet enqueued).
    uint32_t statusSlot = NO_SLOT;

    bool isEmpty() const { return statusSlot == NO_SLOT; }
};

// One entry of a read queue: a byte range read into memory, or (statusSlot set) the write of a
// read's completion into its status slot once every request queued before it is done.
struct AsyncReadRequest
{
    static constexpr uint8_t COMPRESSION_NONE = 0;
    static constexpr uint8_t COMPRESSION_GDEFLATE = 1;

    uint64_t tag = 0;
    // The file read from at offset: an asynchronous file on disk, or a stream in memory.
    File* file = nullptr;
    uint64_t offset = 0;
    void* destination = nullptr;
    uint32_t size = 0;
    uint32_t uncompressedSize = 0;
    uint8_t compression = COMPRESSION_NONE;
    const char* debugName = nullptr;
    uint32_t statusSlot = DirectStorageReadHandle::NO_SLOT;

    bool isStatusWrite() const { return statusSlot != DirectStorageReadHandle::NO_SLOT; }
};

// Carries out the requests of the queues. Completion is reported through
// AsyncNativeFileManager::completeStatus, from any thread.
class IAsyncReadBackend
{
public:
    virtual ~IAsyncReadBackend() = default;
    // Prepares the back end for the drive that holds path; false when it cannot work there.
    virtual bool init(const char* path) = 0;
    // Opens a file for asynchronous reads; false (with the system's error code) on failure.
    virtual bool openFile(const char* path, int64_t& outSize, uint32_t& outError) = 0;
    // Takes over the submitted requests of a queue, in order.
    virtual void submit(uint32_t queue, std::vector<AsyncReadRequest>& requests) = 0;
    // Drops the submitted, unfinished requests of a queue that carry the tag.
    virtual void cancel(uint32_t queue, uint64_t tag) = 0;
};

class AsyncNativeFileManager
{
public:
    static constexpr uint32_t NUM_STATUS_SLOTS = 8192;
    static constexpr uint32_t MAX_REQUEST_SIZE = 524288;
    static constexpr uint32_t SUBMIT_THRESHOLD = 32;

    // Queue indices.
    static constexpr uint32_t QUEUE_NORMAL = 0;
    static constexpr uint32_t QUEUE_HIGH = 1;
    static constexpr uint32_t QUEUE_MEMORY = 2;
    static constexpr uint32_t NUM_QUEUES = 3;

    // Read kinds of enqueueRead.
    static constexpr uint8_t KIND_RAW = 0;
    static constexpr uint8_t KIND_GDEFLATE = 2;

    struct Counters
    {
        uint32_t openFiles = 0;
        uint32_t maxOpenFiles = 0;
        uint32_t closedFiles = 0;
        uint32_t readsPending = 0;
        uint32_t readsMaxPending = 0;
        uint32_t readsFinished = 0;
        uint32_t readsCanceled = 0;
        uint32_t textureReadsPending = 0;
        uint32_t textureReadsMaxPending = 0;
        uint32_t textureReadsFinished = 0;
        uint32_t textureReadsCanceled = 0;
    };

    static AsyncNativeFileManager& getInstance();

    // A manager of its own (the process uses getInstance); the back end is not owned.
    AsyncNativeFileManager();
    ~AsyncNativeFileManager();
    AsyncNativeFileManager(const AsyncNativeFileManager&) = delete;
    AsyncNativeFileManager& operator=(const AsyncNativeFileManager&) = delete;

    // The back end that carries out reads; set before init. None exists on Linux yet.
    void setBackend(IAsyncReadBackend* backend);
    // Configures the service for the drive that holds path. Without a back end it reports the
    // service unavailable (once per process) and returns false.
    bool init(const char* path);
    bool isInitialized() const { return mInitialized; }
    // Null for a null path, before a successful init, or when the file cannot be opened.
    DirectStorageAsyncNativeFile* openFile(const char* path);

    // Queues one read of size bytes at offset into destination: kind 0 raw bytes in requests of at
    // most 512 KiB, kind 2 one GDeflate block inflating to uncompressedSize; any other kind queues
    // nothing and completes with result 0. A queue is submitted after SUBMIT_THRESHOLD requests.
    // On failure (closed file, no free status slot, service not initialised) out stays empty.
    void enqueueRead(DirectStorageReadHandle& out, File& file, uint8_t kind, uint64_t offset, void* destination,
                     uint32_t size, uint32_t uncompressedSize, const char* debugName, bool highPriority);
    // Submits every queue with pending requests.
    void submitAll();
    // False while the read is in flight; when complete, stores its result, frees its slot and
    // returns true. An empty handle has nothing in flight: true.
    bool pollRead(DirectStorageReadHandle& handle);
    // As pollRead, for a texture read (the texture streaming's pollTextureRead, which then unlocks
    // the read's texture regions). A canceled read's counters moved when it was canceled.
    bool pollTextureReadCompletion(DirectStorageReadHandle& handle, bool canceled);
    // Cancels the queued requests of the tag; the read's status write stays, so the read still
    // completes. The caller marks its request canceled and moves the counters (addCanceledRead:
    // pending -1, canceled +1).
    void cancelRequests(uint64_t tag);
    void addCanceledRead(bool texture);

    // Reported by the back end when the status write of slot was reached; hresult is the
    // read's first failure, or 0.
    void completeStatus(uint32_t slot, int32_t hresult);

    const char* getName() const { return "DirectStorage native Windows"; }
    Counters getCounters();
    // Requests queued and not yet submitted on a queue (statistics, tests).
    uint32_t getNumQueuedRequests(uint32_t queue, bool includeStatusWrites);
    uint32_t getPending(uint32_t queue);
    uint32_t getNumFreeStatusSlots();

    // Called by the files this manager opened.
    void onFileClosed();

private:
    struct ReadQueue
    {
        CriticalSection mutex;
        std::vector<AsyncReadRequest> queued;
        const char* label = "";
        const char* counterName = "";
        uint32_t pending = 0;
    };
    struct StatusEntry
    {
        std::atomic<bool> complete{false};
        std::atomic<int32_t> hresult{0};
    };

    bool acquireStatusSlot(DirectStorageReadHandle& out, bool texture);
    // count: move the read from pending to finished.
    void releaseStatusSlot(uint32_t slot, bool texture, bool count);
    bool takeCompletion(DirectStorageReadHandle& handle, bool texture, bool count);
    // Under the queue's mutex.
    void submitQueue(uint32_t queue);
    uint32_t chooseQueue(File& file, bool highPriority);
    static int32_t resultCode(int32_t hresult);

    // Guards the slot list, the id counter and the counters.
    CriticalSection mLock;
    std::vector<uint32_t> mFreeStatusSlots;
    uint64_t mNextRequestId = 0;
    Counters mCounters;
    IAsyncReadBackend* mBackend = nullptr;
    bool mInitialized = false;
    bool mUnavailableReported = false;
    ReadQueue mQueues[NUM_QUEUES];
    std::unique_ptr<StatusEntry[]> mStatus;
};
