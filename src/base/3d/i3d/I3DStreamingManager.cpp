#include "base/3d/i3d/I3DStreamingManager.h"

#include <algorithm>
#include <mutex>

#include "base/3d/renderer/TextureStreamingManager.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"
#include "base/misc/StreamingManager.h"
#include "base/platform/Sleep.h"

namespace i3d_streaming_manager_detail
{
std::mutex gInstanceMutex;
I3DStreamingManager* gInstance = nullptr;
std::atomic<uint32_t> gNextRequestId{1};

void deleteTasks(std::vector<I3DStreamingManager::I3DLoadTask*>& tasks)
{
    for (I3DStreamingManager::I3DLoadTask* task : tasks)
        delete task;
    tasks.clear();
}
} // namespace i3d_streaming_manager_detail

void IStreamingCallback::deleteLoadedRoot(TransformGroup* root)
{
    delete root;
}

I3DStreamingManager::I3DLoadTask::I3DLoadTask() = default;

I3DStreamingManager::I3DLoadTask::~I3DLoadTask()
{
    if (loader)
        delete loader->takeRootNode();
    delete callback;
}

I3DStreamingManager& I3DStreamingManager::getInstance()
{
    using namespace i3d_streaming_manager_detail;
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    if (!gInstance)
        gInstance = new I3DStreamingManager();
    return *gInstance;
}

bool I3DStreamingManager::exists()
{
    using namespace i3d_streaming_manager_detail;
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    return gInstance != nullptr;
}

void I3DStreamingManager::destroyInstance()
{
    using namespace i3d_streaming_manager_detail;
    I3DStreamingManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(gInstanceMutex);
        instance = gInstance;
        gInstance = nullptr;
    }
    delete instance;
}

uint32_t I3DStreamingManager::allocateRequestId()
{
    using namespace i3d_streaming_manager_detail;
    uint32_t id = gNextRequestId.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do
    {
        if (id == 0)
            id = 1;
        next = id == 0xFFFFFFFFu ? 1 : id + 1;
    } while (!gNextRequestId.compare_exchange_weak(id, next, std::memory_order_relaxed));
    return id == 0 ? 1 : id;
}

void I3DStreamingManager::setNextRequestId(uint32_t id)
{
    i3d_streaming_manager_detail::gNextRequestId.store(id == 0 ? 1 : id);
}

I3DStreamingManager::I3DStreamingManager()
{
    mThread.start(&I3DStreamingManager::streamThread, this, Thread::NO_AFFINITY, THREAD_NAME, 2, THREAD_STACK_SIZE);
}

I3DStreamingManager::~I3DStreamingManager()
{
    if (trace())
        Log::getInstance().print("I3DStreamingManager:dtor\n");
    cancelAllI3DLoadTasks(true);
    if (mThread.isStarted())
    {
        mThread.requestStop();
        mWakeEvent.signal();
        mThread.join();
    }
    // Loads that were parsed finish their queued steps before their loaders go.
    StreamingManager::getInstance().update(-1.0f);
    ScopedLock lock(mLock);
    i3d_streaming_manager_detail::deleteTasks(mNormalQueue);
    i3d_streaming_manager_detail::deleteTasks(mLowPriorityQueue);
}

uint32_t I3DStreamingManager::addI3DLoadTask(const char* fileName, bool addToPhysics, bool runOnCreate,
                                             splitShapeContext* splitContext, bool printTiming,
                                             IStreamingCallback* callback, bool lowPriority, bool noDelay)
{
    I3DLoadTask* task = new I3DLoadTask();
    // The whole name: a cut name would load some other file or none.
    task->fileName = fileName ? fileName : "";
    task->addToPhysics = addToPhysics;
    task->runOnCreate = runOnCreate;
    task->printTiming = printTiming;
    task->splitContext = splitContext;
    task->callback = callback;
    task->loader = std::make_unique<I3DLoad>(&task->cancelled);
    task->requestId = allocateRequestId();
    {
        ScopedLock lock(mLock);
        task->callbackDelay = noDelay ? 0.0f : mMinDelay + MathUtil::getRandomFloat() * (mMaxDelay - mMinDelay);
    }
    const uint32_t id = task->requestId;
    if (trace())
        Log::getInstance().print("I3DStreamingManager:addI3DLoadTask '%s' req id %u pri %s\n", task->fileName.c_str(),
                                 id, lowPriority ? "Low" : "Normal");
    {
        ScopedLock lock(mLock);
        (lowPriority ? mLowPriorityQueue : mNormalQueue).push_back(task);
    }
    mWakeEvent.signal();
    return id;
}

void I3DStreamingManager::dropResults(I3DLoadTask* task)
{
    const int32_t state = task->state.load();
    if (!task->taken || state == STATE_FINISHED)
        delete task->loader->takeRootNode();
    delete task->callback;
    task->callback = nullptr;
}

