// Edge rows of the shift, minimum/maximum/clamp, bit-field, compare, random-number and bool handler
// families, run through real programs in every form; and masked against unmasked forms of every
// opcode of those families under PUSHEXECA masks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DPUTestHarness.h"

namespace
{
using DPUTestHarness::Assembler;

struct Machine
{
    DPUContext* context = DPUContext::allocate();
    std::unique_ptr<DPUProgram> program;
    ~Machine() { DPUContext::destroy(context); }

    bool bind(const Assembler& code, uint32_t vectors = 8, uint32_t bools = 8, uint32_t scalars = 12)
    {
        program = DPUTestHarness::makeProgram(code, vectors, bools, scalars);
        return context->setProgram(program.get());
    }
    void fillLanes(uint32_t reg, uint32_t blocks, uint32_t value)
    {
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t lane = 0; lane < 16; ++lane)
                context->vectorBlock(reg, b)[lane] = value;
    }
};

// Operand i of a one-instruction program: vector and bool register i, scalar register 2 + i (S0 and
// S1 hold the block position), global i of bank 0; an immediate is its value.
uint32_t operandFor(uint32_t kind, uint32_t i, uint32_t value)
{
    if (kind == DPUISA::KIND_M)
        return value & 0xFF;
    if (kind >= DPUISA::KIND_S && kind <= DPUISA::KIND_SB)
        return 2 + i;
    return i;
}

// Runs one instruction over one fully covered block with the given source values (operand 1 on) and
// returns the destination: lane 5 of a vector, the block's scalar, the global or the block's mask.
uint32_t evaluate(const std::string& mnemonic, const std::vector<uint32_t>& sources)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    if (!info)
    {
        ADD_FAILURE() << "no instruction " << mnemonic;
        return 0;
    }
    if (sources.size() + 1 != info->operandCount)
    {
        ADD_FAILURE() << mnemonic << " takes " << info->operandCount - 1 << " sources";
        return 0;
    }
    Machine m;
    Assembler code;
    std::vector<uint32_t> operands;
    for (uint32_t i = 0; i < info->operandCount; ++i)
        operands.push_back(operandFor(info->operandKinds[i], i, i ? sources[i - 1] : 0));
    code.code = {uint8_t(info->opcode), uint8_t(info->opcode >> 8)};
    for (uint32_t i = 0; i < info->operandCount; ++i)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
            code.code.push_back(0);
        code.code.push_back(uint8_t(operands[i]));
    }
    code.op("END");
    if (!m.bind(code))
    {
        ADD_FAILURE() << mnemonic << ": program refused";
        return 0;
    }
    m.context->appendBlock(0, 0, 0xFFFF);
    for (uint32_t i = 1; i < info->operandCount; ++i)
    {
        uint32_t value = sources[i - 1];
        switch (info->operandKinds[i])
        {
        case DPUISA::KIND_R:
        case DPUISA::KIND_F:
            m.fillLanes(operands[i], 1, value);
            break;
        case DPUISA::KIND_B:
            m.context->boolRegister(operands[i])[0] = uint16_t(value);
            break;
        case DPUISA::KIND_S:
        case DPUISA::KIND_SF:
        case DPUISA::KIND_SB:
            m.context->scalarRegister(operands[i])[0] = value;
            break;
        case DPUISA::KIND_G:
        case DPUISA::KIND_GF:
        case DPUISA::KIND_GB:
            m.context->globals[operands[i]] = value;
            break;
        default:
            break;
        }
    }
    m.context->flush();
    switch (info->operandKinds[0])
    {
    case DPUISA::KIND_R:
    case DPUISA::KIND_F:
        return m.context->vectorBlock(0, 0)[5];
    case DPUISA::KIND_B:
        return m.context->boolRegister(0)[0];
    case DPUISA::KIND_S:
    case DPUISA::KIND_SF:
    case DPUISA::KIND_SB:
        return m.context->scalarRegister(2)[0];
    default:
        return m.context->globals[0];
    }
}

// The six forms of a group whose operands all share one kind: OP, OPS, OPG, SOP, SOPG, GOP.
const char* const SIX_FORMS[][2] = {{"", ""}, {"", "S"}, {"", "G"}, {"S", ""}, {"S", "G"}, {"G", ""}};

std::string formName(const char* group, uint32_t form)
{
    return std::string(SIX_FORMS[form][0]) + group + SIX_FORMS[form][1];
}

// A bool result as 0 or 1 whatever the destination kind (a B mask of the block, an SB or GB value).
uint32_t truthOf(const std::string& mnemonic, uint32_t value)
{
    uint32_t kind = DPUISA::getInstance().findInstruction(mnemonic)->operandKinds[0];
    uint32_t all = kind == DPUISA::KIND_B ? 0xFFFFu : 0xFFFFFFFFu;
    if (value == all)
        return 1;
    if (value == 0)
        return 0;
    ADD_FAILURE() << mnemonic << " wrote 0x" << std::hex << value << ", neither true nor false";
    return 2;
}
}

// Shifts ------------------------------------------------------------------------------------------

