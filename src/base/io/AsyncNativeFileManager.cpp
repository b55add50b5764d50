#include "base/io/AsyncNativeFileManager.h"

#include <algorithm>

#include "base/io/File.h"
#include "base/misc/Log.h"

namespace async_native_file_detail
{
constexpr int32_t HRESULT_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t HRESULT_STORAGE_A = static_cast<int32_t>(0x89240007u);
constexpr int32_t HRESULT_STORAGE_B = static_cast<int32_t>(0x89240008u);

const char* const QUEUE_LABELS[AsyncNativeFileManager::NUM_QUEUES] = {"FileQueueNormal", "FileQueueHigh",
                                                                      "MemoryQueueRealtime"};
const char* const QUEUE_COUNTER_NAMES[AsyncNativeFileManager::NUM_QUEUES] = {
    "[DirectStorage] Num file read request normal prio", "[DirectStorage] Num file read request high prio",
    "[DirectStorage] Num memory read request realtime prio"};
// Submit and cancel walk the queues in this order.
const uint32_t QUEUE_ORDER[AsyncNativeFileManager::NUM_QUEUES] = {AsyncNativeFileManager::QUEUE_HIGH,
                                                                  AsyncNativeFileManager::QUEUE_NORMAL,
                                                                  AsyncNativeFileManager::QUEUE_MEMORY};
}

// ---- DirectStorageAsyncNativeFile ----

DirectStorageAsyncNativeFile::DirectStorageAsyncNativeFile(const char* path, int64_t size,
                                                           AsyncNativeFileManager* manager)
    : mPath(path != nullptr ? path : ""), mSize(size), mManager(manager)
{
}

DirectStorageAsyncNativeFile::~DirectStorageAsyncNativeFile()
{
    if (mManager != nullptr)
        mManager->onFileClosed();
}

// ---- AsyncNativeFileManager ----

AsyncNativeFileManager& AsyncNativeFileManager::getInstance()
{
    static AsyncNativeFileManager instance;
    return instance;
}

AsyncNativeFileManager::AsyncNativeFileManager() : mStatus(new StatusEntry[NUM_STATUS_SLOTS])
{
    for (uint32_t i = 0; i < NUM_QUEUES; ++i)
    {
        mQueues[i].label = async_native_file_detail::QUEUE_LABELS[i];
        mQueues[i].counterName = async_native_file_detail::QUEUE_COUNTER_NAMES[i];
    }
    mFreeStatusSlots.reserve(NUM_STATUS_SLOTS);
    for (uint32_t i = 0; i < NUM_STATUS_SLOTS; ++i)
        mFreeStatusSlots.push_back(i);
}

AsyncNativeFileManager::~AsyncNativeFileManager() = default;

void AsyncNativeFileManager::setBackend(IAsyncReadBackend* backend)
{
    mBackend = backend;
    mInitialized = false;
}

bool AsyncNativeFileManager::init(const char* path)
{
    mInitialized = false;
    if (mBackend == nullptr)
    {
        if (!mUnavailableReported)
            Log::getInstance().print(
                "[DirectStorage] Not available on Linux: asynchronous files are read through the ordinary file "
                "layer\n");
        mUnavailableReported = true;
        return false;
    }
    if (path == nullptr || !mBackend->init(path))
        return false;
    {
        ScopedLock lock(mLock);
        mFreeStatusSlots.clear();
        for (uint32_t i = 0; i < NUM_STATUS_SLOTS; ++i)
        {
            mFreeStatusSlots.push_back(i);
            mStatus[i].complete.store(false);
            mStatus[i].hresult.store(0);
        }
        mCounters = Counters();
    }
    Log::getInstance().print("[DirectStorage] Init success\n");
    mInitialized = true;
    return true;
}

DirectStorageAsyncNativeFile* AsyncNativeFileManager::openFile(const char* path)
{
    if (path == nullptr || !mInitialized)
        return nullptr;
    int64_t size = 0;
    uint32_t error = 0;
    if (!mBackend->openFile(path, size, error))
    {
        Log::getInstance().printError("[DirectStorage] Failed to open file: %s (hr: %lu)\n", path,
                                      static_cast<unsigned long>(error));
        return nullptr;
    }
    auto* file = new DirectStorageAsyncNativeFile(path, size, this);
    ScopedLock lock(mLock);
    ++mCounters.openFiles;
    mCounters.maxOpenFiles = std::max(mCounters.maxOpenFiles, mCounters.openFiles);
    return file;
}

