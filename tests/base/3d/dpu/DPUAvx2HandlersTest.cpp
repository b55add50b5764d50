// The 256-bit handler set against the 128-bit one: which slots of ISA row 1 it takes over, edge
// values on both rows, and a seeded differential run of every opcode it installs, unmasked and
// masked, compared bit for bit over every register, bool row and global.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "DPUTestHarness.h"

using DPUTestHarness::Assembler;

// Named rather than anonymous: the test files of this folder share unity batches.
namespace Avx2Test
{

DPUContext* contextForRow(int32_t row)
{
    DPUContext::setIsaRowOverride(row);
    DPUContext* context = DPUContext::allocate();
    DPUContext::setIsaRowOverride(-1);
    return context;
}

struct RowContexts
{
    DPUContext* rows[2] = {contextForRow(0), contextForRow(1)};
    ~RowContexts()
    {
        DPUContext::destroy(rows[0]);
        DPUContext::destroy(rows[1]);
    }
};

// The mnemonics whose slots the wide set takes over, written out from the variant rule.
std::set<std::string> wideMnemonics()
{
    std::set<std::string> names;
    auto fiveForms = [&](const std::string& base) {
        for (const std::string& name : {base, base + "S", base + "G", "S" + base, "S" + base + "G"})
            names.insert(name);
    };
    auto reductions = [&](const std::string& base) {
        for (const std::string& name : {"G" + base + "V", "S" + base + "V", "G" + base + "S"})
            names.insert(name);
    };
    for (const char* base : {"MOV", "NOT", "NEG", "ABS", "AND", "OR", "XOR", "ADD", "SUB", "RSUB", "MUL", "MULADD",
                             "MULSUB", "MULRSUB", "SHL", "SRA", "SRL", "MIN", "MAX", "CLAMP", "XORSHIFT", "PCGSEED",
                             "PCGMIX", "CMPEQ", "CMPNE", "CMPGT", "CMPLE", "CMPLT", "CMPGE", "CMPRNG", "CMPNRNG",
                             "FMOV", "MOVF2I", "MOVI2F"})
        fiveForms(base);
    for (const char* base : {"AND", "OR", "XOR", "ADD", "MUL", "MIN", "MAX"})
        reductions(base);
    for (const char* base : {"POPCNT", "CLZ", "CTZ", "PCGSTEP", "PCGGET", "FPCGGET"})
    {
        names.insert(base);
        names.insert(std::string("S") + base);
    }
    for (const char* name : {"BFE", "BFEG", "BFI", "BFIG", "BITFLAG", "BITFLAGSEL", "SBMOV", "SBMOVG", "SBNOT",
                             "SBNOTG", "SBAND", "SBANDG", "SBOR", "SBORG", "SBXOR", "SBXORG"})
        names.insert(name);
    return names;
}

// Assembler::op with the operands in a vector.
void emit(Assembler& code, const char* mnemonic, const std::vector<uint32_t>& operands)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    ASSERT_NE(info, nullptr) << mnemonic;
    code.code.push_back(uint8_t(info->opcode));
    code.code.push_back(uint8_t(info->opcode >> 8));
    for (uint32_t i = 0; i < operands.size(); ++i)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
            code.code.push_back(uint8_t(operands[i] >> 8));
        code.code.push_back(uint8_t(operands[i]));
    }
}

bool isReduction(const std::string& name)
{
    return name.size() > 2 && (name[0] == 'G' || name[0] == 'S') &&
           (name.back() == 'V' || (name[0] == 'G' && name.back() == 'S' && name != "GMOVS")) &&
           (name.find("AND") == 1 || name.find("OR") == 1 || name.find("XOR") == 1 || name.find("ADD") == 1 ||
            name.find("MUL") == 1 || name.find("MIN") == 1 || name.find("MAX") == 1);
}
}

