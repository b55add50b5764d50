#include <gtest/gtest.h>

#include <algorithm>

#include "base/misc/EngineServices.h"
#include "base/misc/TaskScheduler.h"
#include "base/misc/Thread.h"
#include "base/platform/PlatformThread.h"
#include "engine/app/EngineManager.h"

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
