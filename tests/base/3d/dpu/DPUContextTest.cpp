#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "DPUTestHarness.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "support/CaptureLogSink.h"

using DPUTestHarness::Assembler;

namespace
{
// Records what the frame-buffer instructions hand over, and the control register during the run.
class RecordingFrameBuffer : public DPU_FrameBuffer
{
public:
    struct Block
    {
        int32_t column;
        int32_t row;
        uint16_t mask;
    };
    uint32_t width = 1024;
    uint32_t height = 1024;
    uint32_t stores = 0;
    uint32_t csrDuringRun = 0;
    std::vector<Block> blocks;

    void getSize(uint32_t& w, uint32_t& h, uint32_t& bits) override
    {
        w = width;
        h = height;
        bits = 16;
    }
    void loadBlocks(DPUContext&, uint8_t, uint32_t, uint8_t, const uint8_t*, uint32_t) override {}
    void loadBlocksMasked(DPUContext&, uint8_t, uint32_t, uint8_t, const uint8_t*, uint32_t) override {}
    void storeBlocks(DPUContext& c, uint8_t, uint8_t, const uint8_t* active, uint32_t count) override
    {
        ++stores;
        csrDuringRun = _mm_getcsr();
        for (uint32_t i = 0; i < count; ++i)
            blocks.push_back({int32_t(c.scalarRegister(0)[active[i]]), int32_t(c.scalarRegister(1)[active[i]]),
                              c.exec[active[i]]});
    }
    void flush() override {}
    void release() override {}
    uint32_t describe(char* text, char* type, uint32_t) override
    {
        text[0] = type[0] = 0;
        return 0;
    }
    uint32_t getValue(uint32_t, uint32_t) override { return 0; }
};

struct ContextMachine
{
    DPUContext* context = DPUContext::allocate();
    std::unique_ptr<DPUProgram> program;
    ~ContextMachine() { DPUContext::destroy(context); }
    bool bind(const Assembler& code, uint32_t vectors = 8, uint32_t bools = 4, uint32_t scalars = 8,
              std::vector<uint32_t> constants = {1})
    {
        program = DPUTestHarness::makeProgram(code, vectors, bools, scalars, constants);
        return context->setProgram(program.get());
    }
};

struct ExecTrace
{
    std::vector<uint16_t> opcodes;
    static void record(DPUContext&, void* user, const uint8_t*, const uint8_t* next)
    {
        if (next)
            static_cast<ExecTrace*>(user)->opcodes.push_back(uint16_t(next[0] | (next[1] << 8)));
    }
};
}

TEST(DPUContext, LayoutFollowsRegisterCounts)
{
    struct Case
    {
        uint32_t vectors, bools, scalars, capacity, groups;
    } cases[] = {{3, 1, 2, 128, 16}, {200, 0, 2, 5, 1}, {16, 0, 2, 64, 8}, {2, 127, 2, 8, 1}, {2, 0, 128, 8, 1}};
    for (const Case& c : cases)
    {
        ContextMachine m;
        ASSERT_TRUE(m.bind(Assembler().op("END"), c.vectors, c.bools, c.scalars));
        EXPECT_EQ(m.context->blockCapacity, c.capacity) << c.vectors;
        EXPECT_EQ(m.context->capacityGroups, c.groups) << c.vectors;
    }
    testutil::CaptureLogSink sink;
    ContextMachine m;
    EXPECT_FALSE(m.bind(Assembler().op("END"), 257, 0, 2));
    EXPECT_FALSE(m.bind(Assembler().op("END"), 2, 128, 2));
    EXPECT_FALSE(m.bind(Assembler().op("END"), 2, 0, 129));
    EXPECT_TRUE(sink.contains("does not fit the register storage"));
    EXPECT_EQ(m.context->program, nullptr);
}

TEST(DPUContext, FalseConditionSkipsToTheNextExecInstruction)
{
    ContextMachine m;
    Assembler code;
    code.op("PUSHEXECA", {0}).op("MOV", {1, 2}).op("BREAKPT").op("BREAKPTEXEC").op("NOP").op("FLIPEXEC")
        .op("MOV", {3, 2}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    ExecTrace trace;
    m.context->traceCallback = &ExecTrace::record;
    m.context->traceUserData = &trace;
    for (uint32_t b = 0; b < 3; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, 0xFFFF);
        m.context->boolRegister(0)[b] = 0;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            m.context->vectorBlock(1, b)[lane] = 0;
            m.context->vectorBlock(2, b)[lane] = 9;
            m.context->vectorBlock(3, b)[lane] = 0;
        }
    }
    m.context->flush();
    std::vector<uint16_t> expected = {DPUISA::OP_PUSHEXECA, DPUISA::OP_BREAKPTEXEC, DPUISA::OP_FLIPEXEC,
                                      23 /* MOV */, DPUISA::OP_POPEXEC, DPUISA::OP_END};
    EXPECT_EQ(trace.opcodes, expected);
    EXPECT_EQ(m.context->vectorBlock(1, 2)[5], 0u);
    EXPECT_EQ(m.context->vectorBlock(3, 2)[5], 9u);
}