TEST(DPUShiftHandlers, EdgeCountsInEveryForm)
{
    struct Case
    {
        const char* group;
        uint32_t value;
        uint32_t count;
        uint32_t result;
    } cases[] = {
        {"SHL", 1, 31, 0x80000000u},          {"SHL", 1, 32, 0},          {"SHL", 1, 63, 0},
        {"SHL", 0x12345678u, 4, 0x23456780u}, {"SHL", 7, 0, 7},           {"SRL", 0x80000000u, 31, 1},
        {"SRL", 0x80000000u, 32, 0},          {"SRL", 0xFFFFFFFFu, 8, 0x00FFFFFFu},
        {"SRA", 0x80000000u, 31, 0xFFFFFFFFu}, {"SRA", 0x80000000u, 32, 0xFFFFFFFFu},
        {"SRA", 0x80000000u, 63, 0xFFFFFFFFu}, {"SRA", 0x7FFFFFFFu, 40, 0}, {"SRA", 0xFFFFFF00u, 4, 0xFFFFFFF0u},
    };
    for (const Case& c : cases)
        for (uint32_t form = 0; form < 6; ++form)
        {
            std::string name = formName(c.group, form);
            EXPECT_EQ(evaluate(name, {c.value, c.count}), c.result)
                << name << " of 0x" << std::hex << c.value << " by " << std::dec << c.count;
        }
}

TEST(DPUShiftHandlers, CountsAbove63)
{
    // Every form but the global one: 0, or the sign for SRA, for any count of 32 or more.
    struct Case
    {
        const char* group;
        uint32_t value;
        uint32_t count;
        uint32_t result;
    } vectorCases[] = {
        {"SHL", 1, 64, 0}, {"SHL", 1, 100, 0}, {"SHL", 1, 0xFFFFFFFFu, 0}, {"SRL", 0x80000000u, 64, 0},
        {"SRL", 0x80000000u, 0x80000001u, 0}, {"SRA", 0xFFFFFFF8u, 100, 0xFFFFFFFFu},
        {"SRA", 0x40000000u, 0xFFFFFFFFu, 0}, {"SRA", 0x80000000u, 0x80000000u, 0xFFFFFFFFu},
    };
    for (const Case& c : vectorCases)
        for (uint32_t form = 0; form < 5; ++form)
        {
            std::string name = formName(c.group, form);
            EXPECT_EQ(evaluate(name, {c.value, c.count}), c.result)
                << name << " of 0x" << std::hex << c.value << " by 0x" << c.count;
        }
    // The global forms: GSHL and GSRL use the count's low 6 bits; GSRA the count read as signed.
    struct GlobalCase
    {
        const char* mnemonic;
        uint32_t value;
        uint32_t count;
        uint32_t result;
    } globalCases[] = {
        {"GSHL", 1, 64, 1},
        {"GSHL", 1, 96, 0},
        {"GSHL", 1, 65, 2},
        {"GSRL", 0x80000000u, 64 + 31, 1},
        {"GSRA", 0xFFFFFFF8u, 100, 0xFFFFFFFFu},
        {"GSRA", 0x40000000u, 100, 0},
        {"GSRA", 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}, // -1: shifts by 31
        {"GSRA", 0x40000000u, 0xFFFFFFE1u, 0x20000000u}, // -31: shifts by 1
    };
    for (const GlobalCase& c : globalCases)
        EXPECT_EQ(evaluate(c.mnemonic, {c.value, c.count}), c.result)
            << c.mnemonic << " of 0x" << std::hex << c.value << " by 0x" << c.count;
}

TEST(DPUShiftHandlers, PerLaneCountsShiftEachLaneByItsOwnCount)
{
    // Counts 0 to 79 spread over the lanes of five blocks, each lane with its own value.
    for (const char* mnemonic : {"SHL", "SRL", "SRA"})
    {
        Machine m;
        Assembler code;
        code.op(mnemonic, {0, 1, 2}).op("END");
        ASSERT_TRUE(m.bind(code));
        for (uint32_t b = 0; b < 5; ++b)
        {
            m.context->appendBlock(int32_t(b), 0, 0xFFFF);
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                m.context->vectorBlock(1, b)[lane] = 0x87654321u ^ (lane * 0x01010101u) ^ (b << 30);
                m.context->vectorBlock(2, b)[lane] = 16 * b + lane;
            }
        }
        m.context->flush();
        for (uint32_t b = 0; b < 5; ++b)
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                uint32_t x = m.context->vectorBlock(1, b)[lane];
                uint32_t n = 16 * b + lane;
                uint32_t sign = (x >> 31) ? 0xFFFFFFFFu : 0u;
                uint32_t want = mnemonic[1] == 'H'   ? (n < 32 ? x << n : 0)
                                : mnemonic[2] == 'L' ? (n < 32 ? x >> n : 0)
                                                     : (n < 32 ? (n ? (x >> n) | (sign << (32 - n)) : x) : sign);
                EXPECT_EQ(m.context->vectorBlock(0, b)[lane], want) << mnemonic << " by " << n;
            }
    }
}

TEST(DPUShiftHandlers, ShlsTakesEachBlocksOwnCount)
{
    Machine m;
    Assembler code;
    code.op("SHLS", {0, 1, 3}).op("END");
    ASSERT_TRUE(m.bind(code));
    const uint32_t counts[3] = {100, 4, 32};
    for (uint32_t b = 0; b < 3; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, 0xFFFF);
        m.context->scalarRegister(3)[b] = counts[b];
    }
    m.fillLanes(1, 3, 0x0F);
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
    {
        EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], 0u);
        EXPECT_EQ(m.context->vectorBlock(0, 1)[lane], 0xF0u);
        EXPECT_EQ(m.context->vectorBlock(0, 2)[lane], 0u);
    }
}

