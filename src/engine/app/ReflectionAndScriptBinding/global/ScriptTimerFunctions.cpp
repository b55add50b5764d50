// Script timers, which call a script function after a delay in milliseconds and again while it
// answers true, and the head-mounted display queries, which this build answers without a display.
#include <cstdint>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingTimerListener.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"
#include "engine/app/ReflectionAndScriptBinding/global/ScriptTimerTable.h"

namespace script_timer_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;

const MethodDeclaration ADD_TIMER({F, S, V}, {I});
const MethodDeclaration REMOVE_TIMER({I}, {});
const MethodDeclaration SET_TIMER_TIME({I, F}, {});
const MethodDeclaration IS_USING_HMD({}, {B});
const MethodDeclaration GET_HMD_YAW({}, {F});
}

// The target is kept only when it is a table or function; the timer owns its reference from here.
void Global_addTimer(MethodInvocation* pArgs)
{
    Value& targetArgument = pArgs->arguments[2];
    ScriptReference* target = nullptr;
    if (targetArgument.type == Value::ObjectType)
    {
        target = targetArgument.data.reference;
        targetArgument.setVoid();
    }
    auto* listener = new ScriptingTimerListener(pArgs->arguments[0].data.f32, pArgs->arguments[1].data.text, target);
    pArgs->results[0].setInt(int32_t(ScriptTimerTable::getInstance().add(listener)));
}

void Global_removeTimer(MethodInvocation* pArgs)
{
    uint32_t id = pArgs->arguments[0].data.u32;
    if (ScriptTimerTable::getInstance().remove(id))
        return;
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError("removeTimer", "Invalid timer id %u.", unsigned(id));
}

// The new interval applies from the next re-arming; a pending due time stays. Unknown ids are
// ignored.
void Global_setTimerTime(MethodInvocation* pArgs)
{
    if (ScriptingTimerListener* listener = ScriptTimerTable::getInstance().find(pArgs->arguments[0].data.u32))
        listener->setInterval(pArgs->arguments[1].data.f32);
}

void Global_isUsingHmd(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_getHmdYaw(MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(0.0f);
}

namespace script_timer_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(addTimer, ADD_TIMER),
    SCRIPT_PLAIN_FUNCTION(removeTimer, REMOVE_TIMER),
    SCRIPT_PLAIN_FUNCTION(setTimerTime, SET_TIMER_TIME),
    SCRIPT_PLAIN_FUNCTION(isUsingHmd, IS_USING_HMD),
    SCRIPT_PLAIN_FUNCTION(getHmdYaw, GET_HMD_YAW),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getTimerFunctions()
{
    using namespace script_timer_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
