// A program that installs the crash handler and then fails as asked, for the tests of the crash
// hand-off: crash-helper <crash reporter folder> <reporter> <mode>, mode one of segv, segvcallee
// (the same fault one call deeper, at another place of the program), overflow, threadoverflow,
// threads, abort, lua, threadstacks (no crash: checks a worker's alternate stack), uninstalled
// (removes the handler again, then crashes).
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>

#include "base/misc/Thread.h"
#include "base/platform/CrashHandler.h"
#include "base/scripting/lua/ScriptErrorReport.h"
#include "base/scripting/lua/ScriptDebugRecord.h"

namespace crash_helper
{
volatile int* gNowhere = nullptr;
// Never reached; read at run time so the recursion below has an end the compiler cannot rule out.
volatile int gDepthLimit = -1;

// Each frame keeps a buffer alive so the recursion runs the stack out quickly.
int recurse(int depth)
{
    if (depth == gDepthLimit)
        return 0;
    volatile char buffer[4096];
    buffer[0] = static_cast<char>(depth);
    return recurse(depth + 1) + buffer[0];
}

// Frames smaller than a page, so the recursion cannot step over the one guard page below a
// worker thread's stack.
int recurseInSmallFrames(int depth)
{
    if (depth == gDepthLimit)
        return 0;
    volatile char buffer[256];
    buffer[0] = static_cast<char>(depth);
    return recurseInSmallFrames(depth + 1) + buffer[0];
}

// Exempt from the undefined-behaviour checks, as main is.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull(int value)
{
    *gNowhere = value;
}

int overflowEntry(void*, const std::atomic<bool>*)
{
    return recurseInSmallFrames(0);
}

int recordAlternateStackEntry(void* userData, const std::atomic<bool>*)
{
    stack_t* out = static_cast<stack_t*>(userData);
    sigaltstack(nullptr, out);
    return 0;
}

// 0 when a worker thread ran with an alternate stack that was unmapped when it ended; 6 when it
// had none, 7 when the stack is still mapped.
int checkWorkerAlternateStack()
{
    stack_t seen{};
    Thread worker;
    worker.start(&recordAlternateStackEntry, &seen, Thread::NO_AFFINITY, "Stacks", 2, 0);
    worker.join();
    if ((seen.ss_flags & SS_DISABLE) != 0 || seen.ss_sp == nullptr)
        return 6;
    // msync fails with ENOMEM on an address range that is not mapped.
    const bool mapped = msync(seen.ss_sp, 4096, MS_ASYNC) == 0;
    return mapped ? 7 : 0;
}
}

// The deliberate faults happen in main itself (the crash reporter's tests expect the faulting frame
// there). Exempt from the undefined-behaviour checks, which in a sanitizer build would stop the
// program at the null store before the fault reaches the crash handler under test.
__attribute__((no_sanitize("undefined"))) int main(int argc, char** argv)
{
    initializeMainThread();
    if (argc < 4)
        return 2;
    // No core files from the deliberate crashes.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!installCrashHandlerAt("1.2.3", "abc", argv[1], argv[2]))
        return 4;
    const char* attachments[] = {"/data/editor.xml", "/data/editor_log.txt", nullptr};
    setCrashAttachments(attachments);
    const char* mode = argv[3];
    if (std::strcmp(mode, "segv") == 0)
        *crash_helper::gNowhere = 1;
    else if (std::strcmp(mode, "segvcallee") == 0)
        crash_helper::writeThroughNull(2);
    else if (std::strcmp(mode, "uninstalled") == 0)
    {
        uninstallCrashHandler();
        if (getCrashDumpsFolder() != "" || claimScriptErrorReport())
            return 8;
        *crash_helper::gNowhere = 1;
    }
    else if (std::strcmp(mode, "threads") == 0)
    {
        // Two threads asleep in the kernel; their stacks go into the dump too.
        for (int i = 0; i < 2; ++i)
            std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(60)); }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        *crash_helper::gNowhere = 1;
    }
    else if (std::strcmp(mode, "overflow") == 0)
        return crash_helper::recurse(0);
    else if (std::strcmp(mode, "threadoverflow") == 0)
    {
        // The overflow happens on an engine worker thread, not on the thread that installed the handler.
        Thread worker;
        worker.start(&crash_helper::overflowEntry, nullptr, Thread::NO_AFFINITY, "Overflow", 2,
                     Thread::STACK_GRANULARITY);
        worker.join();
        return 5;
    }
    else if (std::strcmp(mode, "threadstacks") == 0)
        return crash_helper::checkWorkerAlternateStack();
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    else if (std::strcmp(mode, "lua") == 0)
    {
        ScriptDebugRecord record;
        record.shortSource = "C:/Users/x/Documents/My Games/Game/mods/a.lua";
        record.name = "update";
        record.what = "Lua";
        record.currentLine = 12;
        record.lineDefined = 10;
        reportScriptError(record, "  C:/Users/x/Documents/My Games/Game/mods/a.lua:12: attempt to index nil");
        reportScriptError(record, "second error");
        return 0;
    }
    return 3;
}
