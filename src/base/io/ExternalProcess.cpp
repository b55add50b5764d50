#include "base/io/ExternalProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"

extern char** environ;

namespace external_process_detail
{
constexpr uint32_t READ_CHUNK = 1024;

ShellOpenHook shellOpenHook = nullptr;

// Owns the file actions and attributes of one spawn.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The inherited environment with the overrides put in place of variables of the same name.
std::vector<std::string> buildEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const char* equals = std::strchr(*entry, '=');
        const size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - *entry) : std::strlen(*entry);
        bool replaced = false;
        for (const std::string& variable : overrides)
        {
            if (variable.size() > nameLength && variable[nameLength] == '=' &&
                variable.compare(0, nameLength, *entry, nameLength) == 0)
                replaced = true;
        }
        if (!replaced)
            variables.push_back(*entry);
    }
    variables.insert(variables.end(), overrides.begin(), overrides.end());
    return variables;
}

// Starts program with the arguments (argv[0] is added). outputFd >= 0 becomes the child's
// standard output and error, with standard input from /dev/null. Returns the errno of a failure.
int spawnChild(const char* program, const std::vector<std::string>& arguments, const char* folder, int outputFd,
               bool ownGroup, pid_t& pid, const std::vector<std::string>* environmentOverrides = nullptr)
{
    SpawnSetup setup;
    if (outputFd >= 0)
    {
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&setup.actions, outputFd, 2);
    }
    if (folder != nullptr && folder[0] != '\0')
        posix_spawn_file_actions_addchdir_np(&setup.actions, folder);
    short spawnFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (ownGroup)
    {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, spawnFlags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (environmentOverrides == nullptr || environmentOverrides->empty())
        return posix_spawnp(&pid, program, &setup.actions, &setup.attributes, argv.data(), environ);
    std::vector<std::string> variables = buildEnvironment(*environmentOverrides);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    return posix_spawnp(&pid, program, &setup.actions, &setup.attributes, argv.data(), envp.data());
}

// Waits for the child and gives its exit status (128 plus the signal for a killed child).
int32_t waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isAddress(const char* file)
{
    const char* colon = std::strstr(file, "://");
    return colon != nullptr || std::strncmp(file, "mailto:", 7) == 0;
}

bool isExecutableFile(const char* file)
{
    struct stat info;
    return std::strchr(file, '/') != nullptr && stat(file, &info) == 0 && S_ISREG(info.st_mode) &&
           access(file, X_OK) == 0;
}

// The Windows shell code that stands for a failed start or for xdg-open's exit status.
uint32_t shellCodeForSpawnError(int error)
{
    switch (error)
    {
    case ENOENT: return 31;
    case EACCES: return 5;
    case ENOMEM: return 8;
    default: return 0;
    }
}

uint32_t shellCodeForOpenerStatus(int32_t status)
{
    switch (status)
    {
    case 0: return 33;
    case 2: return 2;
    default: return 31;
    }
}

void printShellError(uint32_t code)
{
    if (const char* text = getShellErrorText(code))
        Log::getInstance().printError("%s\n", text);
}

// Collects a child nobody waits for when it ends, so it does not linger as a zombie; for the
// desktop opener its failure is reported then.
void collectChildLater(pid_t pid, bool reportOpenerFailure)
{
    std::thread([pid, reportOpenerFailure]() {
        pthread_setname_np(pthread_self(), "Vantor reaper");
        const int32_t status = waitForChild(pid);
        if (reportOpenerFailure)
            printShellError(shellCodeForOpenerStatus(status));
    }).detach();
}
}

ExternalProcess::~ExternalProcess()
{
    if (mOutputPipe >= 0)
        ::close(mOutputPipe);
    if (mProcessGroup > 0)
    {
        // The job rule: the child and everything it started die with the record.
        kill(-mProcessGroup, SIGKILL);
        if (!mExited)
            external_process_detail::waitForChild(mProcess);
    }
    else if (mProcess > 0 && !mExited)
    {
        // The child runs on without its record; it is collected when it ends instead of lingering
        // as a zombie for the rest of the process.
        external_process_detail::collectChildLater(mProcess, false);
    }
}