// Multiply-subtract, minimum, maximum, clamp ------------------------------------------------------

TEST(DPUMinMaxHandlers, EdgeRowsInEveryForm)
{
    struct Case
    {
        const char* group;
        std::vector<uint32_t> sources;
        uint32_t result;
    } cases[] = {
        {"MULRSUB", {65536, 65536, 1}, 1},
        {"MULRSUB", {1, 1, 0x80000000u}, 0x7FFFFFFFu},
        {"MULRSUB", {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, 0xFFFFFFFFu},
        {"CLAMP", {10, 5, 1}, 5},
        {"CLAMP", {uint32_t(-10), uint32_t(-3), 7}, uint32_t(-3)},
        {"CLAMP", {0x80000000u, 0, 0x7FFFFFFFu}, 0},
        {"CLAMP", {0x7FFFFFFFu, 0, 100}, 100},
        {"MIN", {uint32_t(-1), 1}, uint32_t(-1)},
        {"MIN", {0x80000000u, 0x7FFFFFFFu}, 0x80000000u},
        {"MAX", {uint32_t(-5), 3}, 3},
        {"MAX", {0x80000000u, 0x7FFFFFFFu}, 0x7FFFFFFFu},
    };
    for (const Case& c : cases)
        for (uint32_t form = 0; form < 6; ++form)
        {
            std::string name = formName(c.group, form);
            EXPECT_EQ(evaluate(name, c.sources), c.result) << name << " row " << std::hex << c.sources[0];
        }
}

TEST(DPUMinMaxHandlers, MaskedMinChangesOnlyEnabledLanes)
{
    for (bool masked : {false, true})
    {
        Machine m;
        Assembler code;
        if (masked)
            code.op("PUSHEXECA", {7});
        code.op("MIN", {0, 1, 2});
        if (masked)
            code.op("POPEXEC");
        code.op("END");
        ASSERT_TRUE(m.bind(code));
        // Block 0 partly covered (lanes 0 and 1); the condition keeps lane 0 of it.
        m.context->appendBlock(0, 0, 0x0003);
        m.context->appendBlock(1, 0, 0);
        m.context->boolRegister(7)[0] = 0x0001;
        m.fillLanes(0, 2, 99);
        m.fillLanes(1, 2, 5);
        m.fillLanes(2, 2, 7);
        m.context->flush();
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            uint32_t want = masked ? (lane == 0 ? 5u : 99u) : 5u; // unmasked: every lane of an active block
            EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], want) << masked << " lane " << lane;
            EXPECT_EQ(m.context->vectorBlock(0, 1)[lane], 99u) << "inactive block, lane " << lane;
        }
    }
}

TEST(DPUMinMaxHandlers, ReductionsHonourExec)
{
    struct Case
    {
        const char* mnemonic;
        uint32_t gb;
        uint32_t activeLaneValue;
        uint32_t result;
    } cases[] = {
        {"GMINV", 9, 5, 5},
        {"GMINV", 3, 5, 3},
        {"GMAXV", 0x80000000u, uint32_t(-7), uint32_t(-7)},
        {"GMAXV", 0, uint32_t(-7), 0},
    };
    for (const Case& c : cases)
    {
        Machine m;
        Assembler code;
        code.op(c.mnemonic, {0, 1, 1}).op("END");
        ASSERT_TRUE(m.bind(code));
        // One active block whose only enabled lane is 6; the other lanes hold values that would win.
        m.context->appendBlock(0, 0, 0);
        m.context->appendBlock(1, 0, 1u << 6);
        m.fillLanes(1, 2, c.mnemonic[2] == 'I' ? uint32_t(-1000) : 1000u);
        m.context->vectorBlock(1, 1)[6] = c.activeLaneValue;
        m.context->globals[1] = c.gb;
        m.context->flush();
        EXPECT_EQ(m.context->globals[0], c.result) << c.mnemonic << " with Gb " << c.gb;
    }
}

TEST(DPUMinMaxHandlers, ScalarReductionsSkipBlocksWithoutExec)
{
    Machine m;
    Assembler code;
    code.op("SMINV", {2, 3, 1}).op("GMINS", {0, 1, 4}).op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 4; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, b == 2 ? 0 : 0x0010);
        m.context->scalarRegister(2)[b] = 1234;
        m.context->scalarRegister(3)[b] = 50;
        m.context->scalarRegister(4)[b] = b == 2 ? uint32_t(-99) : 10 + b;
    }
    m.fillLanes(1, 4, 60);
    m.context->vectorBlock(1, 1)[4] = 20;
    m.context->vectorBlock(1, 1)[5] = 0; // lane 5 is off in block 1
    m.context->globals[1] = 0x7FFFFFFF;
    m.context->flush();
    EXPECT_EQ(m.context->scalarRegister(2)[0], 50u);
    EXPECT_EQ(m.context->scalarRegister(2)[1], 20u);
    EXPECT_EQ(m.context->scalarRegister(2)[2], 1234u); // not active: kept
    EXPECT_EQ(m.context->scalarRegister(2)[3], 50u);
    EXPECT_EQ(m.context->globals[0], 10u); // block 2's -99 has no EXEC bit
}

// Bit fields, bit flags, watch --------------------------------------------------------------------

