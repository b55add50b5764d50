#pragma once
// The layout of the dump file that the crash handler writes (CrashDumpWriter) and Wreckscribe reads
// (CrashDumpReader). Both sides take every offset, record type and limit from here.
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
//                       the crashing thread, innermost first, starting at the interrupted frame, as
//                       the in-process unwinder (libunwind) found them.
//     6  STACK          u64 start address, then the crashing thread's stack memory from there
//                       upward (at most 64 KiB; cut at the first unreadable page). The start is the
//                       stack pointer, or, when that stands in an unreadable page (a stack overflow
//                       ran into the guard page), the first readable page above it.
//     7  MODULES        the text of /proc/self/maps at the crash ("start-end perms offset dev inode
//                       path" lines), from which instruction pointers are mapped to files.
//     8  THREADS        u32 count, then per thread u32 kernel thread id and char[16] name (NUL-padded).
//     9  THREAD_FRAMES  the stacks of the other threads: u32 thread count, then per thread u32 kernel
//                       thread id, u32 frame count and that many pairs (u64 instruction pointer, u64
//                       stack pointer), innermost first. A thread that did not answer within half a
//                       second (it blocks signals, or is stuck) has 0 frames.
//    10  MODULE_IDS     the ELF files mapped into the process, as their headers in memory say: u32
//                       count, then per file u64 start address of its mapping of file offset 0 (the
//                       module's base in MODULES), u32 flags (MODULE_FLAG_MAIN_EXECUTABLE), u32
//                       build-ID length (0 when the file has no GNU build-ID note) and the build-ID
//                       bytes. The unwinder that reads the dump later trusts a file on disk only when
//                       its build ID is this one.
//
//   A reader skips records of unknown types by their size. A dump without the END record was cut
//   short (the process died while writing) and holds what came before.
#include <cstdint>

namespace crash_dump
{
constexpr char MAGIC[8] = {'V', 'N', 'T', 'R', 'D', 'U', 'M', 'P'};
constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint32_t HEADER_SIZE = 64;

// Byte offsets of the header fields.
constexpr uint32_t HEADER_VERSION = 8;
constexpr uint32_t HEADER_HEADER_SIZE = 12;
constexpr uint32_t HEADER_SIGNAL = 16;
constexpr uint32_t HEADER_SIGNAL_CODE = 20;
constexpr uint32_t HEADER_FAULT_ADDRESS = 24;
constexpr uint32_t HEADER_PROCESS_ID = 32;
constexpr uint32_t HEADER_THREAD_ID = 36;
constexpr uint32_t HEADER_TIME = 40;
constexpr uint32_t HEADER_APPLICATION_ID = 48;
constexpr uint32_t HEADER_MACHINE = 52;

// The ELF machine number of x86-64, the only machine whose registers the dump records.
constexpr uint32_t MACHINE_X86_64 = 62;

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
    RECORD_MODULE_IDS = 10,
};

constexpr uint32_t MAX_FRAMES = 256;
constexpr uint32_t MAX_STACK_BYTES = 65536;
// Unreadable pages passed over above the stack pointer before the stack record gives up.
constexpr uint32_t MAX_SKIPPED_STACK_PAGES = 16;
constexpr uint32_t MAX_OTHER_THREADS = 64;

// Slots of the REGISTERS record on x86-64 (the kernel's greg order).
constexpr uint32_t REGISTER_COUNT = 23;
constexpr uint32_t REGISTER_R8 = 0;
constexpr uint32_t REGISTER_R9 = 1;
constexpr uint32_t REGISTER_R10 = 2;
constexpr uint32_t REGISTER_R11 = 3;
constexpr uint32_t REGISTER_R12 = 4;
constexpr uint32_t REGISTER_R13 = 5;
constexpr uint32_t REGISTER_R14 = 6;
constexpr uint32_t REGISTER_R15 = 7;
constexpr uint32_t REGISTER_RDI = 8;
constexpr uint32_t REGISTER_RSI = 9;
constexpr uint32_t REGISTER_RBP = 10;
constexpr uint32_t REGISTER_RBX = 11;
constexpr uint32_t REGISTER_RDX = 12;
constexpr uint32_t REGISTER_RAX = 13;
constexpr uint32_t REGISTER_RCX = 14;
constexpr uint32_t REGISTER_RSP = 15;
constexpr uint32_t REGISTER_RIP = 16;

// MODULE_IDS: the file the process was started from.
constexpr uint32_t MODULE_FLAG_MAIN_EXECUTABLE = 1;
// Longer build-ID notes are not recorded (GNU linkers write 20 bytes, or 16 with --build-id=md5).
constexpr uint32_t MAX_BUILD_ID_BYTES = 64;
}
