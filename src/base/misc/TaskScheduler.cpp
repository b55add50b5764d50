#include "base/misc/TaskScheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "base/misc/PCGRand.h"
#include "base/misc/SourceError.h"
#include "base/misc/Thread.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/PlatformThread.h"

namespace task_scheduler_detail
{
// First-in first-out queue of task sets under its own lock.
class TaskPipe
{
public:
    void push(TaskScheduler::ITaskSet* set)
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mQueue.push_back(set);
    }
    TaskScheduler::ITaskSet* pop()
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (mQueue.empty())
            return nullptr;
        TaskScheduler::ITaskSet* set = mQueue.front();
        mQueue.pop_front();
        return set;
    }

private:
    std::recursive_mutex mMutex;
    std::deque<TaskScheduler::ITaskSet*> mQueue;
};

// Where a thread sleeps until something it may care about happens. A wake is a broadcast that
// counts up a generation: a sleeper that read the generation before checking for work cannot miss
// a wake that came after, several threads acting as one index all wake, and no count piles up
// while nobody sleeps (a semaphore released once per finished set would grow without bound on a
// busy thread).
class WakeSignal
{
public:
    uint32_t prepare() const { return mGeneration.load(); }
    void sleep(uint32_t generation)
    {
        // Most tasks are short: looking again for a few microseconds saves the system calls and
        // the context switch of a sleep and its wake.
        uint64_t spinStart = queryPerformanceCounter();
        while (mGeneration.load(std::memory_order_relaxed) == generation)
        {
            for (int i = 0; i < 16; ++i)
                platformSpinPause();
            if (queryPerformanceCounter() - spinStart > SPIN_NANOSECONDS)
                break;
        }
        if (mGeneration.load() != generation)
            return;
        mSleepers.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCondition.wait(lock, [&] { return mGeneration.load() != generation; });
        }
        mSleepers.fetch_sub(1);
    }
    void wake()
    {
        bump();
        notifySleepers();
    }
    // Makes a thread that is about to sleep look again; wakes no sleeper.
    void bump() { mGeneration.fetch_add(1); }
    // Wakes the sleepers after a bump; false when there were none.
    bool notifySleepers()
    {
        if (mSleepers.load() == 0)
            return false;
        // Taking the lock orders the wake after a sleeper's check or before its wait.
        { std::lock_guard<std::mutex> lock(mMutex); }
        mCondition.notify_all();
        return true;
    }

private:
    static constexpr uint64_t SPIN_NANOSECONDS = 20000;

    std::atomic<uint32_t> mGeneration{0};
    std::atomic<int32_t> mSleepers{0};
    std::mutex mMutex;
    std::condition_variable mCondition;
};
}

struct alignas(64) TaskScheduler::ThreadData
{
    std::atomic<int32_t> pinnedTotal{0};
    std::atomic<int32_t> pinnedCount[NUM_PRIORITIES] = {};
    task_scheduler_detail::TaskPipe pinnedPipes[NUM_PRIORITIES];
    std::atomic<int32_t> freeTotal{0};
    std::atomic<int32_t> freeCount[NUM_PRIORITIES] = {};
    task_scheduler_detail::TaskPipe freePipes[NUM_PRIORITIES];
    std::atomic<bool> busy{false};
};

struct TaskScheduler::Worker
{
    TaskScheduler* scheduler = nullptr;
    std::string name;
    uint32_t threadIndex = 0;
    Thread thread;
    uint32_t affinityMask = Thread::NO_AFFINITY;
    int32_t priority = 2;
    task_scheduler_detail::WakeSignal idle;
};

thread_local uint32_t TaskScheduler::currentThreadIndex = 0;

TaskScheduler::ITaskSet::ITaskSet(uint32_t setSize, uint32_t minRange)
    : mPriority(1), mTargetThread(-1), mQueued(false), mCompleted(false), mSetSize(setSize), mMinRange(minRange),
      mRangeSize(0), mScheduler(nullptr), mOutstanding(0), mRangeOwner(nullptr)
{
}

TaskScheduler::ITaskSet::~ITaskSet()
{
    for (TaskSetRange* range : mSubRanges)
        delete range;
    mSubRanges.clear();
    mSubRanges.freeStorage();
}

TaskScheduler& TaskScheduler::getInstance()
{
    static TaskScheduler instance;
    return instance;
}

TaskScheduler::TaskScheduler()
    : mThreadCount(0), mPendingCount(0), mRunningCount(0), mRandomState(INITIAL_RANDOM_STATE), mActiveCallers(0),
      mShuttingDown(false), mWaitSignal(std::make_unique<task_scheduler_detail::WakeSignal>())
{
}

TaskScheduler::~TaskScheduler()
{
    shutdown();
}