void I3DStreamingManager::cancelI3DLoadTasks(uint32_t requestId)
{
    if (trace())
        Log::getInstance().print("I3DStreamingManager:cancelI3DLoadTasks(%u, %s)\n", requestId, "true");
    ScopedLock lock(mLock);
    for (std::vector<I3DLoadTask*>* queue : {&mNormalQueue, &mLowPriorityQueue})
    {
        for (I3DLoadTask* task : *queue)
        {
            if (task->requestId != requestId)
                continue;
            task->cancelled.store(1);
            task->callbackDelay = 0.0f;
            dropResults(task);
        }
    }
}

void I3DStreamingManager::cancelAllI3DLoadTasks(bool deleteResults)
{
    if (trace())
        Log::getInstance().print("I3DStreamingManager:cancelAllI3DLoadTasks(%s, %s)\n",
                                 deleteResults ? "true" : "false", "false");
    ScopedLock lock(mLock);
    for (std::vector<I3DLoadTask*>* queue : {&mNormalQueue, &mLowPriorityQueue})
    {
        for (I3DLoadTask* task : *queue)
        {
            task->cancelled.store(1);
            task->callbackDelay = 0.0f;
            if (deleteResults)
                dropResults(task);
        }
    }
}

void I3DStreamingManager::update(float elapsedSeconds, uint32_t maxCallbacks, uint32_t onlyRequestId)
{
    std::vector<I3DLoadTask*> issued;
    {
        ScopedLock lock(mLock);
        issued.reserve(std::min<size_t>(mNormalQueue.size() + mLowPriorityQueue.size(), maxCallbacks));
        uint32_t budget = maxCallbacks;
        for (std::vector<I3DLoadTask*>* queue : {&mNormalQueue, &mLowPriorityQueue})
        {
            auto keep = queue->begin();
            for (I3DLoadTask* task : *queue)
            {
                const bool matches = onlyRequestId == 0 || task->requestId == onlyRequestId;
                // A cancelled task the thread never took has nothing to wait for.
                if (matches && !task->taken && task->cancelled.load() != 0)
                {
                    task->taken = true;
                    task->loadReturned = true;
                    task->state.store(STATE_FINISHED);
                }
                const bool finished = task->state.load() == STATE_FINISHED && (!task->taken || task->loadReturned);
                if (matches && finished && task->callbackDelay <= elapsedSeconds && budget > 0)
                {
                    issued.push_back(task);
                    --budget;
                    continue;
                }
                task->totalTime += elapsedSeconds;
                if (matches && finished)
                    task->callbackDelay -= elapsedSeconds;
                *keep++ = task;
            }
            queue->erase(keep, queue->end());
        }
    }
    for (I3DLoadTask* task : issued)
        issue(task);
}

void I3DStreamingManager::issue(I3DLoadTask* task)
{
    const bool cancelled = task->cancelled.load() != 0;
    if (trace())
        Log::getInstance().print("I3DStreamingManager:Issuing callback for %u (%s) result %u%s\n", task->requestId,
                                 task->fileName.c_str(), task->result, cancelled ? " (cancelled)" : "");
    TransformGroup* root = task->loader->takeRootNode();
    uint32_t result = task->result;
    if (cancelled)
        result = RESULT_CANCELLED;
    if (result != RESULT_SUCCESS)
    {
        delete root;
        root = nullptr;
    }
    IStreamingCallback* callback = task->callback;
    task->callback = nullptr;
    if (callback)
        callback->onLoaded(task->requestId, root, result);
    else
        delete root;
    delete callback;
    delete task;
}

I3DStreamingManager::I3DLoadTask* I3DStreamingManager::findTask(uint32_t requestId)
{
    for (std::vector<I3DLoadTask*>* queue : {&mNormalQueue, &mLowPriorityQueue})
    {
        for (I3DLoadTask* task : *queue)
        {
            if (task->requestId == requestId)
                return task;
        }
    }
    return nullptr;
}

bool I3DStreamingManager::hasI3DLoadTask(uint32_t requestId)
{
    ScopedLock lock(mLock);
    return findTask(requestId) != nullptr;
}

bool I3DStreamingManager::isBusy()
{
    ScopedLock lock(mLock);
    return !mNormalQueue.empty() || !mLowPriorityQueue.empty();
}

bool I3DStreamingManager::getTaskInfo(uint32_t requestId, int32_t& state, std::string& fileName,
                                      IStreamingCallback*& callback)
{
    float totalTime = 0.0f;
    return getTaskInfo(requestId, state, totalTime, fileName, callback);
}

bool I3DStreamingManager::getTaskInfo(uint32_t requestId, int32_t& state, float& totalTime, std::string& fileName,
                                      IStreamingCallback*& callback)
{
    ScopedLock lock(mLock);
    I3DLoadTask* task = findTask(requestId);
    if (!task)
    {
        state = 0;
        totalTime = 0.0f;
        fileName.clear();
        callback = nullptr;
        return false;
    }
    state = task->state.load();
    totalTime = task->totalTime;
    fileName = task->fileName;
    callback = task->callback;
    return true;
}

