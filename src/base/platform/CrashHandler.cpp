#include "base/platform/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/platform/CrashDumpWriter.h"
#include "base/platform/PlatformFolders.h"

extern char** environ;

namespace crash_handler_detail
{
constexpr size_t PATH_CAPACITY = 4096;
constexpr size_t TEXT_CAPACITY = 25;
constexpr size_t ALTERNATE_STACK_SIZE = 256 * 1024;
const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Everything the crash path reads, prepared at installation. The header pages are read-only after
// installation and the attachment area once it is filled, so stray writes of a failing process
// cannot change what is handed over.
struct Header
{
    int32_t applicationId;
    char version[TEXT_CAPACITY];
    char revision[TEXT_CAPACITY];
    char programPath[PATH_CAPACITY];
    char reporterPath[PATH_CAPACITY];
    char dumpsFolder[PATH_CAPACITY];
    // NUL-separated paths, count in attachmentCount.
    char* attachments;
    size_t attachmentCapacity;
    // Argument texts and the argument pointer array built at crash time.
    char* commandLine;
    size_t commandLineCapacity;
};

struct Record
{
    Header* header = nullptr;
    // The whole mapping that starts with the header (header, attachment area, command-line area).
    size_t blockBytes = 0;
    size_t headerBytes = 0;
    uint32_t* attachmentCount = nullptr;
    size_t attachmentBytes = 0;
    bool attachmentsWritten = false;
};

Record gRecord;
std::atomic<Header*> gHeader{nullptr};
// The actions the crash signals and the thread-dump signal had before installation, put back when
// the handler is removed.
struct sigaction gPreviousActions[sizeof(CRASH_SIGNALS) / sizeof(CRASH_SIGNALS[0]) + 1];
// The other threads' stacks, filled at crash time; prepared at installation.
crash_dump::ThreadFrames* gThreadSlots = nullptr;
std::atomic<int> gCrashing{0};
std::atomic<uint32_t> gScriptErrors{0};

size_t pagesFor(size_t bytes, size_t pageSize)
{
    return bytes / pageSize + 1;
}

// Copies at most capacity - 1 bytes without splitting a UTF-8 sequence.
void copyText(char* out, size_t capacity, const char* text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n >= capacity)
    {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

// Async-signal-safe text building.
size_t safeLength(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

bool safeAppend(char* out, size_t capacity, size_t& length, const char* text)
{
    const size_t n = safeLength(text);
    if (length + n + 1 > capacity)
        return false;
    for (size_t i = 0; i < n; ++i)
        out[length + i] = text[i];
    length += n;
    out[length] = '\0';
    return true;
}

bool safeAppendHex(char* out, size_t capacity, size_t& length, uint64_t value)
{
    char digits[17];
    int n = 0;
    do
    {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    char text[17];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return safeAppend(out, capacity, length, text);
}

bool isDebuggerAttached()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t total = 0;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer + total, sizeof(buffer) - 1 - static_cast<size_t>(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
        if (static_cast<size_t>(total) >= sizeof(buffer) - 1)
            break;
    }
    ::close(fd);
    buffer[total] = '\0';
    const char* key = "TracerPid:";
    for (ssize_t i = 0; i + 10 < total; ++i)
    {
        if (std::memcmp(buffer + i, key, 10) == 0)
        {
            const char* p = buffer + i + 10;
            while (*p == ' ' || *p == '\t')
                ++p;
            return *p != '0';
        }
    }
    return false;
}

constexpr size_t REPORTER_START_STACK_SIZE = 64 * 1024;
// The stack the reporter's start runs on between clone and execve, prepared at installation.
void* gReporterStartStack = nullptr;

struct ReporterStart
{
    char* const* argv;
    int errorPipe;
};

// Runs in the new process, on its own stack, sharing memory with the crashing process until the
// exec: leaves the crashing process's session and signal mask behind and becomes the reporter.
int reporterStartChild(void* argument)
{
    const ReporterStart* start = static_cast<const ReporterStart*>(argument);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    execve(start->argv[0], start->argv, environ);
    const int error = errno;
    ssize_t ignored = ::write(start->errorPipe, &error, sizeof(error));
    (void)ignored;
    _exit(127);
}

// Starts the reporter with the argument pointers in argv. True when it was executed. Runs in the
// signal handler: clone (as vfork does, the caller waits until the exec) on a prepared stack, so
// nothing of the signal stack the handler runs on is shared with the new process.
bool startReporterFromHandler(char* const* argv)
{
    if (gReporterStartStack == nullptr)
        return false;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    ReporterStart start{argv, pipeEnds[1]};
    char* stackTop = static_cast<char*>(gReporterStartStack) + REPORTER_START_STACK_SIZE;
    const pid_t pid = clone(reporterStartChild, stackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    ::close(pipeEnds[1]);
    bool started = false;
    if (pid > 0)
    {
        int error = 0;
        ssize_t n;
        do
        {
            n = ::read(pipeEnds[0], &error, sizeof(error));
        } while (n < 0 && errno == EINTR);
        started = n == 0;
    }
    ::close(pipeEnds[0]);
    return started;
}

// Asks other threads for their stacks at crash time; not one of the crash signals, and unused by
// the C library (which keeps the first real-time signals for itself below SIGRTMIN).
int threadDumpSignal()
{
    return SIGRTMIN + 5;
}

void threadDumpSignalHandler(int, siginfo_t*, void* context)
{
    if (gCrashing.load() != 0)
        crash_dump::recordThreadFrames(gThreadSlots, crash_dump::MAX_OTHER_THREADS, context);
}

void crashSignalHandler(int signal, siginfo_t* info, void* context)
{
    // One crash is reported; a second thread that crashes meanwhile ends with the default action.
    Header* header = gHeader.load();
    if (header != nullptr && gCrashing.exchange(1) == 0 && shouldHandleCrash())
    {
        char dumpPath[PATH_CAPACITY + 64];
        size_t length = 0;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bool fits = safeAppend(dumpPath, sizeof(dumpPath), length, header->dumpsFolder) &&
                    safeAppend(dumpPath, sizeof(dumpPath), length, "vantor-") &&
                    safeAppendHex(dumpPath, sizeof(dumpPath), length, static_cast<uint64_t>(getpid())) &&
                    safeAppend(dumpPath, sizeof(dumpPath), length, "-") &&
                    safeAppendHex(dumpPath, sizeof(dumpPath), length, static_cast<uint64_t>(now.tv_sec)) &&
                    safeAppend(dumpPath, sizeof(dumpPath), length, "-") &&
                    safeAppendHex(dumpPath, sizeof(dumpPath), length, static_cast<uint64_t>(now.tv_nsec)) &&
                    safeAppend(dumpPath, sizeof(dumpPath), length, ".dmp");
        bool written = false;
        if (fits)
        {
            const uint32_t others = crash_dump::collectOtherThreadFrames(gThreadSlots, crash_dump::MAX_OTHER_THREADS,
                                                                         threadDumpSignal(), 500);
            const int fd = ::open(dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                const crash_dump::DumpTexts texts{header->applicationId, header->version, header->revision,
                                                  header->programPath};
                written = crash_dump::writeDump(fd, signal, info, context, texts, gThreadSlots, others);
                written = fsync(fd) == 0 && written;
                written = ::close(fd) == 0 && written;
            }
        }
        onCrashDumpWritten(dumpPath, written);
    }
    // The default action ends the process (with a core dump where the system keeps them).
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    raise(signal);
}

// The alternate stack this file mapped for the calling thread (null when it has none of ours). The
// kernel forgets a thread's alternate stack when the thread ends but never unmaps it.
thread_local void* tAlternateStack = nullptr;

bool installAlternateStack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= ALTERNATE_STACK_SIZE)
        return true;
    void* memory = mmap(nullptr, ALTERNATE_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = ALTERNATE_STACK_SIZE;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, ALTERNATE_STACK_SIZE);
        return false;
    }
    tAlternateStack = memory;
    return true;
}

void releaseAlternateStack()
{
    if (tAlternateStack == nullptr)
        return;
    stack_t current;
    // Unmapped only once the kernel no longer delivers signals onto it.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_sp == tAlternateStack)
    {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) != 0)
            return;
    }
    munmap(tAlternateStack, ALTERNATE_STACK_SIZE);
    tAlternateStack = nullptr;
}

}