void TaskScheduler::initialize(uint32_t maximumWorkers, uint32_t hardwareThreads)
{
    if (getThreadCount() != 0)
        shutdown();
    uint32_t hardware = hardwareThreads != 0 ? hardwareThreads : platformHardwareThreadCount();
    uint32_t workers = hardware > 0 ? hardware - 1 : 0;
    if (maximumWorkers != NO_WORKER_LIMIT)
        workers = std::min(workers, maximumWorkers);
    uint32_t threadCount = workers + 1;

    mThreadData = std::make_unique<ThreadData[]>(threadCount);
    mWorkers = std::make_unique<Worker[]>(workers);
    for (uint32_t i = 0; i < workers; ++i)
    {
        Worker& worker = mWorkers[i];
        worker.scheduler = this;
        worker.threadIndex = i + 1;
        worker.name = "Vantor TaskScheduler's worker #" + std::to_string(i + 1);
    }
    mRandomState.store(PCGRand::seedState(workers), std::memory_order_relaxed);
    mShuttingDown.store(false);
    mThreadCount.store(threadCount, std::memory_order_release);
}

void TaskScheduler::startWorkerThreads()
{
    uint32_t threadCount = getThreadCount();
    for (uint32_t i = 0; i + 1 < threadCount; ++i)
    {
        Worker& worker = mWorkers[i];
        if (!worker.thread.isStarted())
            worker.thread.start(&TaskScheduler::workerMain, &worker, worker.affinityMask, worker.name.c_str(),
                                worker.priority, WORKER_STACK_SIZE);
    }
}

uint32_t TaskScheduler::callerThreadIndex(uint32_t threadCount) const
{
    uint32_t index = currentThreadIndex;
    return index < threadCount ? index : 0;
}

void TaskScheduler::addTaskSet(ITaskSet* set)
{
    if (set->mSetSize == 0 || set->mMinRange == 0)
    {
        logSourceError("TaskScheduler", "Task set with an empty range or a zero minimum range refused", nullptr,
                       __FILE__, __LINE__);
        set->mQueued.store(false);
        set->mCompleted.store(true, std::memory_order_release);
        return;
    }
    mActiveCallers.fetch_add(1);
    uint32_t threadCount = getThreadCount();
    if (threadCount == 0 || mShuttingDown.load())
    {
        mActiveCallers.fetch_sub(1);
        runInline(set);
        return;
    }
    schedule(set, threadCount, true);
    mActiveCallers.fetch_sub(1);
}

void TaskScheduler::runInline(ITaskSet* set)
{
    set->mScheduler = this;
    set->mCompleted.store(false);
    set->mQueued.store(false);
    set->mRangeSize = std::max(set->mSetSize, set->mMinRange);
    set->execute(0, set->mSetSize, currentThreadIndex);
    set->mCompleted.store(true, std::memory_order_release);
}

void TaskScheduler::schedule(ITaskSet* set, uint32_t threadCount, bool wake)
{
    set->mCompleted.store(false);
    set->mQueued.store(true);
    set->mPriority = std::clamp(set->mPriority, 0, int32_t(NUM_PRIORITIES) - 1);
    uint32_t priority = static_cast<uint32_t>(set->mPriority);
    if (set->mTargetThread < -1)
        set->mTargetThread = -1;
    else if (set->mTargetThread >= int32_t(threadCount))
        set->mTargetThread = int32_t(threadCount) - 1;

    bool pinned = set->mTargetThread != -1;
    uint32_t owner;
    if (!pinned)
    {
        owner = callerThreadIndex(threadCount);
        uint64_t state = mRandomState.load(std::memory_order_relaxed);
        uint32_t r = PCGRand::step(state);
        mRandomState.store(state, std::memory_order_relaxed);
        uint32_t start = r % (threadCount + 1);
        for (uint32_t i = 0; i < threadCount; ++i)
        {
            uint32_t t = (start + i) % threadCount;
            if (!mThreadData[t].busy.load(std::memory_order_relaxed))
            {
                owner = t;
                break;
            }
        }
        mThreadData[owner].freeTotal.fetch_add(1);
        mThreadData[owner].freeCount[priority].fetch_add(1);
    }
    else
    {
        owner = static_cast<uint32_t>(set->mTargetThread);
        mThreadData[owner].pinnedTotal.fetch_add(1);
        mThreadData[owner].pinnedCount[priority].fetch_add(1);
    }
    mPendingCount.fetch_add(1);

    uint32_t rangeSize = std::max(set->mSetSize / threadCount, set->mMinRange);
    set->mRangeSize = rangeSize;
    set->mScheduler = this;
    uint32_t subRangeCount = set->mSetSize / rangeSize - (set->mSetSize % rangeSize == 0 ? 1 : 0);
    set->mOutstanding.store(subRangeCount + 1);
    if (subRangeCount != set->mSubRanges.size())
    {
        for (ITaskSet::TaskSetRange* range : set->mSubRanges)
            delete range;
        set->mSubRanges.clear();
        set->mSubRanges.freeStorage();
        for (uint32_t i = 0; i < subRangeCount; ++i)
            set->mSubRanges.pushBack(new ITaskSet::TaskSetRange(set, 0, 0));
    }
    // A set scheduled again re-queues its ranges too, so that every partition runs each time.
    for (uint32_t i = 0; i < subRangeCount; ++i)
    {
        ITaskSet::TaskSetRange* range = set->mSubRanges[i];
        range->mPriority = set->mPriority;
        range->mTargetThread = -1;
        range->mSetSize = 1;
        range->mMinRange = 1;
        range->mRangeOwner = set;
        range->mStart = i * rangeSize;
        range->mCount = rangeSize;
        schedule(range, threadCount, false);
    }

    if (pinned)
        mThreadData[owner].pinnedPipes[priority].push(set);
    else
        mThreadData[owner].freePipes[priority].push(set);

    if (wake)
    {
        if (!pinned || subRangeCount != 0)
            wakeForFreeTasks(pinned ? subRangeCount : subRangeCount + 1, owner);
        if (pinned)
            wakeThread(owner);
    }
}

