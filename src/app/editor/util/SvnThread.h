#pragma once
// The editor's link to Subversion: one background worker that runs the command-line client svn for
// queued commands (is a path in a working copy, what is the state of an item, lock, unlock) and
// answers each with one result event (SvnEvents.h) queued to every registered listener, so the
// user interface never waits for a repository. The process-wide worker is made on first use; it
// is available when the svn program is found: the one named by the settings key "editor.svn#executable"
// (a path, or a name looked up in PATH) or else "svn" from PATH.
//
// Every svn run gets "--non-interactive", LC_ALL=C (the worker reads svn's English texts), "--"
// before the paths, a time limit after which it is ended, and its own process group, which is
// killed when the worker goes. Only the texts svn prints are read, never its exit code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/Thread.h"

class wxEvent;
class wxEvtHandler;

enum class SvnCommandType : uint32_t
{
    ValidatePaths = 0,
    ItemStatus = 8,
    Lock = 9,
    Unlock = 10,
};

// ValidatePaths reads all paths; the others the first one.
struct SvnCommand
{
    SvnCommandType type = SvnCommandType::ValidatePaths;
    std::vector<std::string> paths;
};

class SvnThread
{
public:
    static constexpr const char* SETTING_PROGRAM = "editor.svn#executable";
    // How long one svn run may take before it is ended and counts as having printed nothing.
    static constexpr uint32_t DEFAULT_TIME_LIMIT_MS = 120000;

    // program: a path, or a name looked up in PATH; empty means "svn". configFolder: Subversion's
    // configuration folder, handed to svn and holding the credential cache (auth/svn.simple);
    // empty means svn's own default, ~/.subversion. The worker starts only when the program is
    // found.
    SvnThread(const std::string& program, const std::string& configFolder,
              uint32_t timeLimitMs = DEFAULT_TIME_LIMIT_MS);
    // Drops what is queued, ends a running svn and waits for the worker.
    ~SvnThread();
    SvnThread(const SvnThread&) = delete;
    SvnThread& operator=(const SvnThread&) = delete;

    // The program the process-wide worker uses; takes effect only before its first use.
    static void setConfiguredProgram(const std::string& program);
    static std::string getConfiguredProgram();
    static SvnThread& getInstance();

    bool isAvailable() const { return available; }
    // The full path of the svn program; empty when it was not found.
    const std::string& getProgramPath() const { return programPath; }

    // Listeners are not owned. A listener is held once; after removeListener returns no further
    // result reaches it, so a window removes itself before it goes.
    void addListener(wxEvtHandler* listener);
    void removeListener(wxEvtHandler* listener);

    // Takes the command; when the worker is not available it is dropped at once and nothing is
    // ever posted for it.
    void enqueue(std::unique_ptr<SvnCommand> command);
    void queueCommand(SvnCommandType type, const std::vector<std::string>& paths);
    void requestLock(const std::string& path);

    // The working-copy paths of the last ValidatePaths (without a trailing "/").
    std::vector<std::string> getValidatedPaths() const;

    // The full path of an executable program: a name with a "/" is checked as it is, any other
    // name is looked up in PATH. Empty when there is none.
    static std::string findProgram(const std::string& program);

private:
    static int threadMain(void* userData, const std::atomic<bool>* stopRequested);
    void readUserName();
    void processCommands();
    void runCommand(const SvnCommand& command);
    void runValidatePaths(const SvnCommand& command);
    void runLockChange(const SvnCommand& command, bool lock);
    void runItemStatus(const SvnCommand& command);
    // One svn run with the arguments (the paths already behind "--"); its output, empty when it
    // could not start, ran out of time or the worker is stopping.
    std::string runSvn(const std::vector<std::string>& arguments);
    // Hands the event to the listeners: a copy each, the event itself to the last one.
    void postEvent(std::unique_ptr<wxEvent> event);

    Thread worker;
    ::Event wakeUp;
    mutable CriticalSection stateLock;
    std::string programPath;
    std::string configFolder;
    uint32_t timeLimitMs;
    // Written by the worker before its command loop, read only by it afterwards.
    std::string userName;
    // Guarded by stateLock.
    std::vector<std::string> validatedPaths;
    std::vector<wxEvtHandler*> listeners;
    std::vector<std::unique_ptr<SvnCommand>> queue;
    bool available = false;
};
