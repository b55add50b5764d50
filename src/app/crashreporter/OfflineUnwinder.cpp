#include "app/crashreporter/OfflineUnwinder.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwelf.h>
#include <gelf.h>

#include "base/platform/CrashDumpReader.h"

namespace offline_unwinder_detail
{
using crash_dump::CrashDump;
using crash_dump::DumpModule;

// DWARF register numbers of x86-64: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 to r15, and the
// return-address column.
constexpr int DWARF_REGISTER_COUNT = 17;
constexpr int DWARF_RBP = 6;
constexpr int DWARF_RSP = 7;
constexpr int DWARF_RETURN_ADDRESS = 16;
// The dump's slot of each DWARF register.
constexpr uint32_t DUMP_SLOT_OF_DWARF[DWARF_REGISTER_COUNT] = {
    crash_dump::REGISTER_RAX, crash_dump::REGISTER_RDX, crash_dump::REGISTER_RCX, crash_dump::REGISTER_RBX,
    crash_dump::REGISTER_RSI, crash_dump::REGISTER_RDI, crash_dump::REGISTER_RBP, crash_dump::REGISTER_RSP,
    crash_dump::REGISTER_R8,  crash_dump::REGISTER_R9,  crash_dump::REGISTER_R10, crash_dump::REGISTER_R11,
    crash_dump::REGISTER_R12, crash_dump::REGISTER_R13, crash_dump::REGISTER_R14, crash_dump::REGISTER_R15,
    crash_dump::REGISTER_RIP};

// Words searched above the stack pointer for a return address: more for the crashing frame,
// which may have stored anything on the stack before it faulted.
constexpr uint64_t SCAN_WORDS_FIRST_FRAME = 128;
constexpr uint64_t SCAN_WORDS = 64;
constexpr size_t MAX_EXPRESSION_STACK = 64;

struct Registers
{
    uint64_t value[DWARF_REGISTER_COUNT] = {};
    bool valid[DWARF_REGISTER_COUNT] = {};

    void set(int reg, uint64_t v)
    {
        value[reg] = v;
        valid[reg] = true;
    }
};

// The call-frame information of one module file, opened on first use.
struct ModuleCfi
{
    int fd = -1;
    Elf* elf = nullptr;
    Dwarf* dwarf = nullptr;
    Dwarf_CFI* ehCfi = nullptr;
    Dwarf_CFI* debugCfi = nullptr;
    // Added to a link-time address of the file to give its address in the crashed process.
    uint64_t bias = 0;

    ModuleCfi() = default;
    ModuleCfi(const ModuleCfi&) = delete;
    ModuleCfi& operator=(const ModuleCfi&) = delete;
    ~ModuleCfi()
    {
        if (ehCfi != nullptr)
            dwarf_cfi_end(ehCfi);
        if (dwarf != nullptr)
            dwarf_end(dwarf);
        if (elf != nullptr)
            elf_end(elf);
        if (fd >= 0)
            ::close(fd);
    }

