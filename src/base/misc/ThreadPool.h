#pragma once
// A fixed set of named worker threads that run independent work items from one shared first-in
// first-out queue. Work is always submitted through a ThreadPoolTaskGroup, which counts what it
// submitted and hands finished tasks back to its owner one by one. The pool does not own tasks:
// the owner creates them, submits them, collects them from its group and deletes them.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Semaphore.h"

class Thread;
class ThreadPoolTaskGroup;

class ThreadPool
{
public:
    class Task
    {
    public:
        virtual ~Task() = default;
        // Runs the work; workerIndex is -1 when a waiting owner runs it on its own thread.
        virtual void run(int32_t workerIndex) = 0;
        // Called instead of run when the task is withdrawn from the queue.
        virtual void onCancelled() {}

        bool isCancelled() const { return mCancelled; }
        const std::string& getName() const { return mName; }
        void setName(const std::string& name) { mName = name; }

    private:
        friend class ThreadPool;
        friend class ThreadPoolTaskGroup;

        bool mCancelled = false;
        std::string mName;
    };

    ThreadPool();
    // Shuts the pool down when its owner has not.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts workerCount more workers named "<name> <i>" (i from 0 in this call) and logs the total.
    void start(uint32_t workerCount, const char* name, int32_t priority);
    // Runs the first queued task on the calling thread; false when the queue is empty.
    bool runNextTask(int32_t workerIndex);
    // Withdraws every queued task (its group receives it cancelled), stops and joins the workers.
    // The pool cannot be started again; tasks submitted afterwards are withdrawn at once.
    void shutdown();

    uint32_t getNumWorkers();
    // The thread of worker i (in start order); null when there is none.
    const Thread* getWorkerThread(uint32_t workerIndex);

private:
    friend class ThreadPoolTaskGroup;

    struct WorkerContext
    {
        ThreadPool* pool;
        uint32_t workerIndex;
    };
    struct QueueEntry
    {
        ThreadPoolTaskGroup* group;
        Task* task;
    };

    static int workerMain(void* context, const std::atomic<bool>* stopRequested);
    static void withdraw(ThreadPoolTaskGroup* group, Task* task);
    void enqueue(ThreadPoolTaskGroup* group, Task* task);

    std::vector<std::unique_ptr<Thread>> mWorkers;
    std::vector<std::unique_ptr<WorkerContext>> mWorkerContexts;
    std::deque<QueueEntry> mQueue;
    CriticalSection mLock;
    Semaphore mWorkSemaphore;
    bool mShutDown;
};

// The owner's handle on the work it submitted to a pool. Used by one owner thread: submitting and
// collecting happen there; tasks finish on any thread.
class ThreadPoolTaskGroup
{
public:
    explicit ThreadPoolTaskGroup(ThreadPool* pool);
    // Withdraws the group's queued tasks (cancelled notification, never run) and waits for its
    // running ones; collected results are discarded.
    ~ThreadPoolTaskGroup();
    ThreadPoolTaskGroup(const ThreadPoolTaskGroup&) = delete;
    ThreadPoolTaskGroup& operator=(const ThreadPoolTaskGroup&) = delete;

    void submit(ThreadPool::Task* task);
    // Hands a finished or withdrawn task to the group; called on the thread that ran or withdrew it.
    void onTaskFinished(ThreadPool::Task* task);
    // The next finished task, waiting for one; null at once when nothing is pending.
    ThreadPool::Task* waitForCompletedTask();
    // Collects every pending task; with help the calling thread runs queued tasks of the pool
    // meanwhile. True when no collected task was cancelled.
    bool waitAll(bool help);

    int32_t getNumPending() const { return mPending; }

private:
    ThreadPool* mPool;
    int32_t mPending;
    std::deque<ThreadPool::Task*> mCompleted;
    CriticalSection mLock;
    Semaphore mCompletedSemaphore;
};
