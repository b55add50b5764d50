#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "DPUTestHarness.h"
#include "base/3d/dpu/DPUDebugger.h"

using DPUTestHarness::Assembler;

namespace
{
// The remote side: records every break (source id and line) and answers with the next command.
class RecordingRemote : public ScriptDebugProxyListener
{
public:
    struct Break
    {
        std::string file;
        uint32_t line;
    };
    std::vector<Break> breaks;
    std::function<void(uint32_t breakIndex)> onStop;
    std::function<void(ScriptDebugProxy&)> answer = [](ScriptDebugProxy& proxy) { proxy.resume(); };
    ScriptDebugProxy* proxy = nullptr;
    uint32_t resumed = 0;

    void onBreak(const char* file, uint32_t line, double, const char*, bool) override
    {
        breaks.push_back({file, line});
        if (onStop)
            onStop(uint32_t(breaks.size() - 1));
        answer(*proxy);
    }
    void onResumed() override { ++resumed; }
};

struct DebugMachine
{
    DPUContext* context = DPUContext::allocate();
    DPU_Debugger debugger;
    RecordingRemote remote;
    std::unique_ptr<DPUProgram> program;

    DebugMachine()
    {
        debugger.attach(*context);
        remote.proxy = &debugger.getProxy();
        debugger.getProxy().setListener(&remote, nullptr);
    }
    ~DebugMachine()
    {
        debugger.getProxy().setListener(nullptr, nullptr);
        DPUContext::destroy(context);
    }
    void bind(const Assembler& code)
    {
        program = DPUTestHarness::makeProgram(code, 4, 2, 4, {1});
        ASSERT_TRUE(context->setProgram(program.get()));
    }
    uint16_t opcodeAt(uint32_t offset) const
    {
        const uint8_t* code = program->getCode().data();
        return uint16_t(code[offset] | (code[offset + 1] << 8));
    }
    ScriptDebugValue read(const char* name)
    {
        ScriptDebugKey key = ScriptDebugKey::makeString(name);
        ScriptDebugValue value;
        EXPECT_TRUE(debugger.readLocal(0, &key, 1, value)) << name;
        ScriptDebugKey::free(key);
        return value;
    }
};
}

TEST(DPU_Debugger, BreakpointIsAPatchThatLastsOneBatch)
{
    DebugMachine m;
    Assembler code;
    code.op("PUSHEXEC");
    code.op("ADDG", {1, 1, 0x100});
    const uint32_t loop = code.offset();
    code.op("POPEXEC_LOOP", {0});
    const uint32_t mov = code.offset();
    code.op("MOV", {2, 1}).op("END");
    ASSERT_EQ(loop, 2u + 6u);
    m.bind(code);
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->boolRegister(0)[0] = 0;
    for (uint32_t lane = 0; lane < 16; ++lane)
        m.context->vectorBlock(1, 0)[lane] = 0;

    std::string assemblyId;
    m.remote.onStop = [&](uint32_t index) {
        if (index == 0)
        {
            assemblyId = m.debugger.getSourceId(DPU_Debugger::VIEW_ASSEMBLY);
            ScriptBreakpointRequest popLoop;
            popLoop.id = 1;
            popLoop.file = assemblyId;
            popLoop.line = 2; // the third instruction
            m.debugger.addBreakpoint(popLoop);
            EXPECT_EQ(m.opcodeAt(loop), DPU_Debugger::OPCODE_BREAKPTEXEC);
            ScriptBreakpointRequest move = popLoop;
            move.id = 2;
            move.line = 3;
            m.debugger.addBreakpoint(move);
            EXPECT_EQ(m.opcodeAt(mov), DPU_Debugger::OPCODE_BREAKPT);
            m.debugger.removeBreakpoint(2);
            EXPECT_EQ(m.opcodeAt(mov), 23);
        }
        else
        {
            // Stopped at the breakpoint: the instruction is back until it has executed.
            EXPECT_EQ(m.debugger.getBreakPosition(), m.program->getCode().data() + loop);
            EXPECT_EQ(m.opcodeAt(loop), DPUISA::OP_POPEXEC_LOOP);
        }
    };
    m.debugger.requestBreak();
    m.context->flush();
    ASSERT_EQ(m.remote.breaks.size(), 2u);
    EXPECT_TRUE(std::regex_match(assemblyId, std::regex("DPU:A@0x[0-9a-f]{16}"))) << assemblyId;
    EXPECT_EQ(m.remote.breaks[0].file, assemblyId);
    EXPECT_EQ(m.remote.breaks[0].line, 0u);
    EXPECT_EQ(m.remote.breaks[1].line, 2u);
    for (uint32_t offset : {0u, 2u, loop, mov, mov + 4})
        EXPECT_LT(m.opcodeAt(offset) == 8 || m.opcodeAt(offset) == 10, 1) << offset;
    EXPECT_EQ(m.context->vectorBlock(2, 0)[5], 1u);
    EXPECT_EQ(m.context->traceCallback, nullptr);
}

