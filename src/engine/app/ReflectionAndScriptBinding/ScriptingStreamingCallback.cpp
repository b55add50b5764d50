#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"

#include "base/3d/scene/TransformGroup.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"

SplitShapeFileIds& SplitShapeFileIds::getCurrent()
{
    static SplitShapeFileIds current;
    return current;
}

void releaseScriptCallbackReference(ScriptReference* reference)
{
    if (reference == nullptr)
        return;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system != nullptr)
        system->releaseReference(reference);
    else
        delete reference;
}

ScriptingStreamingCallback::ScriptingStreamingCallback(const char* functionName, ScriptReference* target,
                                                       ScriptReference* args)
    : mFunctionName(functionName != nullptr ? functionName : ""), mTarget(target), mArgs(args),
      mSplitShapeFileIds(SplitShapeFileIds::getCurrent())
{
}

ScriptingStreamingCallback::~ScriptingStreamingCallback()
{
    releaseScriptCallbackReference(mTarget);
    releaseScriptCallbackReference(mArgs);
}

void ScriptingStreamingCallback::onLoaded(uint32_t, TransformGroup* root, uint32_t failedReason)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr)
        return;
    MethodInvocation invocation;
    invocation.reset();
    invocation.arguments[0].setInt(root != nullptr ? int32_t(root->getId()) : 0);
    invocation.arguments[1].setInt(int32_t(failedReason));
    uint32_t count = 2;
    if (mArgs != nullptr)
    {
        // Lent for the call; the callback keeps the reference until it is destroyed.
        invocation.arguments[2].setObject(mArgs);
        count = 3;
    }
    system->callFunction(mFunctionName.c_str(), invocation, count, 0, mTarget);
}
