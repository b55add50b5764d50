#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/misc/Event.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/Thread.h"

namespace streaming_manager_test_detail
{
// Reports the given state for a number of steps, then loaded. Appends its tag to a shared log on
// every step.
class ScriptedStreamable : public Streamable
{
public:
    ScriptedStreamable(std::string* log, char tag, int32_t stateWhileWorking, int stepsToLoad)
        : mLog(log), mTag(tag), mStateWhileWorking(stateWhileWorking), mStepsToLoad(stepsToLoad)
    {
    }

    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
    {
        int32_t state = getStreamingState();
        if (state == STATE_LOADED || state == STATE_FAILED)
            return state == STATE_LOADED;
        ++mSteps;
        if (mLog != nullptr)
            mLog->push_back(mTag);
        if (mSteps >= mStepsToLoad)
        {
            setStreamingState(STATE_LOADED);
            return true;
        }
        setStreamingState(mStateWhileWorking);
        return false;
    }

    std::string* mLog;
    char mTag;
    int32_t mStateWhileWorking;
    int mStepsToLoad;
    int mSteps = 0;
};

class RecordingListener : public IStreamingCallback
{
public:
    explicit RecordingListener(std::string* log) : mLog(log) {}
    void onStreamingCallback(int32_t mode, void* argument, LuauScriptSystem*) override
    {
        mLog->push_back('!');
        mMode = mode;
        mArgument = argument;
    }
    const char* getName() const override { return "RecordingListener"; }

    std::string* mLog;
    int32_t mMode = 0;
    void* mArgument = nullptr;
};

// Deletes itself during its first step.
class SelfDeletingStreamable : public Streamable
{
public:
    explicit SelfDeletingStreamable(bool* deleted) : mDeleted(deleted) {}
    ~SelfDeletingStreamable() override { *mDeleted = true; }
    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
    {
        setStreamingState(STATE_IN_PROGRESS);
        delete this;
        return false;
    }
    bool* mDeleted;
};

struct DeleteJob
{
    Streamable* streamable;
    Event done;
};

int deleteStreamable(void* data, const std::atomic<bool>*)
{
    DeleteJob* job = static_cast<DeleteJob*>(data);
    delete job->streamable;
    job->done.signal();
    return 0;
}
}

class StreamingManagerTest : public testing::Test
{
protected:
    void TearDown() override
    {
        mManager.update(-1.0f);
        EXPECT_EQ(mManager.getPendingCount(), 0);
    }

    StreamingManager& mManager = StreamingManager::getInstance();
};

TEST_F(StreamingManagerTest, EmptyQueueUpdateDoesNothing)
{
    mManager.update(10.0f);
    EXPECT_EQ(mManager.getPendingCount(), 0);
}

TEST_F(StreamingManagerTest, InProgressIsSteppedRepeatedlyYieldingOncePerUpdate)
{
    std::string log;
    streaming_manager_test_detail::ScriptedStreamable working(&log, 'w', Streamable::STATE_IN_PROGRESS, 5);
    mManager.addStreamable(&working, Streamable::MODE_QUEUED);
    EXPECT_EQ(working.getStreamingMode(), Streamable::MODE_QUEUED);
    mManager.update(10.0f);
    EXPECT_EQ(log, "wwwww");
    EXPECT_EQ(working.getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(working.getStreamingMode(), Streamable::MODE_NONE);

    log.clear();
    streaming_manager_test_detail::ScriptedStreamable yielding(&log, 'y', Streamable::STATE_YIELDING, 3);
    streaming_manager_test_detail::ScriptedStreamable behind(&log, 'b', Streamable::STATE_IN_PROGRESS, 1);
    mManager.addStreamable(&yielding, Streamable::MODE_QUEUED);
    mManager.addStreamable(&behind, Streamable::MODE_QUEUED);
    mManager.update(10.0f);
    EXPECT_EQ(log, "y");
    mManager.update(10.0f);
    EXPECT_EQ(log, "yy");
    // The step that loads it goes on to the next streamable.
    mManager.update(10.0f);
    EXPECT_EQ(log, "yyyb");
}

TEST_F(StreamingManagerTest, IdleStateStaysCurrentUntilNextUpdate)
{
    std::string log;
    streaming_manager_test_detail::ScriptedStreamable idle(&log, 'i', Streamable::STATE_IDLE, 2);
    streaming_manager_test_detail::ScriptedStreamable behind(&log, 'b', Streamable::STATE_IN_PROGRESS, 1);
    mManager.addStreamable(&idle, Streamable::MODE_QUEUED);
    mManager.addStreamable(&behind, Streamable::MODE_QUEUED);
    mManager.update(-1.0f);
    EXPECT_EQ(log, "i");
    mManager.update(-1.0f);
    EXPECT_EQ(log, "iib");
}

TEST_F(StreamingManagerTest, BudgetEndsTheUpdateAfterTheCrossingStep)
{
    struct SlowStreamable : Streamable
    {
        bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            setStreamingState(++mSteps >= 100 ? STATE_LOADED : STATE_IN_PROGRESS);
            return mSteps >= 100;
        }
        int mSteps = 0;
    };
    SlowStreamable slow;
    mManager.addStreamable(&slow, Streamable::MODE_QUEUED);
    mManager.update(0.0f);
    EXPECT_EQ(slow.mSteps, 1);
    mManager.update(10.0f);
    EXPECT_GE(slow.mSteps, 2);
    EXPECT_LT(slow.mSteps, 100);
}

