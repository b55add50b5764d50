#include "base/3d/terrain/TerrainPatchOccluderManager.h"

#include "base/3d/terrain/TerrainTransformGroup.h"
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

void TerrainPatchOccluderManager::attachTerrain(TerrainTransformGroup* terrain)
{
    detachTerrain();
    if (terrain == nullptr)
        return;
    OccluderSettings settings;
    settings.numLODs = terrain->getOccNumLODs();
    settings.maxLODDistance = terrain->getOccMaxLODDistance();
    settings.patchSize = terrain->getOccPatchSize();
    settings.level = terrain->getOccLevel();
    settings.distanceWeight = terrain->getOccDistanceWeight();
    settings.maxAdjacentFaces = terrain->getOccMaxAdjacentFaces();
    for (uint32_t i = 0; i < TerrainDesc::NUM_OCCLUDER_LODS; ++i)
        settings.lods[i] = terrain->getOccluderLod(i);
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        mSettings = settings;
    }
    mTerrain = terrain;
    ++mAttachCount;
}

void TerrainPatchOccluderManager::detachTerrain()
{
    waitUntilIdle();
    mTerrain = nullptr;
}

void TerrainPatchOccluderManager::restartGeneration(TerrainTransformGroup* terrain)
{
    detachTerrain();
    attachTerrain(terrain);
    mCompletionEvent.reset();
    mProgress.store(0.0f, std::memory_order_relaxed);
}

TerrainPatchOccluderManager::OccluderSettings TerrainPatchOccluderManager::getSettings() const
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettings;
}

bool TerrainPatchOccluderManager::saveCache(const char*) const
{
    return false;
}