bool ExternalProcess::start(const char* program, const char* arguments, const char* folder, uint32_t flags)
{
    std::vector<std::string> split;
    if (arguments != nullptr)
        splitCommandLine(arguments, split);
    return start(program, split, folder, flags);
}

bool ExternalProcess::start(const char* program, const std::vector<std::string>& arguments, const char* folder,
                            uint32_t flags)
{
    if (program == nullptr || program[0] == '\0' || mProcess != 0)
        return false;
    if ((flags & FLAG_ELEVATED) != 0)
    {
        if ((flags & FLAG_CAPTURE_OUTPUT) != 0)
            return false;
        std::vector<std::string> elevated;
        elevated.push_back(program);
        elevated.insert(elevated.end(), arguments.begin(), arguments.end());
        pid_t pid = 0;
        if (external_process_detail::spawnChild("pkexec", elevated, nullptr, -1, false, pid) != 0)
            return false;
        mProcess = pid;
        return true;
    }

    int pipeEnds[2] = {-1, -1};
    if ((flags & FLAG_CAPTURE_OUTPUT) != 0)
    {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return false;
    }
    const bool ownGroup = (flags & FLAG_KILL_WITH_OWNER) != 0;
    if ((flags & FLAG_NO_WINDOW) != 0)
        mCreationFlags |= FLAG_NO_WINDOW;
    pid_t pid = 0;
    const int error = external_process_detail::spawnChild(program, arguments, folder, pipeEnds[1], ownGroup, pid,
                                                          &mEnvironmentOverrides);
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
    if (error != 0)
    {
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        return false;
    }
    if (pipeEnds[0] >= 0)
    {
        fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
        mOutputPipe = pipeEnds[0];
    }
    mProcess = pid;
    if (ownGroup)
        mProcessGroup = pid;
    return true;
}

bool ExternalProcess::terminate()
{
    if (mProcess <= 0)
        return false;
    if (mExited)
        return true;
    if (mProcessGroup > 0)
        kill(-mProcessGroup, SIGKILL);
    else
        kill(mProcess, SIGKILL);
    return true;
}

