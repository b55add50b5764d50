#pragma once
// Downloads small web resources (in practice images addressed by URL) on a pool of worker threads
// "Vantor WebResourceManager" and keeps the bytes in memory for the callers that asked for them.
// Entries are reference counted by URL; finished entries nobody holds stay cached until the cached
// data exceeds 64 MiB or a flush is asked for, and then go least recently requested first.
//
// requestResource, releaseResource, getResourceData, purge and flush run on the main thread; the
// lock guards only what the workers share with it (the queue, the counters and each entry's state,
// success flag and data).
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Semaphore.h"

class Thread;

class WebResourceManager
{
public:
    static constexpr uint32_t NUM_PERMANENT_WORKERS = 4;
    static constexpr uint32_t MAX_WORKERS = 50;
    static constexpr uint32_t MAX_CACHED_BYTES = 64u * 1024 * 1024;
    // Largest body one download may bring; a larger one fails, so one bad address cannot fill memory.
    static constexpr uint64_t MAX_RESOURCE_SIZE = 16u * 1024 * 1024;
    static constexpr const char* USER_AGENT = "Vantor Engine";

    enum State : int32_t
    {
        STATE_QUEUED = 0,
        STATE_DOWNLOADING = 1,
        STATE_DONE = 2,
    };

    struct WebResource
    {
        std::string url;
        std::string data;
        bool ok = false;
        int32_t refCount = 0;
        int32_t state = STATE_QUEUED;
    };

    // One per worker thread; its address is the thread's user data.
    struct WebResourceWorker
    {
        WebResourceManager* manager = nullptr;
        Thread* thread = nullptr;
        std::atomic<bool> finished{false};
        bool singleShot = false;
    };

    static WebResourceManager& getInstance();

    // Starts numPermanentWorkers workers (the process-wide manager starts 4).
    explicit WebResourceManager(uint32_t numPermanentWorkers = NUM_PERMANENT_WORKERS,
                                uint64_t maxResourceSize = MAX_RESOURCE_SIZE);
    // Stops every worker (aborting running transfers) and frees every entry.
    ~WebResourceManager();
    WebResourceManager(const WebResourceManager&) = delete;
    WebResourceManager& operator=(const WebResourceManager&) = delete;

    // Takes a reference to the URL, queueing its download on the first request.
    void requestResource(const std::string& url);
    // Drops one reference; a URL never requested changes nothing.
    void releaseResource(const std::string& url);
    // The bytes once the download finished successfully, else null and size 0. Valid while the
    // caller holds a reference to the URL.
    const uint8_t* getResourceData(const std::string& url, uint32_t& outSize);
    // Frees unreferenced finished entries while over the cache limit (all of them after a flush
    // request) and joins finished single-shot workers.
    void purge();
    // Drops every finished unreferenced entry.
    void flush();
    // Starts one worker; a single-shot worker drains the queue once and ends.
    void addWorker(bool singleShot);

    // Thread entry of a worker: runs the loop of its manager, then marks the worker finished.
    static int workerThreadMain(void* worker, const std::atomic<bool>* stopRequested);
    // The worker loop: one HTTPS request for the thread's whole life; waits on the request
    // semaphore and downloads queued entries one after another until the stop flag is set.
    void runWorker(bool singleShot, const std::atomic<bool>* stopRequested);

    uint32_t getNumWorkers() const { return static_cast<uint32_t>(mWorkers.size()); }
    WebResourceWorker* getWorker(uint32_t index) const { return mWorkers[index]; }
    int32_t getBusyWorkers();
    uint32_t getCachedBytes();
    // State of a URL's entry (-1 without one), read under the lock.
    int32_t getState(const std::string& url);
    int32_t getRefCount(const std::string& url) const;

private:
    WebResource* findEntry(const std::string& url) const;

    std::vector<WebResourceWorker*> mWorkers;
    Semaphore mRequestSemaphore;
    CriticalSection mLock;
    std::deque<WebResource*> mQueue;
    int32_t mBusyWorkers;
    uint32_t mCachedBytes;
    bool mFlushRequested;
    // Most recently requested first.
    std::list<WebResource*> mEntries;
    std::map<std::string, std::list<WebResource*>::iterator> mUrlMap;
    uint64_t mMaxResourceSize;
};