    bool usable() const { return ehCfi != nullptr || debugCfi != nullptr; }
};

// The file's own build ID must be the one the crashed process had loaded.
bool openModuleCfi(const DumpModule& module, ModuleCfi& out)
{
    if (module.buildId.empty() || module.path.empty())
        return false;
    out.fd = ::open(module.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (out.fd < 0)
        return false;
    out.elf = elf_begin(out.fd, ELF_C_READ_MMAP, nullptr);
    if (out.elf == nullptr || elf_kind(out.elf) != ELF_K_ELF)
        return false;
    const void* id = nullptr;
    const ssize_t idLength = dwelf_elf_gnu_build_id(out.elf, &id);
    if (idLength <= 0 || static_cast<size_t>(idLength) != module.buildId.size() ||
        std::memcmp(id, module.buildId.data(), module.buildId.size()) != 0)
        return false;
    // The segment with the lowest file offset is the one mapped at the module's base.
    size_t count = 0;
    if (elf_getphdrnum(out.elf, &count) != 0)
        return false;
    bool found = false;
    GElf_Phdr first{};
    for (size_t i = 0; i < count; ++i)
    {
        GElf_Phdr header;
        if (gelf_getphdr(out.elf, static_cast<int>(i), &header) != nullptr && header.p_type == PT_LOAD &&
            (!found || header.p_offset < first.p_offset))
        {
            first = header;
            found = true;
        }
    }
    if (!found || first.p_vaddr < first.p_offset)
        return false;
    out.bias = module.base - (first.p_vaddr - first.p_offset);
    out.ehCfi = dwarf_getcfi_elf(out.elf);
    out.dwarf = dwarf_begin_elf(out.elf, DWARF_C_READ, nullptr);
    if (out.dwarf != nullptr)
        out.debugCfi = dwarf_getcfi(out.dwarf);
    return out.usable();
}

// The frame at an address; trusted when found in a trusted way and it lies in a module.
CrashFrame makeFrame(const CrashDump& dump, uint64_t address, bool trustedWay)
{
    CrashFrame frame;
    frame.address = address;
    const DumpModule* module = address != 0 ? dump.findModule(address) : nullptr;
    if (module == nullptr)
        return frame;
    const size_t slash = module->path.rfind('/');
    frame.module = slash == std::string::npos ? module->path : module->path.substr(slash + 1);
    frame.executable = module->mainExecutable;
    if (module->base != 0)
    {
        frame.offset = address - module->base;
        frame.trusted = trustedWay;
    }
    return frame;
}

class Walker
{
public:
    explicit Walker(const CrashDump& dump) : mDump(dump) {}

    bool run(std::vector<CrashFrame>& frames);

private:
    enum class Step { Found, Outermost, Failed };

    const ModuleCfi* cfiFor(const DumpModule* module);
    bool readMemory(uint64_t address, size_t size, uint64_t& value) const;
    // A DWARF expression of call-frame information over the registers of the frame. isValue tells
    // whether it gave a value (DW_OP_stack_value) or the address of one.
    bool evaluate(const Dwarf_Op* ops, size_t count, const Registers& registers, const uint64_t* cfa,
                  uint64_t& result, bool& isValue) const;
    Step stepWithCfi(uint64_t pc, bool activation, const Registers& registers, Registers& caller, bool& signalFrame);
    bool stepWithFramePointer(const Registers& registers, Registers& caller) const;
    bool stepByScanning(const Registers& registers, uint64_t words, Registers& caller) const;
    // A return address must point into the code of a mapped file.
    bool isCodeAddress(uint64_t address) const;

    const CrashDump& mDump;
    std::map<const DumpModule*, std::unique_ptr<ModuleCfi>> mCfi;
};

const ModuleCfi* Walker::cfiFor(const DumpModule* module)
{
    if (module == nullptr)
        return nullptr;
    auto found = mCfi.find(module);
    if (found == mCfi.end())
    {
        auto cfi = std::make_unique<ModuleCfi>();
        if (!openModuleCfi(*module, *cfi))
            cfi.reset();
        found = mCfi.emplace(module, std::move(cfi)).first;
    }
    return found->second.get();
}

bool Walker::readMemory(uint64_t address, size_t size, uint64_t& value) const
{
    // Only the recorded stack is known of the crashed process's memory.
    const uint64_t start = mDump.stackStart;
    const size_t have = mDump.stack.size();
    if (size == 0 || size > 8 || address < start || address - start > have || have - (address - start) < size)
        return false;
    value = 0;
    std::memcpy(&value, mDump.stack.data() + (address - start), size);
    return true;
}

bool Walker::isCodeAddress(uint64_t address) const
{
    const crash_dump::DumpMapping* mapping = mDump.findMapping(address);
    return mapping != nullptr && mapping->executable && mDump.findModule(address) != nullptr;
}

bool Walker::evaluate(const Dwarf_Op* ops, size_t count, const Registers& registers, const uint64_t* cfa,
                      uint64_t& result, bool& isValue) const
{
    uint64_t stack[MAX_EXPRESSION_STACK];
    size_t depth = 0;
    isValue = false;
    auto push = [&](uint64_t v) {
        if (depth == MAX_EXPRESSION_STACK)
            return false;
        stack[depth++] = v;
        return true;
    };
    auto pop = [&](uint64_t& v) {
        if (depth == 0)
            return false;
        v = stack[--depth];
        return true;
    };
    auto registerValue = [&](uint64_t reg, uint64_t& v) {
        if (reg >= static_cast<uint64_t>(DWARF_REGISTER_COUNT) || !registers.valid[reg])
            return false;
        v = registers.value[reg];
        return true;
    };
    // A malformed expression may branch backwards for ever; the bound keeps a bad module file from
    // stalling the reporter.
    size_t executed = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (++executed > 1000)
            return false;
        const Dwarf_Op& op = ops[i];
        uint64_t a = 0;
        uint64_t b = 0;
        const uint8_t atom = op.atom;
        if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31)
        {
            if (!push(atom - DW_OP_lit0))
                return false;
            continue;
        }
        if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31)
        {
            if (!registerValue(atom - DW_OP_breg0, a) || !push(a + op.number))
                return false;
            continue;
        }
        switch (atom)
        {
        case DW_OP_const1u:
        case DW_OP_const1s:
        case DW_OP_const2u:
        case DW_OP_const2s:
        case DW_OP_const4u:
        case DW_OP_const4s:
        case DW_OP_const8u:
        case DW_OP_const8s:
        case DW_OP_constu:
        case DW_OP_consts:
            if (!push(op.number))
                return false;
            break;
        case DW_OP_bregx:
            if (!registerValue(op.number, a) || !push(a + op.number2))
                return false;
            break;
        case DW_OP_call_frame_cfa:
            if (cfa == nullptr || !push(*cfa))
                return false;
            break;
        case DW_OP_dup:
            if (depth == 0 || !push(stack[depth - 1]))
                return false;
            break;
        case DW_OP_drop:
            if (!pop(a))
                return false;
            break;
        case DW_OP_over:
            if (depth < 2 || !push(stack[depth - 2]))
                return false;
            break;
        case DW_OP_pick:
            if (op.number >= depth || !push(stack[depth - 1 - op.number]))
                return false;
            break;
        case DW_OP_swap:
            if (depth < 2)
                return false;
            std::swap(stack[depth - 1], stack[depth - 2]);
            break;
        case DW_OP_rot:
            if (depth < 3)
                return false;
            a = stack[depth - 1];
            stack[depth - 1] = stack[depth - 2];
            stack[depth - 2] = stack[depth - 3];
            stack[depth - 3] = a;
            break;
        case DW_OP_deref:
            if (!pop(a) || !readMemory(a, 8, b) || !push(b))
                return false;
            break;
        case DW_OP_deref_size:
            if (!pop(a) || !readMemory(a, static_cast<size_t>(op.number), b) || !push(b))
                return false;
            break;
        case DW_OP_plus_uconst:
            if (!pop(a) || !push(a + op.number))
                return false;
            break;
        case DW_OP_abs:
        case DW_OP_neg:
        case DW_OP_not:
        {
            if (!pop(a))
                return false;
            const int64_t s = static_cast<int64_t>(a);
            const uint64_t r = atom == DW_OP_not ? ~a
                               : atom == DW_OP_neg ? 0 - a
                                                   : (s < 0 ? 0 - a : a);
            if (!push(r))
                return false;
            break;
        }
        case DW_OP_and:
        case DW_OP_or:
        case DW_OP_xor:
        case DW_OP_plus:
        case DW_OP_minus:
        case DW_OP_mul:
        case DW_OP_div:
        case DW_OP_mod:
        case DW_OP_shl:
        case DW_OP_shr:
        case DW_OP_shra:
        case DW_OP_eq:
        case DW_OP_ne:
        case DW_OP_lt:
        case DW_OP_gt:
        case DW_OP_le:
        case DW_OP_ge:
        {
            // b is the top of the stack, a the entry below it.
            if (!pop(b) || !pop(a))
                return false;
            const int64_t sa = static_cast<int64_t>(a);
            const int64_t sb = static_cast<int64_t>(b);
            uint64_t r = 0;
            switch (atom)
            {
            case DW_OP_and: r = a & b; break;
            case DW_OP_or: r = a | b; break;
            case DW_OP_xor: r = a ^ b; break;
            case DW_OP_plus: r = a + b; break;
            case DW_OP_minus: r = a - b; break;
            case DW_OP_mul: r = a * b; break;
            case DW_OP_div:
                if (b == 0 || (sa == INT64_MIN && sb == -1))
                    return false;
                r = static_cast<uint64_t>(sa / sb);
                break;
            case DW_OP_mod:
                if (b == 0)
                    return false;
                r = a % b;
                break;
            case DW_OP_shl: r = b >= 64 ? 0 : a << b; break;
            case DW_OP_shr: r = b >= 64 ? 0 : a >> b; break;
            case DW_OP_shra: r = static_cast<uint64_t>(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b); break;
            case DW_OP_eq: r = sa == sb; break;
            case DW_OP_ne: r = sa != sb; break;
            case DW_OP_lt: r = sa < sb; break;
            case DW_OP_gt: r = sa > sb; break;
            case DW_OP_le: r = sa <= sb; break;
            case DW_OP_ge: r = sa >= sb; break;
            default: break;
            }
            if (!push(r))
                return false;
            break;
        }
        case DW_OP_bra:
        case DW_OP_skip:
        {
            if (atom == DW_OP_bra)
            {
                if (!pop(a))
                    return false;
                if (a == 0)
                    break;
            }
            // The operand counts bytes from the end of this 3-byte operation.
            const uint64_t target = op.offset + 3 + static_cast<uint64_t>(static_cast<int16_t>(op.number));
            size_t next = count;
            for (size_t j = 0; j < count; ++j)
            {
                if (ops[j].offset == target)
                    next = j;
            }
            if (next == count && (count == 0 || target <= ops[count - 1].offset))
                return false;
            i = next - 1;
            break;
        }
        case DW_OP_nop:
            break;
        case DW_OP_stack_value:
            if (i + 1 != count)
                return false;
            isValue = true;
            break;
        default:
            return false;
        }
    }
    return pop(result);
}

