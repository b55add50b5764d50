#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/misc/Event.h"
#include "base/misc/Thread.h"
#include "base/misc/ThreadPool.h"
#include "support/CaptureLogSink.h"

namespace thread_pool_test_detail
{
class RecordingTask : public ThreadPool::Task
{
public:
    RecordingTask(std::vector<int>* order, std::mutex* mutex, int tag) : mOrder(order), mMutex(mutex), mTag(tag) {}

    void run(int32_t workerIndex) override
    {
        {
            std::lock_guard<std::mutex> lock(*mMutex);
            mOrder->push_back(mTag);
        }
        mWorkerIndex = workerIndex;
        mRuns.fetch_add(1);
    }
    void onCancelled() override { mCancelNotes.fetch_add(1); }

    std::vector<int>* mOrder;
    std::mutex* mMutex;
    int mTag;
    int32_t mWorkerIndex = -2;
    std::atomic<int> mRuns{0};
    std::atomic<int> mCancelNotes{0};
};

// Runs until its gate opens; tells when it started and when it finished.
class GatedTask : public ThreadPool::Task
{
public:
    void run(int32_t) override
    {
        mStarted.signal();
        mGate.wait(10000);
        mFinished.store(true);
    }

    Event mStarted;
    Event mGate;
    std::atomic<bool> mFinished{false};
};

class CancelSignallingTask : public ThreadPool::Task
{
public:
    void run(int32_t) override { mRan.store(true); }
    void onCancelled() override { mCancelled.signal(); }

    std::atomic<bool> mRan{false};
    Event mCancelled;
};

struct GroupDestruction
{
    ThreadPoolTaskGroup* group;
    GatedTask* running;
    bool runningFinishedBeforeReturn = false;
};

int destroyGroup(void* data, const std::atomic<bool>*)
{
    GroupDestruction* job = static_cast<GroupDestruction*>(data);
    delete job->group;
    job->runningFinishedBeforeReturn = job->running->mFinished.load();
    return 0;
}
}

TEST(ThreadPool, StartNamesWorkersAndLogsTotal)
{
    testutil::CaptureLogSink sink;
    ThreadPool pool;
    pool.start(3, "Vantor Render threadpool", 2);
    EXPECT_EQ(sink.all(), "Started 3 threads for threadpool 'Vantor Render threadpool'\n");
    pool.start(2, "Vantor Render threadpool", 2);
    EXPECT_TRUE(sink.contains("Started 5 threads for threadpool 'Vantor Render threadpool'\n"));
    ASSERT_EQ(pool.getNumWorkers(), 5u);
    const char* expected[] = {"Vantor Render threadpool 0", "Vantor Render threadpool 1", "Vantor Render threadpool 2",
                              "Vantor Render threadpool 0", "Vantor Render threadpool 1"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(pool.getWorkerThread(i)->getName(), expected[i]);

    // Worker indices run on past the first start: 3 and 4 belong to the second call's threads.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::unique_ptr<thread_pool_test_detail::RecordingTask>> tasks;
    ThreadPoolTaskGroup group(&pool);
    for (int i = 0; i < 200; ++i)
    {
        tasks.push_back(std::make_unique<thread_pool_test_detail::RecordingTask>(&order, &mutex, i));
        group.submit(tasks.back().get());
    }
    EXPECT_TRUE(group.waitAll(false));
    for (auto& task : tasks)
    {
        EXPECT_EQ(task->mRuns.load(), 1);
        EXPECT_GE(task->mWorkerIndex, 0);
        EXPECT_LT(task->mWorkerIndex, 5);
    }
    pool.shutdown();
}

TEST(ThreadPool, WaitForCompletedTaskWithNothingPendingReturnsNull)
{
    ThreadPool pool;
    ThreadPoolTaskGroup group(&pool);
    EXPECT_EQ(group.waitForCompletedTask(), nullptr);
    EXPECT_TRUE(group.waitAll(true));
}

TEST(ThreadPool, HelpingWaitRunsEverythingInQueueOrderWithoutWorkers)
{
    ThreadPool pool;
    ThreadPoolTaskGroup group(&pool);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::unique_ptr<thread_pool_test_detail::RecordingTask>> tasks;
    for (int i = 0; i < 5; ++i)
    {
        tasks.push_back(std::make_unique<thread_pool_test_detail::RecordingTask>(&order, &mutex, i));
        group.submit(tasks.back().get());
    }
    EXPECT_TRUE(group.waitAll(true));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto& task : tasks)
        EXPECT_EQ(task->mWorkerIndex, -1);
    EXPECT_EQ(group.getNumPending(), 0);
}