TEST(DPUAvx2Tables, Row1TakesOverExactlyTheWideSlots)
{
    if (!DPUContext::isAvx2Usable())
        GTEST_SKIP() << "the processor has no usable AVX2";
    const DPUDispatchTables& row0 = DPUDispatchTables::build(0);
    const DPUDispatchTables& row1 = DPUDispatchTables::build(1);
    const std::set<std::string> wide = Avx2Test::wideMnemonics();
    const DPUISA& isa = DPUISA::getInstance();
    uint32_t installed = 0;
    for (uint32_t op = 0; op < DPUISA::OPCODE_COUNT; ++op)
    {
        const std::string& name = isa.getInstruction(op)->mnemonic;
        const DPUHandler u0 = row0.handlers[op], m0 = row0.handlers[DPUISA::OPCODE_COUNT + op];
        const DPUHandler u1 = row1.handlers[op], m1 = row1.handlers[DPUISA::OPCODE_COUNT + op];
        ASSERT_NE(u1, nullptr) << name;
        ASSERT_NE(m1, nullptr) << name;
        if (!wide.count(name))
        {
            // GWATCH, the all-G forms, the B-register logic and everything of later sets.
            EXPECT_EQ(u1, u0) << name;
            EXPECT_EQ(m1, m0) << name;
            continue;
        }
        ++installed;
        EXPECT_NE(u1, u0) << name;
        EXPECT_NE(m1, m0) << name;
        EXPECT_NE(u1, &DPUDispatchTables::missingHandler) << name;
        if (Avx2Test::isReduction(name))
            EXPECT_EQ(u1, m1) << name << ": reductions apply the masks themselves";
        else
            EXPECT_NE(u1, m1) << name;
    }
    EXPECT_EQ(installed, uint32_t(wide.size()));
    EXPECT_EQ(row1.handlers[isa.findInstruction("PCGGET")->opcode], row1.handlers[isa.findInstruction("XORSHIFT")->opcode]);
    EXPECT_EQ(row1.handlers[isa.findInstruction("SBAND")->opcode], row1.handlers[isa.findInstruction("SAND")->opcode]);
    // The side tables change only together with the texture handlers.
    for (uint32_t i = 0; i < DPUDispatchTables::SAMPLING_KERNEL_COUNT; ++i)
        EXPECT_EQ(row1.samplingKernels[i], row0.samplingKernels[i]);
}

TEST(DPUAvx2Handlers, EveryInstalledOpcodePassesItsTestVectorsOnRow1)
{
    if (!DPUContext::isAvx2Usable())
        GTEST_SKIP() << "the processor has no usable AVX2";
    DPUContext* context = Avx2Test::contextForRow(1);
    ASSERT_EQ(context->isaRow, 1);
    const DPUISA& isa = DPUISA::getInstance();
    uint32_t vectorCount = 0;
    for (const std::string& name : Avx2Test::wideMnemonics())
    {
        const DPUISA::InstInfo* info = isa.findInstruction(name);
        ASSERT_NE(info, nullptr) << name;
        for (const std::string& failure : DPUTestHarness::runOpcodeVectors(*context, info->opcode))
            ADD_FAILURE() << failure;
        vectorCount += uint32_t(DPUTestHarness::parseVectors(info->testVectors).size());
    }
    EXPECT_GT(vectorCount, 500u);
    DPUContext::destroy(context);
}

