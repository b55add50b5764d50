// Folding, value propagation, section utilities and register finalisation of the intermediate
// program: listing in, the pass, listing out.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shader/IRConstant.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/IrInterpreter.h"

namespace
{
class IrOptimiserTest : public IrFixture
{
protected:
    IrFunction* section(uint32_t kind, const std::string& text)
    {
        IrFunction* f = mProgram.createFunction(kind);
        mPending.push_back({f, text});
        return f;
    }
    void loadAll(const std::string& mainText)
    {
        load(*mMain, mainText);
        for (auto& [f, text] : mPending)
            load(*f, text);
        mPending.clear();
    }
    void resetProgram()
    {
        for (IrFunction* f : mProgram.functions)
            delete f;
        mProgram.functions.clear();
        mProgram.nextFunctionIndex = 0;
        mProgram.registers = IrRegisterTable();
        mProgram.state = IrProgram::STATE_GENERATED;
        mPending.clear();
        mMain = mProgram.createFunction(IrFunction::KIND_MAIN);
    }
    std::string listing() const { return mProgram.formatListing(); }
    std::string answerText(const KnownValue& k)
    {
        if (k.isUnknown())
            return "unknown";
        if (k.isCopy())
            return "copy R" + std::to_string(k.copyOf);
        std::string out;
        mMain->formatOperand(out, mProgram.valueOperand(k.toValue()));
        return out;
    }
    // Runs propagation with rewriting on the main function, as one round of the optimiser.
    bool propagate(bool finalProgram = true)
    {
        KnownValueTable table;
        table.reset(mProgram);
        KnownValueList inputs;
        KnownValueList outputs;
        return mMain->propagateValues(table, inputs, outputs, true, finalProgram);
    }
    std::vector<std::pair<IrFunction*, std::string>> mPending;
};

// ---- folding ----------------------------------------------------------------------------------

TEST_F(IrOptimiserTest, FoldingRulesAndIdentities)
{
    struct Case
    {
        const char* in;
        bool finalProgram;
        const char* out;
        const char* answer;
    } cases[] = {
        {"MULf        R2(float),R1(float),#1.000000f", true, "MOV         R2(float),R1(float)", "copy R1"},
        {"MULf        R2(float),#1.000000f,R1(float)", true, "MOV         R2(float),R1(float)", "copy R1"},
        {"MULf        R2(float),R1(float),#0.000000f", true, "MOV         R2(float),#0.000000f", "#0.000000f"},
        {"SUBi        R2(int),R1(int),R1(int)", true, "MOV         R2(int),#0", "#0"},
        {"XORb        R2(bool),R1(bool),R1(bool)", true, "MOV         R2(bool),#false", "#false"},
        {"ANDi        R2(int),R1(int),#0", true, "MOV         R2(int),#0", "#0"},
        {"ANDu        R2(uint),#4294967295U,R1(uint)", true, "MOV         R2(uint),R1(uint)", "copy R1"},
        {"ORb         R2(bool),R1(bool),R1(bool)", true, "MOV         R2(bool),R1(bool)", "copy R1"},
        {"DIVf        R2(float),R1(float),R1(float)", true, "MOV         R2(float),#1.000000f", "#1.000000f"},
        {"ADDf        R2(float),#1.000000f,#2.000000f", true, "ADDf        R2(float),#1.000000f,#2.000000f",
         "#3.000000f"},
        {"DIVi        R2(int),#1,#0", true, "DIVi        R2(int),#1,#0", "unknown"},
        {"CLAMP       R2(float),#2.000000f,#0.000000f,#1.000000f", true,
         "CLAMP       R2(float),#2.000000f,#0.000000f,#1.000000f", "#1.000000f"},
        {"SELECT      R2(bool),R1(bool),#false,#true", true, "NOTb        R2(bool),R1(bool)", "unknown"},
        {"SELECT      R2(bool),R1(bool),#true,#false", true, "MOV         R2(bool),R1(bool)", "copy R1"},
        {"SELECT      R2(bool),R1(bool),R3(bool),#false", true, "ANDb        R2(bool),R1(bool),R3(bool)", "unknown"},
        {"SELECT      R2(float),R1(bool),R3(float),R3(float)", true, "SELECT      R2(float),R1(bool),R3(float),R3(float)",
         "copy R3"},
        {"SELECT      R2(float),#true,R3(float),R4(float)", true, "SELECT      R2(float),#true,R3(float),R4(float)",
         "copy R3"},
        {"SELECT      R2(float),R1(bool),UNINIT(float),R4(float)", true, "MOV         R2(float),R4(float)", "copy R4"},
        {"ISCONST     R2(bool),R1(float)", false, "ISCONST     R2(bool),R1(float)", "unknown"},
        {"ISCONST     R2(bool),R1(float)", true, "ISCONST     R2(bool),R1(float)", "#false"},
        {"ISCONST     R2(bool),#1.000000f", false, "ISCONST     R2(bool),#1.000000f", "#true"},
        {"ADDf        R2(float4),R1(float),#0.000000f", true, "BROADCAST   R2(float4),R1(float)", "unknown"},
        {"MOV         R2(float),R1(float)", true, "MOV         R2(float),R1(float)", "copy R1"},
        {"MOV         R2(float4),R1(float)", true, "MOV         R2(float4),R1(float)", "unknown"},
        // A NaN is not 0.0: NaN + x stays NaN + x.
        {"ADDf        R2(float),#nan,R1(float)", true, "ADDf        R2(float),#nan,R1(float)", "unknown"},
        {"CMPLTf      R2(bool),R1(float),#0.000000f", true, "CMPLTf      R2(bool),R1(float),#0.000000f", "unknown"},
    };
    for (const Case& c : cases)
    {
        resetProgram();
        std::string in = c.in;
        bool nan = in.find("#nan") != std::string::npos;
        if (nan)
            in.replace(in.find("#nan"), 4, "#0.000000f");
        load(*mMain, in);
        if (nan)
            mMain->instructions[0][2 + irDestCount(mMain->instructions[0])] =
                mProgram.constantOperand(IrValue::makeFloat(std::nanf("")));
        KnownValueTable table;
        table.reset(mProgram);
        for (uint32_t r = 0; r < table.values.size(); ++r)
            table.set(r, KnownValue());
        KnownValue answer = mMain->foldInstruction(mMain->instructions[0], table, true, c.finalProgram);
        std::string out;
        mMain->formatInstruction(mMain->instructions[0], out);
        if (nan)
        {
            EXPECT_EQ(mMain->instructions[0][0], uint32_t(IR_ADDf)) << c.in;
        }
        else
            EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(answerText(answer), c.answer) << c.in;
    }
}
} // namespace

