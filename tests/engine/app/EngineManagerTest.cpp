#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/misc/EngineServices.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/TaskMemoryThrottlingManager.h"
#include "base/misc/TaskScheduler.h"
#include "base/misc/Thread.h"
#include "base/io/net/BlockedUserManager.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/platform/PlatformThread.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

TEST(EngineManager, StartsHalfTheHardwareThreadsAsSchedulerWorkers)
{
    EngineManager& engine = EngineManager::getInstance();
    TaskScheduler::currentThreadIndex = 7;
    engine.startTaskScheduler();
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    uint32_t hardware = platformHardwareThreadCount();
    uint32_t workers = std::min(hardware - 1, hardware / 2);
    EXPECT_EQ(scheduler.getThreadCount(), workers + 1);
    EXPECT_EQ(TaskScheduler::currentThreadIndex, 0u);
    for (uint32_t i = 0; i < workers; ++i)
    {
        const Thread* thread = scheduler.getWorkerThread(i);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(thread->isStarted());
        EXPECT_EQ(thread->getName(), "Vantor TaskScheduler's worker #" + std::to_string(i + 1));
    }
    engine.shutdownTaskScheduler();
    EXPECT_EQ(scheduler.getThreadCount(), 0u);
}

TEST(EngineManager, ServicePointersReachStreaming)
{
    EngineManager& engine = EngineManager::getInstance();
    auto* device = reinterpret_cast<IRenderDevice*>(0x1000);
    engine.setRenderDevice(device);
    EXPECT_EQ(engine.getRenderDevice(), device);
    EXPECT_EQ(EngineServices::getInstance().renderDevice, device);
    engine.setRenderDevice(nullptr);
    EXPECT_EQ(engine.getAudioDevice(), nullptr);
    EXPECT_EQ(engine.getScriptSystem(), nullptr);
}

TEST(EngineManager, ProgramFolderAndVisibilityEnvironment)
{
    EngineManager& engine = EngineManager::getInstance();
    engine.setProgramFolderPath("C:\\Games\\Vantor");
    EXPECT_EQ(engine.getProgramFolderPath(), "C:/Games/Vantor/");
    engine.setProgramFolderPath("/opt/vantor/");
    EXPECT_EQ(engine.getProgramFolderPath(), "/opt/vantor/");
    engine.setProgramFolderPath("");
    EXPECT_EQ(engine.getProgramFolderPath(), "");

    uint32_t counter = engine.getVisibilityEnvironment().changeCounter;
    engine.setCurrentMinuteOfDay(600);
    engine.setCurrentDayOfYear(42);
    engine.setCurrentWeatherMask(0x3);
    engine.setCurrentViewerSpacialityMask(0x1);
    const VisibilityEnvironment& environment = engine.getVisibilityEnvironment();
    EXPECT_EQ(environment.changeCounter, counter + 4);
    EXPECT_EQ(environment.minuteOfDay, 600);
    EXPECT_EQ(environment.dayOfYear, 42);
    EXPECT_EQ(environment.weatherMask, 0x3u);
    EXPECT_EQ(environment.viewerSpacialityMask, 0x1u);
}

namespace engine_manager_test_detail
{
// Threads of this process, as the kernel lists them.
size_t countProcessThreads()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        ++count;
    }
    return count;
}

// A joined thread can stay listed for a moment while the kernel finishes tearing it down, so the
// count is read again for a bounded time before it is compared.
size_t countProcessThreadsSettled(size_t expected)
{
    size_t count = countProcessThreads();
    for (int i = 0; i < 200 && count != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = countProcessThreads();
    }
    return count;
}

class CountingTaskSet : public TaskScheduler::ITaskSet
{
public:
    explicit CountingTaskSet(uint32_t size) : ITaskSet(size, 1), mSeen(size) {}
    void execute(uint32_t start, uint32_t count, uint32_t) override
    {
        for (uint32_t i = start; i < start + count; ++i)
            mSeen[i].fetch_add(1);
    }
    bool everyItemOnce() const
    {
        for (const auto& seen : mSeen)
        {
            if (seen.load() != 1)
                return false;
        }
        return true;
    }

private:
    std::vector<std::atomic<int>> mSeen;
};

class EngineStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mUserFolder = mDir.file("");
        if (mUserFolder.empty() || mUserFolder.back() != '/')
            mUserFolder += '/';
        mParams.applicationName = "Vantor Editor 64bit 1.0";
        mParams.engineVersionText = "1.0";
        mParams.userFolder = mUserFolder.c_str();
        mParams.installFolder = mUserFolder.c_str();
        mParams.quiet = true;
        mParams.useDirectStorage = false;
    }
    void TearDown() override { EngineManager::getInstance().setHardwareThreadCount(0); }

    testutil::TempDir mDir;
    std::string mUserFolder;
    EngineInitParams mParams;
};
} // namespace engine_manager_test_detail

