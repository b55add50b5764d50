#include "engine/app/ReflectionAndScriptBinding/ScriptingSaveCallback.h"

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"

void onScriptingSaveFinished(void* record, bool success)
{
    auto* callback = static_cast<ScriptingSaveCallback*>(record);
    if (callback == nullptr)
        return;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system != nullptr)
    {
        MethodInvocation invocation;
        invocation.reset();
        invocation.arguments[0].setBool(success);
        system->callFunction(callback->functionName.c_str(), invocation, 1, 0, callback->target);
    }
    releaseScriptCallbackReference(callback->target);
    delete callback;
}
