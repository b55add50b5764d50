#pragma once
// A counting semaphore with the maximum count 0x7FFFFFFF.
#include <cstdint>
#include <semaphore>

class Semaphore
{
public:
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    explicit Semaphore(uint32_t initialCount = 0) : mSemaphore(static_cast<std::ptrdiff_t>(initialCount)) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void release(uint32_t count = 1) { mSemaphore.release(static_cast<std::ptrdiff_t>(count)); }
    // Takes one count, waiting up to the time-out in milliseconds; true when a count was taken.
    bool wait(uint32_t timeoutMilliseconds = INFINITE_WAIT);

private:
    std::counting_semaphore<0x7FFFFFFF> mSemaphore;
};
