#include "base/3d/dpu/DPUProgram.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/misc/Log.h"

namespace
{
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

std::string padMnemonic(const std::string& text)
{
    std::string out = text;
    uint32_t width = DPUISA::getInstance().getMaxMnemonicLength() + 3;
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

float asFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
}

std::string DPUSymbol::format() const
{
    std::string reg;
    DPUISA::formatOperand(index, kind, reg);
    std::string text = padMnemonic("SVAR");
    if (kind == DPUISA::KIND_G)
        text += formatText("%s,'%s',#%d", reg.c_str(), name, int32_t(value));
    else if (kind == DPUISA::KIND_GF)
        text += formatText("%s,'%s',#%f", reg.c_str(), name, double(asFloat(value)));
    else if (kind == DPUISA::KIND_GB)
        text += formatText("%s,'%s',#%s", reg.c_str(), name, (value & 1) ? "1" : "0");
    else
        text += formatText("%s,'%s'", reg.c_str(), name);
    return text;
}

DPUProgram::DPUProgram(const uint8_t* code, uint32_t codeSize, const uint32_t* constants, uint32_t constantCount,
                       uint32_t vectorCount, uint32_t boolCount, uint32_t scalarCount, uint32_t frameBufferCount,
                       std::unique_ptr<DPUSymbolTable> symbols, std::unique_ptr<DPUDebugInfo> debugInfo)
    : mCode(code, code + codeSize),
      mConstants(constants, constants + constantCount),
      mVectorCount(vectorCount),
      mBoolCount(boolCount),
      mScalarCount(scalarCount),
      mFrameBufferCount(frameBufferCount),
      mDebugInfo(std::move(debugInfo))
{
    // Pack every symbol and group text into one pool.
    size_t total = 0;
    if (symbols)
    {
        for (const auto& entry : symbols->symbols)
            total += entry.name.size() + 1;
        for (const auto& group : symbols->groups)
            for (const auto& text : group.texts)
                total += text.size() + 1;
    }
    if (total)
    {
        mStringPool.reset(new char[total]);
        char* cursor = mStringPool.get();
        auto copy = [&cursor](const std::string& text) {
            const char* start = cursor;
            std::memcpy(cursor, text.c_str(), text.size() + 1);
            cursor += text.size() + 1;
            return start;
        };
        for (const auto& entry : symbols->symbols)
            mSymbols.push_back({entry.kind, entry.index, copy(entry.name), entry.value});
        for (const auto& group : symbols->groups)
        {
            DPUSymbolGroup packed;
            packed.texts[0] = copy(group.texts[0]);
            packed.texts[1] = copy(group.texts[1]);
            const char* third = copy(group.texts[2]);
            packed.texts[2] = group.hasThird ? third : nullptr;
            packed.firstSymbol = group.firstSymbol;
            packed.symbolCount = group.symbolCount;
            mGroups.push_back(packed);
        }
    }
    else if (symbols)
    {
        for (const auto& entry : symbols->symbols)
            mSymbols.push_back({entry.kind, entry.index, "", entry.value});
    }

    uint32_t globalCount = 0;
    for (const DPUSymbol& symbol : mSymbols)
        if (symbol.kind >= DPUISA::KIND_G && symbol.kind <= DPUISA::KIND_GB && symbol.index + 1u > globalCount)
            globalCount = symbol.index + 1u;
    mInitialGlobals.assign(globalCount, 0);
    for (const DPUSymbol& symbol : mSymbols)
        if (symbol.kind >= DPUISA::KIND_G && symbol.kind <= DPUISA::KIND_GB)
            mInitialGlobals[symbol.index] = symbol.value;

    mValid = validate();
}

bool DPUProgram::validate()
{
    std::memset(mRegisterUsage, 0, sizeof(mRegisterUsage));
    Log& log = Log::getInstance();
    const DPUISA& isa = DPUISA::getInstance();
    const uint8_t* code = mCode.data();
    const size_t size = mCode.size();
    if (size == 0)
        return true;
    size_t pos = 0;
    uint32_t depth = 0;
    bool lastWasEnd = false;
    while (size - pos >= 2)
    {
        uint16_t opcode = uint16_t(code[pos] | (code[pos + 1] << 8));
        size_t left = size - pos;
        if (opcode == DPUISA::OP_END && left > 2)
        {
            log.printWarning("DPU program has instructions after END; they will be ignored\n");
            return false;
        }
        if (opcode == DPUISA::OP_PUSHEXEC || opcode == DPUISA::OP_PUSHEXECA)
        {
            if (depth == 4)
            {
                log.printError("DPU program performs PUSHEXEC[A] beyond the stack limit\n");
                return false;
            }
            ++depth;
        }
        else if (opcode == DPUISA::OP_FLIPEXEC && depth == 0)
        {
            log.printError("DPU program performs FLIPEXEC on an empty stack\n");
            return false;
        }
        else if (opcode == DPUISA::OP_POPEXEC || opcode == DPUISA::OP_POPEXEC_LOOP)
        {
            if (depth == 0)
            {
                log.printError("DPU program performs POPEXEC[_LOOP] on an empty stack\n");
                return false;
            }
            --depth;
        }
        else if (opcode == DPUISA::OP_KILLEXEC && left >= 3 && code[pos + 2] > depth)
        {
            log.printWarning("DPU program performs KILLEXEC #%u on a stack with only %u entries\n",
                             unsigned(code[pos + 2]), depth);
            return false;
        }
        if (opcode >= DPUISA::OPCODE_COUNT)
        {
            log.printError("DPU program contains illegal instructions\n");
            return false;
        }
        const DPUISA::InstInfo* info = isa.getInstruction(opcode);
        if (info->byteLength > left)
        {
            log.printError("DPU program overflows its own buffer\n");
            return false;
        }
        const uint8_t* operand = code + pos + 2;
        for (uint32_t i = 0; i < info->operandCount; ++i)
        {
            uint32_t kind = info->operandKinds[i];
            uint32_t value;
            if (DPUISA::getOperandBytes(kind) == 2)
            {
                value = (uint32_t(operand[0]) << 8) | operand[1];
                operand += 2;
            }
            else
            {
                value = *operand++;
            }
            if (!DPUISA::isOperandIndexValid(kind, value, mVectorCount, mBoolCount, mScalarCount,
                                             uint32_t(mConstants.size())))
            {
                std::string text;
                disassembleInstruction(code + pos, code + size, text, nullptr);
                log.printError("DPU program tries to use a %s with index %u, which is too large\n",
                               DPUISA::getKindName(kind), value);
                log.printError(" --> %s\n", text.c_str());
                return false;
            }
            if (value < 256)
                mRegisterUsage[kind][value >> 6] |= uint64_t(1) << (value & 63);
        }
        lastWasEnd = opcode == DPUISA::OP_END;
        pos += info->byteLength;
    }
    if (!lastWasEnd || pos != size)
    {
        log.printError("DPU program has no END\n");
        return false;
    }
    if (depth != 0)
    {
        log.printWarning("DPU program exits with a non-empty EXEC stack\n");
        return false;
    }
    return true;
}

uint64_t DPUProgram::getHash()
{
    if (mHash)
        return mHash;
    const uint64_t mul = 0x5851F42D4C957F2Dull;
    const uint64_t add = 0xDEAD1337BEEF6800ull;
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(this)) ^ 0x12345678DEADBEEFull) * mul + add;
    for (uint8_t b : mCode)
        h = (h ^ b) * mul + add;
    h ^= h << 13;
    h ^= h >> 7;
    h ^= h << 17;
    mHash = h;
    return h;
}

