#pragma once
// The builder of terrain occluders: a process-wide object that the first terrain creates. Occluder
// work runs as tasks; the completion event is signalled whenever the last queued or running task has
// finished, and scene loads that created a terrain wait for it unless the no-wait switch is on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/3d/terrain/TerrainDesc.h"
#include "base/misc/Event.h"

class TerrainTransformGroup;

class TerrainPatchOccluderManager
{
public:
    // Creates the manager on first use.
    static TerrainPatchOccluderManager& getInstance();
    // Whether the manager has been created (a terrain exists or existed).
    static bool exists();
    // Destroys the manager (engine shutdown); waits for nothing.
    static void destroy();

    // Counts one task as queued; taskFinished takes it off again and, when none is left, signals
    // the completion event. finishedWork, when given, runs on the thread that processes finished
    // tasks (the main thread's waitUntilIdle or update).
    void taskQueued();
    void taskFinished(std::function<void()> finishedWork);
    // Runs the work of finished tasks; the main thread calls it once per idle step.
    void update();
    // Main-thread wait: 1 ms sleeps, processing finished tasks, until none is queued or running.
    void waitUntilIdle();
    uint32_t getPendingTaskCount() const { return mPendingTasks.load(std::memory_order_acquire); }

    // The occluder cache. No occluders are built yet, so there is nothing to write: false, nothing
    // written.
    bool saveCache(const char* path) const;

    Event& getCompletionEvent() { return mCompletionEvent; }

    // The occluder settings of the attached terrain, as copied when it was attached.
    struct OccluderSettings
    {
        uint32_t numLODs = 0;
        float maxLODDistance = 0.0f;
        uint32_t patchSize = 0;
        uint32_t level = 0;
        float distanceWeight = 0.0f;
        uint32_t maxAdjacentFaces = 0;
        TerrainOccluderLodSettings lods[TerrainDesc::NUM_OCCLUDER_LODS];
    };
    // Detaches the previous terrain, then takes the terrain's occluder settings; generation works
    // from that copy, so later edits of the terrain need another attach.
    void attachTerrain(TerrainTransformGroup* terrain);
    // Waits for the pending occluder tasks first, so that none works on a terrain that went.
    void detachTerrain();
    // Generation starts over with the terrain's current settings: detach, attach again, and neither
    // an old completion signal nor the old progress is left.
    void restartGeneration(TerrainTransformGroup* terrain);
    TerrainTransformGroup* getTerrain() const { return mTerrain; }
    OccluderSettings getSettings() const;
    // How many times a terrain was attached (each attach starts a generation).
    uint32_t getAttachCount() const { return mAttachCount; }
    // Finished share of the current generation, 0 to 1.
    float getProgress() const { return mProgress.load(std::memory_order_relaxed); }
    void setProgress(float progress) { mProgress.store(progress, std::memory_order_relaxed); }
    bool isNoWait() const { return mNoWait.load(std::memory_order_relaxed); }
    void setNoWait(bool noWait) { mNoWait.store(noWait, std::memory_order_relaxed); }

private:
    TerrainPatchOccluderManager() = default;

    std::atomic<uint32_t> mPendingTasks{0};
    std::atomic<bool> mNoWait{false};
    Event mCompletionEvent;
    std::mutex mFinishedMutex;
    std::vector<std::function<void()>> mFinishedWork;
    // Main-thread state; the settings are read by the tasks under the mutex.
    TerrainTransformGroup* mTerrain = nullptr;
    mutable std::mutex mSettingsMutex;
    OccluderSettings mSettings;
    uint32_t mAttachCount = 0;
    std::atomic<float> mProgress{0.0f};
};
