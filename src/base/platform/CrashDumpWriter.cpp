#include "base/platform/CrashDumpWriter.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

// libunwind is opened at run time and kept out of the process's global symbol scope: its library
// also defines _Unwind_RaiseException and the rest of the compiler runtime's unwinder interface,
// and once linked it takes them over for every C++ exception and every script VM error. That
// unwinder walks deep stacks so slowly that a script error raised through a few thousand frames
// took minutes. The header is only read for its types and the names behind its macros.
#define UNW_LOCAL_ONLY
#include <libunwind.h>

#define CRASH_DUMP_SYMBOL_NAME_TEXT(name) #name
#define CRASH_DUMP_SYMBOL_NAME(name) CRASH_DUMP_SYMBOL_NAME_TEXT(name)

namespace crash_dump_writer_detail
{
// The local-only library (the one whose functions UNW_LOCAL_ONLY names).
constexpr const char* UNWIND_LIBRARY = "libunwind.so.8";

struct Unwinder
{
    decltype(&unw_init_local2) initLocal2 = nullptr;
    decltype(&unw_get_reg) getRegister = nullptr;
    decltype(&unw_step) step = nullptr;
};
// Filled once by prepareUnwinder, before any crash handler can run; read-only afterwards.
Unwinder gUnwinder;

size_t textLength(const char* text)
{
    size_t n = 0;
    if (text != nullptr)
    {
        while (text[n] != '\0')
            ++n;
    }
    return n;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeRecord(int fd, uint32_t type, const void* data, uint32_t size)
{
    const uint32_t head[2] = {type, size};
    return writeAll(fd, head, sizeof(head)) && (size == 0 || writeAll(fd, data, size));
}

// A record whose size is known only once its payload is written: the head is patched afterwards.
off_t beginRecord(int fd)
{
    const off_t start = lseek(fd, 0, SEEK_CUR);
    const uint32_t head[2] = {0, 0};
    return start >= 0 && writeAll(fd, head, sizeof(head)) ? start : -1;
}

bool endRecord(int fd, off_t start, uint32_t type)
{
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (start < 0 || end < start + 8)
        return false;
    const uint32_t head[2] = {type, static_cast<uint32_t>(end - start - 8)};
    return pwrite(fd, head, sizeof(head), start) == static_cast<ssize_t>(sizeof(head));
}

// Unwinds from a signal context, innermost frame first. Returns the frame count.
// Without the unwinder library the dump has no frames.
uint32_t unwindFrames(void* context, uint64_t* frames)
{
    const Unwinder& unwinder = gUnwinder;
    if (unwinder.step == nullptr)
        return 0;
    unw_cursor_t cursor;
    uint32_t count = 0;
    if (unwinder.initLocal2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) == 0)
    {
        do
        {
            unw_word_t ip = 0;
            unw_word_t sp = 0;
            if (unwinder.getRegister(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
                break;
            unwinder.getRegister(&cursor, UNW_REG_SP, &sp);
            frames[count * 2] = ip;
            frames[count * 2 + 1] = sp;
            ++count;
        } while (count < crash_dump::MAX_FRAMES && unwinder.step(&cursor) > 0);
    }
    return count;
}

bool writeFrames(int fd, void* context)
{
    uint64_t frames[crash_dump::MAX_FRAMES * 2];
    const uint32_t count = unwindFrames(context, frames);
    const uint32_t head[3] = {crash_dump::RECORD_FRAMES, 4 + count * 16, count};
    return writeAll(fd, head, sizeof(head)) && writeAll(fd, frames, count * 16);
}

// The stack from the stack pointer upward. The kernel reports an unreadable page as EFAULT instead
// of faulting, so the copy stops cleanly at the end of the mapping. The system call is made
// directly: the stack is raw memory, not an object a checked write() wrapper would accept.
// After a stack overflow the stack pointer stands in the guard page below the stack: the copy then
// starts at the first readable page above it, where the frames are.
bool writeStack(int fd, uint64_t stackPointer)
{
    const off_t start = beginRecord(fd);
    if (start < 0 || !writeAll(fd, &stackPointer, 8))
        return false;
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t address = stackPointer;
    uint64_t left = crash_dump::MAX_STACK_BYTES;
    uint32_t skippedPages = 0;
    bool copied = false;
    while (left > 0)
    {
        uint64_t chunk = pageSize - (address % pageSize);
        if (chunk > left)
            chunk = left;
        const long n = syscall(SYS_write, fd, reinterpret_cast<const void*>(address), chunk);
        if (n <= 0)
        {
            if (copied || ++skippedPages > crash_dump::MAX_SKIPPED_STACK_PAGES)
                break;
            address += chunk;
            continue;
        }
        if (!copied && address != stackPointer && pwrite(fd, &address, 8, start + 8) != 8)
            return false;
        copied = true;
        address += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
    return endRecord(fd, start, crash_dump::RECORD_STACK);
}

bool copyFileRecord(int fd, const char* path, uint32_t type)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return true;
    const off_t start = beginRecord(fd);
    char buffer[4096];
    bool ok = start >= 0;
    for (;;)
    {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ok = ok && writeAll(fd, buffer, static_cast<size_t>(n));
    }
    ::close(in);
    return ok && endRecord(fd, start, type);
}

void appendDecimal(char* out, size_t& length, uint64_t value)
{
    char digits[24];
    size_t n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out[length++] = digits[--n];
}

struct LinuxDirent
{
    uint64_t inode;
    int64_t offset;
    unsigned short recordLength;
    unsigned char type;
    char name[1];
};

// Calls visit(tid) for every thread of the process, from /proc/self/task without allocating.
template <typename Visit>
void forEachThread(Visit visit)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char entries[4096];
    for (;;)
    {
        const long n = syscall(SYS_getdents64, dir, entries, sizeof(entries));
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;)
        {
            const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(entries + offset);
            offset += entry->recordLength;
            const char* c = entry->name;
            if (*c < '0' || *c > '9')
                continue;
            uint32_t tid = 0;
            for (; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + static_cast<uint32_t>(*c - '0');
            visit(tid);
        }
    }
    ::close(dir);
}

bool writeThreadFrames(int fd, const crash_dump::ThreadFrames* slots, uint32_t count)
{
    uint32_t total = 4;
    for (uint32_t i = 0; i < count; ++i)
        total += 8 + (slots[i].state == 2 ? slots[i].count * 16 : 0);
    const uint32_t head[3] = {crash_dump::RECORD_THREAD_FRAMES, total, count};
    bool ok = writeAll(fd, head, sizeof(head));
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        const uint32_t frameCount = slots[i].state == 2 ? slots[i].count : 0;
        const uint32_t thread[2] = {slots[i].threadId, frameCount};
        ok = writeAll(fd, thread, sizeof(thread)) && writeAll(fd, slots[i].frames, frameCount * 16);
    }
    return ok;
}

// Copies memory of this process that another thread may have unmapped meanwhile: the kernel
// reports such an address as an error instead of a fault in the handler.
bool readOwnMemory(uint64_t address, void* out, size_t size)
{
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == static_cast<long>(size);
}

uint64_t parseHex(const char*& p)
{
    uint64_t value = 0;
    for (;; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else
            return value;
    }
}

// Calls visit(start) for every readable mapping of file offset 0 of a file in /proc/self/maps:
// the places where an ELF header may be.
template <typename Visit>
void forEachFileStart(Visit visit)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[8192];
    size_t used = 0;
    // A line longer than the buffer (it cannot be: paths are shorter) is passed over to its end.
    bool skipping = false;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer + used, sizeof(buffer) - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
        size_t lineStart = 0;
        for (size_t i = 0; i < used; ++i)
        {
            if (buffer[i] != '\n')
                continue;
            buffer[i] = '\0';
            const char* p = buffer + lineStart;
            lineStart = i + 1;
            if (skipping)
            {
                skipping = false;
                continue;
            }
            // "start-end perms offset dev inode path"
            const uint64_t start = parseHex(p);
            if (*p++ != '-')
                continue;
            parseHex(p);
            if (*p++ != ' ' || p[0] != 'r' || p[1] == '\0' || p[2] == '\0' || p[3] == '\0')
                continue;
            p += 4;
            if (*p++ != ' ' || parseHex(p) != 0)
                continue;
            // Device and inode, then the blanks before the path.
            for (int field = 0; field < 2; ++field)
            {
                while (*p == ' ')
                    ++p;
                while (*p != ' ' && *p != '\0')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            if (*p == '/')
                visit(start);
        }
        std::memmove(buffer, buffer + lineStart, used - lineStart);
        used -= lineStart;
        if (used == sizeof(buffer) - 1)
        {
            used = 0;
            skipping = true;
        }
    }
    ::close(fd);
}

