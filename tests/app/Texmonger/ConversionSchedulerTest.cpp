#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Texmonger/ConversionScheduler.h"
#include "app/Texmonger/ProtectedLogSink.h"
#include "app/Texmonger/TextureConversion.h"
#include "app/Texmonger/WorkerSlots.h"

namespace conversion_scheduler_test
{
// What the stand-in conversion saw; targets whose name starts with "fail" fail, targets whose name
// starts with "wide" borrow every slot as an ASTC encode does.
struct Observed
{
    std::mutex mutex;
    std::vector<std::string> started;
    int32_t running = 0;
    int32_t maxRunning = 0;
    int32_t maxSlotsInUse = 0;
};
Observed* observed = nullptr;

// The outputs behind the two protected sinks: plain line recorders, not registered with the log.
class LineSink : public ILogSink
{
public:
    void print(const char* text, uint32_t length) override { add(text, length); }
    void printWarning(const char* text, uint32_t length) override { add(text, length); }
    void printError(const char* text, uint32_t length) override { add(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mLines;
    }

private:
    void add(const char* text, uint32_t length)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mLines.emplace_back(text, length);
    }
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

bool fakeConvert(TextureConversion& conversion, WorkerSlots& workers, bool)
{
    {
        std::lock_guard<std::mutex> guard(observed->mutex);
        observed->started.push_back(conversion.targetFile);
        observed->maxRunning = std::max(observed->maxRunning, ++observed->running);
    }
    const bool wide = conversion.targetFile.rfind("wide", 0) == 0;
    if (wide)
        workers.borrow(workers.capacity);
    {
        std::lock_guard<std::mutex> guard(workers.lock);
        std::lock_guard<std::mutex> guard2(observed->mutex);
        observed->maxSlotsInUse = std::max(observed->maxSlotsInUse, workers.slotsInUse);
    }
    Log::getInstance().print("working\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (wide)
        workers.giveBack(workers.capacity);
    {
        std::lock_guard<std::mutex> guard(observed->mutex);
        --observed->running;
    }
    return conversion.targetFile.rfind("fail", 0) != 0;
}

class SchedulerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        observed = &state;
        Log::getInstance().addSink(&stdoutLog);
        Log::getInstance().addSink(&fileLog);
    }
    void TearDown() override
    {
        Log::getInstance().removeSink(&stdoutLog);
        Log::getInstance().removeSink(&fileLog);
        observed = nullptr;
    }

    // targets: (type id, target name) in list order.
    bool run(WorkerSlots& workers, const std::vector<std::pair<int32_t, std::string>>& targets, bool abortOnError)
    {
        conversions.clear();
        conversions.resize(targets.size());
        context.stdoutLog = &stdoutLog;
        context.fileLog = &fileLog;
        context.workers = &workers;
        context.abortOnError = abortOnError;
        context.allSucceeded = &allSucceeded;
        context.convert = fakeConvert;
        ConversionTaskList tasks;
        for (size_t i = 0; i < targets.size(); ++i)
        {
            conversions[i].targetFile = targets[i].second;
            tasks.emplace_back(targets[i].first,
                               std::make_unique<ConversionTask>(ConversionTask{&context, &conversions[i], true}));
        }
        bool stopped = false;
        runConversionsParallel(workers, tasks, stopped);
        EXPECT_EQ(workers.slotsInUse, 0);
        EXPECT_EQ(workers.runningTasks, 0);
        EXPECT_EQ(workers.tasksReaped, static_cast<int32_t>(state.started.size()));
        return stopped;
    }

    Observed state;
    LineSink console;
    LineSink file;
    ProtectedLogSink stdoutLog{&console};
    ProtectedLogSink fileLog{&file};
    std::atomic<bool> allSucceeded{true};
    ConversionTaskContext context;
    std::vector<TextureConversion> conversions;
};
}

TEST(WorkerSlots, CapacityLeavesOneProcessorForTheMainThread)
{
    EXPECT_EQ(WorkerSlots(0).capacity, 1u);
    EXPECT_EQ(WorkerSlots(1).capacity, 1u);
    EXPECT_EQ(WorkerSlots(2).capacity, 1u);
    EXPECT_EQ(WorkerSlots(8).capacity, 7u);
}

using ConversionScheduler = conversion_scheduler_test::SchedulerFixture;

TEST_F(ConversionScheduler, AstcTasksStartFirstAndTheBoundHolds)
{
    {
        WorkerSlots workers(3);
        EXPECT_FALSE(run(workers, {{1, "d1"}, {0, "a1"}, {1, "d2"}, {0, "a2"}, {0, "a3"}}, false));
        EXPECT_EQ(state.started.size(), 5u);
        EXPECT_LE(state.maxRunning, 2);
        EXPECT_LE(state.maxSlotsInUse, 2);
        EXPECT_TRUE(allSucceeded.load());
    }
    // With one slot each task starts after the previous one ended, so the order seen is the order
    // of starting: the astc queue first, list order inside each queue.
    state.started.clear();
    WorkerSlots single(2);
    run(single, {{1, "d1"}, {0, "a1"}, {1, "d2"}, {0, "a2"}, {0, "a3"}}, false);
    EXPECT_EQ(state.started, (std::vector<std::string>{"a1", "a2", "a3", "d1", "d2"}));
}

TEST_F(ConversionScheduler, OneProcessorRunsOneConversionAtATime)
{
    WorkerSlots workers(1);
    run(workers, {{1, "d1"}, {1, "d2"}, {1, "d3"}}, false);
    EXPECT_EQ(state.started, (std::vector<std::string>{"d1", "d2", "d3"}));
    EXPECT_EQ(state.maxRunning, 1);
}

TEST_F(ConversionScheduler, BorrowedSlotsHoldBackOtherConversions)
{
    WorkerSlots workers(4);
    run(workers, {{0, "wide1"}, {0, "wide2"}, {1, "d1"}, {1, "d2"}}, false);
    EXPECT_EQ(state.started.size(), 4u);
    EXPECT_LE(state.maxSlotsInUse, 3);
}

TEST_F(ConversionScheduler, FailuresFailTheRunAndAbortStopsNewStarts)
{
    {
        WorkerSlots workers(3);
        EXPECT_FALSE(run(workers, {{1, "fail1"}, {1, "d2"}, {1, "d3"}}, false));
        EXPECT_EQ(state.started.size(), 3u);
        EXPECT_FALSE(allSucceeded.load());
    }
    state.started.clear();
    allSucceeded.store(true);
    {
        // One slot: the failure is known before the next task could start.
        WorkerSlots workers(1);
        EXPECT_TRUE(run(workers, {{1, "fail1"}, {1, "d2"}, {1, "d3"}}, true));
        EXPECT_EQ(state.started, (std::vector<std::string>{"fail1"}));
        EXPECT_FALSE(allSucceeded.load());
    }
}

TEST_F(ConversionScheduler, EachSinkNumbersItsJobs)
{
    WorkerSlots workers(3);
    run(workers, {{1, "d1"}, {1, "d2"}, {1, "d3"}}, false);
    std::vector<std::string> prefixes;
    for (const std::string& line : console.lines())
        prefixes.push_back(line.substr(line.find_first_not_of(' '), 3));
    std::sort(prefixes.begin(), prefixes.end());
    EXPECT_EQ(prefixes, (std::vector<std::string>{"1: ", "2: ", "3: "}));
    EXPECT_EQ(file.lines().size(), 3u);
    for (const std::string& line : file.lines())
        EXPECT_NE(line.find(" [d"), std::string::npos) << line;
}
