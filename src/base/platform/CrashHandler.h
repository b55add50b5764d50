#pragma once
// The editor's side of the hand-off to the crash reporter Wreckscribe. installCrashHandler
// prepares, while the process is healthy, everything a crash needs (texts, the reporter's argument
// area, an alternate signal stack) in pages that are then made read-only. A crash signal writes a
// dump file (format in CrashDumpWriter.h) into the dumps folder and starts Wreckscribe with it; the
// first script error of a process is written as a small JSON report and handed over the same way.
// Wreckscribe owns what it is handed. Nothing here logs: failures leave the editor without crash
// reporting or drop the report quietly.
//
// Folders: the crash reporter folder is the local application-data folder (XDG data folder)
// followed by "Vantor Crash Reporter/"; dumps and script-error reports go into its "dumps" folder.
//
// Reporter command line for a crash (one argument per item):
//   <reporter> -app <id> -version <version> -revision <revision> -exe <program> -dump <dump> -- <attachments...>
// and for a script error:
//   <reporter> -app <id> -version <version> -revision <revision> -lua <report>
#include <cstdint>
#include <string>

struct ScriptDebugRecord;

// The application id passed to the reporter: 1 for the editor.
constexpr int32_t CRASH_APPLICATION_EDITOR = 1;

// Installs the handler with the reporter "Wreckscribe" from the program folder. Called first thing
// in the editor's start-up; a second call does nothing.
void installCrashHandler(const char* version, const char* revision);
// The same with the crash reporter folder and the reporter program given (tests, stand-in reporters).
// False when nothing was installed.
bool installCrashHandlerAt(const char* version, const char* revision, const char* crashReporterFolder,
                           const char* reporterPath);
// Null-terminated list of files the reporter should attach (editor.xml, the log file). Only the first
// call counts; paths that no longer fit the area are left out, the earlier ones stay.
void setCrashAttachments(const char* const* paths);
// Gives the calling thread the alternate signal stack a stack overflow needs; the thread that
// installs the handler has one already. Returns false when no handler is installed (nothing is
// allocated then). Every Thread calls it when it starts.
bool prepareThreadForCrashHandling();
// Releases the alternate stack prepareThreadForCrashHandling gave the calling thread; does nothing
// on a thread without one. Called by a thread about to end.
void releaseThreadCrashHandling();
// False while a debugger is attached: the crash then goes to the debugger and no dump is written.
bool shouldHandleCrash();
// After a dump was written: starts the reporter with the dump. The dump is kept when the reporter
// cannot be started. Always false, so the crash continues to the system's default handling.
bool onCrashDumpWritten(const char* dumpPath, bool dumpSucceeded);

// Writes the report of the first script error of the process and starts the reporter with it.
void reportScriptError(const ScriptDebugRecord& record, const char* message);
// The compact JSON text of a script-error report, with user names and folder prefixes removed from
// message, source and function; userName may be null (unknown).
std::string buildScriptErrorReport(const ScriptDebugRecord& record, const char* message, const char* userName);

// The dumps folder of the installed handler ("" when none), ending in "/".
std::string getCrashDumpsFolder();
