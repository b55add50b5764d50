// The script's log output (print, printWarning, printError: one log message per value, no prefix)
// and its control of the remote script debugger and of the script system's single-step mode.
#include <cstdint>

#include "base/misc/Log.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace print_and_debugger_functions_detail
{
constexpr int32_t V = Value::VoidType;

constexpr uint32_t MAX_PRINTED_VALUES = 8;

const MethodDeclaration PRINT({V, V, V, V, V, V, V, V}, {});
const MethodDeclaration NO_ARGUMENTS({}, {});

enum class Channel
{
    Print,
    Warning,
    Error,
};

void write(Channel channel, const char* format, const char* text)
{
    Log& log = Log::getInstance();
    switch (channel)
    {
    case Channel::Print:
        log.print(format, text);
        break;
    case Channel::Warning:
        log.printWarning(format, text);
        break;
    case Channel::Error:
        log.printError(format, text);
        break;
    }
}

void writeNumber(Channel channel, double number)
{
    Log& log = Log::getInstance();
    switch (channel)
    {
    case Channel::Print:
        log.print("%f\n", number);
        break;
    case Channel::Warning:
        log.printWarning("%f\n", number);
        break;
    case Channel::Error:
        log.printError("%f\n", number);
        break;
    }
}

// Values are written in order up to the first missing argument; an explicit nil is written as nil.
// A table or function is written as {...} and its reference is given back at once.
void printValues(Channel channel, MethodInvocation* pArgs)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    for (uint32_t i = 0; i < MAX_PRINTED_VALUES; ++i)
    {
        Value& value = pArgs->arguments[i];
        switch (value.type)
        {
        case Value::VoidType:
            // Payload 1 marks an argument the script left out; 0 an explicit nil.
            if (value.data.raw == 1)
                return;
            write(channel, "%s\n", "nil");
            break;
        case Value::BoolType:
            write(channel, "%s\n", value.data.boolean != 0 ? "true" : "false");
            break;
        case Value::DoubleType:
            writeNumber(channel, value.data.f64);
            break;
        case Value::FloatType:
            writeNumber(channel, double(value.data.f32));
            break;
        case Value::StringType:
            write(channel, "%s\n", value.data.text != nullptr ? value.data.text : "");
            break;
        case Value::ObjectType:
            write(channel, "%s\n", "{...}");
            if (system != nullptr)
                system->releaseReference(value.data.reference);
            value.setVoid();
            break;
        default:
            write(channel, "%s\n", "-");
            break;
        }
    }
}
}

void Global_print(MethodInvocation* pArgs)
{
    using namespace print_and_debugger_functions_detail;
    printValues(Channel::Print, pArgs);
}

void Global_printWarning(MethodInvocation* pArgs)
{
    using namespace print_and_debugger_functions_detail;
    printValues(Channel::Warning, pArgs);
}

void Global_printError(MethodInvocation* pArgs)
{
    using namespace print_and_debugger_functions_detail;
    printValues(Channel::Error, pArgs);
}

// The debugger host comes from the engine's configuration; when it cannot be reached, the local
// network is searched.
void Global_startDebugging(MethodInvocation*)
{
    DebuggerManager::getInstance().start(true, 0);
}

void Global_stopDebugging(MethodInvocation*)
{
    DebuggerManager::getInstance().stop();
}

// A connected remote debugger is disconnected first: single-stepping and the remote debugger do
// not run together. Inside a script call the switch takes effect when the outermost call returns.
void Global_debugEnableSingleStep(MethodInvocation*)
{
    DebuggerManager::getInstance().stop();
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->setForceSingleStep(true);
}

void Global_debugDisableSingleStep(MethodInvocation*)
{
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->setForceSingleStep(false);
}

namespace print_and_debugger_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(print, PRINT),
    SCRIPT_PLAIN_FUNCTION(printWarning, PRINT),
    SCRIPT_PLAIN_FUNCTION(printError, PRINT),
    SCRIPT_PLAIN_FUNCTION(startDebugging, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(stopDebugging, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(debugEnableSingleStep, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(debugDisableSingleStep, NO_ARGUMENTS),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getPrintAndDebuggerFunctions()
{
    using namespace print_and_debugger_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
