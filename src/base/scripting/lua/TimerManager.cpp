#include "base/scripting/lua/TimerManager.h"

#include <algorithm>

TimerManager& TimerManager::getInstance()
{
    static TimerManager instance;
    return instance;
}

void TimerManager::update(float step)
{
    mCurrentTime += double(step);
    size_t dueCount = 0;
    while (dueCount < mEntries.size() && mEntries[dueCount].dueTime <= mCurrentTime)
        ++dueCount;
    // A listener called below may update again (a nested frame); its own fired list keeps ours.
    std::vector<TimerListener*> fired;
    fired.swap(mFired);
    fired.clear();
    for (size_t i = 0; i < dueCount; ++i)
        fired.push_back(mEntries[i].listener);
    mEntries.erase(mEntries.begin(), mEntries.begin() + std::ptrdiff_t(dueCount));
    // A listener removed while the batch runs (and perhaps deleted) is taken out of it by remove.
    mRunningBatches.push_back(&fired);
    for (size_t i = 0; i < fired.size(); ++i)
        if (TimerListener* listener = fired[i])
            listener->onTimer();
    mRunningBatches.pop_back();
    fired.clear();
    mFired.swap(fired);
}

void TimerManager::schedule(float delay, TimerListener* listener)
{
    double due = mCurrentTime + double(delay);
    if (mEntries.empty() || !(due < mEntries.back().dueTime))
    {
        mEntries.push_back({due, listener});
        return;
    }
    auto position = std::upper_bound(mEntries.begin(), mEntries.end(), due,
                                     [](double value, const Entry& entry) { return value < entry.dueTime; });
    mEntries.insert(position, {due, listener});
}

void TimerManager::remove(TimerListener* listener)
{
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [listener](const Entry& e) { return e.listener == listener; });
    if (it != mEntries.end())
    {
        mEntries.erase(it);
        return;
    }
    for (std::vector<TimerListener*>* batch : mRunningBatches)
    {
        auto waiting = std::find(batch->begin(), batch->end(), listener);
        if (waiting != batch->end())
        {
            *waiting = nullptr;
            return;
        }
    }
}