TEST(DPUAvx2Handlers, EdgeValuesAreTheSameOnBothRows)
{
    // Vector forms over three blocks of 16 lanes; R1, R2, R3 hold the values r1, r2, r3 and G0, G1
    // (bank 0) the values g0, g1.
    struct Case
    {
        const char* mnemonic;
        std::vector<uint32_t> operands;
        uint32_t r1, r2, r3, g0, g1;
        uint32_t result;
    } cases[] = {
        {"NOT", {0, 1}, 0x01234567u, 0, 0, 0, 0, 0xFEDCBA98u},
        {"NEG", {0, 1}, 0x80000000u, 0, 0, 0, 0, 0x80000000u},
        {"ABS", {0, 1}, 0x80000000u, 0, 0, 0, 0, 0x80000000u},
        {"ABS", {0, 1}, uint32_t(-5), 0, 0, 0, 0, 5},
        {"CLZ", {0, 1}, 1, 0, 0, 0, 0, 31},
        {"CLZ", {0, 1}, 0x80000000u, 0, 0, 0, 0, 0},
        {"CLZ", {0, 1}, 0x00010000u, 0, 0, 0, 0, 15},
        {"CLZ", {0, 1}, 0, 0, 0, 0, 0, 32},
        {"CTZ", {0, 1}, 0x80000000u, 0, 0, 0, 0, 31},
        {"CTZ", {0, 1}, 0, 0, 0, 0, 0, 32},
        {"CTZ", {0, 1}, 0xA55A, 0, 0, 0, 0, 1},
        {"POPCNT", {0, 1}, 0xFFFFFFFFu, 0, 0, 0, 0, 32},
        {"ADD", {0, 1, 2}, 2147483647u, 1, 0, 0, 0, 0x80000000u},
        {"SUB", {0, 1, 2}, 0x80000000u, 1, 0, 0, 0, 2147483647u},
        {"RSUB", {0, 1, 2}, 4, 2, 0, 0, 0, uint32_t(-2)},
        {"MUL", {0, 1, 2}, uint32_t(-1), 0x80000000u, 0, 0, 0, 0x80000000u},
        {"MULADD", {0, 1, 2, 3}, 1, uint32_t(-2), 2, 0, 0, 0},
        {"MULSUB", {0, 1, 2, 3}, 1, uint32_t(-2), 2, 0, 0, uint32_t(-4)},
        {"MULRSUB", {0, 1, 2, 3}, 1, uint32_t(-2), 2, 0, 0, 4},
        {"MULRSUBG", {0, 1, 0x000, 0x001}, 1, 0, 0, uint32_t(-2), 2, 4},
        {"BFE", {0, 1, 30, 4}, 0xFFFFFFFFu, 0, 0, 0, 0, 3},
        {"BFE", {0, 1, 5, 33}, 0xFFFFFFFFu, 0, 0, 0, 0, 1},
        {"BFEG", {0, 1, 0x000, 0x001}, 0xFFFFFFFFu, 0, 0, 32, 3, 0},
        {"BFEG", {0, 1, 0x000, 0x001}, 0xFFFFFFFFu, 0, 0, 0, 32, 0},
        {"BFI", {0, 1, 2, 30, 4}, 0, 0xF, 0, 0, 0, 0xC0000000u},
        {"BFI", {0, 1, 2, 35, 3}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0xFFFFFFC7u},
        {"BFIG", {0, 1, 2, 0x000, 0x001}, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, 1, 0x7FFFFFFFu},
        {"BITFLAG", {0, 1}, 13, 0, 0, 0, 0, 8192},
        {"BITFLAG", {0, 1}, uint32_t(-1), 0, 0, 0, 0, 0x80000000u},
        {"BITFLAG", {0, 1}, 32, 0, 0, 0, 0, 1},
        {"BITFLAGSEL", {0, 1, 2, 0}, 1, uint32_t(-1), 0, 0, 0, 0},
        {"SRA", {0, 1, 2}, uint32_t(-8), 1, 0, 0, 0, uint32_t(-4)},
        {"SRA", {0, 1, 2}, uint32_t(-5), 0xFFFFFFFFu, 0, 0, 0, 0xFFFFFFFFu},
        {"SRAG", {0, 1, 0x000}, 5, 0, 0, 100, 0, 0},
        {"SRL", {0, 1, 2}, 0xFFFFFFFFu, 8, 0, 0, 0, 0xFFFFFFu},
        {"SRLG", {0, 1, 0x000}, 0xFFFFFFFFu, 0, 0, 32, 0, 0},
        {"SHL", {0, 1, 2}, 1, 0x80000001u, 0, 0, 0, 0},
        {"SHLG", {0, 1, 0x000}, 4, 0, 0, 31, 0, 0},
        {"CLAMP", {0, 1, 2, 3}, 0, 5, 3, 0, 0, 5},
        {"MAX", {0, 1, 2}, 0x80000000u, 0, 0, 0, 0, 0},
        {"PCGSTEP", {0, 1}, 0, 0, 0, 0, 0, 0xAC564B05u},
        {"PCGMIX", {0, 1, 2}, 0x89ABCDEFu, 0x12345678u, 0, 0, 0, 0x95A07DC8u},
        {"FPCGGET", {0, 1}, 0x12345678u, 0, 0, 0, 0, 0xBF70CF4Bu},
    };
    Avx2Test::RowContexts contexts;
    for (const Case& c : cases)
    {
        Assembler code;
        Avx2Test::emit(code, c.mnemonic, c.operands);
        code.op("END");
        for (DPUContext* context : contexts.rows)
        {
            auto program = DPUTestHarness::makeProgram(code, 4, 2, 4);
            ASSERT_TRUE(context->setProgram(program.get())) << c.mnemonic;
            for (uint32_t b = 0; b < 3; ++b)
            {
                context->appendBlock(int32_t(b), 0, 0xFFFF);
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    context->vectorBlock(1, b)[lane] = c.r1;
                    context->vectorBlock(2, b)[lane] = c.r2;
                    context->vectorBlock(3, b)[lane] = c.r3;
                }
            }
            context->globals[0] = c.g0;
            context->globals[1] = c.g1;
            context->flush();
            for (uint32_t b = 0; b < 3; ++b)
                for (uint32_t lane = 0; lane < 16; ++lane)
                    ASSERT_EQ(context->vectorBlock(0, b)[lane], c.result)
                        << c.mnemonic << " on row " << int(context->isaRow) << ", block " << b << " lane " << lane;
            context->setProgram(nullptr);
        }
    }
}

