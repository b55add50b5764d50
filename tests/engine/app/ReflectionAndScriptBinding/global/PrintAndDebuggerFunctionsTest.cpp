#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "base/scripting/lua/DebuggerManager.h"
#include "support/EngineScriptFixture.h"

namespace print_and_debugger_functions_test
{
using testutil::CaptureLogSink;
using testutil::EngineScriptTest;

int countRegistryValues(lua_State* state)
{
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0)
    {
        // Released slots keep a number (the free-list link); held ones a table or function.
        if (lua_type(state, -2) == LUA_TNUMBER && lua_type(state, -1) != LUA_TNUMBER)
            ++count;
        lua_pop(state, 1);
    }
    return count;
}

using Lines = std::vector<std::string>;
}

using namespace print_and_debugger_functions_test;

TEST_F(EngineScriptTest, PrintWritesEachValueAsALine)
{
    struct Case
    {
        const char* call;
        Lines expected;
    };
    const Case cases[] = {
        {"print('a', 1, true)", {"a\n", "1.000000\n", "true\n"}},
        {"print()", {}},
        {"print(nil)", {"nil\n"}},
        {"print(nil, 'x')", {"nil\n", "x\n"}},
        {"print('x', nil)", {"x\n", "nil\n"}},
        {"print('x')", {"x\n"}},
        {"print(1.5, false, '%s')", {"1.500000\n", "false\n", "%s\n"}},
        {"print(print)", {"{...}\n"}},
        {"print(TextureArrayConstructor.new())", {"-\n"}},
        // At most eight values.
        {"print(1, 2, 3, 4, 5, 6, 7, 8, 9)",
         {"1.000000\n", "2.000000\n", "3.000000\n", "4.000000\n", "5.000000\n", "6.000000\n", "7.000000\n", "8.000000\n"}},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        run(c.call);
        EXPECT_EQ(lines(CaptureLogSink::Channel::Print), c.expected) << c.call;
        EXPECT_EQ(mLog.entries().size(), c.expected.size()) << c.call;
    }
}

TEST_F(EngineScriptTest, PrintKeepsNoReferenceToATable)
{
    lua_State* state = scripts()->getState();
    // The loaded chunk keeps a reference of its own.
    run("local warmUp = 1");
    int before = countRegistryValues(state);
    run("print({}, {1, 2}, function() end)");
    EXPECT_EQ(lines(CaptureLogSink::Channel::Print), (Lines{"{...}\n", "{...}\n", "{...}\n"}));
    EXPECT_EQ(countRegistryValues(state), before);
}

TEST_F(EngineScriptTest, WarningsAndErrorsGoToTheirChannels)
{
    run("printWarning('w', 2) printError('e')");
    EXPECT_EQ(lines(CaptureLogSink::Channel::Warning), (Lines{"w\n", "2.000000\n"}));
    EXPECT_EQ(lines(CaptureLogSink::Channel::Error), (Lines{"e\n"}));
    EXPECT_TRUE(lines(CaptureLogSink::Channel::Print).empty());
}

TEST_F(EngineScriptTest, DebuggerFunctionsReachTheDebuggerManager)
{
    DebuggerManager& debugger = DebuggerManager::getInstance();
    debugger.setEnabled(false, 0);
    EXPECT_EQ(eval("select('#', startDebugging())"), "0");
    EXPECT_TRUE(logged("Remote Debugger: Debugging is disabled.\n"));
    debugger.setEnabled(true, 0);
    // Nothing is connected: stopping and the single-step switches only change the script system.
    mLog.clear();
    run("stopDebugging() debugEnableSingleStep() debugDisableSingleStep()");
    EXPECT_FALSE(debugger.isConnected());
    EXPECT_EQ(mLog.all(), "");
    EXPECT_EQ(eval("bitAND(3, 1)"), "1");
}
