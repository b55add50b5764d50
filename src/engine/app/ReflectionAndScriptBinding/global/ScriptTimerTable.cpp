#include "engine/app/ReflectionAndScriptBinding/global/ScriptTimerTable.h"

#include "base/scripting/lua/TimerManager.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingTimerListener.h"

ScriptTimerTable& ScriptTimerTable::getInstance()
{
    static ScriptTimerTable instance;
    return instance;
}

uint32_t ScriptTimerTable::add(ScriptingTimerListener* listener)
{
    uint32_t id = mNextId++;
    auto inserted = mTimers.emplace(id, listener);
    if (!inserted.second)
    {
        // Only after the counter wrapped: the old timer keeps its id.
        delete listener;
        return id;
    }
    TimerManager::getInstance().schedule(listener->getInterval(), listener);
    return id;
}

bool ScriptTimerTable::remove(uint32_t id)
{
    auto it = mTimers.find(id);
    if (it == mTimers.end())
        return false;
    ScriptingTimerListener* listener = it->second;
    mTimers.erase(it);
    TimerManager::getInstance().remove(listener);
    if (listener->isRunning())
        listener->markRemoved();
    else
        delete listener;
    return true;
}

ScriptingTimerListener* ScriptTimerTable::find(uint32_t id) const
{
    auto it = mTimers.find(id);
    return it == mTimers.end() ? nullptr : it->second;
}

void ScriptTimerTable::forget(ScriptingTimerListener* listener)
{
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
    {
        if (it->second == listener)
        {
            mTimers.erase(it);
            return;
        }
    }
}

void ScriptTimerTable::removeAll()
{
    while (!mTimers.empty())
        remove(mTimers.begin()->first);
}

void ScriptTimerTable::resetForTesting()
{
    removeAll();
    mNextId = 0;
}
