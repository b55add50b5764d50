#include "base/misc/TaskMemoryThrottlingManager.h"

#include <algorithm>

ThrottledTask* ThrottledTaskList::find(const ThrottledTask& task)
{
    for (ThrottledTask& element : mTasks)
    {
        if (element == task)
            return &element;
    }
    return nullptr;
}

ThrottledTask* ThrottledTaskList::findOrAdd(const ThrottledTask& task, bool* inserted)
{
    ThrottledTask* found = find(task);
    if (inserted != nullptr)
        *inserted = found == nullptr;
    if (found != nullptr)
        return found;
    mTasks.pushBack(task);
    return &mTasks[mTasks.size() - 1];
}

void ThrottledTaskList::remove(ThrottledTask* element)
{
    uint32_t index = static_cast<uint32_t>(element - mTasks.begin());
    uint32_t count = mTasks.size();
    if (index >= count)
        return;
    for (uint32_t i = index + 1; i < count; ++i)
        mTasks[i - 1] = mTasks[i];
    mTasks.setSize(count - 1);
}

TaskMemoryThrottlingManager::TaskMemoryThrottlingManager() = default;

TaskMemoryThrottlingManager::~TaskMemoryThrottlingManager()
{
    shutdown();
}

bool TaskMemoryThrottlingManager::start()
{
    if (mThread.isStarted())
        return true;
    return mThread.start(&TaskMemoryThrottlingManager::threadMain, this, Thread::NO_AFFINITY, THREAD_NAME, 2,
                         THREAD_STACK_SIZE) != 0xFFFFFFFFu;
}

void TaskMemoryThrottlingManager::shutdown()
{
    if (mThread.isStarted())
    {
        mThread.requestStop();
        mWakeEvent.signal();
        mThread.join();
    }
    ScopedLock lock(mLock);
    mPendingTasks.freeStorage();
    mRunningTasks.freeStorage();
    mMemoryInUse = 0;
}

void TaskMemoryThrottlingManager::setMemoryLimit(uint32_t bytes)
{
    bool raised;
    {
        ScopedLock lock(mLock);
        raised = bytes > mMemoryLimit;
        mMemoryLimit = bytes;
    }
    if (raised)
        mWakeEvent.signal();
}

void TaskMemoryThrottlingManager::markRunning(const ThrottledTask& task)
{
    mMemoryInUse += task.memorySize;
    mRunningTasks.findOrAdd(task, nullptr);
}

bool TaskMemoryThrottlingManager::addTask(const ThrottledTask& task, bool force)
{
    ScopedLock lock(mLock);
    if (task.memorySize > mMemoryLimit)
        return false;
    // In 64 bits, so that a forced overshoot near the 32-bit end cannot wrap into "fits".
    uint64_t newUse = static_cast<uint64_t>(mMemoryInUse) + task.memorySize;
    if (force || (mPendingTasks.empty() && newUse <= mMemoryLimit))
    {
        markRunning(task);
        lock.unlock();
        if (task.callback != nullptr)
            task.callback(task.owner, task.argument);
        return true;
    }
    mPendingTasks.append(task);
    lock.unlock();
    mWakeEvent.signal();
    return true;
}

bool TaskMemoryThrottlingManager::finishTask(const ThrottledTask& task)
{
    ScopedLock lock(mLock);
    if (ThrottledTask* running = mRunningTasks.find(task))
    {
        mMemoryInUse -= std::min(mMemoryInUse, running->memorySize);
        mRunningTasks.remove(running);
        bool wake = !mPendingTasks.empty();
        lock.unlock();
        if (wake)
            mWakeEvent.signal();
        return false;
    }
    if (ThrottledTask* pending = mPendingTasks.find(task))
    {
        mPendingTasks.remove(pending);
        return true;
    }
    return false;
}

bool TaskMemoryThrottlingManager::runPendingTaskNow(const ThrottledTask& task)
{
    ScopedLock lock(mLock);
    ThrottledTask* pending = mPendingTasks.find(task);
    if (pending == nullptr)
        return false;
    ThrottledTask copy = *pending;
    mPendingTasks.remove(pending);
    markRunning(copy);
    lock.unlock();
    if (copy.callback != nullptr)
        copy.callback(copy.owner, copy.argument);
    return true;
}

int TaskMemoryThrottlingManager::threadMain(void* userData, const std::atomic<bool>* stopRequested)
{
    auto* manager = static_cast<TaskMemoryThrottlingManager*>(userData);
    while (!stopRequested->load())
    {
        manager->mWakeEvent.wait();
        if (stopRequested->load())
            break;
        ScopedLock lock(manager->mLock);
        while (!manager->mPendingTasks.empty())
        {
            ThrottledTask first = manager->mPendingTasks[0];
            // The first task blocks the queue: later, smaller tasks wait behind it, so that tasks
            // start in arrival order.
            if (static_cast<uint64_t>(manager->mMemoryInUse) + first.memorySize > manager->mMemoryLimit)
                break;
            manager->mPendingTasks.remove(&manager->mPendingTasks[0]);
            manager->markRunning(first);
            manager->mLock.leave();
            if (first.callback != nullptr)
                first.callback(first.owner, first.argument);
            manager->mLock.enter();
        }
    }
    return 0;
}

uint32_t TaskMemoryThrottlingManager::getMemoryLimit()
{
    ScopedLock lock(mLock);
    return mMemoryLimit;
}

uint32_t TaskMemoryThrottlingManager::getMemoryInUse()
{
    ScopedLock lock(mLock);
    return mMemoryInUse;
}

uint32_t TaskMemoryThrottlingManager::getNumPendingTasks()
{
    ScopedLock lock(mLock);
    return mPendingTasks.size();
}

uint32_t TaskMemoryThrottlingManager::getNumUnfinishedTasks()
{
    ScopedLock lock(mLock);
    return mRunningTasks.size();
}
