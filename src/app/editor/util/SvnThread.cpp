#include "app/editor/util/SvnThread.h"

#include <chrono>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <wx/event.h>

#include "app/editor/util/SvnEvents.h"
#include "app/editor/util/SvnOutput.h"
#include "base/io/ExternalProcess.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/PathUtil.h"

namespace svn_thread_detail
{
constexpr uint32_t POLL_MILLISECONDS = 10;
constexpr uint32_t STACK_SIZE = 0x100000;
constexpr int32_t PRIORITY_NORMAL = 2;

std::string& configuredProgram()
{
    static std::string program;
    return program;
}

bool isExecutableFile(const std::string& path)
{
    return getPathType(path.c_str()) == 1 && access(path.c_str(), X_OK) == 0;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return std::string();
}

// A path as svn's last argument: "@" ends it, so an "@" inside the name is not read as a peg
// revision.
std::string asTarget(const std::string& path)
{
    return path + "@";
}
}

SvnThread::SvnThread(const std::string& program, const std::string& configFolder, uint32_t timeLimitMs)
    : configFolder(configFolder), timeLimitMs(timeLimitMs)
{
    programPath = findProgram(program.empty() ? std::string("svn") : program);
    if (programPath.empty())
        return;
    available = worker.start(&SvnThread::threadMain, this, Thread::NO_AFFINITY, "Vantor SVN Thread",
                             svn_thread_detail::PRIORITY_NORMAL, svn_thread_detail::STACK_SIZE) != 0xFFFFFFFFu;
}

SvnThread::~SvnThread()
{
    {
        ScopedLock lock(stateLock);
        queue.clear();
        listeners.clear();
    }
    if (available)
    {
        // The running svn sees the stop flag within one poll and is ended with its process group.
        worker.requestStop();
        wakeUp.signal();
        worker.join();
    }
}

void SvnThread::setConfiguredProgram(const std::string& program)
{
    svn_thread_detail::configuredProgram() = program;
}

std::string SvnThread::getConfiguredProgram()
{
    return svn_thread_detail::configuredProgram();
}

SvnThread& SvnThread::getInstance()
{
    static SvnThread instance(svn_thread_detail::configuredProgram(), std::string());
    return instance;
}

std::string SvnThread::findProgram(const std::string& program)
{
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return svn_thread_detail::isExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::string();
    const std::string folders = path;
    size_t begin = 0;
    while (begin <= folders.size())
    {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry stands for the working folder.
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : std::string(".");
        const std::string candidate = folder + "/" + program;
        if (svn_thread_detail::isExecutableFile(candidate))
            return candidate;
        begin = end + 1;
    }
    return std::string();
}

void SvnThread::addListener(wxEvtHandler* listener)
{
    if (listener == nullptr)
        return;
    ScopedLock lock(stateLock);
    for (wxEvtHandler* known : listeners)
    {
        if (known == listener)
            return;
    }
    listeners.push_back(listener);
}