TEST(DPUAvx2Handlers, ReductionsCountOnlyActiveLanesFromEitherTable)
{
    // Ten blocks; block 3 has lanes 0-7 enabled, the others none. R1 holds 0xF0F0F0F0, R2 holds 2 and
    // R3 holds 3, -7, 12, 12, ... in the enabled lanes; every disabled lane holds -100.
    Avx2Test::RowContexts contexts;
    for (bool masked : {false, true})
        for (DPUContext* context : contexts.rows)
        {
            Assembler code;
            if (masked)
                code.op("PUSHEXECA", {1});
            code.op("GXORV", {0x002, 0x003, 1}).op("GADDV", {0x004, 0x005, 2}).op("GMINV", {0x006, 0x007, 3});
            code.op("SADDV", {2, 3, 2}).op("GMAXS", {0x008, 0x009, 4});
            if (masked)
                code.op("POPEXEC");
            code.op("END");
            auto program = DPUTestHarness::makeProgram(code, 4, 2, 6);
            ASSERT_TRUE(context->setProgram(program.get()));
            for (uint32_t b = 0; b < 10; ++b)
            {
                const uint16_t exec = b == 3 ? 0x00FF : 0;
                context->appendBlock(int32_t(b), 0, exec);
                context->boolRegister(1)[b] = 0xFFFF;
                context->scalarRegister(2)[b] = 555;
                context->scalarRegister(3)[b] = 100;
                context->scalarRegister(4)[b] = exec ? 9 : 0x7FFFFFFF;
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    const bool on = (exec >> lane) & 1;
                    context->vectorBlock(1, b)[lane] = on ? 0xF0F0F0F0u : uint32_t(-100);
                    context->vectorBlock(2, b)[lane] = on ? 2 : uint32_t(-100);
                    context->vectorBlock(3, b)[lane] = !on ? uint32_t(-100) : lane == 0 ? 3 : lane == 1 ? uint32_t(-7) : 12;
                }
            }
            const uint32_t globals[] = {0x12345678u, 2, 0, 5};
            for (uint32_t i = 0; i < 4; ++i)
                context->globals[3 + 2 * i] = globals[i];
            context->flush();
            const char* where = masked ? "masked" : "unmasked";
            EXPECT_EQ(context->globals[2], 0x12345678u) << where << " row " << int(context->isaRow);
            EXPECT_EQ(context->globals[4], 18u) << where << " row " << int(context->isaRow);
            EXPECT_EQ(context->globals[6], uint32_t(-7)) << where << " row " << int(context->isaRow);
            EXPECT_EQ(context->globals[8], 9u) << where << " row " << int(context->isaRow);
            for (uint32_t b = 0; b < 10; ++b)
                EXPECT_EQ(context->scalarRegister(2)[b], b == 3 ? 116u : 555u) << where << " block " << b;
            context->setProgram(nullptr);
        }
}