std::string DPUProgram::formatOperand(uint32_t kind, uint32_t value) const
{
    for (const DPUSymbol& symbol : mSymbols)
        if (symbol.kind == kind && symbol.index == value)
            return formatText("'%s'", symbol.name);
    static const char* const TOKENS[] = {"R", "F", "B", "S", "SF", "SB", "G", "GF", "GB", "FB", "FFB", "IT", "T"};
    switch (kind)
    {
    case DPUISA::KIND_G:
    case DPUISA::KIND_GF:
    case DPUISA::KIND_GB:
    {
        if (value < 256)
            return formatText("%s%u", TOKENS[kind], value);
        uint32_t n = value - 256;
        if (n >= mConstants.size())
            return formatText("#<BADINDEX %hu>", uint16_t(n));
        uint32_t constant = mConstants[n];
        if (kind == DPUISA::KIND_G)
            return formatText("#%d", int32_t(constant));
        if (kind == DPUISA::KIND_GF)
            return formatText("#%f", double(asFloat(constant)));
        if (constant == 0xFFFFFFFFu)
            return "#T";
        if (constant == 0)
            return "#F";
        return formatText("#<BADBOOL %d>", int32_t(constant));
    }
    case DPUISA::KIND_M:
        return formatText("#%hu", uint16_t(value));
    default:
        if (kind < DPUISA::KIND_COUNT)
            return formatText("%s%hu", TOKENS[kind], uint16_t(value));
        return std::string();
    }
}

