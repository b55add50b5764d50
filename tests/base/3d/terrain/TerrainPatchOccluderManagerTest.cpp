#include <gtest/gtest.h>

#include <thread>

#include "base/3d/terrain/TerrainPatchOccluderManager.h"

TEST(TerrainPatchOccluderManagerTest, WaitUntilIdleReturnsOnceTheLastTaskFinishedAndRunsItsWork)
{
    TerrainPatchOccluderManager::destroy();
    EXPECT_FALSE(TerrainPatchOccluderManager::exists());
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    EXPECT_TRUE(TerrainPatchOccluderManager::exists());

    manager.taskQueued();
    manager.taskQueued();
    int finishedRuns = 0;
    std::thread worker([&] {
        manager.taskFinished([&] { ++finishedRuns; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager.taskFinished([&] { ++finishedRuns; });
    });
    manager.waitUntilIdle();
    worker.join();
    EXPECT_EQ(manager.getPendingTaskCount(), 0u);
    EXPECT_EQ(finishedRuns, 2);
    // The last finish signalled the event for waiters on other threads.
    EXPECT_TRUE(manager.getCompletionEvent().wait(1000));
    TerrainPatchOccluderManager::destroy();
}
