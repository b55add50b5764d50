#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shader/QsTSymbol.h"

namespace
{
class IrProgramTest : public IrFixture
{
protected:
    std::string listing(const IrFunction& f) { return f.formatListing(); }
};

// Every line reads back into the instruction it lists, so the listing is a fixture language.
TEST_F(IrProgramTest, ListingLinesRoundTrip)
{
    IrFunction* then = mProgram.createFunction(IrFunction::KIND_BRANCH);
    ASSERT_EQ(then->index, 1u);
    const char* lines[] = {
        "MOV         R1{float x},#1.500000f",
        "ADDf        R2(float),R1{float x},#2.000000f",
        "ADDi        R3(int),R4(int),#-7",
        "ADDu        R5(uint),R5(uint),#4000000000U",
        "ANDb        R6(bool),#true,#false",
        "SCOND       (),SECTION1",
        "COND        (R7(float),R8(float)), R6(bool),SECTION1,NULL, R1{float x},R2(float), R3(int)",
        "LOOP        R9(float), R6(bool),SECTION1, R2(float), R3(int),R4(int)",
        "EXTRACT     R10{float2 v_xy},R11{float4 v},#<xy>",
        "EXTRACT     R12(float),R13(float4x3),#<_m12>",
        "MOV         R14(float3),UNINIT(float3)",
        "MOV         --,UNINIT",
        "GLOBALREF   R15(float4),$GLOBAL3",
        "GLOBALREF   R16(float4),cbPerFrame",
        "RETURN      (),R2(float)",
        "SETDEPTHGREATEREQOUTPUT(),R2(float)",
        "INPUT       ()",
        "ZEROINIT    R17(min16int)",
        "MOV         R99(<NULL TYPE>),#0",
    };
    for (const char* line : lines)
    {
        IrCode code(&mProgram);
        load(code, line);
        std::string text;
        mMain->formatInstruction(code.instructions[0], text);
        EXPECT_EQ(text, line);
    }
}

TEST_F(IrProgramTest, ListingOfUnknownOpcodeRegisterWithoutEntryAndSymbol)
{
    uint32_t unknown[] = {0xE6, 0};
    std::string text;
    mMain->formatInstruction(unknown, text);
    EXPECT_EQ(text, "?000000E6?  ()");

    ArenaAllocator& arena = mArena;
    QsTFunction* callee = newInArena<QsTFunction>(arena, "shade", FullType(), 0, arena);
    uint32_t words[] = {IR_FNCALL, (1u << 16) | 2u, 40u, mProgram.valueOperand(IrValue::makeSymbol(callee)),
                        mProgram.constantOperand(IrValue::makeFloat(0.25f))};
    text.clear();
    mMain->formatInstruction(words, text);
    EXPECT_EQ(text, "FNCALL      R40(<NULL TYPE>),shade,#0.250000f");
}

TEST_F(IrProgramTest, CheckOperandsFollowsSignatures)
{
    struct Case
    {
        const char* line;
        bool ok;
    } cases[] = {
        {"MOV         $GLOBAL1,UNINIT", true},          // Slot and Uninit pass every letter
        {"MOV         R1(float),#1.000000f,#2.000000f", false}, // one source only
        {"MOV         R1(float),SECTION0", false},
        {"MOV         #1,R1(float)", false},            // destination must be a register
        {"RETURNPUSH  ()", true},
        {"RETURNPUSH  (),R1(float)", false},
        {"COND        (R1(float),R2(float),R3(float)), R4(bool),SECTION0,NULL, R1(float)", true},
        {"COND        (), #true,SECTION0,SECTION0", true},
        {"COND        (), #true,SECTION0", false},
        {"SCOND       (),R1(float)", false},
        {"GLOBALREF   R1(float4),cb", true},
        {"GLOBALREF   R1(float4),#1", false},
        {"STORE       (),#1.000000f,R2(float4),cb,#<x>", true},
        {"STORE       (),#1.000000f,#2.000000f", false},
        {"ZEROINIT    R1(float)", true},
        {"ZEROINIT    R1(float),#0", false},
        {"SELECT      R1(float),R2(bool),#1.000000f,R3(float)", true},
        {"SELECT      R1(float),R2(bool),#1.000000f", false},
        {"INPUT       (R1(float),R2(float))", true},
        {"INPUT       (),R1(float)", false},
    };
    for (const Case& c : cases)
    {
        IrCode code(&mProgram);
        load(code, c.line);
        EXPECT_EQ(mMain->checkOperands(code.instructions[0]), c.ok) << c.line;
    }
    uint32_t unknown[] = {230, 0};
    EXPECT_FALSE(mMain->checkOperands(unknown));
}

TEST_F(IrProgramTest, ConstantsAreInternedOnceAndFloatsByTheirBits)
{
    EXPECT_EQ(mProgram.makeConstant(IrValue::makeInt(0)), 0u); // interned by construction
    uint32_t one = mProgram.makeConstant(IrValue::makeInt(1));
    EXPECT_EQ(mProgram.makeConstant(IrValue::makeInt(1)), one);
    EXPECT_NE(mProgram.makeConstant(IrValue::makeUint(1)), one);
    EXPECT_EQ(mProgram.values[one].type, mStore.getScalarType(QsTType::BASE_INT));

    uint32_t nan = mProgram.makeConstant(IrValue::makeFloat(std::nanf("")));
    uint32_t zero = mProgram.makeConstant(IrValue::makeFloat(0.0f));
    uint32_t minusZero = mProgram.makeConstant(IrValue::makeFloat(-0.0f));
    uint32_t oneF = mProgram.makeConstant(IrValue::makeFloat(1.0f));
    EXPECT_NE(nan, zero);
    EXPECT_NE(nan, oneF);
    EXPECT_NE(zero, minusZero);
    EXPECT_EQ(mProgram.makeConstant(IrValue::makeFloat(std::nanf(""))), nan);

    // The same value with another type is another entry; names compare by text.
    IrValue typed = IrValue::makeFloat(1.0f);
    typed.type = mStore.getVectorType(QsTType::BASE_FLOAT, 3);
    EXPECT_NE(mProgram.internValue(typed), oneF);
    char a[] = "member";
    char b[] = "member";
    EXPECT_EQ(mProgram.internValue(IrValue::makeName(a)), mProgram.internValue(IrValue::makeName(b)));
    // Kinds without an equality rule always get their own entry.
    IrValue odd;
    odd.kind = 3;
    EXPECT_NE(mProgram.internValue(odd), mProgram.internValue(odd));
}

TEST_F(IrProgramTest, InsertingMovesAnnotationsAtOrAfterThePosition)
{
    load(*mMain, "MOV         R1(float),#1.000000f\nMOV         R2(float),#2.000000f\n");
    mMain->addScopeMarker(true); // position 2
    mMain->addFunctionMarker("main", false);
    uint32_t words[] = {IR_NOP, 0};
    mMain->insertInstruction(words, 2, 5); // beyond the end: appended, annotations unchanged
    EXPECT_EQ(mMain->size(), 3u);
    EXPECT_EQ(mMain->annotations[0].position, 2u);
    mMain->insertInstruction(words, 2, 0);
    EXPECT_EQ(mMain->annotations[0].position, 3u);
    EXPECT_EQ(mMain->annotations[1].position, 3u);
    EXPECT_EQ(listing(*mMain), "NOP         ()\n"
                               "MOV         R1(float),#1.000000f\n"
                               "MOV         R2(float),#2.000000f\n"
                               "NOP         ()\n");
}

TEST_F(IrProgramTest, PrependAndAppendSpliceBlocksWithTheirAnnotations)
{
    load(*mMain, "MOV         R1(float),#1.000000f\n");
    mMain->addScopeMarker(true); // at 1
    IrCode prologue(&mProgram);
    prologue.addFunctionMarker("main", true); // at 0
    load(prologue, "INPUT       (R0(float),R3(int))\nNOP         ()\n");
    IrCode epilogue(&mProgram);
    load(epilogue, "NOP         ()\n");
    epilogue.addFunctionMarker("main", false); // at 1
    load(epilogue, "RETURN      (),R1(float)\n");

    mMain->prependCode(prologue);
    mMain->appendCode(epilogue);
    EXPECT_EQ(listing(*mMain), "INPUT       (R0(float),R3(int))\n"
                               "NOP         ()\n"
                               "MOV         R1(float),#1.000000f\n"
                               "NOP         ()\n"
                               "RETURN      (),R1(float)\n");
    ASSERT_EQ(mMain->annotations.size(), 3u);
    EXPECT_EQ(mMain->annotations[0].kind, uint32_t(IRA_FUNCTION_MARKER));
    EXPECT_EQ(mMain->annotations[0].position, 0u); // the block's own position
    EXPECT_EQ(mMain->annotations[1].position, 3u); // raised by the two prepended instructions
    EXPECT_EQ(mMain->annotations[2].position, 4u); // raised by the function's count at append
    // Clones, not the block's arrays.
    EXPECT_NE(mMain->instructions[0], prologue.instructions[0]);
}

TEST_F(IrProgramTest, SourcePositionsCollapse)
{
    const char* file = "a.qsl";
    mMain->addSourcePosition(file, 3);
    mMain->addSourcePosition(file, 3); // same text and line: nothing
    mMain->addSourcePosition(file, 4); // same position: overwritten
    ASSERT_EQ(mMain->annotations.size(), 1u);
    EXPECT_EQ(mMain->annotations[0].payload.raw, 4u);
    load(*mMain, "NOP         ()\n");
    mMain->addSourcePosition(file, 5);
    EXPECT_EQ(mMain->annotations.size(), 2u);
}

TEST_F(IrProgramTest, ReplaceRegisterDropsDefinitionsAndRewritesUses)
{
    load(*mMain, "MOV         R1{float a},#1.000000f\n"
                 "ADDf        R2(float),R1{float a},R1{float a}\n"
                 "MOV         R3(float),R1{float a}\n");
    mMain->replaceRegister(1, 7);
    EXPECT_EQ(listing(*mMain), "MOV         --,#1.000000f\n"
                               "ADDf        R2(float),R7{float a},R7{float a}\n"
                               "MOV         R3(float),R7{float a}\n");
    mMain->replaceRegister(7, mProgram.constantOperand(IrValue::makeFloat(2.0f)));
    EXPECT_EQ(listing(*mMain), "MOV         --,#1.000000f\n"
                               "ADDf        R2(float),#2.000000f,#2.000000f\n"
                               "MOV         R3(float),#2.000000f\n");
}

TEST_F(IrProgramTest, RemovingAFunctionRenumbersTheLaterOnes)
{
    IrFunction* a = mProgram.createFunction(IrFunction::KIND_BRANCH);
    IrFunction* b = mProgram.createFunction(IrFunction::KIND_LOOP_BODY);
    IrFunction* c = mProgram.createFunction(IrFunction::KIND_BRANCH);
    EXPECT_EQ(c->index, 3u);
    mProgram.removeFunction(a);
    EXPECT_EQ(mProgram.functions.size(), 3u);
    EXPECT_EQ(b->index, 1u);
    EXPECT_EQ(c->index, 2u);
    EXPECT_EQ(mProgram.nextFunctionIndex, 3u);
    mProgram.removeFunction(a); // no longer listed: ignored
    EXPECT_EQ(mProgram.functions.size(), 3u);
}

TEST_F(IrProgramTest, ReachabilityAndSideEffectsFollowSectionsOfCondAndLoop)
{
    IrFunction* then = mProgram.createFunction(IrFunction::KIND_BRANCH);
    IrFunction* body = mProgram.createFunction(IrFunction::KIND_LOOP_BODY);
    IrFunction* orphan = mProgram.createFunction(IrFunction::KIND_BRANCH);
    load(*mMain, "COND        (), #true,SECTION1,NULL\n");
    load(*then, "LOOP        (), #true,SECTION2\n");
    load(*body, "SETDEPTHOUTPUT(),#1.000000f\n");
    load(*orphan, "STORE       (),#1.000000f,R1(float)\n");
    mMain->markReachable();
    EXPECT_TRUE(then->reachable && body->reachable);
    EXPECT_FALSE(orphan->reachable);
    EXPECT_TRUE(mMain->hasSideEffects());
    body->instructions.clear();
    EXPECT_FALSE(mMain->hasSideEffects());
}

TEST_F(IrProgramTest, RegisterTableEntriesExtendAndMerge)
{
    IrRegisterTable& table = mProgram.registers;
    IrRegisterInfo info;
    info.present = 1;
    info.name = "x";
    table.setEntry(5, info);
    EXPECT_EQ(table.entries.size(), 6u);
    EXPECT_EQ(table.find(3), nullptr);
    table.mergeEntries(3, 5);
    ASSERT_NE(table.find(3), nullptr);
    EXPECT_STREQ(table.find(3)->name, "x");
    table.mergeEntries(8, 9); // neither present: nothing
    EXPECT_EQ(table.find(8), nullptr);
}
} // namespace
