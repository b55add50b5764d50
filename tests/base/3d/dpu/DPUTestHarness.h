#pragma once
// Test helpers for DPU programs: an assembler by mnemonic, program creation, and the interpreter of
// the instruction set's test-vector texts, which runs a one-instruction program per vector in the
// unmasked and the masked half. The handler sets of every opcode family use it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUProgram.h"

namespace DPUTestHarness
{
// G operands are given as bank << 8 | index (0x100 + n is constant n).
struct Assembler
{
    std::vector<uint8_t> code;

    Assembler& op(const char* mnemonic, std::initializer_list<uint32_t> operands = {})
    {
        const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
        if (!info)
        {
            ADD_FAILURE() << "unknown mnemonic " << mnemonic;
            return *this;
        }
        code.push_back(uint8_t(info->opcode));
        code.push_back(uint8_t(info->opcode >> 8));
        uint32_t i = 0;
        for (uint32_t value : operands)
        {
            if (i < info->operandCount && DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
            {
                code.push_back(uint8_t(value >> 8));
                code.push_back(uint8_t(value));
            }
            else
            {
                code.push_back(uint8_t(value));
            }
            ++i;
        }
        return *this;
    }
    uint32_t offset() const { return uint32_t(code.size()); }
};

inline std::unique_ptr<DPUProgram> makeProgram(const Assembler& assembler, uint32_t vectors, uint32_t bools,
                                               uint32_t scalars, std::vector<uint32_t> constants = {},
                                               std::unique_ptr<DPUSymbolTable> symbols = nullptr)
{
    return std::make_unique<DPUProgram>(assembler.code.data(), uint32_t(assembler.code.size()), constants.data(),
                                        uint32_t(constants.size()), vectors, bools, scalars, 16, std::move(symbols));
}

inline bool isFloatKind(uint32_t kind)
{
    return kind == DPUISA::KIND_F || kind == DPUISA::KIND_SF || kind == DPUISA::KIND_GF;
}

inline bool isBoolKind(uint32_t kind)
{
    return kind == DPUISA::KIND_B || kind == DPUISA::KIND_SB || kind == DPUISA::KIND_GB;
}

// A value of a vector text as the 32 bits the operand holds: 0x for raw bits, floats for float
// kinds, 0 and 1 for bools (all ones for SB and GB).
inline uint32_t parseValue(const std::string& token, uint32_t kind)
{
    if (token.rfind("0x", 0) == 0 || token.rfind("0X", 0) == 0)
        return uint32_t(std::strtoull(token.c_str(), nullptr, 16));
    if (isFloatKind(kind))
    {
        float value = std::strtof(token.c_str(), nullptr);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }
    int64_t value = std::strtoll(token.c_str(), nullptr, 10);
    if (isBoolKind(kind) && kind != DPUISA::KIND_B)
        return value ? 0xFFFFFFFFu : 0u;
    return uint32_t(value);
}

struct TestVector
{
    bool reduction = false;
    bool execMask = false;
    std::vector<std::string> values;
};

inline std::vector<TestVector> parseVectors(const std::string& text)
{
    std::vector<TestVector> vectors;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find(';', pos);
        std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (item.empty())
            continue;
        TestVector vector;
        if (item[0] == '@')
        {
            vector.reduction = true;
            item = item.substr(1);
        }
        else if (item[0] == '%')
        {
            vector.execMask = true;
            item = item.substr(1);
        }
        size_t p = 0;
        while (p <= item.size())
        {
            size_t comma = item.find(',', p);
            vector.values.push_back(item.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
            if (comma == std::string::npos)
                break;
            p = comma + 1;
        }
        vectors.push_back(vector);
    }
    return vectors;
}

constexpr uint32_t POISON = 0xDEADBEEFu;
constexpr uint32_t SENTINEL = 0x5EE5EE5Eu;

// Register of operand i: vector register i, bool register i, scalar register 2 + i (S0 and S1 hold
// the block position), global register 16 + i.
inline uint32_t operandRegister(uint32_t kind, uint32_t i)
{
    if (kind >= DPUISA::KIND_S && kind <= DPUISA::KIND_SB)
        return 2 + i;
    if (kind >= DPUISA::KIND_G && kind <= DPUISA::KIND_GB)
        return 16 + i;
    return i;
}

inline uint32_t blockMaskPattern(uint32_t block, bool masked)
{
    if (!masked)
        return 0xFFFF;
    static const uint16_t PATTERNS[5] = {0xA5C3, 0x0001, 0x0000, 0xFFFF, 0x8000};
    return PATTERNS[block % 5];
}

// Runs one vector on one opcode in the unmasked (masked = false) or masked half; failures are
// appended as text.
inline void runVector(DPUContext& context, const DPUISA::InstInfo& info, const TestVector& vector, bool masked,
                      std::vector<std::string>& failures)
{
    const uint32_t n = info.operandCount;
    std::string where = info.mnemonic + (masked ? " (masked)" : "") + " vector ";
    for (const std::string& value : vector.values)
        where += value + ",";
    if (vector.values.size() != n && !vector.execMask)
    {
        failures.push_back(where + ": value count does not match the operands");
        return;
    }
    const uint32_t maskReg = 15;
    Assembler program;
    if (masked)
        program.op("PUSHEXEC").op("ANDEXEC", {maskReg});
    std::vector<uint32_t> operands;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t kind = info.operandKinds[i];
        uint32_t reg = operandRegister(kind, i);
        if (kind == DPUISA::KIND_M)
            reg = parseValue(vector.values[i], kind);
        operands.push_back(reg);
    }
    const std::vector<uint8_t> before = program.code;
    program.code.push_back(uint8_t(info.opcode));
    program.code.push_back(uint8_t(info.opcode >> 8));
    for (uint32_t i = 0; i < n; ++i)
    {
        if (DPUISA::getOperandBytes(info.operandKinds[i]) == 2)
            program.code.push_back(0);
        program.code.push_back(uint8_t(operands[i]));
    }
    if (masked)
        program.op("POPEXEC");
    program.op("END");
    auto dpuProgram = makeProgram(program, 16, 16, 32);
    if (!dpuProgram->isValid() || !context.setProgram(dpuProgram.get()))
    {
        failures.push_back(where + ": program refused");
        return;
    }
    // Blocks: 16 in two groups. Reductions use the masks of their own layout (below).
    uint32_t blockCount = 16;
    uint16_t masks[16];
    for (uint32_t b = 0; b < 16; ++b)
        masks[b] = uint16_t(masked ? 0xFFFF : blockMaskPattern(b, false));
    uint16_t effective[16];
    uint32_t destKind = n ? uint32_t(info.operandKinds[0]) : uint32_t(DPUISA::KIND_S);
    const bool vectorReduction = vector.reduction && n == 3 && info.operandKinds[2] <= DPUISA::KIND_B;
    if (vector.reduction)
    {
        for (uint32_t b = 0; b < 16; ++b)
            masks[b] = 0;
        if (vectorReduction && destKind >= DPUISA::KIND_G)
            masks[3] = 0x00FF; // eight lanes in one block
        else if (vectorReduction)
            masks[0] = 0x00FF, masks[1] = 0xF0F0, masks[9] = 0x3333; // eight lanes in each active block
        else
            for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u})
                masks[b] = 1; // eight active blocks
    }
    if (vector.execMask)
    {
        for (uint32_t b = 0; b < 16; ++b)
            masks[b] = 0;
        masks[0] = uint16_t(parseValue(vector.values[0], DPUISA::KIND_S));
    }
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        context.appendBlock(int32_t(b), 0, masks[b]);
        effective[b] = uint16_t(masked ? masks[b] & blockMaskPattern(b, true) : masks[b]);
        context.boolRegister(maskReg)[b] = uint16_t(blockMaskPattern(b, true));
    }
    // Operand values: sources everywhere, the destination filled with the sentinel.
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t kind = info.operandKinds[i];
        uint32_t reg = operands[i];
        bool isDest = i < info.destCount && !(vector.reduction && i == 1);
        uint32_t value = vector.execMask ? 0 : parseValue(vector.values[i], kind);
        if (i == 0)
            value = SENTINEL;
        if (vector.reduction && i == 2)
        {
            // The reduced operand: v in enabled lanes and active blocks, poison elsewhere.
            for (uint32_t b = 0; b < blockCount; ++b)
            {
                if (kind <= DPUISA::KIND_B)
                    for (uint32_t lane = 0; lane < 16; ++lane)
                        context.vectorBlock(reg, b)[lane] = (effective[b] >> lane) & 1 ? value : POISON;
                else
                    context.scalarRegister(reg)[b] = effective[b] ? value : POISON;
            }
            continue;
        }
        (void)isDest;
        switch (kind)
        {
        case DPUISA::KIND_R:
        case DPUISA::KIND_F:
            for (uint32_t b = 0; b < blockCount; ++b)
                for (uint32_t lane = 0; lane < 16; ++lane)
                    context.vectorBlock(reg, b)[lane] = value;
            break;
        case DPUISA::KIND_B:
            for (uint32_t b = 0; b < blockCount; ++b)
                context.boolRegister(reg)[b] = uint16_t(i == 0 ? 0x1234u : value ? 0xFFFFu : 0u);
            break;
        case DPUISA::KIND_S:
        case DPUISA::KIND_SF:
        case DPUISA::KIND_SB:
            for (uint32_t b = 0; b < blockCount; ++b)
                context.scalarRegister(reg)[b] = value;
            break;
        case DPUISA::KIND_G:
        case DPUISA::KIND_GF:
        case DPUISA::KIND_GB:
            context.globals[reg] = value;
            break;
        default:
            break;
        }
    }
    context.flush();
    // Check the destination.
    uint32_t expected = vector.execMask ? parseValue(vector.values[0], DPUISA::KIND_S)
                                        : parseValue(vector.values[0], destKind);
    uint32_t destReg = operands.empty() ? 2 : operands[0];
    if (vector.execMask)
        destReg = operandRegister(DPUISA::KIND_S, 0);
    auto fail = [&](const std::string& what, uint32_t got, uint32_t want) {
        char text[160];
        snprintf(text, sizeof(text), "%s: got 0x%08X, expected 0x%08X", what.c_str(), got, want);
        failures.push_back(where + text);
    };
    // Float results are compared by value where zeros meet: the vectors write 0 for either sign.
    const bool floatDest = isFloatKind(destKind);
    auto differs = [&](uint32_t got, uint32_t want) {
        return got != want && !(floatDest && ((got | want) & 0x7FFFFFFFu) == 0);
    };
    bool anyActive = false;
    for (uint32_t b = 0; b < blockCount; ++b)
        anyActive |= effective[b] != 0;
    switch (destKind)
    {
    case DPUISA::KIND_R:
    case DPUISA::KIND_F:
        for (uint32_t b = 0; b < blockCount; ++b)
        {
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                uint32_t got = context.vectorBlock(destReg, b)[lane];
                bool enabled = (effective[b] >> lane) & 1;
                if (enabled && differs(got, expected))
                    return fail("lane " + std::to_string(b) + "." + std::to_string(lane), got, expected);
                if (masked && !enabled && got != SENTINEL)
                    return fail("disabled lane " + std::to_string(b) + "." + std::to_string(lane), got, SENTINEL);
            }
        }
        break;
    case DPUISA::KIND_S:
    case DPUISA::KIND_SF:
    case DPUISA::KIND_SB:
        for (uint32_t b = 0; b < blockCount; ++b)
        {
            uint32_t got = context.scalarRegister(destReg)[b];
            if (effective[b] && differs(got, expected))
                return fail("block " + std::to_string(b), got, expected);
            if ((masked || vector.reduction || vector.execMask) && !effective[b] && got != SENTINEL)
                return fail("inactive block " + std::to_string(b), got, SENTINEL);
        }
        break;
    case DPUISA::KIND_G:
    case DPUISA::KIND_GF:
    case DPUISA::KIND_GB:
        if (anyActive && differs(context.globals[destReg], expected))
            return fail("global", context.globals[destReg], expected);
        break;
    case DPUISA::KIND_B:
        for (uint32_t b = 0; b < blockCount; ++b)
        {
            uint16_t got = context.boolRegister(destReg)[b];
            uint16_t want = expected ? 0xFFFF : 0;
            uint16_t enabled = effective[b];
            if ((got & enabled) != (want & enabled))
                return fail("bool block " + std::to_string(b), got, want);
        }
        break;
    default:
        break;
    }
    context.setProgram(nullptr);
}

// Every vector of an opcode, unmasked and masked (reductions and SMOVEXEC apply masks themselves and
// run once).
inline std::vector<std::string> runOpcodeVectors(DPUContext& context, uint32_t opcode)
{
    std::vector<std::string> failures;
    const DPUISA::InstInfo* info = DPUISA::getInstance().getInstruction(opcode);
    for (const TestVector& vector : parseVectors(info->testVectors))
    {
        runVector(context, *info, vector, false, failures);
        if (!vector.reduction && !vector.execMask)
            runVector(context, *info, vector, true, failures);
    }
    return failures;
}
}
