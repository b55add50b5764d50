#pragma once
// The dump file written when the process crashes, and read by Wreckscribe (layout in
// CrashDumpFormat.h). Everything is written from the signal handler with system calls only: no
// allocation, no locks, no stdio.
#include <cstdint>
#include <csignal>

#include "base/platform/CrashDumpFormat.h"

namespace crash_dump
{
// The stack of one other thread, filled by that thread in its own signal handler.
struct ThreadFrames
{
    // 0 free, 1 asked, 2 filled.
    volatile int state;
    uint32_t threadId;
    uint32_t count;
    uint64_t frames[MAX_FRAMES * 2];
};

struct DumpTexts
{
    int32_t applicationId;
    const char* version;
    const char* revision;
    const char* programPath;
};

// Opens the unwinder that fills the FRAMES and THREAD_FRAMES records (libunwind, loaded at run time
// so that it does not replace the runtime's exception unwinder). Called while the process is
// healthy, before the handlers are installed; not async-signal-safe. Without it (the library is
// missing) dumps are written without frames. False then; true once it is open.
bool prepareUnwinder();

// Writes the dump of the signal into the open descriptor; otherThreads (may be null) holds count
// slots of other threads' stacks. Async-signal-safe. False when a write failed.
bool writeDump(int fd, int signal, const siginfo_t* info, void* context, const DumpTexts& texts,
               const ThreadFrames* otherThreads, uint32_t otherThreadCount);

// Asks every other thread of the process, by the signal, to unwind its own stack into a slot, and
// waits at most timeoutMs for the answers. Returns the number of slots used. Async-signal-safe.
uint32_t collectOtherThreadFrames(ThreadFrames* slots, uint32_t capacity, int signal, uint32_t timeoutMs);
// The handler side: the calling thread unwinds from the signal context into its asked slot.
void recordThreadFrames(ThreadFrames* slots, uint32_t capacity, void* context);
}