void I3DStreamingManager::getRequestIds(std::vector<uint32_t>& out)
{
    out.clear();
    ScopedLock lock(mLock);
    out.reserve(mNormalQueue.size() + mLowPriorityQueue.size());
    for (std::vector<I3DLoadTask*>* queue : {&mNormalQueue, &mLowPriorityQueue})
        for (I3DLoadTask* task : *queue)
            out.push_back(task->requestId);
}

void I3DStreamingManager::waitI3DLoadTask(uint32_t requestId)
{
    if (trace())
        Log::getInstance().print("I3DStreamingManager:waitI3DLoadTask(%u)\n", requestId);
    I3DLoadTask* takenOver = nullptr;
    {
        ScopedLock lock(mLock);
        I3DLoadTask* task = findTask(requestId);
        if (!task)
            return;
        task->callbackDelay = 0.0f;
        if (!task->taken && task->cancelled.load() == 0)
        {
            task->taken = true;
            takenOver = task;
        }
    }
    // Not picked by the thread yet: load it here, finishing steps included.
    if (takenOver)
        loadTask(takenOver, Streamable::MODE_SYNCHRONOUS);

    while (true)
    {
        {
            ScopedLock lock(mLock);
            I3DLoadTask* task = findTask(requestId);
            if (!task)
                return;
            task->callbackDelay = 0.0f;
        }
        StreamingManager::getInstance().update(5.0f);
        update(0.0f, 1, requestId);
        if (!hasI3DLoadTask(requestId))
            return;
        // The thread is parsing it: give it the processor.
        sleepMicroseconds(1000);
    }
}

void I3DStreamingManager::onStreamFinished(void* userData)
{
    I3DLoadTask* task = static_cast<I3DLoadTask*>(userData);
    ScopedLock lock(mLock);
    task->state.store(STATE_FINISHED);
}

void I3DStreamingManager::onStreamingCallback(int32_t, void* argument, LuauScriptSystem*)
{
    onStreamFinished(argument);
}

void I3DStreamingManager::setCallbackDelays(float minimumSeconds, float maximumSeconds)
{
    ScopedLock lock(mLock);
    mMinDelay = minimumSeconds;
    mMaxDelay = maximumSeconds;
}

void I3DStreamingManager::setProcessLowPriority(bool enabled)
{
    {
        ScopedLock lock(mLock);
        mProcessLowPriority = enabled;
    }
    if (enabled)
        mWakeEvent.signal();
}

bool I3DStreamingManager::getProcessLowPriority()
{
    ScopedLock lock(mLock);
    return mProcessLowPriority;
}

I3DStreamingManager::I3DLoadTask* I3DStreamingManager::takeNextTask()
{
    ScopedLock lock(mLock);
    for (I3DLoadTask* task : mNormalQueue)
    {
        if (!task->taken)
        {
            task->taken = true;
            return task;
        }
    }
    if (!mProcessLowPriority)
        return nullptr;
    for (I3DLoadTask* task : mLowPriorityQueue)
    {
        if (!task->taken)
        {
            task->taken = true;
            return task;
        }
    }
    return nullptr;
}

void I3DStreamingManager::loadTask(I3DLoadTask* task, int32_t streamingMode)
{
    task->state.store(STATE_LOADING);
    const int32_t error =
        task->loader->load(task->fileName.c_str(), streamingMode, task->printTiming, task->addToPhysics,
                           task->runOnCreate, task->splitContext, this, task, &task->state);
    const uint32_t result = error == I3DLoad::ERROR_NONE        ? RESULT_SUCCESS
                            : error == I3DLoad::ERROR_NOT_FOUND ? RESULT_NOT_FOUND
                                                                : RESULT_FAILED;
    if (trace())
        Log::getInstance().print("I3DStreamingManager:background load of %u file '%s' had result %u\n", task->requestId,
                                 task->fileName.c_str(), static_cast<uint32_t>(error));
    ScopedLock lock(mLock);
    task->result = result;
    task->loadReturned = true;
}

int I3DStreamingManager::streamThread(void* userData, const std::atomic<bool>* stopRequested)
{
    static_cast<I3DStreamingManager*>(userData)->runThread(stopRequested);
    return 0;
}

void I3DStreamingManager::runThread(const std::atomic<bool>* stopRequested)
{
    while (true)
    {
        mWakeEvent.wait(Event::INFINITE_WAIT);
        if (stopRequested->load())
            return;
        if (trace())
            Log::getInstance().print("I3DStreamingManager:streamThread awakens\n");
        while (I3DLoadTask* task = takeNextTask())
        {
            bool skip = task->cancelled.load() != 0 || stopRequested->load();
            if (!skip)
            {
                task->state.store(STATE_LOADING);
                // Texture streaming has the disk first.
                TextureStreamingManager& textures = TextureStreamingManager::getInstance();
                while (textures.isSceneLoadBusy() && !skip)
                {
                    textures.waitForSceneLoadGate(1);
                    skip = task->cancelled.load() != 0 || stopRequested->load();
                }
            }
            if (skip)
            {
                ScopedLock lock(mLock);
                task->loadReturned = true;
                task->state.store(STATE_FINISHED);
                continue;
            }
            loadTask(task, Streamable::MODE_QUEUED);
        }
    }
}
