#pragma once
// An auto-reset event: a signal wakes one waiter (or the next one to wait) and resets itself.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Event
{
public:
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    Event() = default;
    ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void signal();
    // Waits until signalled or the time-out in milliseconds passes; true when signalled.
    bool wait(uint32_t timeoutMilliseconds = INFINITE_WAIT);
    // Forgets a signal nobody has waited for yet.
    void reset();

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;
};
