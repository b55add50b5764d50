#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/misc/Event.h"
#include "base/misc/TaskScheduler.h"
#include "base/misc/Thread.h"
#include "support/CaptureLogSink.h"

namespace task_scheduler_test_detail
{
// Records every executed range and counts how often each item ran.
class RecordingSet : public TaskScheduler::ITaskSet
{
public:
    RecordingSet(uint32_t setSize, uint32_t minRange) : ITaskSet(setSize, minRange), mHits(setSize) {}

    void execute(uint32_t start, uint32_t count, uint32_t threadIndex) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRanges.emplace_back(start, start + count);
        mThreads.push_back(threadIndex);
        for (uint32_t i = start; i < start + count; ++i)
            ++mHits[i];
    }

    std::vector<std::pair<uint32_t, uint32_t>> sortedRanges()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::pair<uint32_t, uint32_t>> ranges = mRanges;
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }
    bool everyItemOnce()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::all_of(mHits.begin(), mHits.end(), [](int hits) { return hits == 1; });
    }

    std::mutex mMutex;
    std::vector<std::pair<uint32_t, uint32_t>> mRanges;
    std::vector<uint32_t> mThreads;
    std::vector<int> mHits;
};

// Adds child sets from inside its own execution and waits for them there.
class NestingSet : public TaskScheduler::ITaskSet
{
public:
    explicit NestingSet(std::atomic<int>* total) : ITaskSet(8, 1), mTotal(total) {}

    void execute(uint32_t start, uint32_t count, uint32_t) override
    {
        for (uint32_t i = start; i < start + count; ++i)
        {
            RecordingSet child(64, 1);
            TaskScheduler::getInstance().addTaskSet(&child);
            TaskScheduler::getInstance().waitForTaskSet(&child);
            if (child.everyItemOnce())
                mTotal->fetch_add(1);
        }
    }

    std::atomic<int>* mTotal;
};

struct WaitJob
{
    TaskScheduler::ITaskSet* set;
    Event done;
};

int waitForSetThenSignal(void* data, const std::atomic<bool>*)
{
    WaitJob* job = static_cast<WaitJob*>(data);
    TaskScheduler::getInstance().waitForTaskSet(job->set);
    job->done.signal();
    return 0;
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
}

class TaskSchedulerTest : public testing::Test
{
protected:
    // threadCount scheduler threads whatever the machine has; workers start only when asked.
    void initialize(uint32_t threadCount, bool startWorkers)
    {
        TaskScheduler::currentThreadIndex = 0;
        mScheduler.initialize(threadCount - 1, threadCount);
        ASSERT_EQ(mScheduler.getThreadCount(), threadCount);
        if (startWorkers)
            mScheduler.startWorkerThreads();
    }
    void TearDown() override { mScheduler.shutdown(); }

    TaskScheduler& mScheduler = TaskScheduler::getInstance();
};

TEST_F(TaskSchedulerTest, SplitsSetIntoEqualPartitions)
{
    using task_scheduler_test_detail::Ranges;
    struct Case
    {
        uint32_t threadCount;
        uint32_t setSize;
        uint32_t minRange;
        Ranges expected;
    };
    const Case cases[] = {
        {4, 100, 1, {{0, 25}, {25, 50}, {50, 75}, {75, 100}}},
        {4, 10, 4, {{0, 4}, {4, 8}, {8, 10}}},
        {4, 9, 1, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 9}}},
        {4, 3, 1, {{0, 1}, {1, 2}, {2, 3}}},
        {1, 10, 1, {{0, 10}}},
    };
    for (const Case& c : cases)
    {
        initialize(c.threadCount, true);
        task_scheduler_test_detail::RecordingSet set(c.setSize, c.minRange);
        mScheduler.addTaskSet(&set);
        mScheduler.waitForTaskSet(&set);
        EXPECT_TRUE(set.isCompleted());
        EXPECT_FALSE(set.isQueued());
        EXPECT_EQ(set.sortedRanges(), c.expected) << c.threadCount << " threads, size " << c.setSize;
        EXPECT_TRUE(set.everyItemOnce());
        mScheduler.shutdown();
    }
}

TEST_F(TaskSchedulerTest, WithoutWorkersTheWaiterRunsEverything)
{
    initialize(3, false);
    task_scheduler_test_detail::RecordingSet set(90, 1);
    mScheduler.addTaskSet(&set);
    EXPECT_EQ(mScheduler.getPendingCount(), 3);
    mScheduler.waitForTaskSet(&set);
    EXPECT_TRUE(set.everyItemOnce());
    for (uint32_t thread : set.mThreads)
        EXPECT_EQ(thread, 0u);
    EXPECT_EQ(mScheduler.getPendingCount(), 0);
    EXPECT_EQ(mScheduler.getRunningCount(), 0);
}

TEST_F(TaskSchedulerTest, ManySetsAndNestedSetsCoverEveryItemOnce)
{
    initialize(4, true);
    std::vector<std::unique_ptr<task_scheduler_test_detail::RecordingSet>> sets;
    for (uint32_t i = 0; i < 200; ++i)
    {
        sets.push_back(std::make_unique<task_scheduler_test_detail::RecordingSet>(1 + i * 7, 1 + i % 5));
        sets.back()->setPriority(int32_t(i % 3));
        mScheduler.addTaskSet(sets.back().get());
    }
    std::atomic<int> nestedOk{0};
    task_scheduler_test_detail::NestingSet nesting(&nestedOk);
    mScheduler.addTaskSet(&nesting);
    for (auto& set : sets)
    {
        mScheduler.waitForTaskSet(set.get());
        EXPECT_TRUE(set->everyItemOnce());
    }
    mScheduler.waitForTaskSet(&nesting);
    EXPECT_EQ(nestedOk.load(), 8);
}

