#include "base/misc/ThreadPool.h"

#include <cstdio>

#include "base/misc/Log.h"
#include "base/misc/SourceError.h"
#include "base/misc/Thread.h"

ThreadPool::ThreadPool() : mShutDown(false) {}

ThreadPool::~ThreadPool()
{
    shutdown();
}

void ThreadPool::start(uint32_t workerCount, const char* name, int32_t priority)
{
    const char* poolName = name != nullptr ? name : "";
    uint32_t total;
    {
        ScopedLock lock(mLock);
        if (mShutDown)
        {
            logSourceError("ThreadPool", "Thread pool started after its shutdown", poolName, __FILE__, __LINE__);
            return;
        }
        for (uint32_t i = 0; i < workerCount; ++i)
        {
            auto thread = std::make_unique<Thread>();
            auto context = std::make_unique<WorkerContext>(WorkerContext{this, uint32_t(mWorkers.size())});
            char threadName[512];
            std::snprintf(threadName, sizeof(threadName), "%s %u", poolName, i);
            thread->start(&ThreadPool::workerMain, context.get(), Thread::NO_AFFINITY, threadName, priority, 0x80000);
            mWorkers.push_back(std::move(thread));
            mWorkerContexts.push_back(std::move(context));
        }
        total = uint32_t(mWorkers.size());
    }
    Log::getInstance().print("Started %u threads for threadpool '%s'\n", total, poolName);
}

int ThreadPool::workerMain(void* contextPointer, const std::atomic<bool>* stopRequested)
{
    WorkerContext* context = static_cast<WorkerContext*>(contextPointer);
    while (!stopRequested->load())
    {
        context->pool->mWorkSemaphore.wait();
        if (stopRequested->load())
            break;
        context->pool->runNextTask(int32_t(context->workerIndex));
    }
    return 0;
}

bool ThreadPool::runNextTask(int32_t workerIndex)
{
    QueueEntry entry;
    {
        ScopedLock lock(mLock);
        if (mQueue.empty())
            return false;
        entry = mQueue.front();
        mQueue.pop_front();
    }
    entry.task->run(workerIndex);
    entry.group->onTaskFinished(entry.task);
    return true;
}

void ThreadPool::withdraw(ThreadPoolTaskGroup* group, Task* task)
{
    task->mCancelled = true;
    task->onCancelled();
    group->onTaskFinished(task);
}

void ThreadPool::enqueue(ThreadPoolTaskGroup* group, Task* task)
{
    {
        ScopedLock lock(mLock);
        if (!mShutDown)
        {
            mQueue.push_back({group, task});
            lock.unlock();
            mWorkSemaphore.release();
            return;
        }
    }
    // Nobody would ever run it: hand it back withdrawn, so its group does not wait forever.
    withdraw(group, task);
}

void ThreadPool::shutdown()
{
    ScopedLock lock(mLock);
    if (mShutDown)
        return;
    mShutDown = true;
    while (!mQueue.empty())
    {
        QueueEntry entry = mQueue.front();
        mQueue.pop_front();
        lock.unlock();
        withdraw(entry.group, entry.task);
        lock.lock();
    }
    lock.unlock();

    // Submissions now withdraw at once and the vectors no longer change, so no lock is needed.
    for (std::unique_ptr<Thread>& thread : mWorkers)
        thread->requestStop();
    mWorkSemaphore.release(uint32_t(mWorkers.size()));
    for (std::unique_ptr<Thread>& thread : mWorkers)
        thread->join();
    mWorkers.clear();
    mWorkerContexts.clear();
}

uint32_t ThreadPool::getNumWorkers()
{
    ScopedLock lock(mLock);
    return uint32_t(mWorkers.size());
}

const Thread* ThreadPool::getWorkerThread(uint32_t workerIndex)
{
    ScopedLock lock(mLock);
    return workerIndex < mWorkers.size() ? mWorkers[workerIndex].get() : nullptr;
}

ThreadPoolTaskGroup::ThreadPoolTaskGroup(ThreadPool* pool) : mPool(pool), mPending(0) {}

ThreadPoolTaskGroup::~ThreadPoolTaskGroup()
{
    while (true)
    {
        ScopedLock lock(mPool->mLock);
        ThreadPool::Task* found = nullptr;
        for (auto it = mPool->mQueue.begin(); it != mPool->mQueue.end(); ++it)
        {
            if (it->group == this)
            {
                found = it->task;
                mPool->mQueue.erase(it);
                break;
            }
        }
        lock.unlock();
        if (found == nullptr)
            break;
        ThreadPool::withdraw(this, found);
    }
    while (waitForCompletedTask() != nullptr)
    {
    }
}

void ThreadPoolTaskGroup::submit(ThreadPool::Task* task)
{
    ++mPending;
    task->mCancelled = false;
    mPool->enqueue(this, task);
}

void ThreadPoolTaskGroup::onTaskFinished(ThreadPool::Task* task)
{
    {
        ScopedLock lock(mLock);
        mCompleted.push_back(task);
    }
    mCompletedSemaphore.release();
}

ThreadPool::Task* ThreadPoolTaskGroup::waitForCompletedTask()
{
    if (mPending == 0)
        return nullptr;
    mCompletedSemaphore.wait();
    ThreadPool::Task* task;
    {
        ScopedLock lock(mLock);
        task = mCompleted.front();
        mCompleted.pop_front();
    }
    --mPending;
    return task;
}

bool ThreadPoolTaskGroup::waitAll(bool help)
{
    bool result = true;
    while (mPending != 0)
    {
        if (help)
        {
            while (true)
            {
                ThreadPool::Task* task = nullptr;
                {
                    ScopedLock lock(mLock);
                    if (mCompleted.empty())
                        break;
                    task = mCompleted.front();
                    mCompleted.pop_front();
                }
                mCompletedSemaphore.wait();
                --mPending;
                if (task->isCancelled())
                    result = false;
            }
            if (mPending == 0)
                break;
            if (!mPool->runNextTask(-1))
                help = false;
        }
        else
        {
            ThreadPool::Task* task = waitForCompletedTask();
            if (task != nullptr && task->isCancelled())
                result = false;
        }
    }
    return result;
}
