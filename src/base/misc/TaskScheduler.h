#pragma once
// The engine's fork-join job system for short parallel work. A task set covers the items
// [0, set size) and is split into equal partitions: one TaskSetRange task per partition but the
// last, which the set runs itself. Every scheduler thread (the main thread, index 0, and the
// workers, index 1 and up) owns a pinned and a free pipe per priority (0 highest to 2); a free set
// goes to the first idle thread found from a random start, threads serve their own pipes first and
// steal free tasks from the others, pinned tasks are never stolen, and a thread that waits for a
// set runs other tasks meanwhile.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/misc/SmallVector.h"

class Thread;
namespace task_scheduler_detail
{
class WakeSignal;
}

class TaskScheduler
{
public:
    static constexpr uint32_t NUM_PRIORITIES = 3;
    static constexpr uint32_t NO_WORKER_LIMIT = 0xFFFFFFFFu;
    static constexpr uint32_t WORKER_STACK_SIZE = 0x100000u;
    static constexpr uint64_t INITIAL_RANDOM_STATE = 0x8F60C8C12A4D8903ull;

    // A job: derive from it, set the size (and the partition minimum, priority or target thread)
    // and implement execute. A set must outlive its completion and every waiter.
    class ITaskSet
    {
    public:
        class TaskSetRange;

        explicit ITaskSet(uint32_t setSize = 1, uint32_t minRange = 1);
        virtual ~ITaskSet();
        ITaskSet(const ITaskSet&) = delete;
        ITaskSet& operator=(const ITaskSet&) = delete;

        // Processes the items [start, start + count) on the scheduler thread with that index.
        virtual void execute(uint32_t start, uint32_t count, uint32_t threadIndex) = 0;

        void setSetSize(uint32_t setSize) { mSetSize = setSize; }
        void setMinRange(uint32_t minRange) { mMinRange = minRange; }
        // 0 highest to 2 lowest.
        void setPriority(int32_t priority) { mPriority = priority; }
        // -1: any thread; else the index of the only thread that may run the set.
        void setTargetThread(int32_t targetThread) { mTargetThread = targetThread; }

        uint32_t getSetSize() const { return mSetSize; }
        uint32_t getMinRange() const { return mMinRange; }
        uint32_t getRangeSize() const { return mRangeSize; }
        int32_t getPriority() const { return mPriority; }
        int32_t getTargetThread() const { return mTargetThread; }
        uint32_t getNumSubRanges() const { return mSubRanges.size(); }
        bool isQueued() const { return mQueued.load(std::memory_order_acquire); }
        bool isCompleted() const { return mCompleted.load(std::memory_order_acquire); }

    private:
        friend class TaskScheduler;

        int32_t mPriority;
        int32_t mTargetThread;
        std::atomic<bool> mQueued;
        std::atomic<bool> mCompleted;
        uint32_t mSetSize;
        uint32_t mMinRange;
        uint32_t mRangeSize;
        TaskScheduler* mScheduler;
        SmallVector<TaskSetRange*, 11> mSubRanges;
        // Partitions (its own and its ranges') not yet finished; the last one to finish completes
        // the set, so no thread ever blocks inside a task waiting for the set's own ranges.
        std::atomic<uint32_t> mOutstanding;
        // For a range: the set it belongs to.
        ITaskSet* mRangeOwner;
    };

    struct ThreadData;
    struct Worker;

    static TaskScheduler& getInstance();

    // The scheduler thread index of the calling thread: set by each worker and, to 0, by the engine
    // start on the main thread. Any other thread that waits for a set acts as thread 0.
    static thread_local uint32_t currentThreadIndex;

    // Sizes the scheduler to min(hardware threads - 1, maximumWorkers) workers beside the main
    // thread and builds their records; starts no thread. hardwareThreads 0 asks the system.
    void initialize(uint32_t maximumWorkers, uint32_t hardwareThreads = 0);
    // Starts every worker record's thread (workerMain, its affinity, name and priority, 1 MiB stack).
    void startWorkerThreads();
    // Schedules the set. A set with size 0 or minimum range 0 is refused with an internal error and
    // marked completed; before initialize and during shutdown the set runs at once on the caller.
    void addTaskSet(ITaskSet* set);
    // Runs at most one task on the calling thread; true when one ran.
    bool tryRunTask(uint32_t threadIndex);
    bool runPinnedTask(uint32_t threadIndex, uint32_t priority);
    bool runQueuedTask(uint32_t runningThreadIndex, uint32_t ownerIndex, uint32_t priority);
    // Returns when the set has completed, running other tasks meanwhile.
    void waitForTaskSet(ITaskSet* set);
    void wakeAllThreads();
    // Finishes every queued set (they run on the calling thread and on the workers), then stops and
    // joins the workers and frees the per-thread data. Waiters are woken as their sets complete.
    void shutdown();
    static int workerMain(void* worker, const std::atomic<bool>* stopRequested);

    uint32_t getThreadCount() const { return mThreadCount.load(std::memory_order_acquire); }
    // Tasks waiting in a thread's pinned pipes (the main loop runs thread 0's).
    uint32_t getPinnedTaskTotal(uint32_t threadIndex) const;
    // The thread of worker record i (serving thread index i + 1); null when there is none.
    const Thread* getWorkerThread(uint32_t workerIndex) const;
    int32_t getPendingCount() const { return mPendingCount.load(); }
    int32_t getRunningCount() const { return mRunningCount.load(); }

private:
    TaskScheduler();
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    void schedule(ITaskSet* set, uint32_t threadCount, bool wake);
    void runInline(ITaskSet* set);
    bool runTaskFromPipe(uint32_t runningIndex, uint32_t ownerIndex, uint32_t priority, bool pinned);
    void finishTaskSet(ITaskSet* set);
    void finishPartition(ITaskSet* set);
    void wakeThread(uint32_t threadIndex);
    void wakeForFreeTasks(uint32_t taskCount, uint32_t firstOwner);
    uint32_t callerThreadIndex(uint32_t threadCount) const;
    bool drainQueuedTasks();

    std::atomic<uint32_t> mThreadCount;
    std::unique_ptr<ThreadData[]> mThreadData;
    std::unique_ptr<Worker[]> mWorkers;
    std::atomic<int32_t> mPendingCount;
    std::atomic<int32_t> mRunningCount;
    // Advanced without a lock: concurrent schedulers may draw the same value, which only affects
    // where a free set is placed.
    std::atomic<uint64_t> mRandomState;
    // Callers inside addTaskSet or waitForTaskSet; shutdown frees nothing while any remain.
    std::atomic<int32_t> mActiveCallers;
    std::atomic<bool> mShuttingDown;
    // Where every waiting thread sleeps: woken when a set finishes and when new tasks arrive. One
    // signal for all, so that finishing a set costs one wake, not one per thread.
    std::unique_ptr<task_scheduler_detail::WakeSignal> mWaitSignal;
};

class TaskScheduler::ITaskSet::TaskSetRange : public TaskScheduler::ITaskSet
{
public:
    TaskSetRange(ITaskSet* parent, uint32_t start, uint32_t count) : mParent(parent), mStart(start), mCount(count) {}

    void execute(uint32_t, uint32_t, uint32_t threadIndex) override { mParent->execute(mStart, mCount, threadIndex); }

    ITaskSet* mParent;
    uint32_t mStart;
    uint32_t mCount;
};
