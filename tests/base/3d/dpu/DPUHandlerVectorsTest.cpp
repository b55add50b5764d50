#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DPUTestHarness.h"
#include "support/CaptureLogSink.h"

namespace
{
DPUContext* contextForRow(int32_t row)
{
    DPUContext::setIsaRowOverride(row);
    DPUContext* context = DPUContext::allocate();
    DPUContext::setIsaRowOverride(-1);
    return context;
}

void runIntegerVectors(int32_t row)
{
    DPUContext* context = contextForRow(row);
    ASSERT_EQ(context->isaRow, row);
    std::vector<uint32_t> opcodes = {DPUISA::OP_SMOVEXEC};
    // GWATCH (22) has no vectors: it reads the clock.
    for (uint32_t op = 16; op <= 199; ++op)
        if (op != 22)
            opcodes.push_back(op);
    for (uint32_t op = 206; op <= 283; ++op)
        opcodes.push_back(op);
    uint32_t vectorCount = 0;
    for (uint32_t op : opcodes)
    {
        ASSERT_FALSE(DPUISA::getInstance().getInstruction(op)->testVectors.empty()) << op;
        for (const std::string& failure : DPUTestHarness::runOpcodeVectors(*context, op))
            ADD_FAILURE() << failure;
        vectorCount += uint32_t(DPUTestHarness::parseVectors(DPUISA::getInstance().getInstruction(op)->testVectors).size());
    }
    EXPECT_GT(vectorCount, 600u);
    DPUContext::destroy(context);
}

struct HandlerMachine
{
    DPUContext* context = DPUContext::allocate();
    std::unique_ptr<DPUProgram> program;
    ~HandlerMachine() { DPUContext::destroy(context); }

    void bind(const DPUTestHarness::Assembler& code, uint32_t vectors = 8, uint32_t bools = 4, uint32_t scalars = 8,
              std::vector<uint32_t> constants = {})
    {
        program = DPUTestHarness::makeProgram(code, vectors, bools, scalars, constants);
        ASSERT_TRUE(context->setProgram(program.get()));
    }
    void fillLanes(uint32_t reg, uint32_t blocks, uint32_t value)
    {
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t lane = 0; lane < 16; ++lane)
                context->vectorBlock(reg, b)[lane] = value;
    }
};
}

TEST(DPUIntegerHandlers, EveryTestVectorPassesOnRow0)
{
    runIntegerVectors(0);
}

TEST(DPUIntegerHandlers, EveryTestVectorPassesOnRow1)
{
    if (!DPUContext::isAvx2Usable())
        GTEST_SKIP() << "the processor has no usable AVX2";
    runIntegerVectors(1);
}

TEST(DPUIntegerHandlers, EdgeValuesWrap)
{
    struct Case
    {
        const char* mnemonic;
        uint32_t b;
        uint32_t c;
        uint32_t result;
    } cases[] = {
        {"ADD", 0x7FFFFFFFu, 1, 0x80000000u}, {"SUB", 0x80000000u, 1, 0x7FFFFFFFu},
        {"MUL", 0x00010000u, 0x00010000u, 0},  {"MUL", 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
        {"NEG", 0x80000000u, 0, 0x80000000u}, {"ABS", 0x80000000u, 0, 0x80000000u},
        {"POPCNT", 0xFFFFFFFFu, 0, 32},       {"POPCNT", 0, 0, 0},
        {"CLZ", 0, 0, 32},                     {"CTZ", 0, 0, 32},
        {"CLZ", 0xFFFFFFFFu, 0, 0},            {"CTZ", 0x80000000u, 0, 31},
        {"CLZ", 1, 0, 31},                     {"CLZ", 0x00010000u, 0, 15},
    };
    for (const Case& c : cases)
    {
        const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(c.mnemonic);
        bool unary = info->operandCount == 2;
        for (const char* prefix : {"", "S", "G"})
        {
            std::string name = std::string(prefix) + c.mnemonic;
            HandlerMachine m;
            DPUTestHarness::Assembler code;
            if (*prefix == 'G')
                unary ? code.op(name.c_str(), {0, 1}) : code.op(name.c_str(), {0, 1, 2});
            else if (*prefix == 'S')
                unary ? code.op(name.c_str(), {2, 3}) : code.op(name.c_str(), {2, 3, 4});
            else
                unary ? code.op(name.c_str(), {0, 1}) : code.op(name.c_str(), {0, 1, 2});
            code.op("END");
            m.bind(code);
            m.context->appendBlock(0, 0, 0xFFFF);
            m.fillLanes(1, 1, c.b);
            m.fillLanes(2, 1, c.c);
            m.context->scalarRegister(3)[0] = c.b;
            m.context->scalarRegister(4)[0] = c.c;
            m.context->globals[1] = c.b;
            m.context->globals[2] = c.c;
            m.context->flush();
            uint32_t got = *prefix == 'G'   ? m.context->globals[0]
                           : *prefix == 'S' ? m.context->scalarRegister(2)[0]
                                            : m.context->vectorBlock(0, 0)[7];
            EXPECT_EQ(got, c.result) << name << " of " << std::hex << c.b << ", " << c.c;
        }
    }
}

TEST(DPUIntegerHandlers, MovAndMovF2ICopyEveryBitPattern)
{
    const uint32_t patterns[] = {0x7FC00000u, 0xFFC00001u, 0x7F800001u, 0x80000000u, 0x00000001u, 0xFFFFFFFFu,
                                 0x7FBFFFFFu};
    for (const char* mnemonic : {"MOV", "MOVF2I"})
    {
        HandlerMachine m;
        DPUTestHarness::Assembler code;
        code.op(mnemonic, {0, 1}).op("END");
        m.bind(code);
        m.context->appendBlock(0, 0, 0xFFFF);
        for (uint32_t lane = 0; lane < 16; ++lane)
            m.context->vectorBlock(1, 0)[lane] = patterns[lane % 7] ^ (lane >= 7 ? lane << 3 : 0);
        m.context->flush();
        for (uint32_t lane = 0; lane < 16; ++lane)
            EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], m.context->vectorBlock(1, 0)[lane]) << mnemonic << lane;
    }
}