struct ModuleIdentity
{
    uint32_t flags;
    uint32_t buildIdLength;
    uint8_t buildId[crash_dump::MAX_BUILD_ID_BYTES];
};

// Finds the GNU build-ID note in the note segments of the ELF object mapped at start. False when
// no ELF header is there (a data file mapped from its start).
bool readModuleIdentity(uint64_t start, uint64_t mainProgramHeaders, ModuleIdentity& out)
{
    Elf64_Ehdr header;
    if (!readOwnMemory(start, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    out.flags = 0;
    out.buildIdLength = 0;
    constexpr uint32_t MAX_PROGRAM_HEADERS = 64;
    Elf64_Phdr programHeaders[MAX_PROGRAM_HEADERS];
    const uint32_t count = header.e_phnum;
    if (header.e_phentsize != sizeof(Elf64_Phdr) || count == 0 || count > MAX_PROGRAM_HEADERS ||
        !readOwnMemory(start + header.e_phoff, programHeaders, count * sizeof(Elf64_Phdr)))
        return true;
    // The loader reports where the program's own headers are; no other module has them there.
    if (start + header.e_phoff == mainProgramHeaders)
        out.flags |= crash_dump::MODULE_FLAG_MAIN_EXECUTABLE;
    // The segment that maps file offset 0 is the one mapped at start.
    const uint64_t pageMask = ~(static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) - 1);
    bool found = false;
    uint64_t bias = 0;
    for (uint32_t i = 0; i < count && !found; ++i)
    {
        if (programHeaders[i].p_type == PT_LOAD && (programHeaders[i].p_offset & pageMask) == 0)
        {
            bias = start - (programHeaders[i].p_vaddr & pageMask);
            found = true;
        }
    }
    if (!found)
        return true;
    for (uint32_t i = 0; i < count && out.buildIdLength == 0; ++i)
    {
        const Elf64_Phdr& segment = programHeaders[i];
        if (segment.p_type != PT_NOTE)
            continue;
        alignas(8) uint8_t notes[4096];
        const size_t size = segment.p_memsz < sizeof(notes) ? static_cast<size_t>(segment.p_memsz) : sizeof(notes);
        if (!readOwnMemory(bias + segment.p_vaddr, notes, size))
            continue;
        // Notes are padded to 4 bytes, or to 8 in a segment of 8-byte notes; a linker may also put
        // both kinds into one segment of alignment 8. The property notes have sizes that read the
        // same either way, so 4 is tried first, then 8.
        for (size_t align = 4; align <= 8 && out.buildIdLength == 0; align += 4)
        {
            size_t at = 0;
            while (at + sizeof(Elf64_Nhdr) <= size)
            {
                Elf64_Nhdr note;
                std::memcpy(&note, notes + at, sizeof(note));
                const size_t name = at + sizeof(note);
                const size_t desc = name + ((static_cast<size_t>(note.n_namesz) + align - 1) & ~(align - 1));
                const size_t next = desc + ((static_cast<size_t>(note.n_descsz) + align - 1) & ~(align - 1));
                if (desc > size || next > size || next <= at)
                    break;
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                    std::memcmp(notes + name, "GNU", 4) == 0 && note.n_descsz > 0 &&
                    note.n_descsz <= crash_dump::MAX_BUILD_ID_BYTES)
                {
                    std::memcpy(out.buildId, notes + desc, note.n_descsz);
                    out.buildIdLength = note.n_descsz;
                    break;
                }
                at = next;
            }
        }
    }
    return true;
}