Walker::Step Walker::stepWithCfi(uint64_t pc, bool activation, const Registers& registers, Registers& caller,
                                 bool& signalFrame)
{
    const ModuleCfi* cfi = cfiFor(mDump.findModule(pc));
    if (cfi == nullptr)
        return Step::Failed;
    // A return address points behind the call, which may be the first byte of another function.
    const uint64_t lookup = (activation ? pc : pc - 1) - cfi->bias;
    Dwarf_Frame* frame = nullptr;
    for (Dwarf_CFI* table : {cfi->ehCfi, cfi->debugCfi})
    {
        if (table != nullptr && dwarf_cfi_addrframe(table, lookup, &frame) == 0)
            break;
        frame = nullptr;
    }
    if (frame == nullptr)
        return Step::Failed;
    std::unique_ptr<Dwarf_Frame, void (*)(void*)> owner(frame, std::free);

    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    uint64_t cfa = 0;
    bool isValue = false;
    if (dwarf_frame_cfa(frame, &ops, &count) != 0 || count == 0 ||
        !evaluate(ops, count, registers, nullptr, cfa, isValue))
        return Step::Failed;
    const int returnColumn = dwarf_frame_info(frame, nullptr, nullptr, &signalFrame);
    if (returnColumn < 0 || returnColumn >= DWARF_REGISTER_COUNT)
        return Step::Failed;
    caller = Registers();
    bool returnUndefined = false;
    for (int reg = 0; reg < DWARF_REGISTER_COUNT; ++reg)
    {
        Dwarf_Op memory[3];
        if (dwarf_frame_register(frame, reg, memory, &ops, &count) != 0)
            continue;
        if (count == 0)
        {
            // No operations and no array: the caller has the same value. The array alone: undefined.
            if (ops == nullptr && registers.valid[reg])
                caller.set(reg, registers.value[reg]);
            if (ops != nullptr && reg == returnColumn)
                returnUndefined = true;
            continue;
        }
        uint64_t result = 0;
        if (!evaluate(ops, count, registers, &cfa, result, isValue))
            continue;
        if (isValue)
            caller.set(reg, result);
        else if (readMemory(result, 8, result))
            caller.set(reg, result);
    }
    // The outermost frame (the program's entry, a thread's start) marks its return address undefined.
    if (returnUndefined)
        return Step::Outermost;
    if (!caller.valid[returnColumn])
        return Step::Failed;
    caller.set(DWARF_RSP, cfa);
    caller.set(DWARF_RETURN_ADDRESS, caller.value[returnColumn]);
    return Step::Found;
}