// ---- value propagation ------------------------------------------------------------------------

namespace
{
struct PropagationCase
{
    const char* name;
    const char* main;
    std::vector<std::pair<uint32_t, const char*>> sections; // kind, listing; SECTION1 first
    const char* expected;
};

class IrPropagationTest : public IrOptimiserTest
{
protected:
    std::string run(const PropagationCase& c)
    {
        resetProgram();
        for (const auto& [kind, text] : c.sections)
            section(kind, text);
        loadAll(c.main);
        propagate();
        return listing();
    }
};

TEST_F(IrPropagationTest, Listings)
{
    const PropagationCase cases[] = {
        {"constants fold through a chain",
         "INPUT       ()\n"
         "MOV         R1(float),#2.000000f\n"
         "ADDf        R2(float),R1(float),#3.000000f\n"
         "RETURN      (),R2(float)\n",
         {},
         "SECTION0:\n"
         "INPUT       ()\n"
         "RETURN      (),#5.000000f\n"},
        {"copies are replaced by their source",
         "INPUT       R1(float)\n"
         "MOV         R2(float),R1(float)\n"
         "MULf        R3(float),R2(float),R2(float)\n"
         "RETURN      (),R3(float)\n",
         {},
         "SECTION0:\n"
         "INPUT       R1(float)\n"
         "MULf        R3(float),R1(float),R1(float)\n"
         "RETURN      (),R3(float)\n"},
        {"a function of nothing but markers keeps its ends",
         "INPUT       ()\n"
         "DEBUGSHADERCOMPILER(),#1\n"
         "RETURN      ()\n",
         {},
         "SECTION0:\n"
         "INPUT       ()\n"
         "RETURN      ()\n"},
        {"a loop that never runs is removed",
         "INPUT       ()\n"
         "MOV         R1(bool),#false\n"
         "LOOP        R2(float), R1(bool),SECTION1, #1.000000f\n"
         "RETURN      (),R2(float)\n",
         {{IrFunction::KIND_LOOP_BODY, "INPUT       R3(float)\n"
                                       "MULf        R4(float),R3(float),#2.000000f\n"
                                       "RELOOP      (),#true,R4(float)\n"}},
         "SECTION0:\n"
         "INPUT       ()\n"
         "RETURN      (),#1.000000f\n"
         "SECTION1:\n"
         "INPUT       R3(float)\n"
         "MULf        R4(float),R3(float),#2.000000f\n"
         "RELOOP      (),#true,R4(float)\n"},
        {"a loop with a discard stays although it never runs",
         "INPUT       ()\n"
         "LOOP        R2(float), #false,SECTION1, #1.000000f\n"
         "RETURN      (),R2(float)\n",
         {{IrFunction::KIND_LOOP_BODY, "INPUT       R3(float)\n"
                                       "FNCALL_SFX  (),discard\n"
                                       "RELOOP      (),#true,R3(float)\n"}},
         "SECTION0:\n"
         "INPUT       ()\n"
         "LOOP        --, #false,SECTION1, #1.000000f\n"
         "RETURN      (),#1.000000f\n"
         "SECTION1:\n"
         "INPUT       R3(float)\n"
         "FNCALL_SFX  (),discard\n"
         "RELOOP      (),#true,R3(float)\n"},
        {"a value carried unchanged keeps its constant",
         "INPUT       R9(bool)\n"
         "LOOP        (R2(float),R6(float)), R9(bool),SECTION1, #1.000000f,#0.000000f\n"
         "RETURN      (),R2(float),R6(float)\n",
         {{IrFunction::KIND_LOOP_BODY, "INPUT       (R3(float),R7(float))\n"
                                       "ADDf        R8(float),R7(float),#1.000000f\n"
                                       "CMPLTf      R5(bool),R8(float),#4.000000f\n"
                                       "RELOOP      (),R5(bool),R3(float),R8(float)\n"}},
         "SECTION0:\n"
         "INPUT       R9(bool)\n"
         "LOOP        (--,R6(float)), R9(bool),SECTION1, #1.000000f,#0.000000f\n"
         "RETURN      (),#1.000000f,R6(float)\n"
         "SECTION1:\n"
         "INPUT       (--,R7(float))\n"
         "ADDf        R8(float),R7(float),#1.000000f\n"
         "CMPLTf      R5(bool),R8(float),#4.000000f\n"
         "RELOOP      (),R5(bool),#1.000000f,R8(float)\n"},
        {"both arms agree on a constant",
         "INPUT       R1(bool)\n"
         "COND        R2(float), R1(bool),SECTION1,SECTION2, #0.000000f\n"
         "RETURN      (),R2(float)\n",
         {{IrFunction::KIND_BRANCH, "INPUT       R3(float)\nMOV         R4(float),#1.000000f\nEXITCOND    (),R4(float)\n"},
          {IrFunction::KIND_BRANCH, "INPUT       R5(float)\nMOV         R6(float),#1.000000f\nEXITCOND    (),R6(float)\n"}},
         "SECTION0:\n"
         "INPUT       --\n"
         "RETURN      (),#1.000000f\n"
         "SECTION1:\n"
         "INPUT       --\n"
         "EXITCOND    (),#1.000000f\n"
         "SECTION2:\n"
         "INPUT       --\n"
         "EXITCOND    (),#1.000000f\n"},
        {"the condition and what implies it are known inside the arm",
         "INPUT       (R1(bool),R2(bool),R7(float))\n"
         "ANDb        R3(bool),R1(bool),R2(bool)\n"
         "COND        R4(float), R3(bool),SECTION1,NULL, R7(float), R1(bool)\n"
         "RETURN      (),R4(float)\n",
         {{IrFunction::KIND_BRANCH, "INPUT       (R5(float),R6(bool))\n"
                                    "SELECT      R8(float),R6(bool),#1.000000f,R5(float)\n"
                                    "EXITCOND    (),R8(float)\n"}},
         "SECTION0:\n"
         "INPUT       (R1(bool),R2(bool),R7(float))\n"
         "ANDb        R3(bool),R1(bool),R2(bool)\n"
         "COND        R4(float), R3(bool),SECTION1,NULL, R7(float), R1(bool)\n"
         "RETURN      (),R4(float)\n"
         "SECTION1:\n"
         "INPUT       (--,--)\n"
         "EXITCOND    (),#1.000000f\n"},
    };
    for (const PropagationCase& c : cases)
        EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST_F(IrPropagationTest, TripCountsOfLoopsThatStartForSure)
{
    struct Case
    {
        const char* limit;
        int32_t expected;
    } cases[] = {{"#3", 3}, {"#1", 1}, {"#15", 15}, {"#16", 0}, {"#100", 0}};
    for (const Case& c : cases)
    {
        resetProgram();
        IrFunction* body = section(IrFunction::KIND_LOOP_BODY,
                                   std::string("INPUT       R3(int)\n"
                                               "ADDi        R4(int),R3(int),#1\n"
                                               "CMPLTi      R5(bool),R4(int),") +
                                       c.limit +
                                       "\n"
                                       "RELOOP      (),R5(bool),R4(int)\n");
        loadAll("INPUT       ()\n"
                "LOOP        R2(int), #true,SECTION1, #0\n"
                "RETURN      (),R2(int)\n");
        propagate();
        EXPECT_EQ(body->unrollCount, c.expected) << c.limit;
    }
}

TEST_F(IrPropagationTest, LoopWithUnknownEntryIsNotMeasured)
{
    IrFunction* body = section(IrFunction::KIND_LOOP_BODY, "INPUT       R3(int)\n"
                                                           "ADDi        R4(int),R3(int),#1\n"
                                                           "CMPLTi      R5(bool),R4(int),#3\n"
                                                           "RELOOP      (),R5(bool),R4(int)\n");
    loadAll("INPUT       R1(bool)\n"
            "LOOP        R2(int), R1(bool),SECTION1, #0\n"
            "RETURN      (),R2(int)\n");
    propagate();
    EXPECT_EQ(body->unrollCount, 0);
    EXPECT_NE(listing().find("LOOP        R2(int), R1(bool),SECTION1, #0"), std::string::npos) << listing();
}

// ---- section utilities ------------------------------------------------------------------------

TEST_F(IrOptimiserTest, CloneKeepsNullSectionsAndSharesRegisters)
{
    IrFunction* arm = section(IrFunction::KIND_BRANCH, "INPUT       R7{float v}\n"
                                                       "ADDf        R8(float),R7{float v},#1.000000f\n"
                                                       "EXITCOND    (),R8(float)\n");
    loadAll("INPUT       R7{float v}\n"
            "COND        R8(float), R7{float v},SECTION1,NULL, R7{float v}\n"
            "RETURN      (),R8(float)\n");
    (void)arm;
    IrProgram target(&mStore, "copy");
    RegisterMap map;
    IrFunction* copy = mMain->cloneInto(target, map);
    EXPECT_EQ(target.formatListing(),
              "SECTION0:\n"
              "INPUT       R0{float v}\n"
              "COND        R1(float), R0{float v},SECTION1,NULL, R0{float v}\n"
              "RETURN      (),R1(float)\n"
              "SECTION1:\n"
              "INPUT       R0{float v}\n"
              "ADDf        R1(float),R0{float v},#1.000000f\n"
              "EXITCOND    (),R1(float)\n");
    EXPECT_EQ(copy, target.functions[0]);
    EXPECT_EQ(map[7], 0);
    EXPECT_EQ(target.registers.nextRegister, 2u);
}

TEST_F(IrOptimiserTest, UsesAndDefinitions)
{
    section(IrFunction::KIND_BRANCH, "INPUT       ()\nMOV         R1(float),#1.000000f\nEXITCOND    ()\n");
    IrFunction* reader = section(IrFunction::KIND_BRANCH, "INPUT       ()\n"
                                                          "ADDf        R2(float),R1(float),#1.000000f\n"
                                                          "EXITCOND    ()\n");
    IrFunction* writer = section(IrFunction::KIND_BRANCH, "INPUT       ()\n"
                                                          "MOV         R1(float),#0.000000f\n"
                                                          "ADDf        R2(float),R1(float),R1(float)\n"
                                                          "EXITCOND    ()\n");
    IrFunction* oneArm = section(IrFunction::KIND_BRANCH, "INPUT       ()\n"
                                                          "COND        (), R3(bool),SECTION1,NULL\n"
                                                          "ADDf        R2(float),R1(float),#1.000000f\n"
                                                          "EXITCOND    ()\n");
    loadAll("INPUT       ()\n"
            "ADDf        R1(float),R1(float),R1(float)\n"
            "RETURN      ()\n");
    EXPECT_EQ(mMain->countSourceUses(1, 0), 2u);
    EXPECT_EQ(mMain->countSourceUses(1, 2), 0u);
    EXPECT_TRUE(reader->readsBeforeWrite(1));
    EXPECT_FALSE(writer->readsBeforeWrite(1));
    EXPECT_TRUE(writer->writes(1));
    EXPECT_FALSE(reader->writes(1));
    EXPECT_FALSE(oneArm->readsBeforeWrite(1)); // the one-armed COND that writes it ends the scan
    EXPECT_TRUE(oneArm->writes(1));

    const IrRegisterInfo before = *mProgram.registers.find(1);
    mProgram.registers.entries[9] = IrRegisterInfo();
    mMain->renameRegisterFrom(1, 9, 10);
    EXPECT_EQ(mMain->countSourceUses(1, 0), 2u);
    ASSERT_NE(mProgram.registers.find(9), nullptr);
    EXPECT_EQ(mProgram.registers.find(9)->type, before.type);
    mMain->renameRegisterFrom(1, 9, 1);
    EXPECT_EQ(mMain->formatListing(), "INPUT       ()\nADDf        R9(float),R9(float),R9(float)\nRETURN      ()\n");
}
} // namespace

// ---- registers --------------------------------------------------------------------------------

namespace
{
TEST_F(IrOptimiserTest, RenumberingGivesEveryDefinitionItsOwnRegister)
{
    section(IrFunction::KIND_LOOP_BODY, "INPUT       R1(float)\n"
                                        "ADDf        R1(float),R1(float),#1.000000f\n"
                                        "RELOOP      (),#false,R1(float)\n");
    section(IrFunction::KIND_BRANCH, "INPUT       R6(float)\n"
                                     "MOV         R6(float),#1.000000f\n"
                                     "EXITCOND    (),R6(float)\n");
    loadAll("INPUT       ()\n"
            "LOOP        R1(float), #true,SECTION1, R1(float)\n"
            "ADDf        R2(float),R3(float),R1(float)\n"
            "COND        R6(float), R1(float),SECTION2,NULL, R6(float)\n"
            "RETURN      (),R2(float),R6(float)\n");
    mProgram.renumberAllRegisters();
    EXPECT_EQ(listing(), "SECTION0:\n"
                         "INPUT       ()\n"
                         "ZEROINIT    R0(float)\n"
                         "LOOP        R1(float), #true,SECTION1, R0(float)\n"
                         "ADDf        R2(float),UNINIT(float),R1(float)\n"
                         "COND        R3(float), R1(float),SECTION2,NULL, UNINIT(float)\n"
                         "RETURN      (),R2(float),R3(float)\n"
                         "SECTION1:\n"
                         "INPUT       R4(float)\n"
                         "ADDf        R5(float),R4(float),#1.000000f\n"
                         "RELOOP      (),#false,R5(float)\n"
                         "SECTION2:\n"
                         "INPUT       UNINIT(float)\n"
                         "MOV         R6(float),#1.000000f\n"
                         "EXITCOND    (),R6(float)\n");
    // No register is written twice anywhere.
    std::vector<int> writes(mProgram.registers.nextRegister, 0);
    for (IrFunction* f : mProgram.functions)
        for (const uint32_t* instruction : f->instructions)
            for (uint32_t d = 0; d < irDestCount(instruction); ++d)
                if (!irIsValue(irDests(instruction)[d]))
                    EXPECT_EQ(++writes[irDests(instruction)[d]], 1);
}

TEST_F(IrOptimiserTest, CoalescingListings)
{
    struct Case
    {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"a result takes the register of its dying operand",
         "INPUT       (R1(float),R2(float))\n"
         "ADDf        R3(float),R1(float),R2(float)\n"
         "MULf        R4(float),R3(float),R1(float)\n"
         "RETURN      (),R4(float)\n",
         "INPUT       (R1(float),R2(float))\n"
         "ADDf        R2(float),R1(float),R2(float)\n"
         "MULf        R2(float),R2(float),R1(float)\n"
         "RETURN      (),R2(float)\n"},
        {"swapped section outputs go through one new register",
         "INPUT       (R1(float),R2(float))\n"
         "EXITCOND    (),R2(float),R1(float)\n",
         "INPUT       (R1(float),R2(float))\n"
         "MOV         R6(float),R1(float)\n"
         "MOV         R1(float),R2(float)\n"
         "MOV         R2(float),R6(float)\n"
         "EXITCOND    (),R1(float),R2(float)\n"},
        {"a loop condition read after the loop is saved",
         "INPUT       R1(bool)\n"
         "LOOP        R2(float), R1(bool),SECTION1, #0.000000f\n"
         "SELECT      R3(float),R1(bool),R2(float),#1.000000f\n"
         "RETURN      (),R3(float)\n",
         "INPUT       R1(bool)\n"
         "MOV         R6{bool predicateCopy},R1(bool)\n"
         "MOV         R2(float),#0.000000f\n"
         "LOOP        R2(float), R1(bool),SECTION1, R2(float)\n"
         "SELECT      R2(float),R6{bool predicateCopy},R2(float),#1.000000f\n"
         "RETURN      (),R2(float)\n"},
        {"an insert into a base read later works on a copy",
         "INPUT       R1(float4)\n"
         "INSERT      R2(float4),#1.000000f,R1(float4),#<x>\n"
         "RETURN      (),R2(float4),R1(float4)\n",
         "INPUT       R1(float4)\n"
         "MOV         R2(float4),R1(float4)\n"
         "INSERT      R2(float4),#1.000000f,R2(float4),#<x>\n"
         "RETURN      (),R2(float4),R1(float4)\n"},
    };
    for (const Case& c : cases)
    {
        resetProgram();
        section(IrFunction::KIND_LOOP_BODY, "INPUT       R5(float)\nRELOOP      (),#false,R5(float)\n");
        loadAll(c.in);
        mMain->coalesceRegisters();
        EXPECT_EQ(mMain->formatListing(), c.out) << c.name;
    }
}

TEST_F(IrOptimiserTest, FinalisationBindsSectionsToTheirParentsRegisters)
{
    struct Case
    {
        const char* name;
        const char* main;
        std::vector<std::pair<uint32_t, const char*>> sections;
        const char* expected;
    } cases[] = {
        {"conditional",
         "INPUT       (R1(bool),R2(float))\n"
         "COND        R3(float), R1(bool),SECTION1,SECTION2, R2(float)\n"
         "RETURN      (),R3(float)\n",
         {{IrFunction::KIND_BRANCH, "INPUT       R4(float)\nADDf        R5(float),R4(float),#1.000000f\n"
                                    "EXITCOND    (),R5(float)\n"},
          {IrFunction::KIND_BRANCH, "INPUT       R6(float)\nMULf        R7(float),R6(float),#2.000000f\n"
                                    "EXITCOND    (),R7(float)\n"}},
         "SECTION0:\n"
         "INPUT       (R0(bool),R1(float))\n"
         "COND        (), R0(bool),SECTION1,SECTION2\n"
         "RETURN      (),R1(float)\n"
         "SECTION1:\n"
         "INPUT       ()\n"
         "ADDf        R1(float),R1(float),#1.000000f\n"
         "EXITCOND    ()\n"
         "SECTION2:\n"
         "INPUT       ()\n"
         "MULf        R1(float),R1(float),#2.000000f\n"
         "EXITCOND    ()\n"},
        {"loop",
         "INPUT       R1(float)\n"
         "LOOP        R2(float), #true,SECTION1, R1(float)\n"
         "RETURN      (),R2(float)\n",
         {{IrFunction::KIND_LOOP_BODY, "INPUT       R3(float)\n"
                                       "ADDf        R4(float),R3(float),#1.000000f\n"
                                       "CMPLTf      R5(bool),R4(float),#10.000000f\n"
                                       "RELOOP      (),R5(bool),R4(float)\n"}},
         "SECTION0:\n"
         "INPUT       R0(float)\n"
         "MOV         R1(bool),#true\n"
         "LOOP        (), R1(bool),SECTION1\n"
         "RETURN      (),R0(float)\n"
         "SECTION1:\n"
         "INPUT       ()\n"
         "ADDf        R0(float),R0(float),#1.000000f\n"
         "CMPLTf      R1(bool),R0(float),#10.000000f\n"
         "RELOOP      (),R1(bool)\n"},
        {"a further input the arm overwrites is copied",
         "INPUT       (R1(bool),R2(float))\n"
         "COND        R3(float), R1(bool),SECTION1,NULL, #0.000000f, R2(float)\n"
         "RETURN      (),R3(float),R2(float)\n",
         {{IrFunction::KIND_BRANCH, "INPUT       (R4(float),R5(float))\n"
                                    "ADDf        R5(float),R5(float),#1.000000f\n"
                                    "MOV         R6(float),R5(float)\n"
                                    "EXITCOND    (),R6(float)\n"}},
         "SECTION0:\n"
         "INPUT       (R0(bool),R1(float))\n"
         "MOV         R2(float),#0.000000f\n"
         "COND        (), R0(bool),SECTION1,NULL\n"
         "RETURN      (),R2(float),R1(float)\n"
         "SECTION1:\n"
         "INPUT       ()\n"
         "MOV         R3(float),R1(float)\n"
         "ADDf        R3(float),R3(float),#1.000000f\n"
         "MOV         R3(float),R3(float)\n" // the dying copy's result took its operand's register
         "MOV         R2(float),R3(float)\n"
         "EXITCOND    ()\n"},
    };
    for (const Case& c : cases)
    {
        resetProgram();
        for (const auto& [kind, text] : c.sections)
            section(kind, text);
        loadAll(c.main);
        mProgram.state = IrProgram::STATE_OPTIMISED;
        mProgram.finalize();
        EXPECT_EQ(listing(), c.expected) << c.name;
        EXPECT_EQ(mProgram.state, IrProgram::STATE_FINALISED);
        for (IrFunction* f : mProgram.functions)
            for (const uint32_t* instruction : f->instructions)
            {
                if (instruction[0] == IR_COND)
                {
                    EXPECT_EQ(irDestCount(instruction), 0u);
                    EXPECT_EQ(irSourceCount(instruction), 3u);
                }
                if (f != mMain && (instruction[0] == IR_INPUT || instruction[0] == IR_EXITCOND))
                    EXPECT_EQ(instruction[1], 0u) << c.name;
            }
    }
}
} // namespace