bool writeModuleIds(int fd)
{
    const off_t start = beginRecord(fd);
    uint32_t count = 0;
    bool ok = start >= 0 && writeAll(fd, &count, 4);
    const uint64_t mainProgramHeaders = getauxval(AT_PHDR);
    forEachFileStart([&](uint64_t base) {
        ModuleIdentity identity;
        if (!ok || !readModuleIdentity(base, mainProgramHeaders, identity))
            return;
        const uint32_t fields[2] = {identity.flags, identity.buildIdLength};
        ok = writeAll(fd, &base, 8) && writeAll(fd, fields, 8) && writeAll(fd, identity.buildId, identity.buildIdLength);
        ++count;
    });
    return ok && endRecord(fd, start, crash_dump::RECORD_MODULE_IDS) && pwrite(fd, &count, 4, start + 8) == 4;
}

bool writeThreads(int fd)
{
    const off_t start = beginRecord(fd);
    uint32_t count = 0;
    bool ok = start >= 0 && writeAll(fd, &count, 4);
    forEachThread([&](uint32_t tid) {
        char path[64] = "/proc/self/task/";
        size_t length = textLength(path);
        appendDecimal(path, length, tid);
        std::memcpy(path + length, "/comm", 6);
        char name[16] = {};
        const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
        if (comm >= 0)
        {
            const ssize_t got = ::read(comm, name, sizeof(name) - 1);
            ::close(comm);
            for (ssize_t i = 0; i < got; ++i)
            {
                if (name[i] == '\n')
                    name[i] = '\0';
            }
        }
        ok = ok && writeAll(fd, &tid, 4) && writeAll(fd, name, sizeof(name));
        ++count;
    });
    return ok && endRecord(fd, start, crash_dump::RECORD_THREADS) && pwrite(fd, &count, 4, start + 8) == 4;
}
}