TEST(DPU_Debugger, ValuesOfTheSelectedPixel)
{
    DebugMachine m;
    m.bind(Assembler().op("MOV", {1, 2}).op("END"));
    for (uint32_t b = 0; b < 3; ++b)
        m.context->appendBlock(int32_t(10 - 2 + b), 2, 0xFFFF);
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t lane = 0; lane < 16; ++lane)
            m.context->vectorBlock(0, b)[lane] = 100 + lane;
    m.context->globals[0] = 0xFFFFFFFFu;
    m.remote.onStop = [&](uint32_t) {
        m.debugger.selectUnit(2, 6); // column 10, row 2
        ScriptDebugValue pixel = m.read("$Pixel");
        ASSERT_EQ(pixel.type, ScriptDebugValue::CUSTOM);
        EXPECT_STREQ(pixel.custom.text, "(42, 9)");
        EXPECT_STREQ(pixel.custom.typeName, "PixelLocation");
        ScriptDebugValue::free(pixel, true);
        ScriptDebugValue unit = m.read("$RunUnit");
        EXPECT_STREQ(unit.custom.text, "2[2,1]");
        ScriptDebugValue::free(unit, true);
        ScriptDebugValue tile = m.read("$Tile");
        EXPECT_STREQ(tile.custom.text, "(10, 2)");
        ScriptDebugValue::free(tile, true);
        EXPECT_EQ(m.read("THREADGROUP_X").integer, 10);
        EXPECT_EQ(m.read("R0").integer, 106);
        EXPECT_EQ(m.read("GB0").type, ScriptDebugValue::BOOLEAN);
        ScriptDebugValue frameBuffer = m.read("FB3");
        EXPECT_STREQ(frameBuffer.custom.text, "<NULL>");
        ScriptDebugValue::free(frameBuffer, true);
        ScriptDebugKey bad = ScriptDebugKey::makeString("R9");
        ScriptDebugValue none;
        EXPECT_FALSE(m.debugger.readLocal(0, &bad, 1, none)); // beyond the program's 4 vector registers
        ScriptDebugKey::free(bad);

        ScriptDebugKey r0 = ScriptDebugKey::makeString("R0");
        EXPECT_TRUE(m.debugger.writeLocal(0, &r0, 1, ScriptDebugValue::makeNumber(2.6)));
        ScriptDebugKey::free(r0);
        std::vector<std::string> locals;
        m.debugger.listLocals(0, locals);
        EXPECT_EQ(locals, (std::vector<std::string>{"$RunUnit", "$Pixel", "$Tile", "R1", "R2"}));
    };
    m.debugger.requestBreak();
    m.context->flush();
    ASSERT_EQ(m.remote.breaks.size(), 1u);
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t lane = 0; lane < 16; ++lane)
            EXPECT_EQ(m.context->vectorBlock(0, b)[lane], b == 2 && lane == 6 ? 3u : 100 + lane) << b << "." << lane;
}

TEST(DPU_Debugger, StepIntoPassesInstructionsOfADisabledLane)
{
    DebugMachine m;
    Assembler code;
    code.op("PUSHEXECA", {0});
    const uint32_t skipped = code.offset();
    code.op("MOV", {1, 2}).op("FLIPEXEC");
    const uint32_t executed = code.offset();
    code.op("MOV", {3, 2});
    const uint32_t pop = code.offset();
    code.op("POPEXEC");
    const uint32_t end = code.offset();
    code.op("END");
    m.bind(code);
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->appendBlock(1, 0, 0xFFFF);
    m.context->boolRegister(0)[0] = 0xFFFE; // lane 0 of block 0 takes the else branch
    m.context->boolRegister(0)[1] = 0xFFFF;
    std::vector<uint32_t> offsets;
    m.remote.onStop = [&](uint32_t) {
        EXPECT_EQ(m.debugger.getViewMode(), DPU_Debugger::VIEW_ASSEMBLY);
        offsets.push_back(uint32_t(m.debugger.getBreakPosition() - m.program->getCode().data()));
    };
    m.remote.answer = [](ScriptDebugProxy& proxy) { proxy.stepInto(); };
    m.debugger.requestBreak();
    m.context->flush();
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0u, executed, pop, end}));
    EXPECT_NE(skipped, executed);
    EXPECT_EQ(m.remote.resumed, 1u); // the program ran to its end while stepping
    EXPECT_EQ(m.context->traceCallback, nullptr);
}

TEST(DPU_Debugger, SourceTextAndCallStackOfTheAssemblyView)
{
    DebugMachine m;
    auto symbols = std::make_unique<DPUSymbolTable>();
    symbols->symbols.push_back({DPUISA::KIND_G, 3, "limit", 12});
    Assembler code;
    code.op("NOP").op("BREAKPT").op("END");
    m.program = DPUTestHarness::makeProgram(code, 2, 0, 2, {}, std::move(symbols));
    ASSERT_TRUE(m.context->setProgram(m.program.get()));
    m.context->appendBlock(0, 0, 1);
    std::string text;
    std::vector<ScriptDebugProxy::ProxyFrame> frames;
    m.remote.onStop = [&](uint32_t) {
        EXPECT_TRUE(m.debugger.getSourceText(m.debugger.getSourceId(DPU_Debugger::VIEW_ASSEMBLY).c_str(), text));
        EXPECT_FALSE(m.debugger.getSourceText("DPU:M@0x0000000000000000", text));
        m.debugger.getCallStack(frames);
        EXPECT_EQ(m.read("limit").integer, 12);
    };
    m.context->flush();
    EXPECT_EQ(text, m.program->getListing());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].line, 1u + 2u); // one symbol line, then the third instruction
    EXPECT_EQ(frames[0].functionName, "0x0004");
}
