#pragma once
// Other programs run by the system: a child whose output is read and whose life can be tied to its
// owner (ExternalProcess), files and addresses opened with the desktop's associated program
// (shellExecute, through xdg-open), a folder shown in the file manager, and the folders of
// downloadable content.
//
// Children are started with posix_spawn and an argument vector; nothing goes through a shell.
// Arguments given as one text are split the way Windows programs split their command line, so
// callers written for a command line keep working without their arguments being pasted anywhere.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ExternalProcess
{
public:
    // The child is in its own process group, which is killed when the record goes.
    static constexpr uint32_t FLAG_KILL_WITH_OWNER = 1;
    // Windows' console-less start; there is no console window to hide here.
    static constexpr uint32_t FLAG_NO_WINDOW = 2;
    // Standard output and standard error go into one pipe read by waitForExit; standard input is
    // /dev/null.
    static constexpr uint32_t FLAG_CAPTURE_OUTPUT = 4;
    // Started through pkexec; not together with FLAG_CAPTURE_OUTPUT.
    static constexpr uint32_t FLAG_ELEVATED = 16;

    static constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

    ExternalProcess() = default;
    ~ExternalProcess();
    ExternalProcess(const ExternalProcess&) = delete;
    ExternalProcess& operator=(const ExternalProcess&) = delete;

    // A record is started once. The program is looked up in PATH when it holds no "/".
    bool start(const char* program, const std::vector<std::string>& arguments, const char* folder, uint32_t flags);
    // arguments may be null; see splitCommandLine.
    bool start(const char* program, const char* arguments, const char* folder, uint32_t flags);
    // Variables ("NAME=value") that a later start puts into the child's environment, each in place
    // of an inherited variable of the same name; the rest of the environment is inherited.
    void setEnvironmentOverrides(const std::vector<std::string>& variables) { mEnvironmentOverrides = variables; }

    // Polls the child until it exits or timeoutMs have passed, appending captured output to output
    // when given. exitCode is the child's exit status, or 128 plus the signal that ended it. False
    // on a system failure or when nothing was started.
    bool waitForExit(uint32_t timeoutMs, bool& exited, int32_t& exitCode, std::string* output);

    // Ends the child (with everything in its process group when it has one) at once. False when
    // nothing was started.
    bool terminate();

    pid_t getProcessId() const { return mProcess; }

private:
    bool pollExit();

    pid_t mProcess = 0;
    int mOutputPipe = -1;
    // The child's process group when it was started with FLAG_KILL_WITH_OWNER.
    pid_t mProcessGroup = 0;
    uint32_t mCreationFlags = 0;
    std::vector<std::string> mEnvironmentOverrides;
    bool mExited = false;
    int32_t mExitCode = 0;
};

// Splits a command-line text as Windows programs do: blanks and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the quote toggles quoting,
// 2n+1 give n backslashes and a literal quote; other backslashes are literal.
void splitCommandLine(const char* text, std::vector<std::string>& out);

// Opens a file or address with its associated program (xdg-open). An executable file is run
// itself, with parameters as its arguments. directory "" counts as none. With wait the call
// returns when the started program ends; otherwise failures of the opener are logged when they
// happen. Known failures print the shell's error texts.
bool shellExecute(const char* file, const char* parameters, const char* directory, bool wait);
// For tests of callers that open files and addresses: while a hook is set, shellExecute and
// showInExplorer start nothing; the hook receives the program and the argument vector that would
// have been started, and its answer becomes theirs. Null restores real starts.
using ShellOpenHook = bool (*)(const char* program, const std::vector<std::string>& arguments);
void setShellOpenHook(ShellOpenHook hook);
// Opens the folder of a file path (a name with an extension) or the folder path itself in the
// file manager. True when the request was handed on.
bool showInExplorer(const char* path);
// Location 0: the user's game documents folder, the game name and "pdlc/" (created when missing);
// location 1: FileManager's base folder followed by "pdlc/". Other locations give false.
bool getDlcDirectory(uint32_t location, const char* gameName, std::string& out);
// The text of a Windows shell error code, null for codes without one.
const char* getShellErrorText(uint32_t code);