TEST(ThreadPool, DestroyedGroupWithdrawsQueuedTasksAndWaitsForRunningOne)
{
    ThreadPool pool;
    pool.start(1, "Vantor test pool", 2);
    thread_pool_test_detail::GatedTask running;
    thread_pool_test_detail::CancelSignallingTask queuedA;
    thread_pool_test_detail::CancelSignallingTask queuedB;
    auto* group = new ThreadPoolTaskGroup(&pool);
    group->submit(&running);
    ASSERT_TRUE(running.mStarted.wait(10000));
    group->submit(&queuedA);
    group->submit(&queuedB);

    thread_pool_test_detail::GroupDestruction job{group, &running};
    Thread destroyer;
    destroyer.start(thread_pool_test_detail::destroyGroup, &job, Thread::NO_AFFINITY, "Vantor destroyer", 2, 0);
    EXPECT_TRUE(queuedA.mCancelled.wait(10000));
    EXPECT_TRUE(queuedB.mCancelled.wait(10000));
    running.mGate.signal();
    destroyer.join();

    EXPECT_TRUE(job.runningFinishedBeforeReturn);
    EXPECT_FALSE(queuedA.mRan.load());
    EXPECT_FALSE(queuedB.mRan.load());
    EXPECT_TRUE(queuedA.isCancelled());
    EXPECT_FALSE(running.isCancelled());
    pool.shutdown();
}

TEST(ThreadPool, ShutdownWithdrawsQueuedTasksIntoTheirGroups)
{
    ThreadPool pool;
    ThreadPoolTaskGroup group(&pool);
    std::mutex mutex;
    std::vector<int> order;
    thread_pool_test_detail::RecordingTask first(&order, &mutex, 1);
    thread_pool_test_detail::RecordingTask second(&order, &mutex, 2);
    group.submit(&first);
    group.submit(&second);
    pool.shutdown();
    EXPECT_FALSE(group.waitAll(false));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(second.mCancelNotes.load(), 1);

    // Nothing would ever run a task submitted now: it comes back withdrawn at once.
    thread_pool_test_detail::RecordingTask late(&order, &mutex, 3);
    group.submit(&late);
    EXPECT_EQ(group.waitForCompletedTask(), &late);
    EXPECT_TRUE(late.isCancelled());
    EXPECT_EQ(late.mRuns.load(), 0);
}

TEST(ThreadPool, StartAfterShutdownIsRefused)
{
    testutil::CaptureLogSink sink;
    ThreadPool pool;
    pool.shutdown();
    pool.start(2, "Vantor late pool", 2);
    EXPECT_EQ(pool.getNumWorkers(), 0u);
    EXPECT_TRUE(sink.contains("Thread pool started after its shutdown"));
}

namespace thread_pool_test_detail
{
struct OwnerJob
{
    ThreadPool* pool;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    std::vector<int> order;
    std::mutex mutex;
    bool allOk = false;
};

int submitAndHelp(void* data, const std::atomic<bool>*)
{
    OwnerJob* job = static_cast<OwnerJob*>(data);
    ThreadPoolTaskGroup group(job->pool);
    for (int i = 0; i < 100; ++i)
    {
        job->tasks.push_back(std::make_unique<RecordingTask>(&job->order, &job->mutex, i));
        group.submit(job->tasks.back().get());
    }
    job->allOk = group.waitAll(true);
    return 0;
}
}

TEST(ThreadPool, SeveralOwnersHelpingAtOnceCollectOnlyTheirTasks)
{
    ThreadPool pool;
    pool.start(2, "Vantor shared pool", 2);
    thread_pool_test_detail::OwnerJob jobs[3];
    Thread owners[3];
    for (int i = 0; i < 3; ++i)
    {
        jobs[i].pool = &pool;
        owners[i].start(thread_pool_test_detail::submitAndHelp, &jobs[i], Thread::NO_AFFINITY, "Vantor owner", 2, 0);
    }
    for (int i = 0; i < 3; ++i)
    {
        owners[i].join();
        EXPECT_TRUE(jobs[i].allOk);
        EXPECT_EQ(jobs[i].order.size(), 100u);
        for (auto& task : jobs[i].tasks)
            EXPECT_EQ(task->mRuns.load(), 1);
    }
    pool.shutdown();
}
