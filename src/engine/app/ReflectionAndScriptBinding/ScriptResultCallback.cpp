#include "engine/app/ReflectionAndScriptBinding/ScriptResultCallback.h"

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"

ScriptResultCallback::ScriptResultCallback(const char* name, Value& targetArgument)
    : functionName(name != nullptr ? name : "")
{
    if (targetArgument.type == Value::ObjectType)
    {
        target = targetArgument.data.reference;
        targetArgument.setVoid();
    }
}

ScriptResultCallback::~ScriptResultCallback()
{
    releaseScriptCallbackReference(target);
}

bool ScriptResultCallback::call(int32_t code, const char* text) const
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr || functionName.empty())
        return false;
    MethodInvocation invocation;
    invocation.reset();
    invocation.arguments[0].setInt(code);
    uint32_t count = 1;
    if (text != nullptr)
    {
        invocation.arguments[1].setString(text);
        count = 2;
    }
    return system->callFunction(functionName.c_str(), invocation, count, 0, target);
}

bool ScriptResultCallback::callWithProgress(int32_t code, float progress) const
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr || functionName.empty())
        return false;
    MethodInvocation invocation;
    invocation.reset();
    invocation.arguments[0].setInt(code);
    invocation.arguments[1].setFloat(progress);
    return system->callFunction(functionName.c_str(), invocation, 2, 0, target);
}

void ScriptResultCallback::callAndDelete(ScriptResultCallback* record, int32_t code, const char* text)
{
    if (record == nullptr)
        return;
    record->call(code, text);
    delete record;
}
