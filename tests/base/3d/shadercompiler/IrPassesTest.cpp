// Conditional and loop simplification, common subexpressions, inlining and unrolling and broadcast
// scalarisation of the intermediate program: listing in, the pass, listing out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shader/FullType.h"
#include "base/3d/shader/QsTSymbol.h"
#include "support/CaptureLogSink.h"

namespace
{
struct SectionText
{
    uint32_t kind;
    const char* text;
};

struct PassCase
{
    const char* name;
    const char* main;
    std::vector<SectionText> sections; // SECTION1 first
    const char* expected;
};

class IrPassesTest : public IrFixture
{
protected:
    void resetProgram()
    {
        for (IrFunction* f : mProgram.functions)
            delete f;
        mProgram.functions.clear();
        mProgram.nextFunctionIndex = 0;
        mProgram.registers = IrRegisterTable();
        mProgram.state = IrProgram::STATE_GENERATED;
        mMain = mProgram.createFunction(IrFunction::KIND_MAIN);
    }
    void loadCase(const PassCase& c)
    {
        resetProgram();
        std::vector<IrFunction*> created;
        for (const SectionText& s : c.sections)
            created.push_back(mProgram.createFunction(s.kind));
        load(*mMain, c.main);
        for (size_t i = 0; i < created.size(); ++i)
            load(*created[i], c.sections[i].text);
    }
    std::string listing() const { return mProgram.formatListing(); }
};

constexpr uint32_t BRANCH = IrFunction::KIND_BRANCH;
constexpr uint32_t BODY = IrFunction::KIND_LOOP_BODY;

// ---- conditionals -------------------------------------------------------------------------------

TEST_F(IrPassesTest, FoldConditionals)
{
    const PassCase cases[] = {
        {"a false condition without else arm passes the incoming values on",
         "INPUT       R1(float)\n"
         "COND        R2(float), #false,SECTION1,NULL, R1(float)\n"
         "RETURN      (),R2(float)\n",
         {{BRANCH, "INPUT       R3(float)\nADDf        R4(float),R3(float),#1.000000f\nEXITCOND    (),R4(float)\n"}},
         "SECTION0:\n"
         "INPUT       R1(float)\n"
         "MOV         R2(float),R1(float)\n"
         "RETURN      (),R2(float)\n"
         "SECTION1:\n"
         "INPUT       R3(float)\n"
         "ADDf        R4(float),R3(float),#1.000000f\n"
         "EXITCOND    (),R4(float)\n"},
        {"a true condition becomes the then arm's code, and the arm goes",
         "INPUT       R1(float)\n"
         "COND        R2(float), #true,SECTION1,NULL, R1(float)\n"
         "RETURN      (),R2(float)\n",
         {{BRANCH, "INPUT       R3(float)\nADDf        R4(float),R3(float),#1.000000f\nEXITCOND    (),R4(float)\n"}},
         "SECTION0:\n"
         "INPUT       R1(float)\n"
         "MOV         R3(float),R1(float)\n"
         "ADDf        R4(float),R3(float),#1.000000f\n"
         "MOV         R2(float),R4(float)\n"
         "RETURN      (),R2(float)\n"},
        {"arms that only pass values on become one SELECT per read result",
         "INPUT       (R1(bool),R5(float),R6(float))\n"
         "COND        R2(float), R1(bool),SECTION1,SECTION2, R5(float), R6(float)\n"
         "RETURN      (),R2(float)\n",
         {{BRANCH, "INPUT       (R3(float),R7(float))\nEXITCOND    (),R7(float)\n"},
          {BRANCH, "INPUT       (R4(float),R8(float))\nEXITCOND    (),#2.000000f\n"}},
         "SECTION0:\n"
         "INPUT       (R1(bool),R5(float),R6(float))\n"
         "SELECT      R2(float),R1(bool),R6(float),#2.000000f\n"
         "RETURN      (),R2(float)\n"
         "SECTION1:\n"
         "INPUT       (R3(float),R7(float))\n"
         "EXITCOND    (),R7(float)\n"
         "SECTION2:\n"
         "INPUT       (R4(float),R8(float))\n"
         "EXITCOND    (),#2.000000f\n"},
    };
    for (const PassCase& c : cases)
    {
        loadCase(c);
        EXPECT_TRUE(mMain->foldConditionals()) << c.name;
        EXPECT_EQ(listing(), c.expected) << c.name;
    }
}

TEST_F(IrPassesTest, SimplifySections)
{
    const PassCase cases[] = {
        {"a result nobody reads stays an input of the arms only",
         "INPUT       (R1(bool),R5(float),R6(float))\n"
         "COND        (R2(float),--), R1(bool),SECTION1,SECTION2, R5(float),R6(float)\n"
         "RETURN      (),R2(float)\n",
         {{BRANCH, "INPUT       (R3(float),R7(float))\nADDf        R9(float),R3(float),R7(float)\nEXITCOND    (),R9(float),R7(float)\n"},
          {BRANCH, "INPUT       (R4(float),R8(float))\nEXITCOND    (),R4(float),R8(float)\n"}},
         "SECTION0:\n"
         "INPUT       (R1(bool),R5(float),R6(float))\n"
         "COND        R2(float), R1(bool),SECTION1,SECTION2, R5(float), R6(float)\n"
         "RETURN      (),R2(float)\n"
         "SECTION1:\n"
         "INPUT       (R3(float),R7(float))\n"
         "ADDf        R9(float),R3(float),R7(float)\n"
         "EXITCOND    (),R9(float)\n"
         "SECTION2:\n"
         "INPUT       (R4(float),R8(float))\n"
         "EXITCOND    (),R4(float)\n"},
        {"a constant argument is pushed into the arm",
         "INPUT       R1(bool)\n"
         "COND        R2(float), R1(bool),SECTION1,NULL, #3.000000f\n"
         "RETURN      (),R2(float)\n",
         {{BRANCH, "INPUT       R3(float)\nMULf        R4(float),R3(float),R3(float)\nEXITCOND    (),R4(float)\n"}},
         "SECTION0:\n"
         "INPUT       R1(bool)\n"
         "COND        R2(float), R1(bool),SECTION1,NULL, #3.000000f\n"
         "RETURN      (),R2(float)\n"
         "SECTION1:\n"
         "INPUT       --\n"
         "MULf        R4(float),#3.000000f,#3.000000f\n"
         "EXITCOND    (),R4(float)\n"},
        {"a loop variable set to a constant that the body passes back is that constant",
         "INPUT       R9(bool)\n"
         "LOOP        (R2(float),R6(float)), R9(bool),SECTION1, #1.000000f,#0.000000f\n"
         "RETURN      (),R2(float),R6(float)\n",
         {{BODY, "INPUT       (R3(float),R7(float))\n"
                 "ADDf        R8(float),R7(float),R3(float)\n"
                 "CMPLTf      R5(bool),R8(float),#4.000000f\n"
                 "RELOOP      (),R5(bool),#1.000000f,R8(float)\n"}},
         "SECTION0:\n"
         "INPUT       R9(bool)\n"
         "LOOP        R6(float), R9(bool),SECTION1, #0.000000f\n"
         "RETURN      (),#1.000000f,R6(float)\n"
         "SECTION1:\n"
         "INPUT       R7(float)\n"
         "ADDf        R8(float),R7(float),#1.000000f\n"
         "CMPLTf      R5(bool),R8(float),#4.000000f\n"
         "RELOOP      (),R5(bool),R8(float)\n"},
        {"the loop condition itself is true inside and false after the loop; an input without reader goes",
         "INPUT       (R1(bool),R4(float))\n"
         "LOOP        R2(bool), R1(bool),SECTION1, R1(bool), R4(float)\n"
         "RETURN      (),R2(bool)\n",
         {{BODY, "INPUT       (R3(bool),--)\n"
                 "CVTB2F      R7(float),R3(bool)\n"
                 "CMPLTf      R5(bool),R7(float),#4.000000f\n"
                 "RELOOP      (),R5(bool),R5(bool)\n"}},
         "SECTION0:\n"
         "INPUT       (R1(bool),R4(float))\n"
         "LOOP        (), R1(bool),SECTION1\n"
         "RETURN      (),#false\n"
         "SECTION1:\n"
         "INPUT       ()\n"
         "CVTB2F      R7(float),#true\n"
         "CMPLTf      R5(bool),R7(float),#4.000000f\n"
         "RELOOP      (),R5(bool)\n"},
    };
    for (const PassCase& c : cases)
    {
        loadCase(c);
        EXPECT_TRUE(mMain->simplifySections()) << c.name;
        EXPECT_EQ(listing(), c.expected) << c.name;
        EXPECT_FALSE(mMain->simplifySections()) << c.name << ": a second run changes nothing";
    }
}

// ---- common subexpressions ----------------------------------------------------------------------

TEST_F(IrPassesTest, CommonSubexpressions)
{
    const PassCase cases[] = {
        {"the second of two equal additions reuses the first",
         "INPUT       (R1(float),R2(float))\n"
         "ADDf        R3(float),R1(float),R2(float)\n"
         "ADDf        R4(float),R1(float),R2(float)\n"
         "MULf        R5(float),R3(float),R4(float)\n"
         "RETURN      (),R5(float)\n",
         {},
         "SECTION0:\n"
         "INPUT       (R1(float),R2(float))\n"
         "ADDf        R3(float),R1(float),R2(float)\n"
         "ADDf        --,R1(float),R2(float)\n"
         "MULf        R5(float),R3(float),R3(float)\n"
         "RETURN      (),R5(float)\n"},
        {"a double negation is its operand; NOTu is not folded",
         "INPUT       (R1(float),R2(uint))\n"
         "NEGf        R3(float),R1(float)\n"
         "NEGf        R4(float),R3(float)\n"
         "NOTu        R5(uint),R2(uint)\n"
         "NOTu        R6(uint),R5(uint)\n"
         "RETURN      (),R4(float),R6(uint)\n",
         {},
         "SECTION0:\n"
         "INPUT       (R1(float),R2(uint))\n"
         "NEGf        R3(float),R1(float)\n"
         "NEGf        --,R3(float)\n"
         "NOTu        R5(uint),R2(uint)\n"
         "NOTu        R6(uint),R5(uint)\n"
         "RETURN      (),R1(float),R6(uint)\n"},
        {"chains of constant additions and subtractions combine their constants",
         "INPUT       (R1(int),R2(float))\n"
         "ADDi        R3(int),R1(int),#3\n"
         "ADDi        R4(int),#4,R3(int)\n"
         "SUBf        R5(float),R2(float),#1.000000f\n"
         "SUBf        R6(float),R5(float),#2.000000f\n"
         "RETURN      (),R4(int),R6(float)\n",
         {},
         "SECTION0:\n"
         "INPUT       (R1(int),R2(float))\n"
         "ADDi        R3(int),R1(int),#3\n"
         "ADDi        R4(int),R1(int),#7\n"
         "SUBf        R5(float),R2(float),#1.000000f\n"
         "SUBf        R6(float),R2(float),#3.000000f\n"
         "RETURN      (),R4(int),R6(float)\n"},
        {"integer divisors whose product wraps around are not combined",
         "INPUT       (R1(int),R2(uint))\n"
         "DIVi        R3(int),R1(int),#65536\n"
         "DIVi        R4(int),R3(int),#65536\n"
         "DIVu        R5(uint),R2(uint),#2U\n"
         "DIVu        R6(uint),R5(uint),#3U\n"
         "RETURN      (),R4(int),R6(uint)\n",
         {},
         "SECTION0:\n"
         "INPUT       (R1(int),R2(uint))\n"
         "DIVi        R3(int),R1(int),#65536\n"
         "DIVi        R4(int),R3(int),#65536\n"
         "DIVu        R5(uint),R2(uint),#2U\n"
         "DIVu        R6(uint),R2(uint),#6U\n"
         "RETURN      (),R4(int),R6(uint)\n"},
        {"copies of an uninitialised value are never merged",
         "INPUT       ()\n"
         "MOV         R1(float),UNINIT\n"
         "MOV         R2(float),UNINIT\n"
         "RETURN      (),R1(float),R2(float)\n",
         {},
         "SECTION0:\n"
         "INPUT       ()\n"
         "MOV         R1(float),UNINIT\n"
         "MOV         R2(float),UNINIT\n"
         "RETURN      (),R1(float),R2(float)\n"},
        {"conditionals whose arms compute the same thing are merged",
         "INPUT       (R1(bool),R2(float))\n"
         "COND        R3(float), R1(bool),SECTION1,NULL, R2(float)\n"
         "COND        R4(float), R1(bool),SECTION2,NULL, R2(float)\n"
         "RETURN      (),R3(float),R4(float)\n",
         {{BRANCH, "INPUT       R5(float)\nADDf        R6(float),R5(float),#1.000000f\nEXITCOND    (),R6(float)\n"},
          {BRANCH, "INPUT       R7(float)\nADDf        R8(float),R7(float),#1.000000f\nEXITCOND    (),R8(float)\n"}},
         "SECTION0:\n"
         "INPUT       (R1(bool),R2(float))\n"
         "COND        R3(float), R1(bool),SECTION1,NULL, R2(float)\n"
         "COND        --, R1(bool),SECTION2,NULL, R2(float)\n"
         "RETURN      (),R3(float),R3(float)\n"
         "SECTION1:\n"
         "INPUT       R5(float)\n"
         "ADDf        R6(float),R5(float),#1.000000f\n"
         "EXITCOND    (),R6(float)\n"
         "SECTION2:\n"
         "INPUT       R7(float)\n"
         "ADDf        R8(float),R7(float),#1.000000f\n"
         "EXITCOND    (),R8(float)\n"},
        {"arms that store are never equal",
         "INPUT       (R1(bool),R2(float))\n"
         "COND        R3(float), R1(bool),SECTION1,NULL, R2(float)\n"
         "COND        R4(float), R1(bool),SECTION2,NULL, R2(float)\n"
         "RETURN      (),R3(float),R4(float)\n",
         {{BRANCH, "INPUT       R5(float)\nSTORE       (),R5(float),R5(float)\nEXITCOND    (),R5(float)\n"},
          {BRANCH, "INPUT       R7(float)\nSTORE       (),R7(float),R7(float)\nEXITCOND    (),R7(float)\n"}},
         nullptr},
    };
    for (const PassCase& c : cases)
    {
        loadCase(c);
        std::string before = listing();
        bool changed = mMain->eliminateCommonSubexpressions();
        EXPECT_EQ(listing(), c.expected != nullptr ? std::string(c.expected) : before) << c.name;
        EXPECT_EQ(changed, listing() != before) << c.name;
    }
}

TEST_F(IrPassesTest, CommonSubexpressionTypeMismatch)
{
    struct Case
    {
        const char* main;
        bool logged;
    } cases[] = {
        {"INPUT       R1(float)\n"
         "NEGf        R2(float),R1(float)\n"
         "NEGf        R3(half),R1(float)\n"
         "RETURN      (),R2(float),R3(half)\n",
         true},
        {"INPUT       R1(float)\n"
         "BROADCAST   R2(float2),R1(float)\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "RETURN      (),R2(float2),R3(float4)\n",
         false},
    };
    for (const Case& c : cases)
    {
        loadCase({"", c.main, {}, ""});
        std::string before = listing();
        testutil::CaptureLogSink sink;
        EXPECT_FALSE(mMain->eliminateCommonSubexpressions()) << c.main;
        EXPECT_EQ(listing(), before);
        std::string log = sink.all();
        EXPECT_EQ(log.find("Error: Register type mismatch. ") != std::string::npos, c.logged) << log;
    }
}

// ---- broadcasts ---------------------------------------------------------------------------------

TEST_F(IrPassesTest, ScalariseBroadcasts)
{
    const PassCase cases[] = {
        {"arithmetic on two broadcasts is done on the scalars",
         "INPUT       (R1(float),R2(float))\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "BROADCAST   R4(float4),R2(float)\n"
         "ADDf        R5(float4),R3(float4),R4(float4)\n"
         "RETURN      (),R5(float4)\n",
         {},
         "SECTION0:\n"
         "INPUT       (R1(float),R2(float))\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "BROADCAST   R4(float4),R2(float)\n"
         "ADDf        R6(float),R1(float),R2(float)\n"
         "BROADCAST   R5(float4),R6(float)\n"
         "RETURN      (),R5(float4)\n"},
        {"a constant operand stays a constant",
         "INPUT       R1(float)\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "MULf        R5(float4),R3(float4),#2.000000f\n"
         "RETURN      (),R5(float4)\n",
         {},
         "SECTION0:\n"
         "INPUT       R1(float)\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "MULf        R6(float),R1(float),#2.000000f\n"
         "BROADCAST   R5(float4),R6(float)\n"
         "RETURN      (),R5(float4)\n"},
        {"components of a broadcast are a broadcast",
         "INPUT       R1(float)\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "EXTRACT     R4(float2),R3(float4),#<xy>\n"
         "RETURN      (),R4(float2)\n",
         {},
         "SECTION0:\n"
         "INPUT       R1(float)\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "BROADCAST   R4(float2),R1(float)\n"
         "RETURN      (),R4(float2)\n"},
        {"a genuine vector operand keeps the operation",
         "INPUT       (R1(float),R2(float4))\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "ADDf        R5(float4),R3(float4),R2(float4)\n"
         "RETURN      (),R5(float4)\n",
         {},
         nullptr},
        {"a selection on a vector condition is not uniform",
         "INPUT       (R1(float),R2(bool4))\n"
         "BROADCAST   R3(float4),R1(float)\n"
         "SELECT      R5(float4),R2(bool4),R3(float4),#0.000000f\n"
         "RETURN      (),R5(float4)\n",
         {},
         nullptr},
    };
    for (const PassCase& c : cases)
    {
        loadCase(c);
        std::string before = listing();
        bool changed = mMain->scalariseBroadcasts();
        EXPECT_EQ(listing(), c.expected != nullptr ? std::string(c.expected) : before) << c.name;
        EXPECT_EQ(changed, c.expected != nullptr) << c.name;
    }
}

// ---- inlining and unrolling ---------------------------------------------------------------------

class IrInliningTest : public IrPassesTest
{
protected:
    // A function symbol whose program the store keeps under its unique name.
    QsTFunction* declare(const char* name, IrProgram* program)
    {
        FullType none;
        QsTFunction* function = newInArena<QsTFunction>(mArena, name, none, 0, mArena);
        if (program != nullptr)
            mStore.addNamedFunction<IrProgram>(function->getUniqueName(), program);
        return function;
    }
    void setCallee(uint32_t position, const QsTFunction* function)
    {
        uint32_t* call = mMain->instructions[position];
        call[2 + irDestCount(call)] = mProgram.valueOperand(IrValue::makeSymbol(function));
    }
};

TEST_F(IrInliningTest, QislFunctionIsOptimisedOnceAndInlinedPerCall)
{
    IrProgram* callee = new IrProgram(&mStore, "twice");
    IrFunction* body = callee->createFunction(IrFunction::KIND_MAIN);
    // The callee is written with its own registers.
    body->emit(IR_INPUT, {callee->allocRegister("x", mStore.getScalarType(QsTType::BASE_FLOAT))}, {});
    uint32_t sum = callee->allocRegister("", mStore.getScalarType(QsTType::BASE_FLOAT));
    body->emit(IR_ADDf, {sum}, {0, 0}); // x + x
    body->emit(IR_RETURN, {}, {sum});
    QsTFunction* twice = declare("twice", callee);
    load(*mMain, "INPUT       (R1(float),R2(float))\n"
                 "FNCALL      R3(float),callee,R1(float)\n"
                 "FNCALL      R4(float),callee,R2(float)\n"
                 "RETURN      (),R3(float),R4(float)\n");
    setCallee(1, twice);
    setCallee(2, twice);
    EXPECT_TRUE(mMain->inlineCallsAndUnroll(mStore, mProgram.calledPrograms));
    EXPECT_EQ(callee->state, IrProgram::STATE_OPTIMISED);
    EXPECT_EQ(mProgram.functions.size(), 1u) << "the clones are removed";
    std::string text = listing();
    EXPECT_EQ(text.find("FNCALL"), std::string::npos) << text;
    // Two copies, each with registers of its own, fed and drained by copies.
    EXPECT_EQ(text,
              "SECTION0:\n"
              "INPUT       (R1(float),R2(float))\n"
              "MOV         R5{float x},R1(float)\n"
              "ADDf        R6(float),R5{float x},R5{float x}\n"
              "MOV         R3(float),R6(float)\n"
              "MOV         R7{float x},R2(float)\n"
              "ADDf        R8(float),R7{float x},R7{float x}\n"
              "MOV         R4(float),R8(float)\n"
              "RETURN      (),R3(float),R4(float)\n");
    EXPECT_TRUE(mProgram.calledPrograms.empty());
}

TEST_F(IrInliningTest, ExternalAndUnknownCallees)
{
    struct Case
    {
        const char* name;
        bool known;
        uint8_t externalFlag;
        bool hasResult;
        uint32_t opcode;
    } cases[] = {
        {"external with the flag stays a plain call", true, 1, true, IR_FNCALL},
        {"external without the flag has side effects", true, 0, true, IR_FNCALL_SFX},
        {"unknown without results has side effects", false, 0, false, IR_FNCALL_SFX},
        {"unknown with results stays", false, 0, true, IR_FNCALL},
    };
    for (const Case& c : cases)
    {
        resetProgram();
        mProgram.calledPrograms.clear();
        IrProgram* callee = nullptr;
        if (c.known)
        {
            callee = new IrProgram(&mStore, c.name);
            callee->externalName = "target_function";
            callee->externalFlag = c.externalFlag;
        }
        QsTFunction* function = declare(c.name, callee);
        load(*mMain, c.hasResult ? "INPUT       R1(float)\nFNCALL      R2(float),f,R1(float)\nRETURN      (),R2(float)\n"
                                 : "INPUT       R1(float)\nFNCALL      (),f,R1(float)\nRETURN      ()\n");
        setCallee(1, function);
        EXPECT_FALSE(mMain->inlineCallsAndUnroll(mStore, mProgram.calledPrograms)) << c.name;
        EXPECT_EQ(mMain->instructions[1][0], c.opcode) << c.name;
        EXPECT_EQ(mProgram.calledPrograms.size(), c.known ? 1u : 0u) << c.name;
        // A second pass lists the program once.
        mMain->inlineCallsAndUnroll(mStore, mProgram.calledPrograms);
        EXPECT_EQ(mProgram.calledPrograms.size(), c.known ? 1u : 0u) << c.name;
    }
}

TEST_F(IrInliningTest, LoopsWithKnownTripCountsAreUnrolled)
{
    const char* body = "INPUT       (R3(int),R6(int))\n"
                       "ADDi        R4(int),R3(int),R6(int)\n"
                       "CMPLTi      R5(bool),R4(int),#9\n"
                       "RELOOP      (),R5(bool),R4(int)\n";
    const char* mainText = "INPUT       R1(int)\n"
                           "LOOP        R2(int), #true,SECTION1, #0, R1(int)\n"
                           "RETURN      (),R2(int)\n";
    struct Case
    {
        int32_t count;
        const char* expected;
    } cases[] = {
        {1,
         "SECTION0:\n"
         "INPUT       R1(int)\n"
         "MOV         R7(int),#0\n"
         "MOV         R8(int),R1(int)\n"
         "ADDi        R9(int),R7(int),R8(int)\n"
         "CMPLTi      R10(bool),R9(int),#9\n"
         "MOV         R2(int),R9(int)\n"
         "RETURN      (),R2(int)\n"},
        {3,
         "SECTION0:\n"
         "INPUT       R1(int)\n"
         "MOV         R7(int),#0\n"
         "MOV         R8(int),R1(int)\n"
         "ADDi        R9(int),R7(int),R8(int)\n"
         "CMPLTi      R10(bool),R9(int),#9\n"
         "MOV         R11(int),R9(int)\n"
         "MOV         R12(int),R1(int)\n"
         "ADDi        R13(int),R11(int),R12(int)\n"
         "CMPLTi      R14(bool),R13(int),#9\n"
         "MOV         R15(int),R13(int)\n"
         "MOV         R16(int),R1(int)\n"
         "ADDi        R17(int),R15(int),R16(int)\n"
         "CMPLTi      R18(bool),R17(int),#9\n"
         "MOV         R2(int),R17(int)\n"
         "RETURN      (),R2(int)\n"},
    };
    for (const Case& c : cases)
    {
        loadCase({"", mainText, {{BODY, body}}, ""});
        mProgram.functions[1]->unrollCount = c.count;
        EXPECT_TRUE(mMain->inlineCallsAndUnroll(mStore, mProgram.calledPrograms)) << c.count;
        // The original body stays for the reachability sweep; the clones are gone.
        ASSERT_EQ(mProgram.functions.size(), 2u);
        std::string text = listing();
        EXPECT_EQ(text.substr(0, text.find("SECTION1:")), c.expected) << c.count;
    }
}
} // namespace