TEST(DPUBitFieldHandlers, FieldEdges)
{
    struct Case
    {
        const char* mnemonic;
        std::vector<uint32_t> sources;
        uint32_t result;
    } cases[] = {
        {"BFE", {0xF0000000u, 28, 8}, 0xF},
        {"BFE", {0xF0000000u, 28, 0}, 0},
        {"BFE", {0xF0000000u, 28, 32}, 0},
        {"BFE", {0xFFFFFFFFu, 32, 4}, 0},
        {"BFE", {0xFFFFFFFFu, 200, 4}, 0},
        {"BFE", {0x12345678u, 4, 8}, 0x67},
        {"BFEG", {0xF0000000u, 28, 8}, 0xF},
        {"BFEG", {0xFFFFFFFFu, 0xFFFFFFFFu, 4}, 0},
        {"BFEG", {0xFFFFFFFFu, 4, 36}, 0xF}, // width modulo 32
        {"BFI", {0, 0xFF, 30, 4}, 0xC0000000u},
        {"BFI", {0x12345678u, 0xFF, 4, 32}, 0x12345678u},
        {"BFI", {0x12345678u, 0xFF, 4, 0}, 0x12345678u},
        {"BFI", {0xFFFFFFFFu, 0, 8, 8}, 0xFFFF00FFu},
        {"BFIG", {0xFF, 0xF, 32, 4}, 0xF0},
        {"BFIG", {0, 0xFF, 30, 4}, 0xC0000000u},
        {"BFIG", {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 4}, 0x7FFFFFFFu}, // nothing inserted, bit 31 of the mask cleared
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.mnemonic, c.sources), c.result) << c.mnemonic << " of 0x" << std::hex << c.sources[0];
}

TEST(DPUBitFieldHandlers, BitFlagOfEveryCountInOneBlock)
{
    Machine m;
    Assembler code;
    code.op("BITFLAG", {0, 1}).op("END");
    ASSERT_TRUE(m.bind(code));
    const uint32_t counts[16] = {0, 1, 7, 13, 17, 29, 30, 31, 32, 33, 63, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFEu, 100, 24};
    m.context->appendBlock(0, 0, 0xFFFF);
    for (uint32_t lane = 0; lane < 16; ++lane)
        m.context->vectorBlock(1, 0)[lane] = counts[lane];
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
        EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], 1u << (counts[lane] & 31)) << counts[lane];
}

TEST(DPUBitFieldHandlers, MaskedBitFlagChangesOnlyLane15)
{
    Machine m;
    Assembler code;
    code.op("PUSHEXECA", {7}).op("BITFLAG", {0, 1}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->boolRegister(7)[0] = 0x8000;
    m.fillLanes(0, 1, 0xAAAA);
    m.fillLanes(1, 1, 3);
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
        EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], lane == 15 ? 8u : 0xAAAAu) << lane;
}

