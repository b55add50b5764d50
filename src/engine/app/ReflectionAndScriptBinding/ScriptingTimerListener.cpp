#include "engine/app/ReflectionAndScriptBinding/ScriptingTimerListener.h"

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"
#include "engine/app/ReflectionAndScriptBinding/global/ScriptTimerTable.h"

ScriptingTimerListener::ScriptingTimerListener(float intervalMs, const char* functionName, ScriptReference* target)
    : mInterval(intervalMs), mFunctionName(functionName != nullptr ? functionName : ""), mTarget(target)
{
}

ScriptingTimerListener::~ScriptingTimerListener()
{
    releaseScriptCallbackReference(mTarget);
}

void ScriptingTimerListener::onTimer()
{
    bool again = false;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system != nullptr)
    {
        MethodInvocation invocation;
        invocation.reset();
        mRunning = true;
        bool called = system->callFunction(mFunctionName.c_str(), invocation, 0, 1, mTarget);
        mRunning = false;
        if (called)
        {
            Value& result = invocation.results[0];
            again = result.type == Value::BoolType && result.data.boolean != 0;
            // A text answer is a copy that the caller frees.
            if (result.type == Value::StringType)
                delete[] result.data.text;
        }
    }
    if (mRemoved)
    {
        // removeTimer ran inside the call and has already taken the id out of the table.
        delete this;
        return;
    }
    if (again)
    {
        TimerManager::getInstance().schedule(mInterval, this);
        return;
    }
    ScriptTimerTable::getInstance().forget(this);
    delete this;
}