bool Walker::stepWithFramePointer(const Registers& registers, Registers& caller) const
{
    if (!registers.valid[DWARF_RBP] || !registers.valid[DWARF_RSP])
        return false;
    const uint64_t framePointer = registers.value[DWARF_RBP];
    uint64_t savedFramePointer = 0;
    uint64_t returnAddress = 0;
    if (framePointer < registers.value[DWARF_RSP] || framePointer % 8 != 0 ||
        !readMemory(framePointer, 8, savedFramePointer) || !readMemory(framePointer + 8, 8, returnAddress) ||
        !isCodeAddress(returnAddress))
        return false;
    caller = Registers();
    caller.set(DWARF_RBP, savedFramePointer);
    caller.set(DWARF_RSP, framePointer + 16);
    caller.set(DWARF_RETURN_ADDRESS, returnAddress);
    return true;
}

bool Walker::stepByScanning(const Registers& registers, uint64_t words, Registers& caller) const
{
    if (!registers.valid[DWARF_RSP])
        return false;
    const uint64_t stackPointer = registers.value[DWARF_RSP];
    for (uint64_t i = 0; i < words; ++i)
    {
        const uint64_t address = stackPointer + i * 8;
        uint64_t value = 0;
        if (!readMemory(address, 8, value))
            return false;
        if (isCodeAddress(value))
        {
            caller = Registers();
            if (registers.valid[DWARF_RBP])
                caller.set(DWARF_RBP, registers.value[DWARF_RBP]);
            caller.set(DWARF_RSP, address + 8);
            caller.set(DWARF_RETURN_ADDRESS, value);
            return true;
        }
    }
    return false;
}