void TaskScheduler::wakeForFreeTasks(uint32_t taskCount, uint32_t firstOwner)
{
    // Every thread looks again, but waking a sleeping worker costs a system call, so only as many
    // idle workers are woken as there are new tasks; each of them runs tasks until none is left.
    mWaitSignal->wake();
    uint32_t workers = getThreadCount() - 1;
    for (uint32_t i = 0; i < workers; ++i)
        mWorkers[i].idle.bump();
    uint32_t start = firstOwner != 0 ? firstOwner - 1 : 0;
    for (uint32_t i = 0; i < workers && taskCount != 0; ++i)
    {
        if (mWorkers[(start + i) % workers].idle.notifySleepers())
            --taskCount;
    }
}

void TaskScheduler::wakeThread(uint32_t threadIndex)
{
    mWaitSignal->wake();
    if (threadIndex != 0)
        mWorkers[threadIndex - 1].idle.wake();
}

void TaskScheduler::wakeAllThreads()
{
    mWaitSignal->wake();
    uint32_t threadCount = getThreadCount();
    for (uint32_t t = 0; t + 1 < threadCount; ++t)
        mWorkers[t].idle.wake();
}

bool TaskScheduler::tryRunTask(uint32_t threadIndex)
{
    uint32_t threadCount = getThreadCount();
    if (threadIndex >= threadCount)
        return false;
    ThreadData& home = mThreadData[threadIndex];
    for (uint32_t p = 0; p < NUM_PRIORITIES; ++p)
    {
        if (home.pinnedCount[p].load(std::memory_order_relaxed) != 0 &&
            runTaskFromPipe(threadIndex, threadIndex, p, true))
            return true;
        if (home.freeCount[p].load(std::memory_order_relaxed) != 0 &&
            runTaskFromPipe(threadIndex, threadIndex, p, false))
            return true;
        for (uint32_t j = 1; j < threadCount; ++j)
        {
            uint32_t victim = (threadIndex + j) % threadCount;
            if (mThreadData[victim].freeCount[p].load(std::memory_order_relaxed) != 0 &&
                runTaskFromPipe(threadIndex, victim, p, false))
                return true;
        }
    }
    return false;
}

bool TaskScheduler::runPinnedTask(uint32_t threadIndex, uint32_t priority)
{
    if (threadIndex >= getThreadCount() || priority >= NUM_PRIORITIES)
        return false;
    return runTaskFromPipe(threadIndex, threadIndex, priority, true);
}

bool TaskScheduler::runQueuedTask(uint32_t runningThreadIndex, uint32_t ownerIndex, uint32_t priority)
{
    uint32_t threadCount = getThreadCount();
    if (runningThreadIndex >= threadCount || ownerIndex >= threadCount || priority >= NUM_PRIORITIES)
        return false;
    return runTaskFromPipe(runningThreadIndex, ownerIndex, priority, false);
}

bool TaskScheduler::runTaskFromPipe(uint32_t runningIndex, uint32_t ownerIndex, uint32_t priority, bool pinned)
{
    ThreadData& owner = mThreadData[ownerIndex];
    ITaskSet* set = pinned ? owner.pinnedPipes[priority].pop() : owner.freePipes[priority].pop();
    if (set == nullptr)
        return false;
    set->mQueued.store(false);
    mRunningCount.fetch_add(1);
    if (pinned)
    {
        owner.pinnedCount[priority].fetch_sub(1);
        owner.pinnedTotal.fetch_sub(1);
    }
    else
    {
        owner.freeCount[priority].fetch_sub(1);
        owner.freeTotal.fetch_sub(1);
    }
    mPendingCount.fetch_sub(1);

    owner.busy.store(true, std::memory_order_relaxed);
    uint32_t start = set->mRangeSize * set->mSubRanges.size();
    set->execute(start, std::min(set->mSetSize, start + set->mRangeSize) - start, runningIndex);
    owner.busy.store(false, std::memory_order_relaxed);
    finishPartition(set);
    return true;
}

