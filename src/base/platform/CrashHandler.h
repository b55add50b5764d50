#pragma once
// The editor's side of the hand-off to the crash reporter Wreckscribe. installCrashHandlerAt
// prepares, while the process is healthy, everything a crash needs (texts, the reporter's argument
// area, an alternate signal stack) in pages that are then made read-only. A crash signal writes a
// dump file (format in CrashDumpFormat.h) into the dumps folder and starts Wreckscribe with it; the
// first script error of a process is written as a small JSON report (ScriptErrorReport.h) and handed
// over the same way.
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

// The application id passed to the reporter: 1 for the editor.
constexpr int32_t CRASH_APPLICATION_EDITOR = 1;

// Installs the handler with the crash reporter folder and the reporter program given (the editor's
// start-up passes its default folders through installCrashHandler of CrashHandlerSetup.h). Missing
// folders are made. False when nothing was installed; a second call does nothing.
bool installCrashHandlerAt(const char* version, const char* revision, const char* crashReporterFolder,
                           const char* reporterPath);
// Removes the handler: the signals get back the actions they had before installation and the
// prepared memory is released, so a later crash ends the process the system's way. Called last at
// the editor's exit, when no worker thread runs any more. Does nothing without a handler; the
// handler may be installed again afterwards.
void uninstallCrashHandler();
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

// What a report other than a crash needs to start the reporter the handler was installed with.
struct CrashReporterLaunch
{
    int32_t applicationId = 0;
    std::string version;
    std::string revision;
    std::string reporterPath;
    // Ends in "/".
    std::string dumpsFolder;
};
// False when no handler is installed.
bool getCrashReporterLaunch(CrashReporterLaunch& out);
// True exactly once per process, for its first script error, and only with a handler installed:
// later script errors are not reported.
bool claimScriptErrorReport();

// The dumps folder of the installed handler ("" when none), ending in "/".
std::string getCrashDumpsFolder();