TEST(DPUBitFieldHandlers, BitFlagSelectKeepsOnlyItsWord)
{
    struct Case
    {
        uint32_t flag;
        uint32_t bit;
        uint32_t word;
        uint32_t result;
    } cases[] = {
        {1, 0, 0, 1}, {1, 32, 0, 0}, {1, 32, 1, 1}, {0x80, 255 * 32 + 7, 255, 0x80},
        {5, 0xFFFFFFFFu, 0, 0}, {5, 0xFFFFFFFFu, 1, 0}, {5, 0xFFFFFFFFu, 255, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate("BITFLAGSEL", {c.flag, c.bit, c.word}), c.result) << c.bit << " word " << c.word;
}

TEST(DPUBitFieldHandlers, WatchCountsNanosecondsInBothSlots)
{
    Machine m;
    Assembler code;
    code.op("GWATCH", {0}).op("PUSHEXECA", {7}).op("GWATCH", {1}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->boolRegister(7)[0] = 0x0001;
    m.context->globals[0] = m.context->globals[1] = 0;
    m.context->flush();
    uint32_t first = m.context->globals[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->flush();
    EXPECT_NE(m.context->globals[1], 0u); // the masked slot wrote too
    EXPECT_GE(uint32_t(m.context->globals[0] - first), 3000000u);
}

// Compares ----------------------------------------------------------------------------------------

TEST(DPUCompareHandlers, SignedOrderAndEmptyRangesInEveryForm)
{
    struct Case
    {
        const char* group;
        std::vector<uint32_t> sources;
        uint32_t truth;
    } cases[] = {
        {"CMPGT", {0x80000000u, 0}, 0}, {"CMPLT", {0x80000000u, 0}, 1}, {"CMPLE", {0x80000000u, 0}, 1},
        {"CMPGE", {0x80000000u, 0}, 0}, {"CMPEQ", {7, 7}, 1},           {"CMPNE", {7, 7}, 0},
        {"CMPNE", {7, 8}, 1},           {"CMPGE", {5, 5}, 1},           {"CMPLE", {5, 5}, 1},
        {"CMPRNG", {5, 5, 9}, 1},       {"CMPRNG", {9, 5, 9}, 1},       {"CMPRNG", {4, 5, 9}, 0},
        {"CMPRNG", {uint32_t(-1), 0x80000000u, 0}, 1},
    };
    for (const Case& c : cases)
        for (uint32_t form = 0; form < 6; ++form)
        {
            std::string name = formName(c.group, form);
            EXPECT_EQ(truthOf(name, evaluate(name, c.sources)), c.truth) << name << " of " << c.sources[0];
        }
    // c above d: nothing lies in the range.
    for (uint32_t b : {uint32_t(-100), 0u, 1u, 3u, 5u, 100u, 0x80000000u, 0x7FFFFFFFu})
        for (uint32_t form = 0; form < 6; ++form)
        {
            std::string in = formName("CMPRNG", form);
            std::string out = formName("CMPNRNG", form);
            EXPECT_EQ(truthOf(in, evaluate(in, {b, 5, 1})), 0u) << in << " of " << int32_t(b);
            EXPECT_EQ(truthOf(out, evaluate(out, {b, 5, 1})), 1u) << out << " of " << int32_t(b);
        }
}

TEST(DPUCompareHandlers, VectorCompareMasksFollowLaneOrder)
{
    Machine m;
    Assembler code;
    code.op("CMPGT", {0, 1, 2}).op("CMPNES", {1, 1, 3}).op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.fillLanes(2, 1, 10);
    for (uint32_t lane = 0; lane < 16; ++lane)
        m.context->vectorBlock(1, 0)[lane] = (0xB00Du >> lane) & 1 ? 11 : 10;
    m.context->scalarRegister(3)[0] = 10;
    m.context->boolRegister(1)[0] = 0x1234;
    m.context->flush();
    EXPECT_EQ(m.context->boolRegister(0)[0], 0xB00Du);
    EXPECT_EQ(m.context->boolRegister(1)[0], 0xB00Du);
}

TEST(DPUCompareHandlers, MaskedCompareMergesUnderExec)
{
    Machine m;
    Assembler code;
    code.op("PUSHEXECA", {7}).op("CMPEQ", {0, 1, 2}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->appendBlock(1, 0, 0xFFFF);
    m.context->boolRegister(7)[0] = 0x00FF;
    m.context->boolRegister(7)[1] = 0;
    m.context->boolRegister(0)[0] = 0xF0F0;
    m.context->boolRegister(0)[1] = 0xF0F0;
    m.fillLanes(1, 2, 1);
    for (uint32_t lane = 0; lane < 16; ++lane)
        m.context->vectorBlock(2, 0)[lane] = (0x0F0Fu >> lane) & 1 ? 1 : 2;
    m.context->flush();
    EXPECT_EQ(m.context->boolRegister(0)[0], 0xF00Fu);
    EXPECT_EQ(m.context->boolRegister(0)[1], 0xF0F0u); // not active: kept
}

TEST(DPUCompareHandlers, GlobalCompareWritesWhileSomeBlocksAreOff)
{
    Machine m;
    Assembler code;
    code.op("PUSHEXECA", {7}).op("GCMPGE", {0, 1, 2}).op("SCMPGE", {2, 3, 4}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 3; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, 0xFFFF);
        m.context->boolRegister(7)[b] = b == 1 ? 0x0100 : 0;
        m.context->scalarRegister(2)[b] = 77;
        m.context->scalarRegister(3)[b] = 5;
        m.context->scalarRegister(4)[b] = 5;
    }
    m.context->globals[1] = 3;
    m.context->globals[2] = 3;
    m.context->flush();
    EXPECT_EQ(m.context->globals[0], 0xFFFFFFFFu);
    EXPECT_EQ(m.context->scalarRegister(2)[0], 77u);
    EXPECT_EQ(m.context->scalarRegister(2)[1], 0xFFFFFFFFu); // true is all ones
    EXPECT_EQ(m.context->scalarRegister(2)[2], 77u);
}

// Random numbers ----------------------------------------------------------------------------------

TEST(DPURandomHandlers, EveryFormGivesTheSameValue)
{
    struct Case
    {
        const char* group;
        uint32_t forms; // 6: OP..GOP; 3: OP, SOP, GOP
        std::vector<uint32_t> sources;
        uint32_t result;
    } cases[] = {
        {"XORSHIFT", 6, {0x12345678u}, 0x87985AA5u},  {"XORSHIFT", 6, {0}, 0},
        {"PCGGET", 3, {0x12345678u}, 0x87985AA5u},    {"PCGGET", 3, {0xDEADBEEFu}, 0x477D20B7u},
        {"PCGSTEP", 3, {0x12345678u}, 0xCFF935DDu},   {"PCGSTEP", 3, {0}, 0xAC564B05u},
        {"PCGSEED", 6, {0}, 0xD93D6300u},             {"PCGSEED", 6, {0x12345678u}, 0x7A63EEC8u},
        {"PCGMIX", 6, {0x12345678u, 0x89ABCDEFu}, 0x95A07DC8u},
        {"PCGMIX", 6, {0x89ABCDEFu, 0x12345678u}, 0x95A07DC8u},
        {"FPCGGET", 3, {0x88004000u}, 0xBF800000u},   {"FPCGGET", 3, {0xD66CBCE7u}, 0x3F800000u},
        {"FPCGGET", 3, {0xDEADBEEFu}, 0x3F0EFA41u},   {"FPCGGET", 3, {0x12345678u}, 0xBF70CF4Bu},
        {"FPCGGET", 3, {0}, 0},
    };
    for (const Case& c : cases)
    {
        for (uint32_t form = 0; form < 6; ++form)
        {
            if (c.forms == 3 && (form == 1 || form == 2 || form == 4))
                continue;
            std::string name = formName(c.group, form);
            EXPECT_EQ(evaluate(name, c.sources), c.result) << name << " of 0x" << std::hex << c.sources[0];
        }
    }
}

TEST(DPURandomHandlers, DestinationMaySourceItself)
{
    Machine m;
    Assembler code;
    code.op("PCGSTEP", {0, 0}).op("SPCGSTEP", {2, 2}).op("GPCGSTEP", {0, 0}).op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.fillLanes(0, 1, 0x12345678u);
    m.context->scalarRegister(2)[0] = 0x12345678u;
    m.context->globals[0] = 0x12345678u;
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
        EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], 0xCFF935DDu);
    EXPECT_EQ(m.context->scalarRegister(2)[0], 0xCFF935DDu);
    EXPECT_EQ(m.context->globals[0], 0xCFF935DDu);
}

// Bools -------------------------------------------------------------------------------------------

TEST(DPUBoolHandlers, ThirtyTwoBitBoolsBecomeLaneMasks)
{
    struct Case
    {
        const char* mnemonic;
        std::vector<uint32_t> sources;
        uint32_t result;
    } cases[] = {
        {"BMOVS", {1}, 0x0001},
        {"BMOVS", {0x00010000u}, 0x7FFF},
        {"BMOVS", {0x80000000u}, 0x8000},
        {"BMOVS", {0xFFFFFFFFu}, 0xFFFF},
        {"BMOVS", {0}, 0},
        {"BMOVG", {0x80000000u}, 0xFFFF},
        {"BMOVG", {0x7FFFFFFFu}, 0},
        {"BNOTG", {0x7FFFFFFFu}, 0xFFFF},
        {"BNOTS", {1}, 0xFFFE},
        {"BANDS", {0x0FF0, 0xFFFFFFFFu}, 0x0FF0},
        {"BORG", {0x0FF0, 0x80000000u}, 0xFFFF},
        {"BXORG", {0x0FF0, 0x80000000u}, 0xF00F},
        {"BXOR", {0x0FF0, 0x00FF}, 0x0F0F},
        {"GBMOV", {0x80000000u}, 0xFFFFFFFFu},
        {"GBMOV", {1}, 0},
        {"GBNOT", {1}, 0xFFFFFFFFu},
        {"GBXOR", {0xFFFFFFFFu, 0x80000000u}, 0},
        {"GBAND", {0x80000000u, 0x80000001u}, 0xFFFFFFFFu},
        {"GBOR", {0x7FFFFFFFu, 1}, 0},
        {"SBMOVG", {1}, 1}, // an integer copy of the 32 bits
        {"SBNOTG", {1}, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.mnemonic, c.sources), c.result) << c.mnemonic << " of 0x" << std::hex << c.sources[0];
}

TEST(DPUBoolHandlers, BmovgSetsEveryBlock)
{
    Machine m;
    Assembler code;
    code.op("BMOVG", {0, 1}).op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 12; ++b)
        m.context->appendBlock(int32_t(b), 0, uint16_t(1u << b));
    m.context->globals[1] = 0x80000000u;
    m.context->flush();
    for (uint32_t b = 0; b < 12; ++b)
        EXPECT_EQ(m.context->boolRegister(0)[b], 0xFFFFu) << b;
}

