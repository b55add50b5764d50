#include <gtest/gtest.h>

#include "DPUTestHarness.h"
#include "support/CaptureLogSink.h"

using DPUTestHarness::Assembler;
using DPUTestHarness::makeProgram;
using testutil::CaptureLogSink;

TEST(DPUProgram, ValidationFailuresAreReportedAndRefusedByTheContext)
{
    struct Case
    {
        const char* name;
        Assembler code;
        const char* message;
        CaptureLogSink::Channel channel;
    };
    Assembler pushes;
    for (int i = 0; i < 5; ++i)
        pushes.op("PUSHEXEC");
    std::vector<Case> cases = {
        {"after END", Assembler().op("END").op("NOP"), "DPU program has instructions after END; they will be ignored\n",
         CaptureLogSink::Channel::Warning},
        {"five pushes", pushes, "DPU program performs PUSHEXEC[A] beyond the stack limit\n",
         CaptureLogSink::Channel::Error},
        {"pop first", Assembler().op("POPEXEC").op("END"), "DPU program performs POPEXEC[_LOOP] on an empty stack\n",
         CaptureLogSink::Channel::Error},
        {"flip first", Assembler().op("FLIPEXEC").op("END"), "DPU program performs FLIPEXEC on an empty stack\n",
         CaptureLogSink::Channel::Error},
        {"kill beyond", Assembler().op("PUSHEXEC").op("KILLEXEC", {2}).op("POPEXEC").op("END"),
         "DPU program performs KILLEXEC #2 on a stack with only 1 entries\n", CaptureLogSink::Channel::Warning},
        {"no end", Assembler().op("ADD", {0, 1, 1}), "DPU program has no END\n", CaptureLogSink::Channel::Error},
        {"open stack", Assembler().op("PUSHEXEC").op("END"), "DPU program exits with a non-empty EXEC stack\n",
         CaptureLogSink::Channel::Warning},
        {"stray byte", [] { Assembler a; a.op("END"); a.code.insert(a.code.begin(), 9); return a; }(),
         "DPU program has", CaptureLogSink::Channel::Warning},
    };
    DPUContext* context = DPUContext::allocate();
    for (Case& c : cases)
    {
        CaptureLogSink sink;
        auto program = makeProgram(c.code, 4, 4, 4);
        EXPECT_FALSE(program->isValid()) << c.name;
        EXPECT_TRUE(sink.contains(c.message)) << c.name << ": " << sink.all();
        EXPECT_FALSE(context->setProgram(program.get())) << c.name;
        EXPECT_EQ(context->program, nullptr);
    }
    DPUContext::destroy(context);

    CaptureLogSink sink;
    EXPECT_TRUE(makeProgram(Assembler().op("END"), 1, 0, 2)->isValid());
    EXPECT_TRUE(makeProgram(Assembler().op("PUSHEXEC").op("POPEXEC").op("END"), 1, 0, 2)->isValid());
    EXPECT_TRUE(makeProgram(Assembler(), 1, 0, 2)->isValid());
    EXPECT_EQ(sink.all(), "");
}

TEST(DPUProgram, OperandIndexesAreCheckedAgainstCountsAndConstants)
{
    CaptureLogSink sink;
    Assembler code;
    code.op("GADD", {0, 0, 0x100 + 3}).op("END");
    auto three = makeProgram(code, 1, 0, 2, {1, 2, 3});
    EXPECT_FALSE(three->isValid());
    EXPECT_TRUE(sink.contains("DPU program tries to use a Global ALU register with index 259, which is too large\n"));
    EXPECT_TRUE(sink.contains(" --> GADD"));
    sink.clear();
    auto four = makeProgram(code, 1, 0, 2, {1, 2, 3, 4});
    EXPECT_TRUE(four->isValid());
    EXPECT_TRUE(four->isRegisterUsed(DPUISA::KIND_G, 0));
    EXPECT_FALSE(four->isRegisterUsed(DPUISA::KIND_G, 3));
    auto badVector = makeProgram(Assembler().op("ADD", {0, 1, 4}).op("END"), 4, 0, 2);
    EXPECT_FALSE(badVector->isValid());
    EXPECT_TRUE(sink.contains("Vector ALU register with index 4"));
    auto unknown = makeProgram([] { Assembler a; a.code = {0xCD, 0x02, 0, 0}; return a; }(), 1, 0, 2);
    EXPECT_FALSE(unknown->isValid());
    EXPECT_TRUE(sink.contains("DPU program contains illegal instructions\n"));
    auto overflow = makeProgram([] { Assembler a; a.code = {83, 0, 1}; return a; }(), 4, 0, 2);
    EXPECT_FALSE(overflow->isValid());
    EXPECT_TRUE(sink.contains("DPU program overflows its own buffer\n"));
}

