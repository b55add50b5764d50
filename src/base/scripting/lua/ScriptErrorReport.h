#pragma once
// The hand-off of a script error to the crash reporter: a small JSON report (message, source, line,
// function) in the crash handler's dumps folder, with user folder names replaced by a neutral one,
// and Wreckscribe started on it with "-lua". Only the first script error of a process is reported,
// and only when a crash handler is installed (CrashHandler.h).
#include <string>

struct ScriptDebugRecord;

// Writes the report of the first script error of the process and starts the reporter with it. The
// report file is deleted again when the reporter cannot be started.
void reportScriptError(const ScriptDebugRecord& record, const char* message);
// The compact JSON text of a script-error report, with user names and folder prefixes removed from
// message, source and function; userName may be null (unknown).
std::string buildScriptErrorReport(const ScriptDebugRecord& record, const char* message, const char* userName);
