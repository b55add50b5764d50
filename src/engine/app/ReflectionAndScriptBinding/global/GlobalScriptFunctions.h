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

// Input method, blocked users, clipboard and profile files.
ScriptFamilyHandlers getBlockedUserAndClipboardFunctions();
// Files, paths, languages and the text filter.
ScriptFamilyHandlers getFileAndLanguageFunctions();
// Achievements and user sign-in; notifications.
ScriptFamilyHandlers getAchievementFunctions();
ScriptFamilyHandlers getNotificationFunctions();
// Folders and file existence; savegames.
ScriptFamilyHandlers getFolderFunctions();
ScriptFamilyHandlers getSavegameFunctions();
}