using engine_manager_test_detail::EngineStartTest;

TEST_F(EngineStartTest, StartWithoutUserFolderFailsWithBlockedUserMessage)
{
    testutil::CaptureLogSink log;
    EngineManager& engine = EngineManager::getInstance();
    mParams.userFolder = nullptr;
    EXPECT_FALSE(engine.start(mParams));
    std::string text = log.all();
    EXPECT_NE(text.find("Error: Failed to initialize BlockedUserManager.\n"), std::string::npos);
    // Every step before the last ran: the services are up and shutdown stops them.
    EXPECT_NE(engine.getScriptSystem(), nullptr);
    EXPECT_NE(text.find("Physics System\n"), std::string::npos);
    engine.shutdown();
    EXPECT_EQ(engine.getScriptSystem(), nullptr);
}

TEST_F(EngineStartTest, StartFailsWhenTheScriptSystemCannotBeCreated)
{
    testutil::CaptureLogSink log;
    EngineManager& engine = EngineManager::getInstance();
    LuauScriptSystem::setAllocationFailureForTesting(true);
    const bool started = engine.start(mParams);
    LuauScriptSystem::setAllocationFailureForTesting(false);
    EXPECT_FALSE(started);
    const std::string text = log.all();
    EXPECT_NE(text.find("Error: The script state could not be created.\n"), std::string::npos);
    // Start stopped at the script system: nothing after it ran.
    EXPECT_EQ(engine.getScriptSystem(), nullptr);
    EXPECT_EQ(text.find("Physics System\n"), std::string::npos);
    engine.shutdown();
}

TEST_F(EngineStartTest, StartDerivesFoldersAndShutdownLeavesNoThreadBehind)
{
    size_t threadsBefore = engine_manager_test_detail::countProcessThreads();
    EngineManager& engine = EngineManager::getInstance();
    engine.setHardwareThreadCount(4);
    ASSERT_TRUE(engine.start(mParams));

    EXPECT_EQ(engine.getUserFolder(), mUserFolder);
    EXPECT_EQ(engine.getDownloadFolder(), mUserFolder + "pending_downloads/");
    EXPECT_EQ(engine.getModFolder(), mUserFolder + "mods/");
    // Uploaded geometry keeps its arrays, as the start-up record asked.
    EXPECT_TRUE(EngineServices::getInstance().keepMeshData);
    EXPECT_EQ(BlockedUserManager::getInstance().getFolder(), mUserFolder);
    EXPECT_EQ(DebuggerManager::getInstance().getProfilePath(), mUserFolder);
    EXPECT_EQ(DebuggerManager::getInstance().getStopListener(), &engine);
    EXPECT_EQ(DebuggerManager::getInstance().getRootScriptSystem(), engine.getScriptSystem());

    TaskMemoryThrottlingManager* throttling = engine.getTaskMemoryThrottlingManager();
    ASSERT_NE(throttling, nullptr);
    EXPECT_EQ(EngineServices::getInstance().taskMemoryThrottlingManager, throttling);
    EXPECT_EQ(throttling->getMemoryLimit(), 0x2000000u);
    EXPECT_TRUE(throttling->isRunning());
    // Two scheduler workers, the throttling thread and the script collector at least.
    EXPECT_GE(engine_manager_test_detail::countProcessThreads(), threadsBefore + 4);

    engine.shutdown();
    EXPECT_EQ(engine_manager_test_detail::countProcessThreadsSettled(threadsBefore), threadsBefore);
    EXPECT_EQ(engine.getTaskMemoryThrottlingManager(), nullptr);
    EXPECT_EQ(EngineServices::getInstance().taskMemoryThrottlingManager, nullptr);
    EXPECT_EQ(engine.getScriptSystem(), nullptr);
    EXPECT_EQ(DebuggerManager::getInstance().getRootScriptSystem(), nullptr);
    EXPECT_EQ(PhysicsSettings::getInstance().logMask, nullptr);
}

