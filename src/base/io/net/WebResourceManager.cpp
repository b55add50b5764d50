#include "base/io/net/WebResourceManager.h"

#include "base/io/net/WebSiteAddresses.h"

#include "base/io/net/CurlHTTPSRequest.h"
#include "base/misc/Thread.h"

WebResourceManager& WebResourceManager::getInstance()
{
    static WebResourceManager instance;
    return instance;
}

WebResourceManager::WebResourceManager(uint32_t numPermanentWorkers, uint64_t maxResourceSize)
    : mRequestSemaphore(0), mBusyWorkers(0), mCachedBytes(0), mFlushRequested(false), mMaxResourceSize(maxResourceSize)
{
    for (uint32_t i = 0; i < numPermanentWorkers && i < MAX_WORKERS; ++i)
        addWorker(false);
}

WebResourceManager::~WebResourceManager()
{
    for (WebResourceWorker* worker : mWorkers)
        worker->thread->requestStop();
    mRequestSemaphore.release(static_cast<uint32_t>(mWorkers.size()));
    for (WebResourceWorker* worker : mWorkers)
    {
        worker->thread->join();
        delete worker->thread;
        delete worker;
    }
    mWorkers.clear();
    for (WebResource* entry : mEntries)
        delete entry;
    mEntries.clear();
    mUrlMap.clear();
    mQueue.clear();
}

void WebResourceManager::addWorker(bool singleShot)
{
    WebResourceWorker* worker = new WebResourceWorker();
    worker->manager = this;
    worker->singleShot = singleShot;
    worker->thread = new Thread();
    if (worker->thread->start(&WebResourceManager::workerThreadMain, worker, Thread::NO_AFFINITY,
                              "Vantor WebResourceManager", 2, 0x80000) == 0xFFFFFFFFu)
    {
        // The thread could not be created (reported by the thread layer); nothing to keep.
        delete worker->thread;
        delete worker;
        return;
    }
    mWorkers.push_back(worker);
}

int WebResourceManager::workerThreadMain(void* userData, const std::atomic<bool>* stopRequested)
{
    WebResourceWorker* worker = static_cast<WebResourceWorker*>(userData);
    worker->manager->runWorker(worker->singleShot, stopRequested);
    worker->finished.store(true);
    return 0;
}

void WebResourceManager::runWorker(bool singleShot, const std::atomic<bool>* stopRequested)
{
    CurlHTTPSRequest request;
    if (request.init())
    {
        request.setUserAgent(USER_AGENT);
        // The referer is the web-site setting; without one no referer is sent.
        const std::string referer = WebSiteAddresses::getInstance().siteBaseAddress;
        if (!referer.empty())
            request.setReferer(referer.c_str());
        request.setAbortFlag(stopRequested);
        request.setMaxResponseSize(mMaxResourceSize);
    }
    while (!stopRequested->load())
    {
        mRequestSemaphore.wait();
        if (stopRequested->load())
            break;
        for (;;)
        {
            WebResource* entry = nullptr;
            {
                ScopedLock lock(mLock);
                if (mQueue.empty())
                    break;
                entry = mQueue.front();
                mQueue.pop_front();
                entry->state = STATE_DOWNLOADING;
                ++mBusyWorkers;
            }
            // The download runs without the lock; nobody else touches an entry while it downloads.
            std::string data;
            bool ok = request.get(entry->url.c_str(), data, nullptr, nullptr);
            if (!ok)
                data.clear();
            ScopedLock lock(mLock);
            entry->data.swap(data);
            entry->ok = ok;
            entry->state = STATE_DONE;
            --mBusyWorkers;
            mCachedBytes += static_cast<uint32_t>(entry->data.size());
        }
        if (singleShot)
            break;
    }
}

WebResourceManager::WebResource* WebResourceManager::findEntry(const std::string& url) const
{
    auto it = mUrlMap.find(url);
    return it != mUrlMap.end() ? *it->second : nullptr;
}

void WebResourceManager::requestResource(const std::string& url)
{
    purge();
    auto found = mUrlMap.find(url);
    if (found != mUrlMap.end())
    {
        // Requested again: the entry becomes the most recent one. A failed entry stays failed
        // until it is purged.
        WebResource* entry = *found->second;
        ++entry->refCount;
        mEntries.splice(mEntries.begin(), mEntries, found->second);
        return;
    }
    WebResource* entry = new WebResource();
    entry->url = url;
    entry->refCount = 1;
    entry->state = STATE_QUEUED;
    mEntries.push_front(entry);
    mUrlMap[url] = mEntries.begin();

    ScopedLock lock(mLock);
    mQueue.push_back(entry);
    bool allBusy = mBusyWorkers == static_cast<int32_t>(mWorkers.size());
    lock.unlock();
    if (allBusy && mWorkers.size() < MAX_WORKERS)
        addWorker(true);
    mRequestSemaphore.release();
}

void WebResourceManager::releaseResource(const std::string& url)
{
    WebResource* entry = findEntry(url);
    if (entry == nullptr)
        return;
    --entry->refCount;
    purge();
}

const uint8_t* WebResourceManager::getResourceData(const std::string& url, uint32_t& outSize)
{
    purge();
    WebResource* entry = findEntry(url);
    if (entry != nullptr)
    {
        ScopedLock lock(mLock);
        if (entry->state == STATE_DONE && entry->ok)
        {
            outSize = static_cast<uint32_t>(entry->data.size());
            return reinterpret_cast<const uint8_t*>(entry->data.data());
        }
    }
    outSize = 0;
    return nullptr;
}

void WebResourceManager::purge()
{
    {
        ScopedLock lock(mLock);
        while (mCachedBytes > MAX_CACHED_BYTES || mFlushRequested)
        {
            auto victim = mEntries.end();
            for (auto it = mEntries.end(); it != mEntries.begin();)
            {
                --it;
                if ((*it)->state == STATE_DONE && (*it)->refCount <= 0)
                {
                    victim = it;
                    break;
                }
            }
            if (victim == mEntries.end())
                break;
            WebResource* entry = *victim;
            mUrlMap.erase(entry->url);
            mEntries.erase(victim);
            mCachedBytes -= static_cast<uint32_t>(entry->data.size());
            delete entry;
        }
    }
    mFlushRequested = false;

    for (size_t i = 0; i < mWorkers.size();)
    {
        WebResourceWorker* worker = mWorkers[i];
        if (!worker->finished.load())
        {
            ++i;
            continue;
        }
        worker->thread->join();
        delete worker->thread;
        delete worker;
        mWorkers.erase(mWorkers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void WebResourceManager::flush()
{
    mFlushRequested = true;
    purge();
}

int32_t WebResourceManager::getBusyWorkers()
{
    ScopedLock lock(mLock);
    return mBusyWorkers;
}

uint32_t WebResourceManager::getCachedBytes()
{
    ScopedLock lock(mLock);
    return mCachedBytes;
}

int32_t WebResourceManager::getState(const std::string& url)
{
    WebResource* entry = findEntry(url);
    if (entry == nullptr)
        return -1;
    ScopedLock lock(mLock);
    return entry->state;
}

int32_t WebResourceManager::getRefCount(const std::string& url) const
{
    WebResource* entry = findEntry(url);
    return entry != nullptr ? entry->refCount : 0;
}