bool crash_dump::prepareUnwinder()
{
    namespace detail = crash_dump_writer_detail;
    if (detail::gUnwinder.step != nullptr)
        return true;
    // RTLD_LOCAL keeps the library's unwinder interface from interposing the runtime's.
    void* library = dlopen(detail::UNWIND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    detail::Unwinder unwinder;
    unwinder.initLocal2 =
        reinterpret_cast<decltype(unwinder.initLocal2)>(dlsym(library, CRASH_DUMP_SYMBOL_NAME(unw_init_local2)));
    unwinder.getRegister =
        reinterpret_cast<decltype(unwinder.getRegister)>(dlsym(library, CRASH_DUMP_SYMBOL_NAME(unw_get_reg)));
    unwinder.step = reinterpret_cast<decltype(unwinder.step)>(dlsym(library, CRASH_DUMP_SYMBOL_NAME(unw_step)));
    if (unwinder.initLocal2 == nullptr || unwinder.getRegister == nullptr || unwinder.step == nullptr)
    {
        dlclose(library);
        return false;
    }
    // The library stays open for the life of the process.
    detail::gUnwinder = unwinder;
    return true;
}

uint32_t crash_dump::collectOtherThreadFrames(ThreadFrames* slots, uint32_t capacity, int signal, uint32_t timeoutMs)
{
    namespace detail = crash_dump_writer_detail;
    if (slots == nullptr)
        return 0;
    const uint32_t self = static_cast<uint32_t>(syscall(SYS_gettid));
    const pid_t pid = getpid();
    uint32_t used = 0;
    detail::forEachThread([&](uint32_t tid) {
        if (tid == self || used >= capacity)
            return;
        ThreadFrames& slot = slots[used++];
        slot.threadId = tid;
        slot.count = 0;
        slot.state = 1;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        if (syscall(SYS_tgkill, pid, tid, signal) != 0)
            slot.state = 0;
    });
    // Threads answer from their own handlers; one that blocks the signal or is stuck is given up.
    for (uint32_t waited = 0; waited < timeoutMs; ++waited)
    {
        bool pending = false;
        for (uint32_t i = 0; i < used; ++i)
            pending = pending || slots[i].state == 1;
        if (!pending)
            break;
        const timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    return used;
}

void crash_dump::recordThreadFrames(ThreadFrames* slots, uint32_t capacity, void* context)
{
    if (slots == nullptr)
        return;
    const uint32_t self = static_cast<uint32_t>(syscall(SYS_gettid));
    for (uint32_t i = 0; i < capacity; ++i)
    {
        if (slots[i].threadId == self && slots[i].state == 1)
        {
            slots[i].count = crash_dump_writer_detail::unwindFrames(context, slots[i].frames);
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
            slots[i].state = 2;
            return;
        }
    }
}

bool crash_dump::writeDump(int fd, int signal, const siginfo_t* info, void* context, const DumpTexts& texts,
                           const ThreadFrames* otherThreads, uint32_t otherThreadCount)
{
    namespace detail = crash_dump_writer_detail;
    uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, MAGIC, 8);
    const uint32_t version = FORMAT_VERSION;
    const uint32_t headerSize = HEADER_SIZE;
    const uint32_t signalNumber = static_cast<uint32_t>(signal);
    const int32_t code = info != nullptr ? info->si_code : 0;
    const uint64_t address = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    const uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seconds = static_cast<uint64_t>(now.tv_sec);
    const uint32_t application = static_cast<uint32_t>(texts.applicationId);
#if defined(__x86_64__)
    const uint32_t machine = MACHINE_X86_64;
#else
    const uint32_t machine = 0;
#endif
    std::memcpy(header + HEADER_VERSION, &version, 4);
    std::memcpy(header + HEADER_HEADER_SIZE, &headerSize, 4);
    std::memcpy(header + HEADER_SIGNAL, &signalNumber, 4);
    std::memcpy(header + HEADER_SIGNAL_CODE, &code, 4);
    std::memcpy(header + HEADER_FAULT_ADDRESS, &address, 8);
    std::memcpy(header + HEADER_PROCESS_ID, &pid, 4);
    std::memcpy(header + HEADER_THREAD_ID, &tid, 4);
    std::memcpy(header + HEADER_TIME, &seconds, 8);
    std::memcpy(header + HEADER_APPLICATION_ID, &application, 4);
    std::memcpy(header + HEADER_MACHINE, &machine, 4);
    bool ok = detail::writeAll(fd, header, sizeof(header));
    ok = ok && detail::writeRecord(fd, RECORD_VERSION, texts.version, static_cast<uint32_t>(detail::textLength(texts.version)));
    ok = ok && detail::writeRecord(fd, RECORD_REVISION, texts.revision, static_cast<uint32_t>(detail::textLength(texts.revision)));
    ok = ok && detail::writeRecord(fd, RECORD_PROGRAM, texts.programPath,
                                   static_cast<uint32_t>(detail::textLength(texts.programPath)));
    uint64_t stackPointer = 0;
#if defined(__x86_64__)
    if (context != nullptr)
    {
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        static_assert(NGREG == REGISTER_COUNT && REG_RSP == REGISTER_RSP && REG_RIP == REGISTER_RIP &&
                          REG_RBP == REGISTER_RBP && REG_RBX == REGISTER_RBX && REG_R12 == REGISTER_R12 &&
                          REG_RAX == REGISTER_RAX && REG_R8 == REGISTER_R8,
                      "the REGISTERS record follows the kernel's register order");
        uint64_t registers[NGREG];
        for (int i = 0; i < NGREG; ++i)
            registers[i] = static_cast<uint64_t>(uc->uc_mcontext.gregs[i]);
        stackPointer = registers[REG_RSP];
        ok = ok && detail::writeRecord(fd, RECORD_REGISTERS, registers, sizeof(registers));
    }
#endif
    if (context != nullptr)
        ok = ok && detail::writeFrames(fd, context);
    if (stackPointer != 0)
        ok = ok && detail::writeStack(fd, stackPointer);
    ok = ok && detail::copyFileRecord(fd, "/proc/self/maps", RECORD_MODULES);
    ok = ok && detail::writeModuleIds(fd);
    ok = ok && detail::writeThreads(fd);
    if (otherThreads != nullptr)
        ok = ok && detail::writeThreadFrames(fd, otherThreads, otherThreadCount);
    ok = ok && detail::writeRecord(fd, RECORD_END, nullptr, 0);
    return ok;
}