TEST(DPUBoolHandlers, UnmaskedFormsWriteWholeGroupsMaskedOnlyEnabledLanes)
{
    for (bool masked : {false, true})
    {
        Machine m;
        Assembler code;
        if (masked)
            code.op("PUSHEXECA", {7});
        code.op("BAND", {0, 1, 2}).op("BNOT", {3, 1});
        if (masked)
            code.op("POPEXEC");
        code.op("END");
        ASSERT_TRUE(m.bind(code));
        // Eleven blocks gathered: block 9 is the only active one; blocks 11 to 15 lie past the batch
        // in the last group.
        for (uint32_t b = 0; b < 11; ++b)
            m.context->appendBlock(int32_t(b), 0, b == 9 ? 0x0FF0 : 0);
        for (uint32_t b = 0; b < 16; ++b)
        {
            m.context->boolRegister(0)[b] = 0x1234;
            m.context->boolRegister(3)[b] = 0x1234;
            m.context->boolRegister(1)[b] = 0xFF00;
            m.context->boolRegister(2)[b] = 0xF0F0;
            m.context->boolRegister(7)[b] = 0x00FF;
        }
        m.context->flush();
        for (uint32_t b = 0; b < 16; ++b)
        {
            if (!masked)
            {
                EXPECT_EQ(m.context->boolRegister(0)[b], 0xF000u) << b;
                EXPECT_EQ(m.context->boolRegister(3)[b], 0x00FFu) << b;
                continue;
            }
            // Block 9's enabled lanes are 0x0FF0 & 0x00FF = 0x00F0.
            uint16_t enabled = b == 9 ? 0x00F0 : 0;
            EXPECT_EQ(m.context->boolRegister(0)[b], (0x1234 & ~enabled) | (0xF000 & enabled)) << b;
            EXPECT_EQ(m.context->boolRegister(3)[b], (0x1234 & ~enabled) | (0x00FF & enabled)) << b;
        }
    }
}

// Dispatch table ----------------------------------------------------------------------------------

