#include "base/misc/UpdateManager.h"

#include <algorithm>

#include "base/misc/FrameTimer.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

UpdateManager& UpdateManager::getInstance()
{
    // Never destroyed: objects owned by static objects may remove themselves during process exit.
    static UpdateManager* instance = new UpdateManager();
    return *instance;
}

void UpdateManager::addUpdateable(Updateable* object)
{
    ScopedLock lock(mLock);
    mRegular.push_back(object);
    object->mUpdateListMarker = 0;
}

void UpdateManager::addOneShotUpdateable(Updateable* object)
{
    ScopedLock lock(mLock);
    mOneShot.push_back(object);
    object->mUpdateListMarker = 1;
}

void UpdateManager::removeFrom(std::vector<Updateable*>& list, uint32_t& runningIndex, Updateable* object)
{
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end())
        return;
    uint32_t position = uint32_t(it - list.begin());
    list.erase(it);
    if (position < runningIndex)
        --runningIndex;
}

void UpdateManager::removeUpdateable(Updateable* object)
{
    ScopedLock lock(mLock);
    if (object->mUpdateListMarker != 0)
        removeFrom(mOneShot, mOneShotIndex, object);
    else
        removeFrom(mRegular, mRegularIndex, object);
}

void UpdateManager::updateAll(float frameMilliseconds)
{
    ScopedLock lock(mLock);
    while (mRegularIndex < mRegular.size())
    {
        Updateable* object = mRegular[mRegularIndex++];
        lock.unlock();
        object->update(frameMilliseconds);
        lock.lock();
    }
    mRegularIndex = 0;
    while (mOneShotIndex < mOneShot.size())
    {
        Updateable* object = mOneShot[mOneShotIndex++];
        lock.unlock();
        object->update(frameMilliseconds);
        lock.lock();
    }
    mOneShotIndex = 0;
    mOneShot.clear();
}

uint32_t UpdateManager::getNumUpdateables()
{
    ScopedLock lock(mLock);
    return uint32_t(mRegular.size());
}

FrameTimer::FrameTimer() : mTotal(0.0), mLastDelta(0.0f), mPaused(0), mLastCounter(queryPerformanceCounter()) {}

FrameTimer& FrameTimer::getShaderClock()
{
    static FrameTimer shaderClock;
    return shaderClock;
}

void FrameTimer::tick()
{
    tickAt(queryPerformanceCounter());
}

void FrameTimer::tickAt(uint64_t counter)
{
    double elapsed = std::min(ticksToMilliseconds(counter - mLastCounter), MAX_FRAME_MILLISECONDS);
    mLastCounter = counter;
    if (mPaused != 0)
        elapsed = std::min(elapsed, PAUSED_FRAME_MILLISECONDS);
    mTotal += elapsed;
    mLastDelta = float(elapsed);
}
