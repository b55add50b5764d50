#pragma once
// Bounds the memory that asynchronous work holds at one time. A client about to start a
// memory-hungry asynchronous step (the texture loader reading a texture's file parts into memory)
// hands it over as a throttled task with its memory size: the task starts at once when the budget
// allows and nothing waits, else it is queued and the manager's thread starts queued tasks in
// arrival order as finished tasks give their memory back. Any thread may add, finish or run tasks;
// callbacks always run with the lock released.
#include <atomic>
#include <cstdint>

#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/SmallVector.h"
#include "base/misc/Thread.h"

// One throttled step of a client. Tasks are told apart by value: two tasks with equal fields are
// the same task.
struct ThrottledTask
{
    using Callback = void (*)(void* owner, uint32_t argument);

    void* owner = nullptr;
    uint32_t argument = 0;
    // Bytes the task holds while it runs.
    uint32_t memorySize = 0;
    // Starts the task; called once, with (owner, argument).
    Callback callback = nullptr;

    bool operator==(const ThrottledTask& other) const
    {
        return owner == other.owner && argument == other.argument && memorySize == other.memorySize &&
               callback == other.callback;
    }
};

// Tasks in insertion order; a handful fit without allocating.
class ThrottledTaskList
{
public:
    void append(const ThrottledTask& task) { mTasks.pushBack(task); }
    // The first equal element and false, else the appended task and true.
    ThrottledTask* findOrAdd(const ThrottledTask& task, bool* inserted);
    // The first equal element, or null.
    ThrottledTask* find(const ThrottledTask& task);
    // Removes the element (a pointer into this list); later elements keep their order.
    void remove(ThrottledTask* element);
    // Empties the list and gives back its heap block.
    void freeStorage()
    {
        mTasks.clear();
        mTasks.freeStorage();
    }

    uint32_t size() const { return mTasks.size(); }
    bool empty() const { return mTasks.size() == 0; }
    ThrottledTask& operator[](uint32_t index) { return mTasks[index]; }

private:
    SmallVector<ThrottledTask, 6> mTasks;
};

class TaskMemoryThrottlingManager
{
public:
    static constexpr const char* THREAD_NAME = "Vantor Task Memory Throttling Manager";
    static constexpr uint32_t THREAD_STACK_SIZE = 0x100000u;
    // Names under which the profiler shows the memory in use and the two list lengths.
    static constexpr const char* COUNTER_MEMORY_USAGE = "[TaskMemoryThrottlingManager] Memory usage";
    static constexpr const char* COUNTER_PENDING_TASKS = "[TaskMemoryThrottlingManager] Num pending tasks";
    static constexpr const char* COUNTER_UNFINISHED_TASKS = "[TaskMemoryThrottlingManager] Num unfinished tasks";

    TaskMemoryThrottlingManager();
    // Stops the thread when it still runs; pending tasks are dropped without their callbacks.
    ~TaskMemoryThrottlingManager();
    TaskMemoryThrottlingManager(const TaskMemoryThrottlingManager&) = delete;
    TaskMemoryThrottlingManager& operator=(const TaskMemoryThrottlingManager&) = delete;

    // Starts the thread that runs queued tasks; false when it could not be created.
    bool start();
    // Stops and joins the thread and frees both lists. Pending tasks never run.
    void shutdown();

    // A raised limit wakes the thread, since queued tasks may fit now.
    void setMemoryLimit(uint32_t bytes);
    // False (and nothing happens) when the task alone exceeds the limit. Otherwise the task either
    // starts on the calling thread (forced, or nothing pending and it fits) or is queued.
    bool addTask(const ThrottledTask& task, bool force);
    // The client's report that the task ended or is no longer wanted. False when the task had
    // started (its memory is given back) or is unknown; true when it was still pending: it is
    // dropped and its callback never runs.
    bool finishTask(const ThrottledTask& task);
    // Starts a pending task now on the calling thread, past the limit if need be; false when the
    // task is not pending.
    bool runPendingTaskNow(const ThrottledTask& task);

    static int threadMain(void* manager, const std::atomic<bool>* stopRequested);

    uint32_t getMemoryLimit();
    uint32_t getMemoryInUse();
    uint32_t getNumPendingTasks();
    uint32_t getNumUnfinishedTasks();
    bool isRunning() const { return mThread.isStarted(); }

private:
    // With the lock held: moves the task into the running list and charges its memory.
    void markRunning(const ThrottledTask& task);

    CriticalSection mLock;
    uint32_t mMemoryLimit = 0;
    uint32_t mMemoryInUse = 0;
    ThrottledTaskList mPendingTasks;
    ThrottledTaskList mRunningTasks;
    Event mWakeEvent;
    Thread mThread;
};