bool Walker::run(std::vector<CrashFrame>& frames)
{
    frames.clear();
    Registers registers;
    for (int reg = 0; reg < DWARF_REGISTER_COUNT; ++reg)
        registers.set(reg, mDump.registers[DUMP_SLOT_OF_DWARF[reg]]);
    uint64_t pc = registers.value[DWARF_RETURN_ADDRESS];
    // The crashing frame stands at the faulting instruction itself, as does the frame a signal
    // frame interrupted; every other frame at a return address.
    bool activation = true;
    bool trustedWay = true;
    while (frames.size() < MAX_CRASH_FRAMES)
    {
        frames.push_back(makeFrame(mDump, pc, trustedWay));
        Registers caller;
        bool signalFrame = false;
        const Step step = stepWithCfi(pc, activation, registers, caller, signalFrame);
        if (step == Step::Outermost)
            break;
        trustedWay = step == Step::Found;
        if (!trustedWay)
        {
            signalFrame = false;
            if (!stepWithFramePointer(registers, caller) &&
                !stepByScanning(registers, frames.size() == 1 ? SCAN_WORDS_FIRST_FRAME : SCAN_WORDS, caller))
                break;
        }
        const uint64_t callerPc = caller.value[DWARF_RETURN_ADDRESS];
        // A walk must move up the stack; a signal frame may lead to another stack altogether.
        if (callerPc == 0 || (!signalFrame && caller.value[DWARF_RSP] <= registers.value[DWARF_RSP]))
            break;
        registers = caller;
        pc = callerPc;
        activation = signalFrame;
    }
    return true;
}
}

bool unwindCrashingThread(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames)
{
    frames.clear();
    if (dump.machine != crash_dump::MACHINE_X86_64 || dump.registers.size() != crash_dump::REGISTER_COUNT ||
        dump.stack.empty() || dump.mappings.empty())
        return false;
    elf_version(EV_CURRENT);
    offline_unwinder_detail::Walker walker(dump);
    return walker.run(frames);
}

bool framesFromRecordedStack(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames)
{
    frames.clear();
    if (dump.frames.empty())
        return false;
    for (size_t i = 0; i < dump.frames.size() && i < MAX_CRASH_FRAMES; ++i)
        frames.push_back(offline_unwinder_detail::makeFrame(dump, dump.frames[i].instruction, i == 0));
    return true;
}