TEST(DPUAvx2Handlers, MaskedWritesTouchOnlyEnabledLanesAndBits)
{
    // Block 0 has EXEC 0x8001 after PUSHEXECA; block 1 of the same group has none. PCGSTEP steps R1 in
    // place, CMPGT and CMPRNG write B0 and B1 (all lanes true), SMUL writes S2.
    Avx2Test::RowContexts contexts;
    for (DPUContext* context : contexts.rows)
    {
        Assembler code;
        code.op("PUSHEXECA", {3}).op("PCGSTEP", {1, 1}).op("CMPGT", {0, 2, 3}).op("CMPRNG", {1, 2, 3, 4});
        code.op("SMUL", {2, 3, 3}).op("POPEXEC").op("END");
        auto program = DPUTestHarness::makeProgram(code, 5, 4, 4);
        ASSERT_TRUE(context->setProgram(program.get()));
        for (uint32_t b = 0; b < 2; ++b)
        {
            context->appendBlock(int32_t(b), 0, 0xFFFF);
            context->boolRegister(3)[b] = b == 0 ? 0x8001 : 0;
            context->boolRegister(0)[b] = 0x1234;
            context->boolRegister(1)[b] = 0x4321;
            context->scalarRegister(2)[b] = 77;
            context->scalarRegister(3)[b] = 6;
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                context->vectorBlock(1, b)[lane] = lane;
                context->vectorBlock(2, b)[lane] = 0;
                context->vectorBlock(3, b)[lane] = uint32_t(-1);
                context->vectorBlock(4, b)[lane] = 1;
            }
        }
        context->flush();
        const std::string row = " row " + std::to_string(context->isaRow);
        for (uint32_t b = 0; b < 2; ++b)
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                const bool on = b == 0 && (lane == 0 || lane == 15);
                EXPECT_EQ(context->vectorBlock(1, b)[lane], on ? lane * 747796405u + 2891336453u : lane) << lane << row;
            }
        EXPECT_EQ(context->boolRegister(0)[0], 0x1234 | 0x8001) << row;
        EXPECT_EQ(context->boolRegister(1)[0], 0x4321 | 0x8001) << row;
        EXPECT_EQ(context->boolRegister(0)[1], 0x1234) << row;
        EXPECT_EQ(context->scalarRegister(2)[0], 36u) << row;
        EXPECT_EQ(context->scalarRegister(2)[1], 77u) << row;
        context->setProgram(nullptr);
    }
}

namespace Avx2Test
{
// Lane and operand values for the differential run: whole-range words, small numbers, the counts
// and positions at the edges of a 32-bit word and the sign boundary, so every shift count range
// from 0 to 2^32 - 1 and every sign meets every operation.
uint32_t randomWord(std::mt19937& rng)
{
    static const uint32_t EDGES[] = {0,  1,  2,  15, 16, 17, 30, 31, 32, 33, 63, 64, 65, 100, 255, 256,
                                     0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFE1u,
                                     0x0000FFFFu, 0x00010000u, 0xDEADBEEFu};
    switch (rng() % 4)
    {
    case 0: return EDGES[rng() % (sizeof(EDGES) / sizeof(EDGES[0]))];
    case 1: return rng() % 70;
    case 2: return uint32_t(1) << (rng() % 32) ^ (rng() % 3 == 0 ? 0xFFFFFFFFu : 0u);
    default: return uint32_t(rng());
    }
}

uint16_t randomMask(std::mt19937& rng)
{
    switch (rng() % 4)
    {
    case 0: return 0;
    case 1: return 0xFFFF;
    default: return uint16_t(rng());
    }
}

// Everything a handler may write, copied out of a context.
struct Snapshot
{
    std::vector<uint8_t> vectors, bools, scalars;
    std::vector<uint32_t> globals;
    explicit Snapshot(const DPUContext& c)
        : vectors(c.vectorStorage, c.vectorStorage + DPUContext::VECTOR_STORAGE_BYTES),
          bools(c.boolStorage, c.boolStorage + DPUContext::BOOL_STORAGE_BYTES),
          scalars(c.scalarStorage, c.scalarStorage + DPUContext::SCALAR_STORAGE_BYTES),
          globals(c.globals, c.globals + 256)
    {
    }
};

std::string firstDifference(const Snapshot& a, const Snapshot& b)
{
    auto find = [](const auto& x, const auto& y, const char* what, uint32_t unit) -> std::string {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i])
                return std::string(what) + " byte/word " + std::to_string(i) + " (unit " + std::to_string(i / unit) + ")";
        return "";
    };
    std::string d = find(a.vectors, b.vectors, "vector storage", 64);
    if (d.empty())
        d = find(a.bools, b.bools, "bool storage", 2);
    if (d.empty())
        d = find(a.scalars, b.scalars, "scalar storage", 4);
    if (d.empty())
        d = find(a.globals, b.globals, "globals", 1);
    return d;
}
}