void AsyncNativeFileManager::onFileClosed()
{
    ScopedLock lock(mLock);
    if (mCounters.openFiles > 0)
        --mCounters.openFiles;
    ++mCounters.closedFiles;
}

bool AsyncNativeFileManager::acquireStatusSlot(DirectStorageReadHandle& out, bool texture)
{
    ScopedLock lock(mLock);
    if (mFreeStatusSlots.empty())
    {
        Log::getInstance().printError("[DirectStorage] Too many read at the same time\n");
        return false;
    }
    out.statusSlot = mFreeStatusSlots.back();
    mFreeStatusSlots.pop_back();
    mStatus[out.statusSlot].complete.store(false);
    mStatus[out.statusSlot].hresult.store(0);
    out.requestId = mNextRequestId++;
    uint32_t& pending = texture ? mCounters.textureReadsPending : mCounters.readsPending;
    uint32_t& maxPending = texture ? mCounters.textureReadsMaxPending : mCounters.readsMaxPending;
    ++pending;
    maxPending = std::max(maxPending, pending);
    return true;
}

uint32_t AsyncNativeFileManager::chooseQueue(File& file, bool highPriority)
{
    if (file.getType() == File::TYPE_DISK)
        return highPriority ? QUEUE_HIGH : QUEUE_NORMAL;
    return QUEUE_MEMORY;
}

void AsyncNativeFileManager::enqueueRead(DirectStorageReadHandle& out, File& file, uint8_t kind, uint64_t offset,
                                         void* destination, uint32_t size, uint32_t uncompressedSize,
                                         const char* debugName, bool highPriority)
{
    out = DirectStorageReadHandle();
    if (!file.isOpen())
    {
        Log::getInstance().printError("[DirectStorage] Can't read from closed file\n");
        return;
    }
    if (!mInitialized)
    {
        // Nothing could ever carry the read out; the caller reads through the file instead.
        Log::getInstance().printError("[DirectStorage] Can't read before the service is initialised\n");
        out.result = DirectStorageReadHandle::RESULT_OTHER;
        return;
    }
    if (!acquireStatusSlot(out, false))
        return;
    const uint32_t queueIndex = chooseQueue(file, highPriority);
    ReadQueue& queue = mQueues[queueIndex];
    ScopedLock lock(queue.mutex);
    AsyncReadRequest request;
    request.tag = out.requestId;
    request.file = &file;
    request.debugName = debugName;
    if (kind == KIND_RAW)
    {
        for (uint32_t done = 0; done < size;)
        {
            const uint32_t piece = std::min(size - done, MAX_REQUEST_SIZE);
            request.offset = offset + done;
            request.destination = static_cast<uint8_t*>(destination) + done;
            request.size = piece;
            request.uncompressedSize = piece;
            queue.queued.push_back(request);
            ++queue.pending;
            done += piece;
        }
    }
    else if (kind == KIND_GDEFLATE)
    {
        request.offset = offset;
        request.destination = destination;
        request.size = size;
        request.uncompressedSize = uncompressedSize;
        request.compression = AsyncReadRequest::COMPRESSION_GDEFLATE;
        queue.queued.push_back(request);
        ++queue.pending;
    }
    AsyncReadRequest status;
    status.tag = out.requestId;
    status.statusSlot = out.statusSlot;
    queue.queued.push_back(status);
    if (queue.pending >= SUBMIT_THRESHOLD)
        submitQueue(queueIndex);
}

void AsyncNativeFileManager::submitQueue(uint32_t queueIndex)
{
    ReadQueue& queue = mQueues[queueIndex];
    queue.pending = 0;
    if (queue.queued.empty())
        return;
    std::vector<AsyncReadRequest> requests;
    requests.swap(queue.queued);
    if (mBackend != nullptr)
    {
        mBackend->submit(queueIndex, requests);
        return;
    }
    // Without a back end nothing reads: every read completes as failed rather than never.
    for (const AsyncReadRequest& request : requests)
    {
        if (request.isStatusWrite())
            completeStatus(request.statusSlot, async_native_file_detail::HRESULT_E_FAIL);
    }
}

void AsyncNativeFileManager::submitAll()
{
    for (uint32_t queueIndex : async_native_file_detail::QUEUE_ORDER)
    {
        ReadQueue& queue = mQueues[queueIndex];
        ScopedLock lock(queue.mutex);
        if (queue.pending > 0 || !queue.queued.empty())
            submitQueue(queueIndex);
    }
}