// ---- interface members ------------------------------------------------------------------------

namespace
{
TEST_F(IrOptimiserTest, DroppedMembersAndConstantMembers)
{
    const QsTType* structType = mStore.createStruct("VsOut", 0);
    ASSERT_NE(structType, nullptr);
    QsTStruct* definition = mStore.getOwnStruct(structType);
    QsTStructMember uv;
    uv.name = "uv";
    uv.type = mStore.getVectorType(QsTType::BASE_FLOAT, 2);
    definition->addMember(uv);
    QsTStructMember fog;
    fog.name = "fog";
    fog.type = mStore.getScalarType(QsTType::BASE_FLOAT);
    fog.constantValue = new IRConstant();
    fog.constantValue->kind = IRConstant::KIND_FLOAT;
    fog.constantValue->value.f = 0.25f;
    fog.constantValue->type = fog.type;
    definition->addMember(fog);
    QsTStructMember mixed = uv;
    mixed.name = "mixed";
    mixed.constantValue = new IRConstant(); // written with different values: kind None
    definition->addMember(mixed);

    loadAll("INPUT       R1(float)\n"
            "INSERT      R2(float),R3(float),R1(float),gone\n"
            "STORE       (),R3(float),R4(float),gone\n"
            "STORE       (),R3(float),R4(float),fog\n"
            "EXTRACT     R5(float),R1(float),fog\n"
            "EXTRACT     R6(float),R1(float),mixed,#<x>\n"
            "EXTRACT     R7(float),R1(float),uv,#<x>\n"
            "RETURN      (),R2(float),R5(float),R6(float),R7(float)\n");
    for (uint32_t reg : {1u, 2u})
        mProgram.registers.entries[reg].type = structType;
    mProgram.registers.entries[4].type = mStore.getReferenceType(structType);

    EXPECT_TRUE(mProgram.dropRemovedMemberStores());
    EXPECT_TRUE(mProgram.foldConstantMemberLoads());
    EXPECT_EQ(mMain->formatListing(), "INPUT       R1(VsOut)\n"
                                      "MOV         R2(VsOut),R1(VsOut)\n"
                                      "STORE       (),R3(float),R4(VsOut&),fog\n"
                                      "MOV         R5(float),#0.250000f\n"
                                      "EXTRACT     R6(float),R1(VsOut),mixed,#<x>\n"
                                      "EXTRACT     R7(float),R1(VsOut),uv,#<x>\n"
                                      "RETURN      (),R2(VsOut),R5(float),R6(float),R7(float)\n");
    EXPECT_FALSE(mProgram.dropRemovedMemberStores());
    EXPECT_FALSE(mProgram.foldConstantMemberLoads());
}
} // namespace

namespace
{
TEST_F(IrOptimiserTest, AnnotationsFollowTheInstructionsThatStay)
{
    loadAll("INPUT       R1(float)\n"
            "MOV         --,R1(float)\n"
            "MOV         --,R1(float)\n"
            "ADDf        R2(float),R1(float),R1(float)\n"
            "RETURN      (),R2(float)\n");
    for (uint32_t position : {1u, 2u, 3u, 5u})
    {
        IrAnnotation annotation;
        annotation.position = position;
        annotation.payload.raw = position;
        mMain->annotations.pushBack(annotation);
    }
    EXPECT_TRUE(mMain->removeDeadInstructions());
    ASSERT_EQ(mMain->instructions.size(), 3u);
    std::vector<uint32_t> positions;
    for (const IrAnnotation& a : mMain->annotations)
        positions.push_back(a.position);
    EXPECT_EQ(positions, (std::vector<uint32_t>{1, 1, 1, 3}));
}
} // namespace
