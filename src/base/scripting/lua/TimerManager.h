#pragma once
// The process-wide scheduler behind script timers: listeners wait, ordered by due time, on a clock
// that the editor's idle loop advances once per frame, and are called once their time has come.
// Main thread only.
#include <cstddef>
#include <vector>

class TimerManager
{
public:
    class TimerListener
    {
    public:
        virtual void onTimer() = 0;
        virtual ~TimerListener() = default;
    };

    static TimerManager& getInstance();

    // Advances the clock by the step and calls every listener due by then, in due order (equal due
    // times in the order they were scheduled). Listeners may schedule, remove and delete themselves
    // or others from onTimer; entries scheduled meanwhile wait for the next update.
    void update(float step);
    // The listener is called once currentTime + delay has been reached. The manager never owns it.
    void schedule(float delay, TimerListener* listener);
    // Removes the listener's first entry, if any; a listener that is due in the batch being called
    // is taken out of it, so that it may be deleted right after.
    void remove(TimerListener* listener);

    double getCurrentTime() const { return mCurrentTime; }
    size_t getEntryCount() const { return mEntries.size(); }

private:
    struct Entry
    {
        double dueTime;
        TimerListener* listener;
    };

    double mCurrentTime = 0.0;
    std::vector<Entry> mEntries;
    std::vector<TimerListener*> mFired;
    // The batches update is calling, innermost last.
    std::vector<std::vector<TimerListener*>*> mRunningBatches;
};