TEST(DPUContext, LoopRepeatsWhileOneLaneKeepsItsCondition)
{
    ContextMachine m;
    Assembler code;
    code.op("PUSHEXEC").op("ADDG", {1, 1, 0x100}).op("POPEXEC_LOOP", {0}).op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 2; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, 0xFFFF);
        m.context->boolRegister(0)[b] = b == 1 ? 0x0008 : 0;
        for (uint32_t lane = 0; lane < 16; ++lane)
            m.context->vectorBlock(1, b)[lane] = 0;
    }
    // The condition of lane 3 of block 1 clears once that lane has counted to 4.
    struct Clearer
    {
        static void trace(DPUContext& c, void*, const uint8_t*, const uint8_t* next)
        {
            if (next && next[0] == DPUISA::OP_POPEXEC_LOOP && c.vectorBlock(1, 1)[3] >= 4)
                c.boolRegister(0)[1] = 0;
        }
    };
    m.context->traceCallback = &Clearer::trace;
    m.context->flush();
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t lane = 0; lane < 16; ++lane)
            EXPECT_EQ(m.context->vectorBlock(1, b)[lane], b == 1 && lane == 3 ? 4u : 1u) << b << "." << lane;
    EXPECT_EQ(m.context->execDepth, 0u);
}

TEST(DPUContext, KillExecActsOnAtMostTheLevelsOnTheStack)
{
    ContextMachine m;
    ASSERT_TRUE(m.bind(Assembler().op("END")));
    m.context->blockCount = 2;
    m.context->batchGroups = 1;
    m.context->execDepth = 1;
    for (uint32_t b = 0; b < 8; ++b)
    {
        m.context->execStack[0][b] = 0xFFFF;
        m.context->execStack[1][b] = 0x1234;
        m.context->exec[b] = b < 2 ? 0x00F0 : 0;
    }
    const uint8_t code[] = {2, 0, 0 /* END */};
    const uint8_t* next = m.context->unmaskedHandlers[DPUISA::OP_KILLEXEC](*m.context, code);
    EXPECT_EQ(next, code + 1);
    EXPECT_EQ(m.context->execStack[0][0], 0xFF0F);
    EXPECT_EQ(m.context->execStack[1][0], 0x1234); // not a level of the stack
    EXPECT_EQ(m.context->exec[0], 0);
}

TEST(DPUContext, SMovExecAndEmptyBatches)
{
    ContextMachine m;
    ASSERT_TRUE(m.bind(Assembler().op("SMOVEXEC", {2}).op("END")));
    m.context->appendBlock(0, 0, 0xA5C3);
    m.context->appendBlock(1, 0, 0);
    m.context->scalarRegister(2)[0] = 7;
    m.context->scalarRegister(2)[1] = 7;
    m.context->flush();
    EXPECT_EQ(m.context->scalarRegister(2)[0], 0x0000A5C3u);
    EXPECT_EQ(m.context->scalarRegister(2)[1], 7u);

    RecordingFrameBuffer recorder;
    ASSERT_TRUE(m.bind(Assembler().op("FBSTORE", {0, 0}).op("END")));
    m.context->setFrameBuffer(0, &recorder);
    const uint32_t before = _mm_getcsr();
    m.context->appendBlock(0, 0, 0);
    m.context->appendBlock(1, 0, 0);
    m.context->flush();
    EXPECT_EQ(recorder.stores, 0u);
    EXPECT_EQ(_mm_getcsr(), before);
    m.context->appendBlock(0, 0, 1);
    m.context->flush();
    EXPECT_EQ(recorder.stores, 1u);
    EXPECT_EQ(recorder.csrDuringRun & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), before);
    m.context->setFrameBuffer(0, nullptr);
}

TEST(DPUContext, FrameBufferScales)
{
    testutil::CaptureLogSink sink;
    ContextMachine m;
    ASSERT_TRUE(m.bind(Assembler().op("END")));
    RecordingFrameBuffer primary;
    m.context->setFrameBuffer(0, &primary);
    struct Case
    {
        uint32_t primarySide, width, height;
        const char* message;
        uint32_t scale;
    } cases[] = {{1024, 512, 512, nullptr, 1},
                 {1024, 256, 256, nullptr, 2},
                 {1024, 1024, 512, "DPU: Frame buffer scaling error (non-equal ratio)\n", 0},
                 {1024, 768, 768, "DPU: Frame buffer scaling error (non-integral ratio)\n", 0},
                 {1024, 2048, 2048, "DPU: Frame buffer scaling error (larger than the primary)\n", 0},
                 {768, 256, 256, "DPU: Frame buffer scaling error (non-POT ratio)\n", 0}};
    for (const Case& c : cases)
    {
        sink.clear();
        primary.width = primary.height = c.primarySide;
        RecordingFrameBuffer other;
        other.width = c.width;
        other.height = c.height;
        m.context->setFrameBuffer(1, &other);
        EXPECT_EQ(m.context->frameBufferScales[1], c.scale) << c.width;
        if (c.message)
            EXPECT_EQ(sink.all(), c.message);
        else
            EXPECT_EQ(sink.all(), "");
        m.context->setFrameBuffer(1, nullptr);
    }
    m.context->setFrameBuffer(0, nullptr);
}