bool DPUProgram::disassembleInstruction(const uint8_t* code, const uint8_t* codeEnd, std::string& text,
                                        const DPUISA::InstInfo** infoOut) const
{
    if (infoOut)
        *infoOut = nullptr;
    if (codeEnd - code < 2)
    {
        text = "!!TRUNCATED_INSTRUCTION";
        return false;
    }
    uint16_t opcode = uint16_t(code[0] | (code[1] << 8));
    const DPUISA::InstInfo* info = DPUISA::getInstance().getInstruction(opcode);
    if (!info)
    {
        text = formatText("!!UNKNOWN_OPCODE[%hu]", opcode);
        return false;
    }
    if (infoOut)
        *infoOut = info;
    text = padMnemonic(info->mnemonic);
    if (codeEnd - code < info->byteLength)
    {
        text += "!!TRUNCATED_INSTRUCTION";
        return false;
    }
    const uint8_t* operand = code + 2;
    for (uint32_t i = 0; i < info->operandCount; ++i)
    {
        uint32_t kind = info->operandKinds[i];
        uint32_t value;
        if (DPUISA::getOperandBytes(kind) == 2)
        {
            value = (uint32_t(operand[0]) << 8) | operand[1];
            operand += 2;
        }
        else
        {
            value = *operand++;
        }
        if (i)
            text += ",";
        text += formatOperand(kind, value);
    }
    return true;
}

std::string DPUProgram::formatGroup(const DPUSymbolGroup& group) const
{
    std::string text = padMnemonic("CVAR");
    const char* first = group.firstSymbol < mSymbols.size() ? mSymbols[group.firstSymbol].name : "";
    text += formatText("'%s','%s','%s','%s'", group.texts[0], group.texts[1], group.texts[2] ? group.texts[2] : "",
                       first);
    if (group.symbolCount > 1)
    {
        uint32_t last = group.firstSymbol + group.symbolCount - 1u;
        text += formatText(",'%s'", last < mSymbols.size() ? mSymbols[last].name : "");
    }
    return text;
}

std::string DPUDebugInfo::Annotation::format(const DPUProgram& program) const
{
    switch (kind)
    {
    case 0:
        return formatText("; file '%s' line %d", text.c_str(), value);
    case 1:
        return formatText("; %s function '%s'", value ? "entering" : "leaving", text.c_str());
    case 2:
        return formatText("; %s local scope", value ? "entering" : "leaving");
    case 3:
    {
        std::string out = formatText("; place var '%s' in ", text.c_str());
        if (registers.size() >= 2)
            out += "[";
        for (size_t i = 0; i < registers.size(); ++i)
            out += formatText("%sIR%u", i ? "," : "", registers[i]);
        if (registers.size() >= 2)
            out += "]";
        return out;
    }
    case 4:
    {
        uint32_t first = registers.empty() ? 0 : registers[0];
        if (operandIndex == -1)
            return formatText("; unmap IR%u", first);
        return formatText("; map IR%u to %s", first,
                          program.formatOperand(operandKind, uint32_t(uint16_t(operandIndex))).c_str());
    }
    default:
        return std::string();
    }
}

void DPUProgram::printListing() const
{
    Log& log = Log::getInstance();
    for (const DPUSymbol& symbol : mSymbols)
        log.print("      %s\n", symbol.format().c_str());
    for (const DPUSymbolGroup& group : mGroups)
        log.print("      %s\n", formatGroup(group).c_str());
    size_t annotation = 0;
    const uint8_t* code = mCode.data();
    const uint8_t* end = code + mCode.size();
    const uint8_t* pc = code;
    while (pc < end)
    {
        uint32_t offset = uint32_t(pc - code);
        if (mDebugInfo)
        {
            while (annotation < mDebugInfo->annotations.size() &&
                   mDebugInfo->annotations[annotation].codeOffset <= offset)
            {
                std::string line = mDebugInfo->annotations[annotation++].format(*this);
                if (!line.empty())
                    log.print("      %s\n", line.c_str());
            }
        }
        std::string text;
        const DPUISA::InstInfo* info = nullptr;
        bool ok = disassembleInstruction(pc, end, text, &info);
        log.print("%4.4X: %s\n", offset, text.c_str());
        if (!ok || info->opcode == DPUISA::OP_END)
            break;
        pc += info->byteLength;
    }
}

std::string DPUProgram::getListing() const
{
    std::string out;
    for (const DPUSymbol& symbol : mSymbols)
        out += "      " + symbol.format() + "\n";
    for (const DPUSymbolGroup& group : mGroups)
        out += "      " + formatGroup(group) + "\n";
    const uint8_t* code = mCode.data();
    const uint8_t* end = code + mCode.size();
    const uint8_t* pc = code;
    while (pc < end)
    {
        std::string text;
        const DPUISA::InstInfo* info = nullptr;
        bool ok = disassembleInstruction(pc, end, text, &info);
        out += formatText("%4.4X: ", uint32_t(pc - code)) + text + "\n";
        if (!ok || info->opcode == DPUISA::OP_END)
            break;
        pc += info->byteLength;
    }
    return out;
}