TEST(DPUProgram, DisassemblyUsesSymbolsAndConstantForms)
{
    auto symbols = std::make_unique<DPUSymbolTable>();
    symbols->symbols.push_back({DPUISA::KIND_R, 2, "height", 0});
    symbols->symbols.push_back({DPUISA::KIND_G, 5, "count", uint32_t(-7)});
    Assembler code;
    code.op("NEG", {2, 1}).op("FMOV", {2, 2}).op("GBMOV", {0, 0x100}).op("GBMOV", {0, 0x101}).op("GBMOV", {0, 0x102})
        .op("GMOV", {1, 0x103}).op("GFMOV", {1, 0x104}).op("GMOV", {1, 0x1FF}).op("KILLEXEC", {0}).op("END");
    float half = 0.5f;
    uint32_t halfBits;
    std::memcpy(&halfBits, &half, 4);
    auto program = makeProgram(code, 4, 4, 2, {0xFFFFFFFFu, 0, 1, uint32_t(-12), halfBits}, std::move(symbols));
    std::string listing = program->getListing();
    const uint32_t width = DPUISA::getInstance().getMaxMnemonicLength() + 3;
    auto line = [&](const char* mnemonic, const char* operands) {
        std::string text = mnemonic;
        text.append(width - text.size(), ' ');
        return text + operands;
    };
    EXPECT_NE(listing.find(line("NEG", "'height',R1")), std::string::npos) << listing;
    EXPECT_NE(listing.find(line("FMOV", "F2,F2")), std::string::npos);
    EXPECT_NE(listing.find(line("GBMOV", "GB0,#T")), std::string::npos);
    EXPECT_NE(listing.find(line("GBMOV", "GB0,#F")), std::string::npos);
    EXPECT_NE(listing.find(line("GBMOV", "GB0,#<BADBOOL 1>")), std::string::npos);
    EXPECT_NE(listing.find(line("GMOV", "G1,#-12")), std::string::npos);
    EXPECT_NE(listing.find(line("GFMOV", "GF1,#0.500000")), std::string::npos);
    EXPECT_NE(listing.find(line("GMOV", "G1,#<BADINDEX 255>")), std::string::npos);
    EXPECT_NE(listing.find(line("KILLEXEC", "#0")), std::string::npos);
    EXPECT_EQ(listing.find("      " + line("SVAR", "R2,'height'") + "\n"), 0u) << listing;
    EXPECT_NE(listing.find("      " + line("SVAR", "G5,'count',#-7") + "\n"), std::string::npos);
    // The instruction at byte 26 is listed with the offset 001A.
    EXPECT_NE(listing.find("\n001A: " + line("GMOV", "G1,#-12")), std::string::npos) << listing;
    EXPECT_EQ(program->getInitialGlobals().size(), 6u);
    EXPECT_EQ(program->getInitialGlobals()[5], uint32_t(-7));

    std::string text;
    uint8_t unknown[2] = {0xCD, 0x02};
    EXPECT_FALSE(program->disassembleInstruction(unknown, unknown + 2, text, nullptr));
    EXPECT_EQ(text, "!!UNKNOWN_OPCODE[717]");
    uint8_t truncated[3] = {83, 0, 1};
    EXPECT_FALSE(program->disassembleInstruction(truncated, truncated + 3, text, nullptr));
    EXPECT_EQ(text, line("ADD", "!!TRUNCATED_INSTRUCTION"));
    EXPECT_FALSE(program->disassembleInstruction(truncated, truncated + 1, text, nullptr));
    EXPECT_EQ(text, "!!TRUNCATED_INSTRUCTION");
}

TEST(DPUProgram, ListingPrintsAnnotationsAndGroupsAndHashDiffersPerObject)
{
    auto symbols = std::make_unique<DPUSymbolTable>();
    symbols->symbols.push_back({DPUISA::KIND_GF, 0, "scale", 0x3F800000u});
    symbols->symbols.push_back({DPUISA::KIND_GB, 1, "flag", 1});
    DPUSymbolTable::Group group;
    group.texts[0] = "a";
    group.texts[1] = "b";
    group.firstSymbol = 0;
    group.symbolCount = 2;
    symbols->groups.push_back(group);
    auto info = std::make_unique<DPUDebugInfo>();
    DPUDebugInfo::Annotation position;
    position.kind = 0;
    position.codeOffset = 0;
    position.text = "x.qsl";
    position.value = 3;
    DPUDebugInfo::Annotation var;
    var.kind = 3;
    var.codeOffset = 2;
    var.text = "v";
    var.registers = {4, 5};
    info->annotations = {position, var};
    Assembler code;
    code.op("NOP").op("END");
    DPUProgram program(code.code.data(), uint32_t(code.code.size()), nullptr, 0, 1, 2, 2, 0, std::move(symbols),
                       std::move(info));
    CaptureLogSink sink;
    program.printListing();
    std::string all = sink.all();
    EXPECT_NE(all.find("'scale',#1.000000\n"), std::string::npos) << all;
    EXPECT_NE(all.find("'flag',#1\n"), std::string::npos);
    EXPECT_NE(all.find("'a','b','','scale','flag'\n"), std::string::npos);
    EXPECT_NE(all.find("      ; file 'x.qsl' line 3\n0000: NOP"), std::string::npos) << all;
    EXPECT_NE(all.find("      ; place var 'v' in [IR4,IR5]\n0002: END"), std::string::npos) << all;
    EXPECT_EQ(program.getListing().find(";"), std::string::npos);

    DPUProgram twin(code.code.data(), uint32_t(code.code.size()), nullptr, 0, 1, 2, 2, 0);
    EXPECT_NE(program.getHash(), 0u);
    EXPECT_EQ(program.getHash(), program.getHash());
    EXPECT_NE(program.getHash(), twin.getHash());
}
