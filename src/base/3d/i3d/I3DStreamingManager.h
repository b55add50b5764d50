#pragma once
// Loads scene files in the background while the game runs. Callers queue load tasks and get a
// request id; the thread "Vantor Streaming Manager" parses one scene at a time (normal tasks
// before low-priority ones); the loader's finishing steps run on the main thread through the
// streaming queue; the main thread's update then hands each finished scene to the task's callback,
// after an optional random delay and at most a given number per call. Callbacks are called only
// on the thread that runs update.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/IStreamingCallback.h"
#include "base/misc/Thread.h"

class I3DLoad;
class TransformGroup;
struct splitShapeContext;

class I3DStreamingManager : public IStreamingCallback
{
public:
    // Task states.
    static constexpr int32_t STATE_QUEUED = 1;
    static constexpr int32_t STATE_LOADING = 2;
    static constexpr int32_t STATE_FINISHED = 6;

    // Results handed to the callbacks.
    static constexpr uint32_t RESULT_SUCCESS = 0;
    static constexpr uint32_t RESULT_CANCELLED = 1;
    static constexpr uint32_t RESULT_NOT_FOUND = 2;
    static constexpr uint32_t RESULT_FAILED = 3;

    static constexpr const char* THREAD_NAME = "Vantor Streaming Manager";
    static constexpr uint32_t THREAD_STACK_SIZE = 0x80000;

    struct I3DLoadTask
    {
        std::string fileName;
        bool addToPhysics = false;
        bool runOnCreate = false;
        bool printTiming = false;
        splitShapeContext* splitContext = nullptr;
        // Owned; null when none was given or once it was deleted by a cancel.
        IStreamingCallback* callback = nullptr;
        std::unique_ptr<I3DLoad> loader;
        uint32_t requestId = 0;
        // Read by the loader on the worker thread at every element.
        std::atomic<uint8_t> cancelled{0};
        bool taken = false;
        // The thread is out of the loader (so the task may go once finished).
        bool loadReturned = false;
        // Written by the worker (through the loader's progress) and by the main thread.
        std::atomic<int32_t> state{STATE_QUEUED};
        float totalTime = 0.0f;
        float callbackDelay = 0.0f;
        uint32_t result = RESULT_SUCCESS;

        I3DLoadTask();
        ~I3DLoadTask();
        I3DLoadTask(const I3DLoadTask&) = delete;
        I3DLoadTask& operator=(const I3DLoadTask&) = delete;
    };

    // Creates the instance (and starts its thread) on first use.
    static I3DStreamingManager& getInstance();
    static bool exists();
    // The engine's shut-down: no callback is called; every root and callback is deleted.
    static void destroyInstance();

    // The request-id counter shared with the shared scene cache: 1, 2, ... and after the largest
    // value 1 again; 0 is never given.
    static uint32_t allocateRequestId();
    // Where the counter continues (0 is taken as 1).
    static void setNextRequestId(uint32_t id);

    uint32_t addI3DLoadTask(const char* fileName, bool addToPhysics, bool runOnCreate, splitShapeContext* splitContext,
                            bool printTiming, IStreamingCallback* callback, bool lowPriority, bool noDelay);
    // Deletes the request's callback at once (it is never called); a task being parsed stops at its
    // next element.
    void cancelI3DLoadTasks(uint32_t requestId);
    // Without deleteResults the callbacks stay and report result 1 at their update.
    void cancelAllI3DLoadTasks(bool deleteResults);
    // Main thread. onlyRequestId 0 issues any request.
    void update(float elapsedSeconds, uint32_t maxCallbacks, uint32_t onlyRequestId);

    // Waits for a request until its callback has been issued. A task the thread has not taken yet
    // is taken over and loaded on the calling thread, so the wait never depends on the queue being
    // served (a low-priority task is not, while low-priority loading is off). Main thread.
    void waitI3DLoadTask(uint32_t requestId);
    bool hasI3DLoadTask(uint32_t requestId);
    // Whether any task is queued, loading or waiting for its callback.
    bool isBusy();
    // Under the lock: the task's state, file name and callback; false (zeros, empty) when no task has
    // that id.
    bool getTaskInfo(uint32_t requestId, int32_t& state, std::string& fileName, IStreamingCallback*& callback);
    // The same with the time the task has waited (the sum of the update times since it was queued).
    bool getTaskInfo(uint32_t requestId, int32_t& state, float& totalTime, std::string& fileName,
                     IStreamingCallback*& callback);
    // Under the lock: the ids of every task, the normal queue first, each queue in its order.
    void getRequestIds(std::vector<uint32_t>& out);

    // The loader's finishing steps have ended (main thread).
    void onStreamFinished(void* userData);
    void onStreamingCallback(int32_t mode, void* argument, LuauScriptSystem* scriptSystem) override;
    const char* getName() const override { return "I3DStreamingManager"; }

    void setCallbackDelays(float minimumSeconds, float maximumSeconds);
    // Turning it on wakes the thread.
    void setProcessLowPriority(bool enabled);
    bool getProcessLowPriority();
    void setTrace(bool enabled) { mTrace.store(enabled); }

    ~I3DStreamingManager() override;

private:
    I3DStreamingManager();
    static int streamThread(void* userData, const std::atomic<bool>* stopRequested);
    void runThread(const std::atomic<bool>* stopRequested);
    // Under the lock: the first task the thread may take, marked taken; null when none.
    I3DLoadTask* takeNextTask();
    void loadTask(I3DLoadTask* task, int32_t streamingMode);
    // Deletes the task's root and callback for a cancel (lock held).
    void dropResults(I3DLoadTask* task);
    void issue(I3DLoadTask* task);
    I3DLoadTask* findTask(uint32_t requestId);
    bool trace() const { return mTrace.load(std::memory_order_relaxed); }

    std::vector<I3DLoadTask*> mNormalQueue;
    std::vector<I3DLoadTask*> mLowPriorityQueue;
    bool mProcessLowPriority = true;
    CriticalSection mLock;
    float mMinDelay = 0.0f;
    float mMaxDelay = 0.0f;
    std::atomic<bool> mTrace{false};
    Thread mThread;
    Event mWakeEvent;
};