TEST_F(StreamingManagerTest, QueuedCallbackFiresAfterEverythingQueuedBefore)
{
    std::string log;
    streaming_manager_test_detail::ScriptedStreamable first(&log, 'a', Streamable::STATE_YIELDING, 2);
    streaming_manager_test_detail::ScriptedStreamable second(&log, 'b', Streamable::STATE_IN_PROGRESS, 2);
    streaming_manager_test_detail::RecordingListener listener(&log);
    int argument = 0;
    mManager.addStreamable(&first, Streamable::MODE_QUEUED);
    mManager.addStreamable(&second, Streamable::MODE_QUEUED);
    mManager.addCallback(&listener, &argument, Streamable::MODE_QUEUED);
    EXPECT_EQ(log, "");
    mManager.update(-1.0f);
    EXPECT_EQ(log, "aabb!");
    EXPECT_EQ(listener.mMode, Streamable::MODE_QUEUED);
    EXPECT_EQ(listener.mArgument, &argument);

    // Delivered at once, and the pooled carrier is reused for the next queued one.
    log.clear();
    mManager.addCallback(&listener, nullptr, Streamable::MODE_SYNCHRONOUS);
    EXPECT_EQ(log, "!");
    EXPECT_EQ(listener.mMode, Streamable::MODE_SYNCHRONOUS);
    mManager.addCallback(&listener, nullptr, Streamable::MODE_QUEUED);
    mManager.update(10.0f);
    EXPECT_EQ(log, "!!");
}

TEST_F(StreamingManagerTest, SynchronousRunStreamsToTheEnd)
{
    std::string log;
    streaming_manager_test_detail::ScriptedStreamable object(&log, 's', Streamable::STATE_YIELDING, 4);
    EXPECT_TRUE(mManager.addStreamable(&object, Streamable::MODE_SYNCHRONOUS));
    EXPECT_EQ(log, "ssss");
    EXPECT_EQ(object.getStreamingMode(), Streamable::MODE_NONE);

    streaming_manager_test_detail::ScriptedStreamable failed(&log, 'f', Streamable::STATE_IN_PROGRESS, 1);
    failed.setStreamingState(Streamable::STATE_FAILED);
    EXPECT_TRUE(mManager.addStreamable(&failed, Streamable::MODE_SYNCHRONOUS));
    EXPECT_EQ(failed.mSteps, 0);
    EXPECT_TRUE(mManager.addStreamable(&failed, 7));
}

