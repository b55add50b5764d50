#include "base/misc/Event.h"

#include <chrono>

#include "base/misc/Semaphore.h"

void Event::signal()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSignalled = true;
    }
    mCondition.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = false;
}

bool Event::wait(uint32_t timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (timeoutMilliseconds == INFINITE_WAIT)
        mCondition.wait(lock, [this] { return mSignalled; });
    else if (!mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [this] { return mSignalled; }))
        return false;
    mSignalled = false;
    return true;
}

bool Semaphore::wait(uint32_t timeoutMilliseconds)
{
    if (timeoutMilliseconds == INFINITE_WAIT)
    {
        mSemaphore.acquire();
        return true;
    }
    return mSemaphore.try_acquire_for(std::chrono::milliseconds(timeoutMilliseconds));
}