TEST_F(TaskSchedulerTest, PinnedSetRunsOnlyOnItsThread)
{
    initialize(3, true);
    // Thread 5 does not exist among 3: the set is pinned to the last thread.
    task_scheduler_test_detail::RecordingSet toWorker(1, 1);
    toWorker.setTargetThread(5);
    mScheduler.addTaskSet(&toWorker);
    EXPECT_EQ(toWorker.getTargetThread(), 2);
    mScheduler.waitForTaskSet(&toWorker);
    ASSERT_EQ(toWorker.mThreads.size(), 1u);
    EXPECT_EQ(toWorker.mThreads[0], 2u);

    // A set pinned to the main thread waits for the main loop.
    task_scheduler_test_detail::RecordingSet toMain(1, 1);
    toMain.setTargetThread(0);
    toMain.setPriority(2);
    mScheduler.addTaskSet(&toMain);
    EXPECT_EQ(mScheduler.getPinnedTaskTotal(0), 1u);
    EXPECT_FALSE(toMain.isCompleted());
    EXPECT_FALSE(mScheduler.runPinnedTask(0, 0));
    EXPECT_TRUE(mScheduler.runPinnedTask(0, 2));
    EXPECT_TRUE(toMain.isCompleted());
    EXPECT_EQ(toMain.mThreads[0], 0u);
    EXPECT_EQ(mScheduler.getPinnedTaskTotal(0), 0u);
}

TEST_F(TaskSchedulerTest, HigherPriorityRunsFirst)
{
    initialize(1, false);
    std::vector<int> order;
    struct OrderSet : TaskScheduler::ITaskSet
    {
        OrderSet(std::vector<int>* order, int tag) : mOrder(order), mTag(tag) {}
        void execute(uint32_t, uint32_t, uint32_t) override { mOrder->push_back(mTag); }
        std::vector<int>* mOrder;
        int mTag;
    };
    OrderSet low(&order, 2);
    low.setPriority(2);
    OrderSet high(&order, 0);
    high.setPriority(0);
    OrderSet normal(&order, 1);
    mScheduler.addTaskSet(&low);
    mScheduler.addTaskSet(&normal);
    mScheduler.addTaskSet(&high);
    while (mScheduler.tryRunTask(0))
    {
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(TaskSchedulerTest, SetScheduledAgainRunsEveryPartitionAgain)
{
    initialize(4, true);
    task_scheduler_test_detail::RecordingSet set(100, 1);
    for (int round = 0; round < 3; ++round)
    {
        mScheduler.addTaskSet(&set);
        mScheduler.waitForTaskSet(&set);
    }
    EXPECT_EQ(set.sortedRanges().size(), 12u);
    for (int hits : set.mHits)
        EXPECT_EQ(hits, 3);
}

TEST_F(TaskSchedulerTest, ShutdownCompletesQueuedSetsAndWakesWaiters)
{
    // Workers are never started, so the set pinned to thread 1 can only finish through shutdown.
    initialize(2, false);
    task_scheduler_test_detail::RecordingSet pinned(1, 1);
    pinned.setTargetThread(1);
    mScheduler.addTaskSet(&pinned);

    task_scheduler_test_detail::WaitJob job{&pinned, {}};
    Thread waiter;
    waiter.start(task_scheduler_test_detail::waitForSetThenSignal, &job, Thread::NO_AFFINITY, "Vantor waiter", 2, 0);
    EXPECT_FALSE(job.done.wait(50));

    mScheduler.shutdown();
    EXPECT_TRUE(job.done.wait(10000));
    waiter.join();
    EXPECT_TRUE(pinned.isCompleted());
    EXPECT_TRUE(pinned.everyItemOnce());
    EXPECT_EQ(mScheduler.getThreadCount(), 0u);

    // Sets added after shutdown run at once on the caller.
    task_scheduler_test_detail::RecordingSet late(10, 1);
    mScheduler.addTaskSet(&late);
    EXPECT_TRUE(late.isCompleted());
    EXPECT_TRUE(late.everyItemOnce());
}

TEST_F(TaskSchedulerTest, EmptySetIsRefusedAndCompleted)
{
    initialize(2, true);
    testutil::CaptureLogSink sink;
    task_scheduler_test_detail::RecordingSet empty(0, 1);
    mScheduler.addTaskSet(&empty);
    EXPECT_TRUE(empty.isCompleted());
    mScheduler.waitForTaskSet(&empty);
    task_scheduler_test_detail::RecordingSet zeroRange(5, 0);
    mScheduler.addTaskSet(&zeroRange);
    EXPECT_TRUE(zeroRange.isCompleted());
    EXPECT_TRUE(zeroRange.mRanges.empty());
    EXPECT_TRUE(sink.contains("TaskScheduler: Task set with an empty range"));
}

TEST_F(TaskSchedulerTest, WorkersAreNamedByIndex)
{
    initialize(3, true);
    ASSERT_NE(mScheduler.getWorkerThread(1), nullptr);
    EXPECT_EQ(mScheduler.getWorkerThread(0)->getName(), "Vantor TaskScheduler's worker #1");
    EXPECT_EQ(mScheduler.getWorkerThread(1)->getName(), "Vantor TaskScheduler's worker #2");
    EXPECT_EQ(mScheduler.getWorkerThread(2), nullptr);
}