TEST(DPUHandlerFamilies, EveryOpcodeOfTheFamiliesHasBothHandlers)
{
    const DPUDispatchTables& tables = DPUDispatchTables::build(0);
    const DPUHandler* unmasked = tables.handlers;
    const DPUHandler* masked = tables.handlers + DPUISA::OPCODE_COUNT;
    for (uint32_t op = 16; op <= 283; ++op)
    {
        if (op >= 200 && op <= 205)
            continue; // the noise family
        EXPECT_NE(unmasked[op], &DPUDispatchTables::missingHandler) << op;
        EXPECT_NE(masked[op], &DPUDispatchTables::missingHandler) << op;
    }
    const DPUISA& isa = DPUISA::getInstance();
    auto slot = [&](const DPUHandler* half, const char* mnemonic) { return half[isa.findInstruction(mnemonic)->opcode]; };
    // Shared slots: PCGGET runs XORSHIFT; the scalar-bool forms run the integer scalar handlers; global
    // destinations and reductions hold one handler in both halves.
    for (auto [target, source] : {std::pair{"PCGGET", "XORSHIFT"}, {"SPCGGET", "SXORSHIFT"}, {"GPCGGET", "GXORSHIFT"},
                                  {"SBMOV", "SMOV"}, {"SBANDG", "SANDG"}, {"SBXOR", "SXOR"}, {"SBNOTG", "SNOTG"}})
    {
        EXPECT_EQ(slot(unmasked, target), slot(unmasked, source)) << target;
        EXPECT_EQ(slot(masked, target), slot(masked, source)) << target;
    }
    for (const char* one : {"GWATCH", "GMINV", "SMINV", "GMAXS", "GCLAMP", "GSRA", "GCMPNRNG", "GBXOR", "GFPCGGET"})
        EXPECT_EQ(slot(unmasked, one), slot(masked, one)) << one;
    for (const char* two : {"BFE", "MIN", "SCLAMPG", "CMPRNGG", "SCMPEQ", "BAND", "BMOVS", "PCGMIXS"})
        EXPECT_NE(slot(unmasked, two), slot(masked, two)) << two;
}

// Masked against unmasked -------------------------------------------------------------------------

namespace
{
struct Snapshot
{
    std::vector<uint8_t> vectors, bools, scalars;
    std::vector<uint32_t> globals;

    void take(DPUContext& c)
    {
        vectors.assign(c.vectorStorage, c.vectorStorage + DPUContext::VECTOR_STORAGE_BYTES);
        bools.assign(c.boolStorage, c.boolStorage + DPUContext::BOOL_STORAGE_BYTES);
        scalars.assign(c.scalarStorage, c.scalarStorage + DPUContext::SCALAR_STORAGE_BYTES);
        globals.assign(c.globals, c.globals + 256);
    }
    void restore(DPUContext& c) const
    {
        std::memcpy(c.vectorStorage, vectors.data(), vectors.size());
        std::memcpy(c.boolStorage, bools.data(), bools.size());
        std::memcpy(c.scalarStorage, scalars.data(), scalars.size());
        std::memcpy(c.globals, globals.data(), 256 * 4);
    }
};

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
}