bool ExternalProcess::pollExit()
{
    if (mExited)
        return true;
    int status = 0;
    pid_t result;
    do
    {
        result = waitpid(mProcess, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return false;
    if (result == mProcess && (WIFEXITED(status) || WIFSIGNALED(status)))
    {
        mExited = true;
        mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return true;
}

bool ExternalProcess::waitForExit(uint32_t timeoutMs, bool& exited, int32_t& exitCode, std::string* output)
{
    if (mProcess <= 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    if (!pollExit())
        return false;
    for (;;)
    {
        // The exit was seen before draining, so output written just before it is still read now.
        if (output != nullptr && mOutputPipe >= 0)
        {
            char buffer[external_process_detail::READ_CHUNK];
            for (;;)
            {
                const ssize_t n = ::read(mOutputPipe, buffer, sizeof(buffer));
                if (n > 0)
                {
                    output->append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno != EINTR)
                    return false;
            }
        }
        if (mExited)
        {
            exited = true;
            exitCode = mExitCode;
            return true;
        }
        if (timeoutMs != WAIT_INFINITE &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
        {
            exited = false;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!pollExit())
            return false;
    }
}

void splitCommandLine(const char* text, std::vector<std::string>& out)
{
    if (text == nullptr)
        return;
    const char* p = text;
    for (;;)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            return;
        std::string argument;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t')))
        {
            if (*p == '\\')
            {
                size_t count = 0;
                while (*p == '\\')
                {
                    ++count;
                    ++p;
                }
                if (*p == '"')
                {
                    argument.append(count / 2, '\\');
                    if (count % 2 == 1)
                    {
                        argument += '"';
                        ++p;
                    }
                }
                else
                {
                    argument.append(count, '\\');
                }
                continue;
            }
            if (*p == '"')
            {
                quoted = !quoted;
                ++p;
                continue;
            }
            argument += *p++;
        }
        out.push_back(std::move(argument));
    }
}

const char* getShellErrorText(uint32_t code)
{
    switch (code)
    {
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 26: return "A sharing violation occurred.";
    case 27: return "The file name association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
        return "There is no application associated with the given file name extension.This error will also be "
               "returned if you attempt to print a file that is not printable.";
    case 32: return "The specified DLL was not found.";
    default: return nullptr;
    }
}

bool shellExecute(const char* file, const char* parameters, const char* directory, bool wait)
{
    if (file == nullptr || file[0] == '\0')
        return false;
    if (directory != nullptr && directory[0] == '\0')
        directory = nullptr;
    std::string localPath = file;
    for (char& c : localPath)
    {
        if (c == '\\')
            c = '/';
    }
    const bool address = external_process_detail::isAddress(file);
    if (!address && access(localPath.c_str(), F_OK) != 0 && std::strchr(localPath.c_str(), '/') != nullptr)
    {
        external_process_detail::printShellError(localPath.find('/') != std::string::npos &&
                                                         access(localPath.substr(0, localPath.rfind('/') + 1).c_str(),
                                                                F_OK) != 0
                                                     ? 3
                                                     : 2);
        return false;
    }

    // A program is run itself; anything else goes to the desktop's opener.
    const bool program = !address && external_process_detail::isExecutableFile(localPath.c_str());
    std::vector<std::string> arguments;
    const char* opener = "xdg-open";
    if (program)
    {
        opener = localPath.c_str();
        splitCommandLine(parameters, arguments);
    }
    else
    {
        arguments.push_back(address ? std::string(file) : localPath);
    }
    if (external_process_detail::shellOpenHook != nullptr)
        return external_process_detail::shellOpenHook(opener, arguments);
    pid_t pid = 0;
    const int error = external_process_detail::spawnChild(opener, arguments, directory, -1, false, pid);
    if (error != 0)
    {
        external_process_detail::printShellError(external_process_detail::shellCodeForSpawnError(error));
        return false;
    }
    if (wait)
    {
        const int32_t status = external_process_detail::waitForChild(pid);
        if (program)
            return status >= 0;
        const uint32_t code = external_process_detail::shellCodeForOpenerStatus(status);
        external_process_detail::printShellError(code);
        return code > 32;
    }
    external_process_detail::collectChildLater(pid, !program);
    return true;
}

void setShellOpenHook(ShellOpenHook hook)
{
    external_process_detail::shellOpenHook = hook;
}

bool showInExplorer(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    std::string target = path;
    for (char& c : target)
    {
        if (c == '\\')
            c = '/';
    }
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    // A file name with an extension: its folder is shown (file managers take no selection through
    // the opener).
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        target = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    if (external_process_detail::shellOpenHook != nullptr)
        return external_process_detail::shellOpenHook("xdg-open", {target});
    pid_t pid = 0;
    if (external_process_detail::spawnChild("xdg-open", {target}, nullptr, -1, false, pid) != 0)
        return false;
    external_process_detail::collectChildLater(pid, false);
    return true;
}

bool getDlcDirectory(uint32_t location, const char* gameName, std::string& out)
{
    if (location == 0)
    {
        std::string documents;
        if (!getUserDocumentsDirectory(documents, false, true))
            return false;
        std::string folder = documents + (gameName != nullptr ? gameName : "");
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        out = folder + "pdlc/";
        return true;
    }
    if (location == 1)
    {
        out = FileManager::getInstance().getBaseDirectory() + "pdlc/";
        return true;
    }
    return false;
}