TEST(DPUIntegerHandlers, MaskedHandlersKeepDisabledLanesAlsoWhenTheDestinationIsASource)
{
    HandlerMachine m;
    DPUTestHarness::Assembler code;
    code.op("PUSHEXEC").op("ANDEXEC", {0}).op("ADD", {1, 1, 1}).op("SADD", {2, 2, 3}).op("POPEXEC").op("END");
    m.bind(code);
    for (uint32_t b = 0; b < 16; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, 0xFFFF);
        m.context->boolRegister(0)[b] = b == 9 ? 0x0F0F : 0;
        m.context->scalarRegister(2)[b] = 10;
        m.context->scalarRegister(3)[b] = 5;
    }
    m.fillLanes(1, 16, 3);
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
        EXPECT_EQ(m.context->vectorBlock(1, 9)[lane], (0x0F0F >> lane) & 1 ? 6u : 3u) << lane;
    EXPECT_EQ(m.context->vectorBlock(1, 3)[0], 3u);
    for (uint32_t b = 0; b < 16; ++b)
        EXPECT_EQ(m.context->scalarRegister(2)[b], b == 9 ? 15u : 10u) << b;
}

TEST(DPUIntegerHandlers, UnmaskedScalarHandlersWriteWholeGroups)
{
    HandlerMachine m;
    DPUTestHarness::Assembler code;
    code.op("SADD", {2, 3, 4}).op("SADDV", {5, 5, 1}).op("GADDV", {0, 0, 1}).op("END");
    m.bind(code);
    for (uint32_t b = 0; b < 24; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, b == 9 ? 0x00FF : 0);
        m.context->scalarRegister(3)[b] = 1;
        m.context->scalarRegister(4)[b] = 2;
        m.context->scalarRegister(5)[b] = 100;
    }
    m.fillLanes(1, 24, 1);
    m.context->globals[0] = 40;
    m.context->flush();
    for (uint32_t b = 0; b < 24; ++b)
    {
        EXPECT_EQ(m.context->scalarRegister(2)[b], b < 16 ? 3u : 0u) << b; // groups 0 and 1
        EXPECT_EQ(m.context->scalarRegister(5)[b], b == 9 ? 108u : 100u) << b;
    }
    EXPECT_EQ(m.context->globals[0], 48u); // GADDV G0,G0,R1 reads G0 before writing it
}

TEST(DPUIntegerHandlers, OpcodesOfLaterSetsEndTheRunWithAnError)
{
    testutil::CaptureLogSink sink;
    HandlerMachine m;
    DPUTestHarness::Assembler code;
    code.op("MOV", {0, 1}).op("FTEXLOAD1Dx1", {0, 0, 1, 1, 1}).op("MOV", {2, 1}).op("END");
    m.bind(code);
    m.context->appendBlock(0, 0, 0xFFFF);
    m.fillLanes(1, 1, 7);
    m.fillLanes(2, 1, 0);
    m.context->flush();
    EXPECT_EQ(m.context->vectorBlock(0, 0)[0], 7u);
    EXPECT_EQ(m.context->vectorBlock(2, 0)[0], 0u); // the run ended at FTEXLOAD1Dx1
    EXPECT_TRUE(sink.contains("DPU: instruction FTEXLOAD1Dx1 has no handler on this machine; the run ends\n"));
}

TEST(DPUTestHarness, ReportsWrongResultsAndTouchedDisabledLanes)
{
    DPUContext* context = DPUContext::allocate();
    const DPUISA& isa = DPUISA::getInstance();
    std::vector<std::string> failures;
    DPUTestHarness::TestVector wrong;
    wrong.values = {"5", "2", "2"};
    DPUTestHarness::runVector(*context, *isa.findInstruction("ADD"), wrong, false, failures);
    EXPECT_EQ(failures.size(), 1u);
    DPUTestHarness::TestVector reduction;
    reduction.reduction = true;
    reduction.values = {"19", "2", "2"};
    DPUTestHarness::runVector(*context, *isa.findInstruction("GADDV"), reduction, false, failures);
    DPUTestHarness::runVector(*context, *isa.findInstruction("SADDV"), reduction, false, failures);
    DPUTestHarness::runVector(*context, *isa.findInstruction("GADDS"), reduction, false, failures);
    EXPECT_EQ(failures.size(), 4u);
    auto vectors = DPUTestHarness::parseVectors("4,2,2;@0x10,-1,1.5;%0xA5C3");
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_TRUE(vectors[1].reduction);
    EXPECT_TRUE(vectors[2].execMask);
    EXPECT_EQ(DPUTestHarness::parseValue(vectors[1].values[0], DPUISA::KIND_R), 16u);
    EXPECT_EQ(DPUTestHarness::parseValue(vectors[1].values[1], DPUISA::KIND_R), 0xFFFFFFFFu);
    EXPECT_EQ(DPUTestHarness::parseValue(vectors[1].values[2], DPUISA::KIND_F), 0x3FC00000u);
    EXPECT_EQ(DPUTestHarness::parseValue("1", DPUISA::KIND_GB), 0xFFFFFFFFu);
    DPUContext::destroy(context);
}