TEST(DPUHandlerFamilies, MaskedFormsStoreTheUnmaskedResultsOnlyUnderExec)
{
    const DPUISA& isa = DPUISA::getInstance();
    const uint16_t gathered[11] = {0xFFFF, 0x0001, 0, 0x8421, 0xFFFF, 0x00F0, 0xFFFF, 0x1000,
                                   0xFFFF, 0x7FFE, 0xFFFF};
    const uint16_t condition[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0x0F0F, 0, 0x00F0, 0x8001, 0xFFFF,
                                    0x0FF0, 0xFFFF, 0x0001, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const uint32_t blockCount = 11;
    uint32_t state = 0x9E3779B9u;
    uint32_t checked = 0;
    for (uint32_t op = 16; op < DPUISA::OPCODE_COUNT; ++op)
    {
        const DPUISA::InstInfo& info = *isa.getInstruction(op);
        // The watch reads the clock; reductions combine only enabled lanes, so EXEC changes them; the
        // texture opcodes have a family of their own.
        const bool globalOfScalars = info.operandKinds[0] >= DPUISA::KIND_G && info.operandKinds[0] <= DPUISA::KIND_GB &&
                                     info.operandCount == 3 && info.operandKinds[2] >= DPUISA::KIND_S &&
                                     info.operandKinds[2] <= DPUISA::KIND_SB;
        if (op == 22 || (op >= 524 && op <= 559) || info.mnemonic.back() == 'V' || globalOfScalars)
            continue;
        std::vector<uint32_t> operands;
        for (uint32_t i = 0; i < info.operandCount; ++i)
        {
            uint32_t kind = info.operandKinds[i];
            operands.push_back(kind == DPUISA::KIND_M ? nextRandom(state) & 0x3F : operandFor(kind, i, 0));
        }
        Assembler plain;
        Assembler withMask;
        withMask.op("PUSHEXECA", {7});
        for (Assembler* a : {&plain, &withMask})
        {
            a->code.push_back(uint8_t(op));
            a->code.push_back(uint8_t(op >> 8));
            for (uint32_t i = 0; i < info.operandCount; ++i)
            {
                if (DPUISA::getOperandBytes(info.operandKinds[i]) == 2)
                    a->code.push_back(0);
                a->code.push_back(uint8_t(operands[i]));
            }
        }
        withMask.op("POPEXEC").op("END");
        plain.op("END");
        Machine m;
        auto plainProgram = DPUTestHarness::makeProgram(plain, 8, 8, 12);
        auto maskedProgram = DPUTestHarness::makeProgram(withMask, 8, 8, 12);
        // Random register contents; small values in some lanes so shifts, fields and compares meet
        // both their ordinary and their edge cases.
        for (uint32_t i = 0; i < DPUContext::VECTOR_STORAGE_BYTES / 4; ++i)
        {
            uint32_t r = nextRandom(state);
            reinterpret_cast<uint32_t*>(m.context->vectorStorage)[i] = (r & 3) ? r % 70 : r;
        }
        for (uint32_t i = 0; i < DPUContext::SCALAR_STORAGE_BYTES / 4; ++i)
        {
            uint32_t r = nextRandom(state);
            reinterpret_cast<uint32_t*>(m.context->scalarStorage)[i] = (r & 3) ? r % 70 : r;
        }
        for (uint32_t i = 0; i < DPUContext::BOOL_STORAGE_BYTES / 4; ++i)
            reinterpret_cast<uint32_t*>(m.context->boolStorage)[i] = nextRandom(state);
        for (uint32_t i = 0; i < 256; ++i)
            m.context->globals[i] = nextRandom(state) % 40;
        ASSERT_TRUE(m.context->setProgram(plainProgram.get())) << info.mnemonic;
        for (uint32_t b = 0; b < 16; ++b)
            m.context->boolRegister(7)[b] = condition[b];
        Snapshot before;
        for (uint32_t b = 0; b < blockCount; ++b)
            m.context->appendBlock(int32_t(b), 0, gathered[b]);
        before.take(*m.context); // S0 and S1 as the batch sets them
        m.context->flush();
        Snapshot unmaskedResult;
        unmaskedResult.take(*m.context);
        before.restore(*m.context);
        ASSERT_TRUE(m.context->setProgram(maskedProgram.get()));
        for (uint32_t b = 0; b < blockCount; ++b)
            m.context->appendBlock(int32_t(b), 0, gathered[b]);
        m.context->flush();
        Snapshot maskedResult;
        maskedResult.take(*m.context);

        const uint32_t kind = info.operandKinds[0];
        const uint32_t dest = operands[0];
        auto enabledLanes = [&](uint32_t b) -> uint16_t { return b < blockCount ? gathered[b] & condition[b] : 0; };
        std::string where = info.mnemonic;
        if (kind == DPUISA::KIND_R || kind == DPUISA::KIND_F)
        {
            const uint32_t* u = reinterpret_cast<const uint32_t*>(unmaskedResult.vectors.data());
            const uint32_t* k = reinterpret_cast<const uint32_t*>(maskedResult.vectors.data());
            const uint32_t* o = reinterpret_cast<const uint32_t*>(before.vectors.data());
            size_t base = size_t(m.context->vectorRegisters[dest] - m.context->vectorStorage) / 4;
            for (uint32_t b = 0; b < 16; ++b)
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    size_t at = base + 16 * b + lane;
                    bool on = (enabledLanes(b) >> lane) & 1;
                    ASSERT_EQ(k[at], on ? u[at] : o[at]) << where << " block " << b << " lane " << lane;
                    if (!gathered[b < blockCount ? b : 2])
                    {
                        ASSERT_EQ(u[at], o[at]) << where << " wrote inactive block " << b;
                    }
                }
        }
        else if (kind == DPUISA::KIND_S || kind == DPUISA::KIND_SF || kind == DPUISA::KIND_SB)
        {
            const uint32_t* u = reinterpret_cast<const uint32_t*>(unmaskedResult.scalars.data());
            const uint32_t* k = reinterpret_cast<const uint32_t*>(maskedResult.scalars.data());
            const uint32_t* o = reinterpret_cast<const uint32_t*>(before.scalars.data());
            size_t base = size_t(reinterpret_cast<uint8_t*>(m.context->scalarRegister(dest)) - m.context->scalarStorage) / 4;
            for (uint32_t b = 0; b < 16; ++b)
                ASSERT_EQ(k[base + b], enabledLanes(b) ? u[base + b] : o[base + b]) << where << " block " << b;
        }
        else if (kind == DPUISA::KIND_B)
        {
            const uint16_t* u = reinterpret_cast<const uint16_t*>(unmaskedResult.bools.data());
            const uint16_t* k = reinterpret_cast<const uint16_t*>(maskedResult.bools.data());
            const uint16_t* o = reinterpret_cast<const uint16_t*>(before.bools.data());
            size_t base = size_t(reinterpret_cast<uint8_t*>(m.context->boolRegister(dest)) - m.context->boolStorage) / 2;
            for (uint32_t b = 0; b < 16; ++b)
            {
                uint16_t on = enabledLanes(b);
                ASSERT_EQ(k[base + b], uint16_t((u[base + b] & on) | (o[base + b] & ~on))) << where << " block " << b;
            }
        }
        else
        {
            ASSERT_EQ(maskedResult.globals[dest], unmaskedResult.globals[dest]) << where;
        }
        // Nothing but the destination (and the scratch bool row) changes.
        for (size_t i = 0; i < 256; ++i)
        {
            if (!(kind >= DPUISA::KIND_G && kind <= DPUISA::KIND_GB && i == dest))
            {
                ASSERT_EQ(maskedResult.globals[i], before.globals[i]) << where << " global " << i;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 550u);
}
