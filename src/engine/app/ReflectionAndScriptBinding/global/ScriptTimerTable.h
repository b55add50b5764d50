#pragma once
// The script timers by id: each addTimer takes the next id of a process-wide counter (0 first,
// reused only when the counter wraps) and keeps its listener here until the timer ends or is
// removed. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>

class ScriptingTimerListener;

class ScriptTimerTable
{
public:
    static ScriptTimerTable& getInstance();

    // Schedules the listener (which the table then owns) and returns its id; an id still in the
    // table keeps its old listener, and the new one is dropped.
    uint32_t add(ScriptingTimerListener* listener);
    // Unschedules and destroys the timer; false for an id that is not in the table.
    bool remove(uint32_t id);
    ScriptingTimerListener* find(uint32_t id) const;
    // Takes an ending timer's entry out of the table without destroying its listener.
    void forget(ScriptingTimerListener* listener);
    // Ends every timer (the engine's shut-down, while their script system still exists).
    void removeAll();
    size_t getCount() const { return mTimers.size(); }

    // Tests: no timers, and the next id 0, as at program start.
    void resetForTesting();

private:
    ScriptTimerTable() = default;

    std::map<uint32_t, ScriptingTimerListener*> mTimers;
    uint32_t mNextId = 0;
};
