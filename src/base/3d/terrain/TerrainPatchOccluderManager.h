#pragma once
// The builder of terrain occluders: a process-wide object that the first terrain creates. Occluder
// work runs as tasks; the completion event is signalled whenever the last queued or running task has
// finished, and scene loads that created a terrain wait for it unless the no-wait switch is on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/misc/Event.h"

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
    bool isNoWait() const { return mNoWait.load(std::memory_order_relaxed); }
    void setNoWait(bool noWait) { mNoWait.store(noWait, std::memory_order_relaxed); }

private:
    TerrainPatchOccluderManager() = default;

    std::atomic<uint32_t> mPendingTasks{0};
    std::atomic<bool> mNoWait{false};
    Event mCompletionEvent;
    std::mutex mFinishedMutex;
    std::vector<std::function<void()>> mFinishedWork;
};
