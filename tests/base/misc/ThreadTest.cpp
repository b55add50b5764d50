#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/Semaphore.h"
#include "base/misc/Thread.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/PlatformThread.h"
#include "support/CaptureLogSink.h"

namespace thread_test_detail
{
struct ThreadFacts
{
    size_t stackSize = 0;
    char kernelName[32] = {};
    int niceValue = 0;
    unsigned mxcsr = 0;
    uint64_t threadId = 0;
    cpu_set_t cpus;
};

int recordFacts(void* data, const std::atomic<bool>*)
{
    ThreadFacts* facts = static_cast<ThreadFacts*>(data);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &facts->stackSize);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), facts->kernelName, sizeof(facts->kernelName));
    facts->niceValue = getpriority(PRIO_PROCESS, 0);
#if defined(__x86_64__)
    facts->mxcsr = _mm_getcsr();
#endif
    facts->threadId = platformCurrentThreadId();
    CPU_ZERO(&facts->cpus);
    pthread_getaffinity_np(pthread_self(), sizeof(facts->cpus), &facts->cpus);
    return 0;
}

// Appends its tag to a shared log when destroyed; may register another object on the way out.
struct Recorder
{
    Recorder(std::vector<char>* log, char tag, Recorder* registerOnDestruction = nullptr)
        : mLog(log), mTag(tag), mRegisterOnDestruction(registerOnDestruction)
    {
    }
    ~Recorder()
    {
        mLog->push_back(mTag);
        if (mRegisterOnDestruction != nullptr)
            ThreadLocalUtil::addDeleter(mRegisterOnDestruction);
    }
    std::vector<char>* mLog;
    char mTag;
    Recorder* mRegisterOnDestruction;
};

struct RegistrationJob
{
    std::vector<char> destroyed;
};

int registerThreeObjects(void* data, const std::atomic<bool>*)
{
    RegistrationJob* job = static_cast<RegistrationJob*>(data);
    ThreadLocalUtil::addDeleter(new Recorder(&job->destroyed, 'A'));
    // B registers C while it is destroyed; C must then go before A.
    ThreadLocalUtil::addDeleter(new Recorder(&job->destroyed, 'B', new Recorder(&job->destroyed, 'C')));
    return 0;
}

int spinUntilStopped(void* data, const std::atomic<bool>* stop)
{
    std::atomic<int>* rounds = static_cast<std::atomic<int>*>(data);
    while (!stop->load())
    {
        rounds->fetch_add(1);
        std::this_thread::yield();
    }
    return 0;
}
}

TEST(Thread, StackSizeRoundsUpToMultiplesOf512KiB)
{
    struct Case
    {
        uint32_t requested;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0}, {1, 0x80000}, {0x80000, 0x80000}, {0x80001, 0x100000}, {0x100000, 0x100000}};
    for (const Case& c : cases)
        EXPECT_EQ(Thread::roundStackSize(c.requested), c.expected) << c.requested;
}

TEST(Thread, StartsWithRoundedStackFullNameAndFlushToZero)
{
    thread_test_detail::ThreadFacts facts;
    Thread thread;
    EXPECT_EQ(thread.start(thread_test_detail::recordFacts, &facts, Thread::NO_AFFINITY,
                           "Vantor TaskScheduler's worker #1", 2, 1),
              1u);
    EXPECT_EQ(thread.getName(), "Vantor TaskScheduler's worker #1");
    uint64_t id = thread.getThreadId();
    thread.join();
    EXPECT_GE(facts.stackSize, 0x80000u);
    EXPECT_STREQ(facts.kernelName, "Vantor TaskSche");
    EXPECT_EQ(facts.threadId, id);
#if defined(__x86_64__)
    EXPECT_EQ(facts.mxcsr & 0x8040u, 0x8040u);
#endif
    EXPECT_TRUE(thread.getName().empty());
    EXPECT_FALSE(thread.isStarted());
}

TEST(Thread, LowestPrioritySetsNiceValue)
{
    thread_test_detail::ThreadFacts facts;
    Thread thread;
    thread.start(thread_test_detail::recordFacts, &facts, Thread::NO_AFFINITY, "Vantor low", 4, 0x80000);
    thread.join();
    EXPECT_EQ(facts.niceValue, 10);
}

TEST(Thread, AffinityMaskPinsThread)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed);
    int cpu = 0;
    while (cpu < 32 && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    ASSERT_LT(cpu, 32);

    thread_test_detail::ThreadFacts facts;
    Thread thread;
    thread.start(thread_test_detail::recordFacts, &facts, 1u << cpu, "Vantor pinned", 2, 0);
    thread.join();
    EXPECT_EQ(CPU_COUNT(&facts.cpus), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &facts.cpus));
}

