// Structuring of early exits, predication and the data-flow form: each case is a program in the
// listing format, the step that runs on it and the listing of every section afterwards.
#include <string>

#include <gtest/gtest.h>

#include "IrListing.h"

namespace
{
class IrStructuringTest : public IrFixture
{
protected:
    IrFunction* section(uint32_t kind, const std::string& text, std::initializer_list<IrGuard> guards = {})
    {
        IrFunction* f = mProgram.createFunction(kind);
        mPending.push_back({f, text});
        for (const IrGuard& g : guards)
            f->guards.pushBack(g);
        return f;
    }
    // Sections are loaded after all exist, so listings may name any of them.
    void loadAll(const std::string& mainText)
    {
        load(*mMain, mainText);
        for (auto& [f, text] : mPending)
            load(*f, text);
    }
    std::string listing() const { return mProgram.formatListing(); }
    uint32_t countNamed(const char* name) const
    {
        uint32_t count = 0;
        for (uint32_t r = 0; r < mProgram.registers.entries.size(); ++r)
            if (mProgram.registers.find(r) != nullptr && std::string(mProgram.registers.entries[r].name) == name)
                ++count;
        return count;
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
    std::vector<std::pair<IrFunction*, std::string>> mPending;
};

TEST_F(IrStructuringTest, FinalReturnOnlyIsNotRewritten)
{
    loadAll("INPUT       ()\n"
            "MOV         R1(float),#1.000000f\n"
            "RETURN      (),R1(float)\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       ()\n"
                         "MOV         R1(float),#1.000000f\n"
                         "RETURN      (),R1(float)\n");
    EXPECT_EQ(countNamed("$notReturning"), 0u);
    EXPECT_EQ(mProgram.state, IrProgram::STATE_STRUCTURED);
}

TEST_F(IrStructuringTest, ReturnInsideIfMovesTheRestIntoAGuardedSection)
{
    section(IrFunction::KIND_BRANCH,
            "MOV         R2{float $rv},#1.000000f\n"
            "RETURN      (),R2{float $rv}\n",
            {{1, 0}});
    loadAll("INPUT       R0(bool)\n"
            "MOV         R1{bool $condp},R0(bool)\n"
            "SCOND       (),SECTION1\n"
            "MOV         R2{float $rv},#2.000000f\n"
            "RETURN      (),R2{float $rv}\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       R0(bool)\n"
                         "MOV         R1{bool $condp},R0(bool)\n"
                         "MOV         R3{bool $notReturning},#true\n"
                         "SCOND       (),SECTION2\n"
                         "SCOND       (),SECTION3\n"
                         "RETURN      (),R2{float $rv}\n"
                         "SECTION2:\n"
                         "MOV         R2{float $rv},#1.000000f\n"
                         "MOV         R3{bool $notReturning},#false\n"
                         "EXITCOND    ()\n"
                         "SECTION3:\n"
                         "MOV         R2{float $rv},#2.000000f\n"
                         "EXITCOND    ()\n");
    ASSERT_EQ(mProgram.functions.size(), 3u);
    ASSERT_EQ(mProgram.functions[2]->guards.size(), 1u);
    EXPECT_EQ(mProgram.functions[2]->guards[0].reg, 3u);
    EXPECT_EQ(mProgram.functions[2]->guards[0].inverted, 0u);
}

TEST_F(IrStructuringTest, TwoReturningIfsChainTheirContinuations)
{
    section(IrFunction::KIND_BRANCH, "RETURN      ()\n", {{1, 0}});
    section(IrFunction::KIND_BRANCH, "RETURN      ()\n", {{2, 0}});
    loadAll("INPUT       (R1(bool),R2(bool),R4(float))\n"
            "SCOND       (),SECTION1\n"
            "MOV         R4(float),#1.000000f\n"
            "SCOND       (),SECTION2\n"
            "MOV         R4(float),#2.000000f\n"
            "RETURN      (),R4(float)\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       (R1(bool),R2(bool),R4(float))\n"
                         "MOV         R5{bool $notReturning},#true\n"
                         "SCOND       (),SECTION2\n"
                         "SCOND       (),SECTION3\n"
                         "SCOND       (),SECTION5\n"
                         "RETURN      (),R4(float)\n"
                         "SECTION2:\n"
                         "MOV         R5{bool $notReturning},#false\n"
                         "EXITCOND    ()\n"
                         "SECTION3:\n"
                         "MOV         R4(float),#1.000000f\n"
                         "SCOND       (),SECTION4\n"
                         "EXITCOND    ()\n"
                         "SECTION4:\n"
                         "MOV         R5{bool $notReturning},#false\n"
                         "EXITCOND    ()\n"
                         "SECTION5:\n"
                         "MOV         R4(float),#2.000000f\n"
                         "EXITCOND    ()\n");
}

TEST_F(IrStructuringTest, ReturnInsideLoopGuardsTheBody)
{
    section(IrFunction::KIND_LOOP_BODY,
            "SCOND       (),SECTION2\n"
            "MOV         R3(float),#1.000000f\n"
            "SRELOOP     ()\n",
            {{1, 0}});
    section(IrFunction::KIND_BRANCH, "RETURN      ()\n", {{2, 0}});
    loadAll("INPUT       R2(bool)\n"
            "MOV         R1{bool $loopp},#true\n"
            "SLOOP       (),SECTION1\n"
            "RETURN      ()\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       R2(bool)\n"
                         "MOV         R1{bool $loopp},#true\n"
                         "MOV         R4{bool $notReturning},#true\n"
                         "SLOOP       (),SECTION2\n"
                         "RETURN      ()\n"
                         "SECTION2:\n"
                         "SCOND       (),SECTION3\n"
                         "SCOND       (),SECTION4\n"
                         "SRELOOP     ()\n"
                         "SECTION3:\n"
                         "MOV         R4{bool $notReturning},#false\n"
                         "EXITCOND    ()\n"
                         "SECTION4:\n"
                         "MOV         R3(float),#1.000000f\n"
                         "EXITCOND    ()\n");
    IrFunction* body = mProgram.functions[1];
    ASSERT_EQ(body->guards.size(), 2u);
    EXPECT_EQ(body->guards[1].reg, 4u);
}

TEST_F(IrStructuringTest, ContinueInsideIfInsideLoopSetsTheRelooopFlag)
{
    section(IrFunction::KIND_LOOP_BODY,
            "MOV         R3(float),#1.000000f\n"
            "SCOND       (),SECTION2\n"
            "MOV         R3(float),#2.000000f\n"
            "SRELOOP     ()\n",
            {{1, 0}});
    section(IrFunction::KIND_BRANCH, "SRELOOP     ()\n", {{2, 0}});
    loadAll("INPUT       R2(bool)\n"
            "MOV         R1{bool $loopp},#true\n"
            "SLOOP       (),SECTION1\n"
            "RETURN      (),R3(float)\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       R2(bool)\n"
                         "MOV         R1{bool $loopp},#true\n"
                         "SLOOP       (),SECTION2\n"
                         "RETURN      (),R3(float)\n"
                         "SECTION2:\n"
                         "MOV         R3(float),#1.000000f\n"
                         "MOV         R4{bool $notRelooping},#true\n"
                         "SCOND       (),SECTION3\n"
                         "SCOND       (),SECTION4\n"
                         "SRELOOP     ()\n"
                         "SECTION3:\n"
                         "MOV         R4{bool $notRelooping},#false\n"
                         "EXITCOND    ()\n"
                         "SECTION4:\n"
                         "MOV         R3(float),#2.000000f\n"
                         "EXITCOND    ()\n");
}

TEST_F(IrStructuringTest, NestedLoopsGetTheirOwnRelooopFlags)
{
    section(IrFunction::KIND_LOOP_BODY,
            "SCOND       (),SECTION2\n"
            "SLOOP       (),SECTION3\n"
            "SRELOOP     ()\n",
            {{1, 0}});
    section(IrFunction::KIND_BRANCH, "SRELOOP     ()\n", {{2, 0}});
    section(IrFunction::KIND_LOOP_BODY,
            "SCOND       (),SECTION4\n"
            "MOV         R6(float),#1.000000f\n"
            "SRELOOP     ()\n",
            {{5, 0}});
    section(IrFunction::KIND_BRANCH, "SRELOOP     ()\n", {{2, 0}});
    loadAll("INPUT       R2(bool)\n"
            "MOV         R1{bool $loopp},#true\n"
            "MOV         R5{bool $loopp},#true\n"
            "SLOOP       (),SECTION1\n"
            "RETURN      ()\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(countNamed("$notRelooping"), 2u);
    std::string text = listing();
    EXPECT_NE(text.find("MOV         R7{bool $notRelooping},#true"), std::string::npos) << text;
    EXPECT_NE(text.find("MOV         R8{bool $notRelooping},#true"), std::string::npos) << text;
}

TEST_F(IrStructuringTest, UnreferencedSectionsAreDeletedAndTheRestRenumbered)
{
    section(IrFunction::KIND_BRANCH, "EXITCOND    ()\n"); // never referenced
    section(IrFunction::KIND_BRANCH, "MOV         R1(float),#1.000000f\nEXITCOND    ()\n", {{2, 0}});
    loadAll("INPUT       R2(bool)\n"
            "SCOND       (),SECTION2\n"
            "RETURN      (),R1(float)\n");
    mProgram.structureControlFlow();
    EXPECT_EQ(listing(), "SECTION1:\n"
                         "INPUT       R2(bool)\n"
                         "SCOND       (),SECTION2\n"
                         "RETURN      (),R1(float)\n"
                         "SECTION2:\n"
                         "MOV         R1(float),#1.000000f\n"
                         "EXITCOND    ()\n");
    EXPECT_EQ(mProgram.functions.size(), 2u);
}

// ---- predication ------------------------------------------------------------------------------

TEST_F(IrStructuringTest, PredicationOfGuards)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<IrGuard>> guards; // per section, SECTION1 first
        const char* main;
        const char* expected;
    } cases[] = {
        {"single guard used directly",
         {{{1, 0}}},
         "SCOND       (),SECTION1\nRETURN      ()\n",
         "SECTION0:\nCOND        (), R1(bool),SECTION1,NULL\nRETURN      ()\n"},
        {"inverted guard through $pred",
         {{{1, 1}}},
         "SCOND       (),SECTION1\nRETURN      ()\n",
         "SECTION0:\nNOTb        R3{bool $pred},R1(bool)\nCOND        (), R3{bool $pred},SECTION1,NULL\nRETURN      ()\n"},
        {"if/else pair merges",
         {{{1, 0}}, {{1, 1}}},
         "SCOND       (),SECTION1\nSCOND       (),SECTION2\nRETURN      ()\n",
         "SECTION0:\nCOND        (), R1(bool),SECTION1,SECTION2\nRETURN      ()\n"},
        {"unrelated guards stay apart",
         {{{1, 0}}, {{2, 0}}},
         "SCOND       (),SECTION1\nSCOND       (),SECTION2\nRETURN      ()\n",
         "SECTION0:\nCOND        (), R1(bool),SECTION1,NULL\nCOND        (), R2(bool),SECTION2,NULL\nRETURN      ()\n"},
        {"no guards: a fresh true register",
         {{}},
         "SCOND       (),SECTION1\nRETURN      ()\n",
         "SECTION0:\nMOV         R3(bool),#true\nCOND        (), R3(bool),SECTION1,NULL\nRETURN      ()\n"},
    };
    for (const Case& c : cases)
    {
        resetProgram();
        for (const auto& g : c.guards)
        {
            IrFunction* f = mProgram.createFunction(IrFunction::KIND_BRANCH);
            for (const IrGuard& guard : g)
                f->guards.pushBack(guard);
            f->emit(IR_EXITCOND, {}, {});
        }
        // Registers 1 and 2 are bool conditions.
        IrRegisterInfo info;
        info.present = 1;
        info.type = mStore.getScalarType(QsTType::BASE_BOOL);
        mProgram.registers.setEntry(1, info);
        mProgram.registers.setEntry(2, info);
        mProgram.registers.nextRegister = 3;
        load(*mMain, c.main);
        mProgram.predicateSections();
        std::string text = listing();
        EXPECT_EQ(text.substr(0, text.find("SECTION1:")), c.expected) << c.name;
    }
}

TEST_F(IrStructuringTest, LoopPredicateIsComputedBeforeTheLoopAndAgainAtItsEnd)
{
    section(IrFunction::KIND_LOOP_BODY,
            "MOV         R3(float),#1.000000f\n"
            "SRELOOP     ()\n",
            {{1, 0}, {2, 0}});
    loadAll("INPUT       ()\n"
            "MOV         R1{bool $loopp},#true\n"
            "MOV         R2{bool $notReturning},#true\n"
            "SLOOP       (),SECTION1\n"
            "RETURN      ()\n");
    mProgram.predicateSections();
    EXPECT_EQ(listing(), "SECTION0:\n"
                         "INPUT       ()\n"
                         "MOV         R1{bool $loopp},#true\n"
                         "MOV         R2{bool $notReturning},#true\n"
                         "MOV         R4{bool $pred},R1{bool $loopp}\n"
                         "ANDb        R4{bool $pred},R4{bool $pred},R2{bool $notReturning}\n"
                         "LOOP        (), R4{bool $pred},SECTION1\n"
                         "RETURN      ()\n"
                         "SECTION1:\n"
                         "MOV         R3(float),#1.000000f\n"
                         "MOV         R5{bool $pred},R1{bool $loopp}\n"
                         "ANDb        R5{bool $pred},R5{bool $pred},R2{bool $notReturning}\n"
                         "RELOOP      (),R5{bool $pred}\n");
    EXPECT_EQ(mProgram.state, IrProgram::STATE_PREDICATED);
    EXPECT_EQ(mProgram.functions[1]->guards.size(), 0u);
}

// ---- data-flow form ---------------------------------------------------------------------------

TEST_F(IrStructuringTest, BranchReadsAndWritesBecomeOperands)
{
    section(IrFunction::KIND_BRANCH,
            "ADDf        R5(float),R2(float),#1.000000f\n"
            "EXITCOND    ()\n");
    loadAll("INPUT       (R1(bool),R2(float))\n"
            "COND        (), R1(bool),SECTION1,NULL\n"
            "RETURN      (),R5(float)\n");
    mProgram.buildDataFlow();
    EXPECT_EQ(listing(), "SECTION0:\n"
                         "INPUT       (R1(bool),R2(float))\n"
                         "COND        R5(float), R1(bool),SECTION1,NULL, R5(float), R2(float)\n"
                         "RETURN      (),R5(float)\n"
                         "SECTION1:\n"
                         "INPUT       (R5(float),R2(float))\n"
                         "ADDf        R5(float),R2(float),#1.000000f\n"
                         "EXITCOND    (),R5(float)\n");
    EXPECT_EQ(mMain->usedBeforeDefined.size(), 0u);
}

TEST_F(IrStructuringTest, LoopCarriesWrittenRegistersAndReadsTheOthers)
{
    section(IrFunction::KIND_LOOP_BODY,
            "ADDf        R3(float),R2(float),R3(float)\n"
            "MOV         R4(float),R3(float)\n"
            "CMPLTf      R6(bool),R3(float),#8.000000f\n"
            "RELOOP      (),R6(bool)\n");
    loadAll("INPUT       (R1(bool),R2(float))\n"
            "MOV         R3(float),#0.000000f\n"
            "LOOP        (), R1(bool),SECTION1\n"
            "RETURN      (),R4(float)\n");
    mProgram.buildDataFlow();
    EXPECT_EQ(listing(),
              "SECTION0:\n"
              "INPUT       (R1(bool),R2(float))\n"
              "MOV         R3(float),#0.000000f\n"
              "LOOP        (R3(float),R4(float),R6(bool)), R1(bool),SECTION1, R3(float),R4(float),R6(bool), R2(float)\n"
              "RETURN      (),R4(float)\n"
              "SECTION1:\n"
              "INPUT       (R3(float),R4(float),R6(bool),R2(float))\n"
              "ADDf        R3(float),R2(float),R3(float)\n"
              "MOV         R4(float),R3(float)\n"
              "CMPLTf      R6(bool),R3(float),#8.000000f\n"
              "RELOOP      (),R6(bool),R3(float),R4(float),R6(bool)\n");
}

TEST_F(IrStructuringTest, RegisterWrittenInBothArmsIsStillPassedIn)
{
    section(IrFunction::KIND_BRANCH, "MOV         R2(float),#1.000000f\nEXITCOND    ()\n");
    section(IrFunction::KIND_BRANCH, "MOV         R2(float),#2.000000f\nEXITCOND    ()\n");
    loadAll("INPUT       R1(bool)\n"
            "MOV         R2(float),#0.000000f\n"
            "COND        (), R1(bool),SECTION1,SECTION2\n"
            "RETURN      (),R2(float)\n");
    mProgram.buildDataFlow();
    std::string text = listing();
    EXPECT_NE(text.find("COND        R2(float), R1(bool),SECTION1,SECTION2, R2(float)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("SECTION2:\nINPUT       R2(float)\nMOV         R2(float),#2.000000f\nEXITCOND    (),R2(float)\n"),
              std::string::npos)
        << text;
}
} // namespace
