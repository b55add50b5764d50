#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/misc/TaskMemoryThrottlingManager.h"

namespace task_memory_throttling_test_detail
{
constexpr uint32_t MIB = 1024u * 1024u;

// Records which tasks started, in order, and on which thread.
struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> started;
    std::vector<std::thread::id> threads;

    static void onStart(void* owner, uint32_t argument)
    {
        auto* recorder = static_cast<Recorder*>(owner);
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->started.push_back(argument);
        recorder->threads.push_back(std::this_thread::get_id());
        recorder->changed.notify_all();
    }

    // Bounded: a fault shows as a failed expectation, not a hung test.
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= count; });
    }

    std::vector<uint32_t> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
};

class TaskMemoryThrottlingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager.setMemoryLimit(32 * MIB);
        ASSERT_TRUE(mManager.start());
    }
    void TearDown() override { mManager.shutdown(); }

    ThrottledTask task(uint32_t id, uint32_t mebibytes)
    {
        ThrottledTask t;
        t.owner = &mRecorder;
        t.argument = id;
        t.memorySize = mebibytes * MIB;
        t.callback = &Recorder::onStart;
        return t;
    }

    Recorder mRecorder;
    TaskMemoryThrottlingManager mManager;
};
} // namespace task_memory_throttling_test_detail

using task_memory_throttling_test_detail::MIB;
using task_memory_throttling_test_detail::TaskMemoryThrottlingTest;

TEST_F(TaskMemoryThrottlingTest, RefusesTaskLargerThanLimitAndStartsOneOfExactlyTheLimitWhenIdle)
{
    ThrottledTask tooLarge = task(1, 33);
    EXPECT_FALSE(mManager.addTask(tooLarge, false));
    EXPECT_FALSE(mManager.addTask(tooLarge, true));
    EXPECT_EQ(mManager.getNumPendingTasks(), 0u);

    ThrottledTask exact = task(2, 32);
    EXPECT_TRUE(mManager.addTask(exact, false));
    // Started at once, on the adding thread.
    ASSERT_EQ(mRecorder.snapshot(), std::vector<uint32_t>{2});
    EXPECT_EQ(mRecorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(mManager.getMemoryInUse(), 32 * MIB);
    EXPECT_EQ(mManager.getNumUnfinishedTasks(), 1u);

    EXPECT_FALSE(mManager.finishTask(exact));
    EXPECT_EQ(mManager.getMemoryInUse(), 0u);
    // A second finish, or one of a task never added, changes nothing.
    EXPECT_FALSE(mManager.finishTask(exact));
    EXPECT_FALSE(mManager.finishTask(task(9, 1)));
    EXPECT_EQ(mManager.getMemoryInUse(), 0u);
}

TEST_F(TaskMemoryThrottlingTest, PendingTasksStartInArrivalOrderAsMemoryReturns)
{
    ThrottledTask a = task(1, 15);
    ThrottledTask b = task(2, 5);
    ThrottledTask c = task(3, 15);
    ThrottledTask d = task(4, 10);
    ASSERT_TRUE(mManager.addTask(a, false));
    ASSERT_TRUE(mManager.addTask(b, false));
    EXPECT_EQ(mManager.getMemoryInUse(), 20 * MIB);

    // c does not fit; d would, but must not overtake c.
    ASSERT_TRUE(mManager.addTask(c, false));
    ASSERT_TRUE(mManager.addTask(d, false));
    EXPECT_EQ(mManager.getNumPendingTasks(), 2u);
    EXPECT_EQ(mRecorder.snapshot(), (std::vector<uint32_t>{1, 2}));

    // 15 in use: c starts (30), d (40) still waits behind it.
    EXPECT_FALSE(mManager.finishTask(b));
    ASSERT_TRUE(mRecorder.waitForCount(3));
    EXPECT_EQ(mRecorder.snapshot(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_NE(mRecorder.threads[2], std::this_thread::get_id());
    EXPECT_EQ(mManager.getNumPendingTasks(), 1u);

    EXPECT_FALSE(mManager.finishTask(a));
    ASSERT_TRUE(mRecorder.waitForCount(4));
    EXPECT_EQ(mRecorder.snapshot(), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(mManager.getMemoryInUse(), 25 * MIB);
    EXPECT_EQ(mManager.getNumPendingTasks(), 0u);
}

TEST_F(TaskMemoryThrottlingTest, FinishedPendingTaskNeverRuns)
{
    ThrottledTask full = task(1, 32);
    ThrottledTask cancelled = task(2, 8);
    ThrottledTask later = task(3, 8);
    ASSERT_TRUE(mManager.addTask(full, false));
    ASSERT_TRUE(mManager.addTask(cancelled, false));
    ASSERT_TRUE(mManager.addTask(later, false));

    EXPECT_TRUE(mManager.finishTask(cancelled));
    EXPECT_FALSE(mManager.finishTask(full));
    // The later task starts once memory returns; the cancelled one, ahead of it in the queue,
    // would have started first.
    ASSERT_TRUE(mRecorder.waitForCount(2));
    EXPECT_EQ(mRecorder.snapshot(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(mManager.getMemoryInUse(), 8 * MIB);
}

TEST_F(TaskMemoryThrottlingTest, ForcedAndImmediateStartsMayPassTheLimit)
{
    ASSERT_TRUE(mManager.addTask(task(1, 30), false));
    ThrottledTask forced = task(2, 10);
    EXPECT_TRUE(mManager.addTask(forced, true));
    EXPECT_EQ(mManager.getMemoryInUse(), 40 * MIB);

    ThrottledTask queued = task(3, 20);
    ASSERT_TRUE(mManager.addTask(queued, false));
    EXPECT_EQ(mManager.getNumPendingTasks(), 1u);
    EXPECT_TRUE(mManager.runPendingTaskNow(queued));
    EXPECT_FALSE(mManager.runPendingTaskNow(queued));
    EXPECT_EQ(mManager.getMemoryInUse(), 60 * MIB);
    EXPECT_EQ(mRecorder.snapshot(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(mManager.getNumUnfinishedTasks(), 3u);
}

TEST(TaskMemoryThrottling, ShutdownDropsPendingTasksWithoutTheirCallbacks)
{
    task_memory_throttling_test_detail::Recorder recorder;
    {
        TaskMemoryThrottlingManager manager;
        manager.setMemoryLimit(4 * MIB);
        ASSERT_TRUE(manager.start());
        ThrottledTask running{&recorder, 1, 4 * MIB, &task_memory_throttling_test_detail::Recorder::onStart};
        ThrottledTask pending{&recorder, 2, 4 * MIB, &task_memory_throttling_test_detail::Recorder::onStart};
        ASSERT_TRUE(manager.addTask(running, false));
        ASSERT_TRUE(manager.addTask(pending, false));
        manager.shutdown();
        EXPECT_FALSE(manager.isRunning());
        EXPECT_EQ(manager.getNumPendingTasks(), 0u);
    }
    EXPECT_EQ(recorder.snapshot(), std::vector<uint32_t>{1});
}