void AsyncNativeFileManager::completeStatus(uint32_t slot, int32_t hresult)
{
    if (slot >= NUM_STATUS_SLOTS)
        return;
    mStatus[slot].hresult.store(hresult, std::memory_order_relaxed);
    mStatus[slot].complete.store(true, std::memory_order_release);
}

int32_t AsyncNativeFileManager::resultCode(int32_t hresult)
{
    if (hresult >= 0)
        return DirectStorageReadHandle::RESULT_OK;
    if (hresult == async_native_file_detail::HRESULT_E_FAIL)
        return DirectStorageReadHandle::RESULT_FAIL;
    if (hresult == async_native_file_detail::HRESULT_STORAGE_A)
        return DirectStorageReadHandle::RESULT_STORAGE_ERROR_A;
    if (hresult == async_native_file_detail::HRESULT_STORAGE_B)
        return DirectStorageReadHandle::RESULT_STORAGE_ERROR_B;
    return DirectStorageReadHandle::RESULT_OTHER;
}

void AsyncNativeFileManager::releaseStatusSlot(uint32_t slot, bool texture, bool count)
{
    ScopedLock lock(mLock);
    mStatus[slot].complete.store(false);
    mFreeStatusSlots.push_back(slot);
    if (!count)
        return;
    uint32_t& pending = texture ? mCounters.textureReadsPending : mCounters.readsPending;
    if (pending > 0)
        --pending;
    ++(texture ? mCounters.textureReadsFinished : mCounters.readsFinished);
}

bool AsyncNativeFileManager::takeCompletion(DirectStorageReadHandle& handle, bool texture, bool count)
{
    if (handle.isEmpty())
        return true;
    StatusEntry& entry = mStatus[handle.statusSlot];
    if (!entry.complete.load(std::memory_order_acquire))
        return false;
    handle.result = resultCode(entry.hresult.load(std::memory_order_relaxed));
    releaseStatusSlot(handle.statusSlot, texture, count);
    handle.statusSlot = DirectStorageReadHandle::NO_SLOT;
    return true;
}

bool AsyncNativeFileManager::pollRead(DirectStorageReadHandle& handle)
{
    return takeCompletion(handle, false, true);
}

bool AsyncNativeFileManager::pollTextureReadCompletion(DirectStorageReadHandle& handle, bool canceled)
{
    return takeCompletion(handle, true, !canceled);
}

void AsyncNativeFileManager::cancelRequests(uint64_t tag)
{
    for (uint32_t queueIndex : async_native_file_detail::QUEUE_ORDER)
    {
        ReadQueue& queue = mQueues[queueIndex];
        ScopedLock lock(queue.mutex);
        // The status write stays: the read still completes, so its slot comes back when polled.
        std::vector<AsyncReadRequest>& queued = queue.queued;
        queued.erase(std::remove_if(queued.begin(), queued.end(),
                                    [tag](const AsyncReadRequest& r) { return r.tag == tag && !r.isStatusWrite(); }),
                     queued.end());
        if (mBackend != nullptr)
            mBackend->cancel(queueIndex, tag);
    }
}

void AsyncNativeFileManager::addCanceledRead(bool texture)
{
    ScopedLock lock(mLock);
    uint32_t& pending = texture ? mCounters.textureReadsPending : mCounters.readsPending;
    if (pending > 0)
        --pending;
    ++(texture ? mCounters.textureReadsCanceled : mCounters.readsCanceled);
}

AsyncNativeFileManager::Counters AsyncNativeFileManager::getCounters()
{
    ScopedLock lock(mLock);
    return mCounters;
}

uint32_t AsyncNativeFileManager::getNumQueuedRequests(uint32_t queueIndex, bool includeStatusWrites)
{
    if (queueIndex >= NUM_QUEUES)
        return 0;
    ReadQueue& queue = mQueues[queueIndex];
    ScopedLock lock(queue.mutex);
    uint32_t count = 0;
    for (const AsyncReadRequest& request : queue.queued)
        count += includeStatusWrites || !request.isStatusWrite() ? 1 : 0;
    return count;
}

uint32_t AsyncNativeFileManager::getPending(uint32_t queueIndex)
{
    if (queueIndex >= NUM_QUEUES)
        return 0;
    ReadQueue& queue = mQueues[queueIndex];
    ScopedLock lock(queue.mutex);
    return queue.pending;
}

uint32_t AsyncNativeFileManager::getNumFreeStatusSlots()
{
    ScopedLock lock(mLock);
    return static_cast<uint32_t>(mFreeStatusSlots.size());
}