void TaskScheduler::finishPartition(ITaskSet* set)
{
    // Waiting here for the set's ranges could deadlock: a thread that waits inside a task runs
    // other tasks meanwhile, so a range of this very set may sit further down its own stack.
    while (set != nullptr && set->mOutstanding.fetch_sub(1) == 1)
    {
        ITaskSet* owner = set->mRangeOwner;
        finishTaskSet(set);
        set = owner;
    }
}

void TaskScheduler::finishTaskSet(ITaskSet* set)
{
    // The set may be deleted by its waiter as soon as it reads completed; it is not touched after.
    // The running count drops last: shutdown frees the thread data once it reaches 0.
    set->mCompleted.store(true, std::memory_order_release);
    mWaitSignal->wake();
    mRunningCount.fetch_sub(1);
}

void TaskScheduler::waitForTaskSet(ITaskSet* set)
{
    if (set->isCompleted())
        return;
    if (set->mScheduler == nullptr)
    {
        logSourceError("TaskScheduler", "Waiting for a task set that was never scheduled", nullptr, __FILE__,
                       __LINE__);
        return;
    }
    mActiveCallers.fetch_add(1);
    uint32_t threadCount = getThreadCount();
    if (threadCount != 0)
    {
        uint32_t index = callerThreadIndex(threadCount);
        task_scheduler_detail::WakeSignal& wake = *mWaitSignal;
        while (!set->isCompleted())
        {
            uint32_t generation = wake.prepare();
            if (set->isCompleted())
                break;
            if (!tryRunTask(index))
                wake.sleep(generation);
        }
    }
    mActiveCallers.fetch_sub(1);
}

int TaskScheduler::workerMain(void* workerRecord, const std::atomic<bool>* stopRequested)
{
    Worker* worker = static_cast<Worker*>(workerRecord);
    TaskScheduler* scheduler = worker->scheduler;
    uint32_t index = worker->threadIndex;
    currentThreadIndex = index;
    // Sleeps whenever nothing this thread may run is queued: every push that could give it work is
    // followed by a wake of its idle signal.
    while (!stopRequested->load())
    {
        uint32_t generation = worker->idle.prepare();
        if (stopRequested->load())
            break;
        if (scheduler->mPendingCount.load() != 0 && scheduler->tryRunTask(index))
            continue;
        worker->idle.sleep(generation);
    }
    return 0;
}

bool TaskScheduler::drainQueuedTasks()
{
    uint32_t threadCount = getThreadCount();
    uint32_t running = callerThreadIndex(threadCount);
    bool ranAny = false;
    for (uint32_t p = 0; p < NUM_PRIORITIES; ++p)
    {
        for (uint32_t owner = 0; owner < threadCount; ++owner)
        {
            while (runTaskFromPipe(running, owner, p, true) || runTaskFromPipe(running, owner, p, false))
                ranAny = true;
        }
    }
    return ranAny;
}

void TaskScheduler::shutdown()
{
    uint32_t threadCount = getThreadCount();
    if (threadCount == 0)
        return;
    // Sets added from now on run at once on their caller. Everything already queued is finished,
    // here and on the workers, so that no waiter is left waiting for a set that never completes.
    mShuttingDown.store(true);
    while (true)
    {
        bool ranAny = drainQueuedTasks();
        if (!ranAny && mPendingCount.load() == 0 && mRunningCount.load() == 0 && mActiveCallers.load() == 0)
            break;
        if (!ranAny)
            platformYieldThread();
    }

    for (uint32_t i = 0; i + 1 < threadCount; ++i)
    {
        Worker& worker = mWorkers[i];
        worker.thread.requestStop();
        worker.idle.wake();
        worker.thread.join();
    }
    mThreadCount.store(0, std::memory_order_release);
    mThreadData.reset();
    mWorkers.reset();
    mPendingCount.exchange(0);
    mRunningCount.exchange(0);
}

uint32_t TaskScheduler::getPinnedTaskTotal(uint32_t threadIndex) const
{
    if (threadIndex >= getThreadCount())
        return 0;
    return static_cast<uint32_t>(mThreadData[threadIndex].pinnedTotal.load(std::memory_order_relaxed));
}

const Thread* TaskScheduler::getWorkerThread(uint32_t workerIndex) const
{
    if (workerIndex + 1 >= getThreadCount())
        return nullptr;
    return &mWorkers[workerIndex].thread;
}
