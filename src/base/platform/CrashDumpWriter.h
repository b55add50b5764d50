#pragma once
// The dump file written when the process crashes, and read by Wreckscribe. Everything is written
// from the signal handler with system calls only: no allocation, no locks, no stdio.
//
// File format, version 1 (all numbers little-endian):
//
//   Header, 64 bytes:
//     0   char[8]  magic "VNTRDUMP"
//     8   u32      format version (1)
//     12  u32      header size (64)
//     16  u32      signal number
//     20  i32      si_code of the signal
//     24  u64      fault address (si_addr)
//     32  u32      process id
//     36  u32      kernel thread id of the crashing thread
//     40  u64      time of the crash, seconds since 1970 (UTC)
//     48  u32      application id (1 the editor)
//     52  u32      machine: 62 x86-64 (the ELF machine number), 0 unknown
//     56  u64      reserved, 0
//
//   Then records until the end record: u32 type, u32 payload size in bytes, the payload. No padding.
//     0  END            size 0; the last record of a complete dump.
//     1  VERSION        UTF-8 version text of the program.
//     2  REVISION       UTF-8 revision text.
//     3  PROGRAM        UTF-8 path of the program file.
//     4  REGISTERS      the crashing thread's general registers at the fault: on x86-64 the 23
//                       u64 of the kernel's signal context in <sys/ucontext.h> order (R8..R15, RDI,
//                       RSI, RBP, RBX, RDX, RAX, RCX, RSP, RIP, EFL, CSGSFS, ERR, TRAPNO, OLDMASK, CR2).
//     5  FRAMES         u32 count, then count pairs (u64 instruction pointer, u64 stack pointer) of
//                       the crashing thread, innermost first, starting at the interrupted frame.
//     6  STACK          u64 start address, then the crashing thread's stack memory from its stack
//                       pointer upward (at most 64 KiB; cut at the first unreadable page).
//     7  MODULES        the text of /proc/self/maps at the crash ("start-end perms offset dev inode
//                       path" lines), from which instruction pointers are mapped to files.
//     8  THREADS        u32 count, then per thread u32 kernel thread id and char[16] name (NUL-padded).
//     9  THREAD_FRAMES  the stacks of the other threads: u32 thread count, then per thread u32 kernel
//                       thread id, u32 frame count and that many pairs (u64 instruction pointer, u64
//                       stack pointer), innermost first. A thread that did not answer within half a
//                       second (it blocks signals, or is stuck) has 0 frames.
//
//   A reader skips records of unknown types by their size. A dump without the END record was cut
//   short (the process died while writing) and holds what came before.
#include <cstdint>
#include <csignal>

namespace crash_dump
{
constexpr char MAGIC[8] = {'V', 'N', 'T', 'R', 'D', 'U', 'M', 'P'};
constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint32_t HEADER_SIZE = 64;

enum RecordType : uint32_t
{
    RECORD_END = 0,
    RECORD_VERSION = 1,
    RECORD_REVISION = 2,
    RECORD_PROGRAM = 3,
    RECORD_REGISTERS = 4,
    RECORD_FRAMES = 5,
    RECORD_STACK = 6,
    RECORD_MODULES = 7,
    RECORD_THREADS = 8,
    RECORD_THREAD_FRAMES = 9,
};

constexpr uint32_t MAX_FRAMES = 256;
constexpr uint32_t MAX_STACK_BYTES = 65536;

constexpr uint32_t MAX_OTHER_THREADS = 64;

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