TEST_F(StreamingManagerTest, RemovalTakesQueuedOrCurrentStreamablesOut)
{
    std::string log;
    streaming_manager_test_detail::ScriptedStreamable never(&log, 'n', Streamable::STATE_IN_PROGRESS, 1);
    mManager.removeStreamable(&never, Streamable::MODE_QUEUED);
    mManager.removeStreamable(&never, Streamable::MODE_SYNCHRONOUS);
    EXPECT_EQ(mManager.getPendingCount(), 0);

    // Deleted while queued: never stepped.
    auto* queued = new streaming_manager_test_detail::ScriptedStreamable(&log, 'q', Streamable::STATE_IN_PROGRESS, 1);
    mManager.addStreamable(queued, Streamable::MODE_QUEUED);
    EXPECT_EQ(mManager.getPendingCount(), 1);
    delete queued;
    EXPECT_EQ(mManager.getPendingCount(), 0);
    mManager.update(-1.0f);
    EXPECT_EQ(log, "");

    // Deleted by itself inside its own step.
    bool deleted = false;
    mManager.addStreamable(new streaming_manager_test_detail::SelfDeletingStreamable(&deleted), Streamable::MODE_QUEUED);
    mManager.update(10.0f);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(mManager.getPendingCount(), 0);
}

TEST_F(StreamingManagerTest, OtherThreadDeletesCurrentStreamableBetweenUpdates)
{
    std::string log;
    auto* yielding = new streaming_manager_test_detail::ScriptedStreamable(&log, 'y', Streamable::STATE_YIELDING, 5);
    mManager.addStreamable(yielding, Streamable::MODE_QUEUED);
    mManager.update(10.0f);
    EXPECT_EQ(log, "y");

    streaming_manager_test_detail::DeleteJob job{yielding, {}};
    Thread deleter;
    deleter.start(streaming_manager_test_detail::deleteStreamable, &job, Thread::NO_AFFINITY, "Vantor deleter", 2, 0);
    EXPECT_TRUE(job.done.wait(10000));
    deleter.join();
    EXPECT_EQ(mManager.getPendingCount(), 0);
    mManager.update(10.0f);
    EXPECT_EQ(log, "y");
}

namespace streaming_manager_test_detail
{
struct ProducerJob
{
    std::vector<std::unique_ptr<ScriptedStreamable>>* objects;
    uint32_t first;
    uint32_t count;
};

int produceStreamables(void* data, const std::atomic<bool>*)
{
    ProducerJob* job = static_cast<ProducerJob*>(data);
    for (uint32_t i = job->first; i < job->first + job->count; ++i)
        StreamingManager::getInstance().addStreamable((*job->objects)[i].get(), Streamable::MODE_QUEUED);
    return 0;
}
}

TEST_F(StreamingManagerTest, StreamablesQueuedFromOtherThreadsAllLoad)
{
    constexpr uint32_t PRODUCERS = 4;
    constexpr uint32_t PER_PRODUCER = 250;
    std::vector<std::unique_ptr<streaming_manager_test_detail::ScriptedStreamable>> objects;
    for (uint32_t i = 0; i < PRODUCERS * PER_PRODUCER; ++i)
        objects.push_back(std::make_unique<streaming_manager_test_detail::ScriptedStreamable>(
            nullptr, 'p', i % 2 == 0 ? Streamable::STATE_YIELDING : Streamable::STATE_IN_PROGRESS, 3));
    streaming_manager_test_detail::ProducerJob jobs[PRODUCERS];
    Thread producers[PRODUCERS];
    for (uint32_t p = 0; p < PRODUCERS; ++p)
    {
        jobs[p] = {&objects, p * PER_PRODUCER, PER_PRODUCER};
        producers[p].start(streaming_manager_test_detail::produceStreamables, &jobs[p], Thread::NO_AFFINITY,
                           "Vantor producer", 2, 0);
    }
    // Stepping runs alongside the producers; bounded so that a lost streamable fails, not hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint32_t loaded = 0;
    while (loaded < objects.size() && std::chrono::steady_clock::now() < deadline)
    {
        mManager.update(10.0f);
        loaded = 0;
        for (auto& object : objects)
            loaded += object->getStreamingState() == Streamable::STATE_LOADED ? 1 : 0;
    }
    for (Thread& producer : producers)
        producer.join();
    EXPECT_EQ(loaded, objects.size());
    for (auto& object : objects)
        EXPECT_EQ(object->mSteps, 3);
}