TEST_F(EngineStartTest, HardwareThreadsSizeSchedulerAndPhysics)
{
    struct Case
    {
        uint32_t hardwareThreads;
        uint32_t schedulerThreads;
        uint32_t physicsThreads;
    };
    const Case cases[] = {{16, 9, 2}, {1, 1, 1}, {3, 2, 2}, {2, 2, 1}};
    EngineManager& engine = EngineManager::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hardwareThreads);
        engine.setHardwareThreadCount(c.hardwareThreads);
        ASSERT_TRUE(engine.start(mParams));
        TaskScheduler& scheduler = TaskScheduler::getInstance();
        EXPECT_EQ(scheduler.getThreadCount(), c.schedulerThreads);
        EXPECT_EQ(PhysicsSettings::getInstance().physicsThreadCount, c.physicsThreads);
        ASSERT_NE(PhysicsSettings::getInstance().logMask, nullptr);
        EXPECT_EQ(*PhysicsSettings::getInstance().logMask, 0xFFFFFFFFu);

        engine_manager_test_detail::CountingTaskSet set(1000);
        scheduler.addTaskSet(&set);
        scheduler.waitForTaskSet(&set);
        EXPECT_TRUE(set.isCompleted());
        EXPECT_TRUE(set.everyItemOnce());
        engine.shutdown();
    }
}

TEST_F(EngineStartTest, BannerUnlessQuietAndPhysicsLinesAlways)
{
    EngineManager& engine = EngineManager::getInstance();
    engine.setHardwareThreadCount(1);
    {
        testutil::CaptureLogSink log;
        ASSERT_TRUE(engine.start(mParams));
        std::string text = log.all();
        EXPECT_EQ(text.find("Vantor Engine Runtime"), std::string::npos);
        EXPECT_EQ(text.find("Main System"), std::string::npos);
        EXPECT_EQ(text.find("PID: "), std::string::npos);
        EXPECT_NE(text.find("Physics System\n  Version: 6.3.7\n  Thread(s): 1\n"), std::string::npos);
        EXPECT_NE(text.find("Direct Storage disabled by config.\n"), std::string::npos);
        engine.shutdown();
    }
    {
        testutil::CaptureLogSink log;
        mParams.quiet = false;
        mParams.useDirectStorage = true;
        ASSERT_TRUE(engine.start(mParams));
        std::string text = log.all();
        EXPECT_EQ(text.rfind("Vantor Engine Runtime 10.0.0 (1.0) 64bit (Build Date: ", 0), 0u) << text;
        EXPECT_NE(text.find(")\nApplication: Vantor Editor 64bit 1.0\nPID: "), std::string::npos);
        EXPECT_NE(text.find("Main System\n  CPU: "), std::string::npos);
        EXPECT_NE(text.find("\n  Virtual Cores: "), std::string::npos);
        EXPECT_NE(text.find(" MB\n  OS: "), std::string::npos);
        // There is no DirectStorage module here: the start says so and goes on.
        EXPECT_NE(text.find("[DirectStorage] Failed to load dstorage.dll\n"), std::string::npos);
        EXPECT_EQ(text.find("Direct Storage disabled by config."), std::string::npos);
        engine.shutdown();
    }
}

TEST_F(EngineStartTest, EngineResourceLoadersAreRegistered)
{
    EngineManager& engine = EngineManager::getInstance();
    engine.setHardwareThreadCount(1);
    ASSERT_TRUE(engine.start(mParams));
    for (int32_t typeId : {0, 1, 2, 3, 4, 5, 6, 7})
    {
        ResourceLoader* loader = gResourceManager.getLoader(typeId);
        ASSERT_NE(loader, nullptr) << typeId;
        EXPECT_EQ(loader->getTypeId(), typeId);
    }
    engine.shutdown();
}

TEST_F(EngineStartTest, TheScriptHeapGetsTheLimitOfTheStartRecord)
{
    EngineManager& engine = EngineManager::getInstance();
    mParams.scriptMemoryLimitMB = 96;
    ASSERT_TRUE(engine.start(mParams));
    ASSERT_NE(engine.getScriptSystem(), nullptr);
    EXPECT_EQ(LuauVM::getMemoryLimit(engine.getScriptSystem()->getState()), uint64_t(96) << 20);
    engine.shutdown();
}

TEST_F(EngineStartTest, MainThreadTakesTheAffinityOfTheStartRecord)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    if (!CPU_ISSET(0, &before))
        GTEST_SKIP() << "processor 0 is not available to this process";
    EngineManager& engine = EngineManager::getInstance();
    engine.setHardwareThreadCount(1);
    mParams.mainThreadAffinity = 1;
    ASSERT_TRUE(engine.start(mParams));
    EXPECT_EQ(engine.getMainThreadAffinity(), 1u);
    cpu_set_t pinned;
    ASSERT_EQ(sched_getaffinity(0, sizeof(pinned), &pinned), 0);
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    EXPECT_TRUE(CPU_ISSET(0, &pinned));
    engine.shutdown();
    // All bits give the whole machine back, beyond the 32 processors a mask can name.
    platformSetCurrentThreadAffinity(0xFFFFFFFFu);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    cpu_set_t common;
    CPU_AND(&common, &before, &after);
    EXPECT_TRUE(CPU_EQUAL(&common, &before));
}
