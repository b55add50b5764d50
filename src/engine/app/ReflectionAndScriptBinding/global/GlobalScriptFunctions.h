#pragma once
// The handler lists of the global-function families implemented in this folder, as the
// registration looks them up by script name.
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"

namespace GlobalScriptFunctions
{
// Bit operations, rotation math and text encoding.
ScriptFamilyHandlers getUtilityFunctions();
ScriptFamilyHandlers getStatisticsFunctions();
ScriptFamilyHandlers getPlatformIdFunctions();
// Date, time and interval timers.
ScriptFamilyHandlers getDateTimeFunctions();
// Printing and the script debugger.
ScriptFamilyHandlers getPrintAndDebuggerFunctions();
// Script timers and the head-mounted display.
ScriptFamilyHandlers getTimerFunctions();
}
