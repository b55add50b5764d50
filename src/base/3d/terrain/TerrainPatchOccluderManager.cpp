#include "base/3d/terrain/TerrainPatchOccluderManager.h"

#include "base/platform/Sleep.h"

namespace terrain_patch_occluder_manager_detail
{
std::mutex gInstanceMutex;
std::atomic<TerrainPatchOccluderManager*> gInstance{nullptr};
} // namespace terrain_patch_occluder_manager_detail

TerrainPatchOccluderManager& TerrainPatchOccluderManager::getInstance()
{
    using namespace terrain_patch_occluder_manager_detail;
    TerrainPatchOccluderManager* instance = gInstance.load(std::memory_order_acquire);
    if (instance)
        return *instance;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    instance = gInstance.load(std::memory_order_acquire);
    if (!instance)
    {
        instance = new TerrainPatchOccluderManager();
        gInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

bool TerrainPatchOccluderManager::exists()
{
    return terrain_patch_occluder_manager_detail::gInstance.load(std::memory_order_acquire) != nullptr;
}

void TerrainPatchOccluderManager::destroy()
{
    using namespace terrain_patch_occluder_manager_detail;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    delete gInstance.exchange(nullptr);
}

void TerrainPatchOccluderManager::taskQueued()
{
    mPendingTasks.fetch_add(1, std::memory_order_acq_rel);
}

void TerrainPatchOccluderManager::taskFinished(std::function<void()> finishedWork)
{
    if (finishedWork)
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        mFinishedWork.push_back(std::move(finishedWork));
    }
    if (mPendingTasks.fetch_sub(1, std::memory_order_acq_rel) == 1)
        mCompletionEvent.signal();
}

void TerrainPatchOccluderManager::update()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        work.swap(mFinishedWork);
    }
    for (auto& item : work)
        item();
}

void TerrainPatchOccluderManager::waitUntilIdle()
{
    while (true)
    {
        update();
        if (getPendingTaskCount() == 0)
            break;
        sleepMicroseconds(1000);
    }
    update();
}

bool TerrainPatchOccluderManager::saveCache(const char*) const
{
    return false;
}