bool shouldHandleCrash()
{
    return !crash_handler_detail::isDebuggerAttached();
}

bool installCrashHandlerAt(const char* version, const char* revision, const char* crashReporterFolder,
                           const char* reporterPath)
{
    namespace detail = crash_handler_detail;
    if (detail::gHeader.load() != nullptr || crashReporterFolder == nullptr || reporterPath == nullptr)
        return false;
    std::string folder = crashReporterFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (!platform::createFolders(folder))
        return false;
    const std::string dumps = folder + "dumps/";
    std::string program;
    platform::getExecutablePath(program);
    if (std::strlen(reporterPath) >= detail::PATH_CAPACITY || dumps.size() >= detail::PATH_CAPACITY ||
        program.size() >= detail::PATH_CAPACITY)
        return false;
    if (!platform::createFolders(dumps))
        return false;

    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t headerBytes = detail::pagesFor(sizeof(detail::Header), pageSize) * pageSize;
    const size_t attachmentBytes = detail::pagesFor(5200, pageSize) * pageSize;
    const size_t commandBytes = detail::pagesFor(3 * detail::PATH_CAPACITY + 7800, pageSize) * pageSize;
    void* block = mmap(nullptr, headerBytes + attachmentBytes + commandBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    auto* header = static_cast<detail::Header*>(block);
    char* attachments = static_cast<char*>(block) + headerBytes;
    header->applicationId = CRASH_APPLICATION_EDITOR;
    detail::copyText(header->version, sizeof(header->version), version);
    detail::copyText(header->revision, sizeof(header->revision), revision);
    detail::copyText(header->programPath, sizeof(header->programPath), program.c_str());
    detail::copyText(header->reporterPath, sizeof(header->reporterPath), reporterPath);
    detail::copyText(header->dumpsFolder, sizeof(header->dumpsFolder), dumps.c_str());
    // The first word of the attachment area counts the paths behind it.
    detail::gRecord.attachmentCount = reinterpret_cast<uint32_t*>(attachments);
    header->attachments = attachments + sizeof(uint32_t);
    header->attachmentCapacity = attachmentBytes - sizeof(uint32_t);
    header->commandLine = attachments + attachmentBytes;
    header->commandLineCapacity = commandBytes;
    detail::gRecord.header = header;
    detail::gRecord.blockBytes = headerBytes + attachmentBytes + commandBytes;
    detail::gRecord.headerBytes = headerBytes;
    detail::gRecord.attachmentBytes = attachmentBytes;

    void* slots = mmap(nullptr, sizeof(crash_dump::ThreadFrames) * crash_dump::MAX_OTHER_THREADS,
                       PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slots != MAP_FAILED)
        detail::gThreadSlots = static_cast<crash_dump::ThreadFrames*>(slots);
    void* startStack = mmap(nullptr, detail::REPORTER_START_STACK_SIZE, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (startStack != MAP_FAILED)
        detail::gReporterStartStack = startStack;
    if (!detail::installAlternateStack())
        return false;
    // Without the unwinder the dumps are still written, only without frames.
    crash_dump::prepareUnwinder();
    mprotect(header, headerBytes, PROT_READ);
    detail::gHeader.store(header);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = detail::crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    size_t slot = 0;
    for (int signal : detail::CRASH_SIGNALS)
        sigaction(signal, &action, &detail::gPreviousActions[slot++]);
    action.sa_sigaction = detail::threadDumpSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigaction(detail::threadDumpSignal(), &action, &detail::gPreviousActions[slot]);
    return true;
}

void uninstallCrashHandler()
{
    namespace detail = crash_handler_detail;
    // Taken away first: from here on a crash, a script error or a launch query finds no handler.
    detail::Header* header = detail::gHeader.exchange(nullptr);
    if (header == nullptr)
        return;
    size_t slot = 0;
    for (int signal : detail::CRASH_SIGNALS)
        sigaction(signal, &detail::gPreviousActions[slot++], nullptr);
    sigaction(detail::threadDumpSignal(), &detail::gPreviousActions[slot], nullptr);
    munmap(header, detail::gRecord.blockBytes);
    detail::gRecord = detail::Record();
    if (detail::gThreadSlots != nullptr)
    {
        munmap(detail::gThreadSlots, sizeof(crash_dump::ThreadFrames) * crash_dump::MAX_OTHER_THREADS);
        detail::gThreadSlots = nullptr;
    }
    if (detail::gReporterStartStack != nullptr)
    {
        munmap(detail::gReporterStartStack, detail::REPORTER_START_STACK_SIZE);
        detail::gReporterStartStack = nullptr;
    }
    detail::releaseAlternateStack();
}

void setCrashAttachments(const char* const* paths)
{
    namespace detail = crash_handler_detail;
    detail::Header* header = detail::gHeader.load();
    if (header == nullptr || detail::gRecord.attachmentsWritten || paths == nullptr)
        return;
    detail::gRecord.attachmentsWritten = true;
    size_t used = 0;
    uint32_t count = 0;
    for (const char* const* p = paths; *p != nullptr; ++p)
    {
        const size_t length = std::strlen(*p);
        if (used + length + 1 > header->attachmentCapacity)
            break;
        std::memcpy(header->attachments + used, *p, length + 1);
        used += length + 1;
        ++count;
    }
    *detail::gRecord.attachmentCount = count;
    mprotect(detail::gRecord.attachmentCount, detail::gRecord.attachmentBytes, PROT_READ);
}

bool prepareThreadForCrashHandling()
{
    return crash_handler_detail::gHeader.load() != nullptr && crash_handler_detail::installAlternateStack();
}

void releaseThreadCrashHandling()
{
    crash_handler_detail::releaseAlternateStack();
}

bool onCrashDumpWritten(const char* dumpPath, bool dumpSucceeded)
{
    namespace detail = crash_handler_detail;
    const detail::Header* header = detail::gHeader.load();
    if (!dumpSucceeded || header == nullptr)
        return false;
    // Argument texts first, then the pointer array, all inside the prepared area.
    char* area = header->commandLine;
    const size_t capacity = header->commandLineCapacity;
    const size_t maxArguments = 64;
    const size_t pointerBytes = maxArguments * sizeof(char*);
    if (capacity <= pointerBytes)
        return false;
    char** argv = reinterpret_cast<char**>(area);
    char* texts = area + pointerBytes;
    const size_t textCapacity = capacity - pointerBytes;
    size_t used = 0;
    size_t argc = 0;
    auto add = [&](const char* text) {
        if (argc + 1 >= maxArguments)
            return false;
        size_t length = 0;
        if (!detail::safeAppend(texts + used, textCapacity - used, length, text))
            return false;
        argv[argc++] = texts + used;
        used += length + 1;
        return true;
    };
    char application[12];
    size_t appLength = 0;
    uint32_t id = static_cast<uint32_t>(header->applicationId);
    char digits[12];
    size_t n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    while (n > 0)
        application[appLength++] = digits[--n];
    application[appLength] = '\0';

    bool fits = add(header->reporterPath) && add("-app") && add(application) && add("-version") &&
                add(header->version) && add("-revision") && add(header->revision) && add("-exe") &&
                add(header->programPath) && add("-dump") && add(dumpPath) && add("--");
    const char* attachment = header->attachments;
    const uint32_t count = detail::gRecord.attachmentCount != nullptr ? *detail::gRecord.attachmentCount : 0;
    for (uint32_t i = 0; fits && i < count; ++i)
    {
        fits = add(attachment);
        attachment += detail::safeLength(attachment) + 1;
    }
    if (!fits)
        return false;
    argv[argc] = nullptr;
    // A dump whose reporter could not be started stays for the next start of the reporter.
    detail::startReporterFromHandler(argv);
    return false;
}

bool getCrashReporterLaunch(CrashReporterLaunch& out)
{
    const crash_handler_detail::Header* header = crash_handler_detail::gHeader.load();
    if (header == nullptr)
        return false;
    out.applicationId = header->applicationId;
    out.version = header->version;
    out.revision = header->revision;
    out.reporterPath = header->reporterPath;
    out.dumpsFolder = header->dumpsFolder;
    return true;
}

bool claimScriptErrorReport()
{
    return crash_handler_detail::gHeader.load() != nullptr && crash_handler_detail::gScriptErrors.fetch_add(1) == 0;
}

std::string getCrashDumpsFolder()
{
    const crash_handler_detail::Header* header = crash_handler_detail::gHeader.load();
    return header != nullptr ? std::string(header->dumpsFolder) : std::string();
}
