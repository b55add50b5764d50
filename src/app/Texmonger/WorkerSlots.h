#pragma once
// The bound on Texmonger's simultaneous work: conversions that run at once and the extra threads a
// converter borrows while it works share one count, so together they never exceed the capacity.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct WorkerSlots
{
    // capacity = processors - 1, at least 1: one processor stays free for the main thread.
    explicit WorkerSlots(uint32_t processorCount);
    WorkerSlots(const WorkerSlots&) = delete;
    WorkerSlots& operator=(const WorkerSlots&) = delete;

    static uint32_t capacityFor(uint32_t processorCount) { return processorCount > 1 ? processorCount - 1 : 1; }

    // A running conversion that holds one slot widens it to count slots (count > 1), waiting until
    // that many are free; giveBack returns to the single slot and wakes every waiter.
    void borrow(uint32_t count);
    void giveBack(uint32_t count);

    uint32_t capacity;
    // Guarded by lock.
    int32_t slotsInUse = 0;
    int32_t runningTasks = 0;
    std::mutex lock;
    // Broadcast whenever a task ends or borrowed slots come back.
    std::condition_variable changed;
    // Raised by a failed task when the run stops at its first error; read by the runner.
    std::atomic<bool> abortRequested{false};
    // Only the runner's thread touches these.
    int32_t taskTotal = 0;
    int32_t tasksReaped = 0;
};