void SvnThread::removeListener(wxEvtHandler* listener)
{
    // The worker posts under the same lock, so once this returns nothing more is queued to the
    // listener; what is already queued goes with the handler when it is deleted.
    ScopedLock lock(stateLock);
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        if (listeners[i] == listener)
        {
            listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void SvnThread::enqueue(std::unique_ptr<SvnCommand> command)
{
    if (!available || !command)
        return;
    {
        ScopedLock lock(stateLock);
        queue.push_back(std::move(command));
    }
    wakeUp.signal();
}

void SvnThread::queueCommand(SvnCommandType type, const std::vector<std::string>& paths)
{
    if (!available)
        return;
    auto command = std::make_unique<SvnCommand>();
    command->type = type;
    command->paths = paths;
    enqueue(std::move(command));
}

void SvnThread::requestLock(const std::string& path)
{
    queueCommand(SvnCommandType::Lock, {path});
}

std::vector<std::string> SvnThread::getValidatedPaths() const
{
    ScopedLock lock(stateLock);
    return validatedPaths;
}

int SvnThread::threadMain(void* userData, const std::atomic<bool>*)
{
    SvnThread* self = static_cast<SvnThread*>(userData);
    self->readUserName();
    self->processCommands();
    return 0;
}

void SvnThread::readUserName()
{
    std::string folder = configFolder;
    if (folder.empty())
    {
        const std::string home = svn_thread_detail::homeFolder();
        if (home.empty())
            return;
        concatPath(folder, home.c_str(), ".subversion");
    }
    std::string credentials;
    concatPath(credentials, folder.c_str(), "auth/svn.simple/");
    std::vector<FileEntry> entries;
    listDirectory(credentials.c_str(), entries, false);
    for (const FileEntry& entry : entries)
    {
        if (entry.kind != FileEntry::KIND_FILE)
            continue;
        std::string file;
        concatPath(file, credentials.c_str(), entry.name);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!readFile(file.c_str(), data, size, 0))
            return;
        const std::string text(reinterpret_cast<const char*>(data), size);
        delete[] data;
        std::string name;
        if (svn_output::readCredentialUserName(text, name))
            userName = name;
        return;
    }
}

void SvnThread::processCommands()
{
    for (;;)
    {
        wakeUp.wait();
        if (worker.isStopRequested())
            return;
        std::unique_ptr<SvnCommand> command;
        {
            ScopedLock lock(stateLock);
            if (!queue.empty())
            {
                command = std::move(queue.front());
                queue.erase(queue.begin());
            }
            // The event resets itself; one wake-up may stand for several queued commands.
            if (!queue.empty())
                wakeUp.signal();
        }
        if (command)
            runCommand(*command);
    }
}

void SvnThread::runCommand(const SvnCommand& command)
{
    switch (command.type)
    {
    case SvnCommandType::ValidatePaths: runValidatePaths(command); break;
    case SvnCommandType::ItemStatus: runItemStatus(command); break;
    case SvnCommandType::Lock: runLockChange(command, true); break;
    case SvnCommandType::Unlock: runLockChange(command, false); break;
    }
}

std::string SvnThread::runSvn(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"--non-interactive"};
    if (!configFolder.empty())
    {
        words.push_back("--config-dir");
        words.push_back(configFolder);
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    ExternalProcess process;
    process.setEnvironmentOverrides({"LC_ALL=C"});
    if (!process.start(programPath.c_str(), words, nullptr,
                       ExternalProcess::FLAG_KILL_WITH_OWNER | ExternalProcess::FLAG_NO_WINDOW |
                           ExternalProcess::FLAG_CAPTURE_OUTPUT))
        return std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::string output;
    for (;;)
    {
        bool exited = false;
        int32_t exitCode = 0;
        if (!process.waitForExit(svn_thread_detail::POLL_MILLISECONDS, exited, exitCode, &output))
            return std::string();
        if (exited)
            return output;
        if (worker.isStopRequested() || std::chrono::steady_clock::now() >= deadline)
        {
            // A half-printed answer is no answer; the process group dies with the record.
            process.terminate();
            return std::string();
        }
    }
}

void SvnThread::postEvent(std::unique_ptr<wxEvent> event)
{
    ScopedLock lock(stateLock);
    if (listeners.empty() || worker.isStopRequested())
        return;
    for (size_t i = 0; i + 1 < listeners.size(); ++i)
        listeners[i]->QueueEvent(event->Clone());
    listeners.back()->QueueEvent(event.release());
}

void SvnThread::runValidatePaths(const SvnCommand& command)
{
    std::vector<std::string> valid;
    for (const std::string& given : command.paths)
    {
        if (given.empty())
            continue;
        std::string path = given;
        if (path.back() == '/')
            path.pop_back();
        if (path.empty())
            continue;
        const std::string output = runSvn({"info", "--", svn_thread_detail::asTarget(path)});
        if (svn_output::isWorkingCopyInfo(output))
            valid.push_back(path);
    }
    {
        ScopedLock lock(stateLock);
        validatedPaths = valid;
    }
    auto event = std::make_unique<SvnPathsValidatedEvent>(EVT_SVN_PATHS_VALIDATED);
    event->paths = valid;
    postEvent(std::move(event));
}

void SvnThread::runLockChange(const SvnCommand& command, bool lock)
{
    auto event = std::make_unique<SvnCommandStatusEvent>(lock ? EVT_SVN_LOCK : EVT_SVN_UNLOCK);
    event->paths = command.paths;
    // Without a path there is nothing to lock: reported as a failure without running svn.
    if (!command.paths.empty() && !command.paths.front().empty())
    {
        const std::string& path = command.paths.front();
        event->output = runSvn({lock ? "lock" : "unlock", "--", svn_thread_detail::asTarget(path)});
        event->success = svn_output::confirmsLockChange(path, event->output);
    }
    postEvent(std::move(event));
}

void SvnThread::runItemStatus(const SvnCommand& command)
{
    auto event = std::make_unique<SvnItemStatusEvent>(EVT_SVN_ITEM_STATUS);
    if (command.paths.empty() || command.paths.front().empty())
    {
        // Nothing was asked about, so nothing is under version control.
        event->versioned = false;
        event->inRepository = false;
        postEvent(std::move(event));
        return;
    }
    const std::string& path = command.paths.front();
    event->path = path;
    const svn_output::ItemStatusXml status =
        svn_output::readItemStatusXml(runSvn({"status", "-u", "--xml", "--", svn_thread_detail::asTarget(path)}));
    if (!status.loaded)
    {
        postEvent(std::move(event));
        return;
    }
    if (status.item == "unversioned")
    {
        event->versioned = false;
        event->inRepository = false;
    }
    else if (status.item == "added")
    {
        event->inRepository = false;
        event->locallyChanged = true;
    }
    else if (status.item == "modified")
    {
        event->locallyChanged = true;
    }
    if (!event->inRepository)
    {
        postEvent(std::move(event));
        return;
    }
    if (status.revision != 0)
    {
        std::string url;
        if (svn_output::readRepositoryUrl(runSvn({"info", "--", svn_thread_detail::asTarget(path)}), url))
        {
            int32_t newest = 0;
            if (svn_output::readLogRevision(
                    runSvn({"log", "-q", "-l", "1", "--", svn_thread_detail::asTarget(url)}), newest))
                event->outOfDate = status.revision < newest;
        }
    }
    if (status.lockExists)
    {
        event->lockExists = true;
        if (status.hasLockOwner)
        {
            event->lockOwner = status.lockOwner;
            event->lockedByMe = !userName.empty() && status.lockOwner == userName;
        }
        if (status.hasLockCreated)
            event->lockCreated = status.lockCreated;
    }
    postEvent(std::move(event));
}