TEST(Thread, PriorityNiceValues)
{
    struct Case
    {
        int32_t priority;
        bool set;
        int nice;
    };
    const Case cases[] = {{0, true, -10}, {1, true, -5}, {2, false, 0}, {3, true, 5}, {4, true, 10}, {7, true, 0}};
    for (const Case& c : cases)
    {
        int nice = 1234;
        EXPECT_EQ(platformNiceValueForPriority(c.priority, &nice), c.set) << c.priority;
        if (c.set)
        {
            EXPECT_EQ(nice, c.nice) << c.priority;
        }
    }
}

TEST(Thread, KernelNameIsCutAtCharacterBoundary)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"Vantor Render threadpool 2", "Vantor Render t"},
        // "ü" is two bytes at positions 14 and 15: it is dropped whole.
        {"Vantor Streamsü worker", "Vantor Streams"},
        {"Vantor Streamü worker", "Vantor Streamü"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        char out[PLATFORM_THREAD_NAME_MAX + 1];
        platformShortThreadName(c.name, out);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(Thread, JoinStopsRunningThreadAndAllowsRestart)
{
    std::atomic<int> rounds{0};
    Thread thread;
    thread.start(thread_test_detail::spinUntilStopped, &rounds, Thread::NO_AFFINITY, nullptr, 2, 0);
    EXPECT_TRUE(thread.isStarted());
    thread.join();
    EXPECT_FALSE(thread.isStarted());

    // The stop flag is set back by the next start.
    int before = rounds.load();
    thread.start(thread_test_detail::spinUntilStopped, &rounds, Thread::NO_AFFINITY, "again", 2, 0);
    while (rounds.load() == before)
        std::this_thread::yield();
    thread.join();
}

TEST(Thread, JoinOfNeverStartedThreadOnlyClearsName)
{
    Thread thread;
    thread.join();
    EXPECT_TRUE(thread.isStopRequested());
    EXPECT_FALSE(thread.isStarted());
}

TEST(ThreadLocalUtil, ObjectsAreDestroyedNewestFirstAtThreadEnd)
{
    thread_test_detail::RegistrationJob job;
    Thread thread;
    thread.start(thread_test_detail::registerThreeObjects, &job, Thread::NO_AFFINITY, "Vantor tls", 2, 0);
    thread.join();
    EXPECT_EQ(std::string(job.destroyed.begin(), job.destroyed.end()), "BCA");
}

TEST(ThreadLocalUtil, RegistrationWithoutThreadListIsReported)
{
    testutil::CaptureLogSink sink;
    std::vector<char> log;
    bool hadCell = true;
    std::thread foreign([&] {
        hadCell = ThreadLocalUtil::hasThreadCell();
        // The list cannot keep it, so the test deletes it itself.
        thread_test_detail::Recorder* object = new thread_test_detail::Recorder(&log, 'X');
        ThreadLocalUtil::addDeleter(object);
        delete object;
    });
    foreign.join();
    EXPECT_FALSE(hadCell);
    EXPECT_TRUE(sink.contains("without a thread list"));
    EXPECT_TRUE(ThreadLocalUtil::hasThreadCell()); // the test main created the main thread's cell
}

TEST(TimeTicks, ConvertsCounterTicksToMilliseconds)
{
    EXPECT_EQ(ticksToMilliseconds(PERFORMANCE_COUNTER_FREQUENCY), 1000.0);
    EXPECT_EQ(ticksToMilliseconds(0), 0.0);
    // Values at or above 2^63 convert as unsigned numbers.
    EXPECT_DOUBLE_EQ(ticksToMilliseconds(0x8000000000000000ull), 9223372036854.775808);
    uint64_t a = queryPerformanceCounter();
    uint64_t b = queryPerformanceCounter();
    EXPECT_GE(b, a);
}

TEST(Event, AutoResetsAfterOneWait)
{
    Event event;
    EXPECT_FALSE(event.wait(1));
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(1));

    std::thread signaller([&] { event.signal(); });
    EXPECT_TRUE(event.wait(10000));
    signaller.join();
}

TEST(Semaphore, CountsReleases)
{
    Semaphore semaphore(1);
    semaphore.release(2);
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait());
    EXPECT_FALSE(semaphore.wait(1));
}

TEST(CriticalSection, ReentersOnHoldingThread)
{
    CriticalSection section;
    ScopedLock outer(section);
    {
        ScopedLock inner(section);
    }
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] { otherGotIt = section.tryEnter(); });
    other.join();
    EXPECT_FALSE(otherGotIt.load());
    outer.unlock();
    other = std::thread([&] {
        otherGotIt = section.tryEnter();
        if (otherGotIt)
            section.leave();
    });
    other.join();
    EXPECT_TRUE(otherGotIt.load());
}
