#pragma once
// Runs streamables at once on the caller's thread (mode 1) or queues them (mode 2) and steps the
// queue on the main thread within a millisecond budget; it has no thread of its own. Queued
// streamables arrive in an incoming queue from any thread; the stepping thread refills a ready
// queue of at most 10 from it (lock order: ready, then incoming).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/misc/Streamable.h"

class StreamingManager
{
public:
    static constexpr uint32_t READY_QUEUE_SIZE = 10;

    static StreamingManager& getInstance();

    // Mode 1: runs the streamable to its end and returns the last stream result (true when no call
    // was needed). Mode 2: queues it and returns true. Other modes: nothing, true.
    bool addStreamable(Streamable* streamable, int32_t mode);
    // Takes a queued (mode 2) streamable out of the manager. When it is being stepped on another
    // thread, waits until that step is done with it.
    void removeStreamable(Streamable* streamable, int32_t mode);
    // Steps the queue. Stops when the budget in milliseconds is used up (the step that crosses it is
    // finished; the first step always runs) or when the last stepped streamable yields. A negative
    // budget (or not a number) steps until the queue is empty.
    void update(float budgetMilliseconds);
    // Mode 1: notifies the listener at once. Mode 2: the notification is queued behind everything
    // queued before it. Other modes: nothing.
    void addCallback(IStreamingCallback* listener, void* argument, int32_t mode);
    void enqueue(Streamable* streamable);

    // Streamables queued or being stepped.
    int32_t getPendingCount() const { return mPendingCount.load(); }

private:
    friend class StreamableCallback;

    struct StreamableQueue
    {
        std::recursive_mutex mutex;
        std::deque<Streamable*> queue;
    };

    StreamingManager() = default;
    bool step(bool& keepGoing);
    static bool eraseFrom(StreamableQueue& queue, Streamable* streamable);
    void returnToPool(StreamableCallback* callback);
    // Counts a streamable out of the manager.
    void release(Streamable* streamable);

    StreamableQueue mIncoming;
    StreamableQueue mReady;
    // Guards the current streamable while a step uses it; taken before the ready mutex.
    std::recursive_mutex mCurrentMutex;
    std::atomic<Streamable*> mCurrent{nullptr};
    std::atomic<int32_t> mPendingCount{0};
    std::recursive_mutex mPoolMutex;
    std::vector<StreamableCallback*> mCallbackPool;
};
