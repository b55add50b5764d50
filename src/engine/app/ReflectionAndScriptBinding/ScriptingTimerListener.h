#pragma once
// A script timer: when the timer manager finds it due, the named script function is called (as a
// method of the target object when one was given). A Bool true answer re-arms it with its current
// interval; any other answer, or a failed call, ends it: its id leaves the script timer table and
// the listener is destroyed, releasing the target.
#include <string>

#include "base/scripting/lua/TimerManager.h"

struct ScriptReference;

class ScriptingTimerListener : public TimerManager::TimerListener
{
public:
    // Takes over the target reference (may be null).
    ScriptingTimerListener(float intervalMs, const char* functionName, ScriptReference* target);
    ~ScriptingTimerListener() override;
    ScriptingTimerListener(const ScriptingTimerListener&) = delete;
    ScriptingTimerListener& operator=(const ScriptingTimerListener&) = delete;

    void onTimer() override;

    // The delay of the next re-arming, in milliseconds; a change leaves a pending due time alone.
    float getInterval() const { return mInterval; }
    void setInterval(float intervalMs) { mInterval = intervalMs; }
    const std::string& getFunctionName() const { return mFunctionName; }
    // While its function runs, a removed timer cannot go at once: it goes when the call returns.
    bool isRunning() const { return mRunning; }
    void markRemoved() { mRemoved = true; }

private:
    float mInterval;
    std::string mFunctionName;
    ScriptReference* mTarget;
    bool mRunning = false;
    bool mRemoved = false;
};
