#include "base/misc/StreamingManager.h"

#include <algorithm>

#include "base/misc/EngineServices.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/PlatformThread.h"

EngineServices& EngineServices::getInstance()
{
    static EngineServices services;
    return services;
}

Streamable::~Streamable()
{
    int32_t mode = mStreamingMode.load(std::memory_order_acquire);
    if (mode != MODE_NONE)
        StreamingManager::getInstance().removeStreamable(this, mode);
}

bool StreamableCallback::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem* scriptSystem)
{
    if (mListener != nullptr)
        mListener->onStreamingCallback(getStreamingMode(), mArgument, scriptSystem);
    setStreamingState(STATE_LOADED);
    StreamingManager::getInstance().returnToPool(this);
    return true;
}

StreamingManager& StreamingManager::getInstance()
{
    // Never destroyed: streamables owned by static objects may unregister during process exit.
    static StreamingManager* instance = new StreamingManager();
    return *instance;
}

bool StreamingManager::addStreamable(Streamable* streamable, int32_t mode)
{
    if (mode == Streamable::MODE_SYNCHRONOUS)
    {
        EngineServices& services = EngineServices::getInstance();
        int32_t state = streamable->getStreamingState();
        streamable->mStreamingMode.store(Streamable::MODE_SYNCHRONOUS);
        bool result = true;
        while (state != Streamable::STATE_LOADED && state != Streamable::STATE_FAILED)
        {
            result = streamable->stream(services.renderDevice, services.audioDevice, services.scriptSystem);
            state = streamable->getStreamingState();
            // Lets background work the object waits for make progress.
            if (state != Streamable::STATE_LOADED && state != Streamable::STATE_FAILED)
                platformYieldThread();
        }
        streamable->mStreamingMode.store(Streamable::MODE_NONE, std::memory_order_release);
        return result;
    }
    if (mode == Streamable::MODE_QUEUED)
    {
        // The mode is set first: the stepping thread may finish the object before enqueue returns.
        streamable->mStreamingMode.store(Streamable::MODE_QUEUED, std::memory_order_release);
        enqueue(streamable);
    }
    return true;
}

void StreamingManager::enqueue(Streamable* streamable)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mIncoming.mutex);
        mIncoming.queue.push_back(streamable);
    }
    mPendingCount.fetch_add(1);
}

void StreamingManager::addCallback(IStreamingCallback* listener, void* argument, int32_t mode)
{
    if (mode == Streamable::MODE_SYNCHRONOUS)
    {
        listener->onStreamingCallback(Streamable::MODE_SYNCHRONOUS, argument, nullptr);
        return;
    }
    if (mode != Streamable::MODE_QUEUED)
        return;
    StreamableCallback* callback = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mPoolMutex);
        // A carrier back in the pool is reusable once the step that delivered it has let go of it
        // (its mode is cleared last).
        for (size_t i = mCallbackPool.size(); i-- > 0;)
        {
            if (mCallbackPool[i]->getStreamingMode() == Streamable::MODE_NONE)
            {
                callback = mCallbackPool[i];
                mCallbackPool.erase(mCallbackPool.begin() + std::ptrdiff_t(i));
                break;
            }
        }
    }
    if (callback == nullptr)
        callback = new StreamableCallback();
    callback->setStreamingState(Streamable::STATE_IDLE);
    callback->mListener = listener;
    callback->mArgument = argument;
    callback->mStreamingMode.store(Streamable::MODE_QUEUED, std::memory_order_release);
    enqueue(callback);
}

void StreamingManager::returnToPool(StreamableCallback* callback)
{
    std::lock_guard<std::recursive_mutex> lock(mPoolMutex);
    mCallbackPool.push_back(callback);
}

bool StreamingManager::eraseFrom(StreamableQueue& queue, Streamable* streamable)
{
    std::lock_guard<std::recursive_mutex> lock(queue.mutex);
    auto it = std::find(queue.queue.begin(), queue.queue.end(), streamable);
    if (it == queue.queue.end())
        return false;
    queue.queue.erase(it);
    return true;
}

void StreamingManager::release(Streamable* streamable)
{
    mPendingCount.fetch_sub(1);
    streamable->mStreamingMode.store(Streamable::MODE_NONE, std::memory_order_release);
}

void StreamingManager::removeStreamable(Streamable* streamable, int32_t mode)
{
    if (mode != Streamable::MODE_QUEUED)
        return;
    if (eraseFrom(mIncoming, streamable) || eraseFrom(mReady, streamable))
    {
        release(streamable);
        return;
    }
    // On the stepping thread (from inside a stream) this re-enters; on any other thread it waits
    // until the running step is done with the streamable.
    std::lock_guard<std::recursive_mutex> lock(mCurrentMutex);
    if (mCurrent.load() == streamable)
    {
        mCurrent.store(nullptr);
        release(streamable);
    }
}

bool StreamingManager::step(bool& keepGoing)
{
    keepGoing = false;
    if (mCurrent.load() == nullptr && mPendingCount.load() == 0)
        return false;
    std::lock_guard<std::recursive_mutex> currentLock(mCurrentMutex);
    Streamable* current = mCurrent.load();
    if (current == nullptr)
    {
        std::lock_guard<std::recursive_mutex> readyLock(mReady.mutex);
        if (mReady.queue.empty())
        {
            std::lock_guard<std::recursive_mutex> incomingLock(mIncoming.mutex);
            while (mReady.queue.size() < READY_QUEUE_SIZE && !mIncoming.queue.empty())
            {
                mReady.queue.push_back(mIncoming.queue.front());
                mIncoming.queue.pop_front();
            }
        }
        if (mReady.queue.empty())
            return false;
        current = mReady.queue.front();
        mReady.queue.pop_front();
        mCurrent.store(current);
    }

    if (current->getStreamingState() != Streamable::STATE_LOADED)
    {
        EngineServices& services = EngineServices::getInstance();
        current->stream(services.renderDevice, services.audioDevice, services.scriptSystem);
        if (mCurrent.load() != current)
        {
            // Removed (perhaps deleted) during its own step: it must not be touched again.
            keepGoing = true;
            return mPendingCount.load() != 0;
        }
    }

    int32_t state = current->getStreamingState();
    keepGoing = state != Streamable::STATE_YIELDING;
    if (state == Streamable::STATE_LOADED || state == Streamable::STATE_FAILED)
    {
        mCurrent.store(nullptr);
        int32_t before = mPendingCount.fetch_sub(1);
        // Last touch: a pooled callback may be reused from here on.
        current->mStreamingMode.store(Streamable::MODE_NONE, std::memory_order_release);
        return before > 1;
    }
    return state == Streamable::STATE_YIELDING || state == Streamable::STATE_IN_PROGRESS;
}

void StreamingManager::update(float budgetMilliseconds)
{
    if (mCurrent.load() == nullptr && mPendingCount.load() == 0)
        return;
    uint64_t start = queryPerformanceCounter();
    bool keepGoing = false;
    if (!step(keepGoing))
        return;
    bool limited = budgetMilliseconds >= 0.0f;
    while (true)
    {
        if (limited)
        {
            if (!keepGoing)
                break;
            if (ticksToMilliseconds(queryPerformanceCounter() - start) > double(budgetMilliseconds))
                break;
        }
        if (!step(keepGoing))
            break;
    }
}