TEST(DPUAvx2Handlers, DifferentialRunMatchesRow0BitForBit)
{
    if (!DPUContext::isAvx2Usable())
        GTEST_SKIP() << "the processor has no usable AVX2";
    Avx2Test::RowContexts contexts;
    ASSERT_EQ(contexts.rows[1]->isaRow, 1);
    const DPUDispatchTables& row0 = DPUDispatchTables::build(0);
    const DPUDispatchTables& row1 = DPUDispatchTables::build(1);
    const DPUISA& isa = DPUISA::getInstance();
    const uint32_t BLOCK_COUNTS[] = {1, 5, 9, 13, 21, 37, 77, 127};
    std::mt19937 rng(0xD1FF);
    uint32_t tested = 0;
    for (uint32_t op = 16; op < DPUISA::OPCODE_COUNT; ++op)
    {
        const DPUHandler narrow = row0.handlers[op];
        if (row1.handlers[op] == narrow || narrow == &DPUDispatchTables::missingHandler)
            continue; // not taken over, or nothing on row 0 to compare with yet
        ++tested;
        const DPUISA::InstInfo& info = *isa.getInstruction(op);
        for (uint32_t run = 0; run < 24; ++run)
        {
            const bool masked = run % 2 == 1;
            std::vector<uint32_t> operands;
            for (uint32_t i = 0; i < info.operandCount; ++i)
            {
                const uint32_t kind = info.operandKinds[i];
                if (kind == DPUISA::KIND_M)
                    operands.push_back(rng() % 256);
                else if (kind == DPUISA::KIND_B)
                    operands.push_back(rng() % 4);
                else if (kind >= DPUISA::KIND_G && kind <= DPUISA::KIND_GB)
                    operands.push_back(i == 0 || rng() % 2 ? rng() % 8 : 0x100 + rng() % 8); // sources may be constants
                else
                    operands.push_back(rng() % 8);
            }
            Assembler code;
            if (masked)
                code.op("PUSHEXECA", {uint32_t(rng() % 4)});
            Avx2Test::emit(code, info.mnemonic.c_str(), operands);
            if (masked)
                code.op("POPEXEC");
            code.op("END");
            std::vector<uint32_t> constants(8);
            for (uint32_t& value : constants)
                value = Avx2Test::randomWord(rng);
            const uint32_t blockCount = BLOCK_COUNTS[rng() % 8];
            std::vector<uint16_t> exec(blockCount);
            for (uint16_t& mask : exec)
                mask = Avx2Test::randomMask(rng);
            exec[rng() % blockCount] = uint16_t(rng() | 1); // at least one block runs
            std::vector<uint32_t> vectors(DPUContext::VECTOR_STORAGE_BYTES / 4), scalars(DPUContext::SCALAR_STORAGE_BYTES / 4),
                globals(256);
            std::vector<uint16_t> bools(DPUContext::BOOL_STORAGE_BYTES / 2);
            for (uint32_t& value : vectors)
                value = Avx2Test::randomWord(rng);
            for (uint32_t& value : scalars)
                value = Avx2Test::randomWord(rng);
            for (uint32_t& value : globals)
                value = Avx2Test::randomWord(rng);
            for (uint16_t& value : bools)
                value = Avx2Test::randomMask(rng);

            std::unique_ptr<DPUProgram> programs[2];
            for (uint32_t r = 0; r < 2; ++r)
            {
                DPUContext& c = *contexts.rows[r];
                programs[r] = DPUTestHarness::makeProgram(code, 8, 4, 8, constants);
                ASSERT_TRUE(c.setProgram(programs[r].get())) << info.mnemonic;
                for (uint32_t b = 0; b < blockCount; ++b)
                    c.appendBlock(int32_t(b), 0, exec[b]);
                std::memcpy(c.vectorStorage, vectors.data(), DPUContext::VECTOR_STORAGE_BYTES);
                std::memcpy(c.scalarStorage, scalars.data(), DPUContext::SCALAR_STORAGE_BYTES);
                std::memcpy(c.boolStorage, bools.data(), DPUContext::BOOL_STORAGE_BYTES);
                std::memcpy(c.globals, globals.data(), sizeof(c.globals));
                c.flush();
            }
            const std::string difference = Avx2Test::firstDifference(Avx2Test::Snapshot(*contexts.rows[0]), Avx2Test::Snapshot(*contexts.rows[1]));
            EXPECT_EQ(difference, "") << info.mnemonic << (masked ? " (masked)" : "") << ", run " << run
                                      << ", blocks " << blockCount;
            for (DPUContext* c : contexts.rows)
                c->setProgram(nullptr);
            if (!difference.empty())
                break;
        }
    }
    EXPECT_GT(tested, 200u);
}