TEST(DPURegion, EmitsBlocksRowByRowWithLaneMasks)
{
    ContextMachine m;
    ASSERT_TRUE(m.bind(Assembler().op("FBSTORE", {0, 0}).op("END"), 16, 0, 2));
    ASSERT_EQ(m.context->blockCapacity, 64u);
    RecordingFrameBuffer recorder;
    m.context->setFrameBuffer(0, &recorder);

    // A 32 x 32 square: 64 blocks, one full batch inside the loop and nothing left for the end.
    QsSpannedPolygon::ScanState state;
    state.sampleLow = state.sampleHigh = 0.5f;
    state.spans.pushBack({0.0f, 0.0f, 32.0f, 32.0f, 0.0f, 32.0f});
    state.columnStart = state.rowStart = 0;
    state.columnEnd = state.rowEnd = 32;
    DPURegion region;
    region.x0 = region.y0 = 0;
    region.x1 = region.y1 = 32;
    region.scan = &state;
    int32_t pixels = 0;
    EXPECT_EQ(m.context->executeRegion(region, pixels), 64u);
    EXPECT_EQ(pixels, 32 * 32);
    EXPECT_EQ(recorder.stores, 1u);
    EXPECT_EQ(m.context->blockCount, 0u);

    // Starting at x = -3 and y = 1: the first block column is -1, the first block row starts at its row 1.
    recorder.blocks.clear();
    state.spans.clear();
    state.spans.pushBack({1.0f, -3.0f, 6.0f, 3.0f, -3.0f, 6.0f});
    state.columnStart = -3;
    state.columnEnd = 6;
    state.rowStart = 1;
    state.rowEnd = 3;
    region.x0 = -3;
    region.x1 = 6;
    region.y0 = 1;
    region.y1 = 3;
    EXPECT_EQ(m.context->executeRegion(region, pixels), 3u);
    EXPECT_EQ(pixels, 2 * 9);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[0].column, -1);
    EXPECT_EQ(recorder.blocks[0].mask, 0x0EE0); // columns 1-3 of rows 1 and 2
    EXPECT_EQ(recorder.blocks[1].column, 0);
    EXPECT_EQ(recorder.blocks[1].mask, 0x0FF0);
    EXPECT_EQ(recorder.blocks[2].column, 1);
    EXPECT_EQ(recorder.blocks[2].mask, 0x0330); // columns 4 and 5
    m.context->setFrameBuffer(0, nullptr);

    region.x1 = region.x0;
    EXPECT_EQ(m.context->executeRegion(region, pixels), 0u);
    EXPECT_EQ(pixels, 0);
}

TEST(DPURegion, TextureCoordinatesAtPixelCentres)
{
    ContextMachine m;
    ASSERT_TRUE(m.bind(Assembler().op("FBSTORE", {0, 0}).op("FBSTORE", {0, 1}).op("END"), 2, 0, 2));
    struct LaneRecorder : RecordingFrameBuffer
    {
        std::vector<std::vector<float>> values;
        void storeBlocks(DPUContext& c, uint8_t, uint8_t reg, const uint8_t* active, uint32_t count) override
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                std::vector<float> lanes(16);
                std::memcpy(lanes.data(), c.vectorBlock(reg, active[i]), 64);
                values.push_back(lanes);
            }
        }
    } recorder;
    m.context->setFrameBuffer(0, &recorder);
    QsSpannedPolygon::ScanState state;
    state.sampleLow = state.sampleHigh = 0.5f;
    state.spans.pushBack({4.0f, 2.0f, 12.0f, 8.0f, 2.0f, 12.0f});
    state.columnStart = 2;
    state.columnEnd = 12;
    state.rowStart = 4;
    state.rowEnd = 8;
    DPURegion region;
    region.x0 = 2;
    region.x1 = 12;
    region.y0 = 4;
    region.y1 = 8;
    region.scan = &state;
    const float transform[6] = {0.25f, 0.0f, 1.0f, 0.0f, 0.5f, -2.0f};
    std::memcpy(region.texTransform, transform, sizeof(transform));
    int32_t pixels = 0;
    EXPECT_EQ(m.context->executeRegionWithTexCoords(region, pixels), 3u);
    EXPECT_EQ(pixels, 40);
    ASSERT_EQ(recorder.values.size(), 6u); // u of three blocks, then v of three blocks
    for (uint32_t b = 0; b < 3; ++b)
    {
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            float px = float(4 * b + (lane & 3)) + 0.5f;
            float py = float(4 + (lane >> 2)) + 0.5f;
            EXPECT_FLOAT_EQ(recorder.values[b][lane], 0.25f * px + 1.0f) << b << "." << lane;
            EXPECT_FLOAT_EQ(recorder.values[3 + b][lane], 0.5f * py - 2.0f) << b << "." << lane;
        }
    }
    m.context->setFrameBuffer(0, nullptr);
}
