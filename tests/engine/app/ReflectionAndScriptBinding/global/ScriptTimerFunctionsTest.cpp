#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scripting/lua/TimerManager.h"
#include "engine/app/ReflectionAndScriptBinding/global/ScriptTimerTable.h"
#include "support/EngineScriptFixture.h"

namespace script_timer_functions_test
{

class ScriptTimerTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // As at program start: no timers and the first id 0.
        ScriptTimerTable::getInstance().resetForTesting();
        ASSERT_TRUE(run("calls = {}\n"
                        "function note(text) calls[#calls + 1] = text end\n"
                        "function once() note('once') end\n"
                        "count = 0\n"
                        "function thrice() count = count + 1 note('thrice' .. count) return count < 3 end\n"
                        "function answersOne() note('one') return 1 end\n"
                        "T = {name = 'T'}\n"
                        "function T:tick() note('tick ' .. self.name) end\n")
                        .empty());
    }

    static void step(float milliseconds) { TimerManager::getInstance().update(milliseconds); }
    std::string calls() { return eval("table.concat(calls, ',')"); }
};
}

using namespace script_timer_functions_test;

TEST_F(ScriptTimerTest, TimersFireAtTheirDueTimeInOrder)
{
    EXPECT_EQ(eval("addTimer(0, 'once')"), "0");
    EXPECT_EQ(eval("addTimer(10, 'tick', T)"), "1");
    EXPECT_EQ(eval("addTimer(10, 'once')"), "2");
    EXPECT_EQ(calls(), "");
    // A delay of 0 fires at the next update.
    step(0.0f);
    EXPECT_EQ(calls(), "once");
    step(9.0f);
    EXPECT_EQ(calls(), "once");
    // Equal due times fire in the order they were added; a target gets the call as a method.
    step(1.0f);
    EXPECT_EQ(calls(), "once,tick T,once");
    EXPECT_EQ(ScriptTimerTable::getInstance().getCount(), 0u);
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(ScriptTimerTest, OnlyTrueRearmsTheTimer)
{
    EXPECT_EQ(eval("addTimer(5, 'thrice')"), "0");
    EXPECT_EQ(eval("addTimer(5, 'answersOne')"), "1");
    for (int i = 0; i < 5; ++i)
        step(5.0f);
    EXPECT_EQ(calls(), "thrice1,one,thrice2,thrice3");
    // A timer that has ended has no id any more.
    mLog.clear();
    EXPECT_EQ(eval("select('#', removeTimer(0))"), "0");
    EXPECT_TRUE(logged("Script error in removeTimer: Invalid timer id 0.\n"));
    mLog.clear();
    run("removeTimer(1)");
    EXPECT_TRUE(logged("Invalid timer id 1."));
}

TEST_F(ScriptTimerTest, RemovedTimerNeverFiresAndReleasesItsTarget)
{
    EXPECT_EQ(eval("addTimer(5, 'tick', T)"), "0");
    run("removeTimer(0)");
    EXPECT_EQ(mLog.all(), "");
    step(10.0f);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(ScriptTimerTable::getInstance().getCount(), 0u);
    EXPECT_EQ(TimerManager::getInstance().getEntryCount(), 0u);
}

TEST_F(ScriptTimerTest, NewIntervalAppliesFromTheNextRearming)
{
    EXPECT_EQ(eval("addTimer(10, 'thrice')"), "0");
    run("setTimerTime(0, 100) setTimerTime(7, 1)");
    EXPECT_EQ(mLog.all(), "");
    step(10.0f);
    EXPECT_EQ(calls(), "thrice1");
    step(99.0f);
    EXPECT_EQ(calls(), "thrice1");
    step(1.0f);
    EXPECT_EQ(calls(), "thrice1,thrice2");
}

// A timer function may end its own timer or another one that is due in the same update.
TEST_F(ScriptTimerTest, TimersRemovedFromInsideACallbackGoSafely)
{
    ASSERT_TRUE(run("function removeSelf() note('self') removeTimer(0) return true end\n"
                    "function removeNext() note('first') removeTimer(2) end\n"
                    "function never() note('never') end")
                    .empty());
    EXPECT_EQ(eval("addTimer(1, 'removeSelf')"), "0");
    EXPECT_EQ(eval("addTimer(1, 'removeNext')"), "1");
    EXPECT_EQ(eval("addTimer(1, 'never')"), "2");
    step(1.0f);
    step(1.0f);
    EXPECT_EQ(calls(), "self,first");
    EXPECT_EQ(ScriptTimerTable::getInstance().getCount(), 0u);
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(ScriptTimerTest, MissingFunctionEndsTheTimer)
{
    EXPECT_EQ(eval("addTimer(1, 'noSuchFunction')"), "0");
    step(1.0f);
    EXPECT_EQ(ScriptTimerTable::getInstance().getCount(), 0u);
    run("setTimerTime(0, 5)");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(ScriptTimerTest, HeadMountedDisplayIsAbsent)
{
    EXPECT_EQ(eval("isUsingHmd(), getHmdYaw()"), "false, 0");
}
