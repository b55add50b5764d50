#include "base/scripting/lua/LuauScriptSystem.h"

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/ScriptTestFixture.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace luau_script_system_test
{
using script_test::ScriptSystemTest;

// Native functions that scripts call in these tests; they report through the current system.
LuauScriptSystem* currentSystem = nullptr;
std::string lastCallerLocation;
std::string lastSourceLine;

int reportBadCall(lua_State* state)
{
    currentSystem->printScriptError("reportBadCall", "bad value %d", int(lua_tointeger(state, 1)));
    return 0;
}

int recordCallerLocation(lua_State*)
{
    lastCallerLocation = currentSystem->getCallerLocation(&lastSourceLine);
    return 0;
}

std::string warningsOf(const testutil::CaptureLogSink& log)
{
    std::string text;
    for (const auto& entry : log.entries())
        if (entry.channel == testutil::CaptureLogSink::Channel::Warning)
            text += entry.text;
    return text;
}

std::string errorsOf(const testutil::CaptureLogSink& log)
{
    std::string text;
    for (const auto& entry : log.entries())
        if (entry.channel == testutil::CaptureLogSink::Channel::Error)
            text += entry.text;
    return text;
}
}

using luau_script_system_test::errorsOf;
using luau_script_system_test::warningsOf;
using script_test::ScriptSystemTest;

TEST_F(ScriptSystemTest, ANewSystemHasThePlatformConstantsAndLuausLibrarySet)
{
    EXPECT_EQ(eval("QS_PLATFORM_TYPE"), "0");
    EXPECT_EQ(eval("QS_PLATFORM_TYPE_SWITCH"), "5");
    EXPECT_EQ(eval("QS_IS_STEAM_VERSION"), "false");
    EXPECT_EQ(eval("#QS_PRODUCT_ID"), "8");
    for (const char* hidden : {"io", "ffi", "jit", "os", "coroutine", "utf8", "package", "require", "dofile",
                               "loadfile", "load", "newproxy", "string.dump", "debug.getregistry",
                               "debug.setmetatable"})
        EXPECT_EQ(eval(hidden), "nil") << hidden;
    for (const char* present : {"bit32.band", "bit32.extract", "typeof", "rawlen", "table.clone", "table.find",
                                "string.split", "math.clamp", "debug.traceback", "debug.info",
                                "RemoteProfiler.zoneBegin", "setLuaErrorHandler", "loadstring"})
        EXPECT_EQ(eval("type(" + std::string(present) + ")"), "'function'") << present;
    EXPECT_EQ(eval("select('#', RemoteProfiler.zoneBegin('frame'))"), "0");
    EXPECT_EQ(eval("typeof(1)"), "'number'");
}

TEST_F(ScriptSystemTest, Bit32FollowsLuausUnsignedRules)
{
    const std::pair<const char*, const char*> cases[] = {
        {"bit32.band(0xFF, 0x0F)", "15"},
        {"bit32.bor()", "0"},
        {"bit32.bnot(0)", "4294967295"},
        {"bit32.lshift(1, 31)", "2147483648"},
        {"bit32.lshift(1, 32)", "0"},
        {"bit32.rshift(-1, 28)", "15"},
        {"bit32.arshift(0x80000000, 31)", "4294967295"},
        {"bit32.lrotate(0x80000001, 1)", "3"},
        {"bit32.extract(0xABCD, 4, 8)", "188"},
        {"bit32.replace(0, 5, 4, 3)", "80"},
        {"bit32.countlz(1)", "31"},
        {"bit32.countrz(0)", "32"},
        {"bit32.btest(2, 4)", "false"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(eval(expression), expected) << expression;
    EXPECT_EQ(errorOf("bit32.extract(1, 30, 4)"), "trying to access non-existent bits");
}

TEST_F(ScriptSystemTest, DebugInfoAnswersPerOptionLetter)
{
    ASSERT_TRUE(run("function where()\n  local s, l, n = debug.info(1, 'sln') return s, l, n\nend\ninfo = {where()}", "info.lua"));
    EXPECT_EQ(eval("info"), "{'info.lua', 2, 'where'}");
    EXPECT_EQ(eval("debug.info(where, 'l')"), "1");
    EXPECT_EQ(eval("debug.info(where, 'f') == where"), "true");
    EXPECT_EQ(eval("select('#', debug.info(50, 's'))"), "0");
    EXPECT_NE(errorOf("debug.info(1, 'a')").find("invalid option"), std::string::npos);
}

TEST(ScriptSystemLifecycle, CreateReplacesTheSystemWithTheNextGeneration)
{
    LuauScriptSystem* slot = nullptr;
    LuauScriptSystem* first = LuauScriptSystem::create(slot, 0, 1);
    ASSERT_EQ(first, slot);
    int32_t firstGeneration = first->getGeneration();
    EXPECT_EQ(LuauScriptSystem::getCallbackSystem(), first);
    LuauScriptSystem* second = LuauScriptSystem::create(slot, 0, 1);
    EXPECT_EQ(second, slot);
    EXPECT_EQ(second->getGeneration(), firstGeneration + 1);
    EXPECT_EQ(LuauScriptSystem::getCallbackSystem(), second);
    delete slot;
    EXPECT_EQ(LuauScriptSystem::getCallbackSystem(), nullptr);
}

TEST(ScriptSystemLifecycle, AStateThatCannotBeCreatedFailsCreateWithoutEndingTheProcess)
{
    LuauScriptSystem* slot = nullptr;
    ASSERT_NE(LuauScriptSystem::create(slot, 0, 1), nullptr);
    {
        testutil::CaptureLogSink log;
        LuauScriptSystem::setAllocationFailureForTesting(true);
        LuauScriptSystem* failed = LuauScriptSystem::create(slot, 0, 1);
        LuauScriptSystem::setAllocationFailureForTesting(false);
        EXPECT_EQ(failed, nullptr);
        // The old system is gone and nothing half-built is left in its place.
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(LuauScriptSystem::getCallbackSystem(), nullptr);
        EXPECT_NE(log.all().find("Error: The script state could not be created.\n"), std::string::npos);
    }
    // Once memory is back, a new system is created as usual.
    LuauScriptSystem* again = LuauScriptSystem::create(slot, 0, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LuauScriptSystem::getCallbackSystem(), again);
    delete slot;
}

TEST_F(ScriptSystemTest, CollectgarbageTakesOnlyCollectAndCount)
{
    EXPECT_EQ(eval("select('#', collectgarbage())"), "0");
    EXPECT_EQ(eval("select('#', collectgarbage('collect'))"), "0");
    EXPECT_EQ(eval("collectgarbage('count') % 1 == 0 and collectgarbage('count') > 0"), "true");
    EXPECT_EQ(errorOf("collectgarbage('step')"), "collectgarbage must be called with 'count' or 'collect'");
}

TEST_F(ScriptSystemTest, LoadstringCompilesTextAndRefusesPrecompiledChunks)
{
    EXPECT_EQ(eval("loadstring('return 1 + 1')()"), "2");
    EXPECT_EQ(errorOf("loadstring(42)"), "no error");
    EXPECT_EQ(eval("select('#', loadstring('return 1 +'))"), "2");
    EXPECT_EQ(eval("select(2, loadstring('return 1 +')):find('unexpected symbol', 1, true) ~= nil"), "true");
    EXPECT_EQ(eval("loadstring(string.char(27) .. 'LJ\\2')"), "nil");
    EXPECT_NE(errorOf("loadstring({})").find("bad argument #1 to 'loadstring'"), std::string::npos);
}

TEST_F(ScriptSystemTest, SetLuaErrorHandlerTakesAFunctionOrNil)
{
    testutil::CaptureLogSink log;
    ASSERT_TRUE(run("setLuaErrorHandler(function(m) return m end)"));
    int handler = LuauScriptSystem::getErrorHandlerRef();
    EXPECT_GT(handler, 0);
    ASSERT_TRUE(run("setLuaErrorHandler(5)"));
    EXPECT_EQ(warningsOf(log), "Lua error handler needs to be a function\n");
    EXPECT_EQ(LuauScriptSystem::getErrorHandlerRef(), handler);
    ASSERT_TRUE(run("setLuaErrorHandler(nil)"));
    EXPECT_EQ(LuauScriptSystem::getErrorHandlerRef(), 0);
}

TEST_F(ScriptSystemTest, LendingAndReclaimingRunsACollectionStepAndSetsTheBaseline)
{
    ASSERT_TRUE(run("garbage = {} for i = 1, 20000 do garbage[i] = {i} end garbage = nil"));
    for (bool paused : {false, true})
    {
        mSystem->setGcPaused(paused);
        mSystem->lendStateToCollector();
        EXPECT_TRUE(mSystem->isYielded());
        mSystem->lendStateToCollector();
        mSystem->reclaimStateFromCollector();
        EXPECT_FALSE(mSystem->isYielded());
        EXPECT_EQ(mSystem->getFrameBaselineKB(), mSystem->getMemoryUsageKB());
    }
    EXPECT_EQ(eval("1"), "1");
}

TEST(ScriptSystemLifecycleDeathTest, CallingWhileTheStateIsLentAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LuauScriptSystem* slot = nullptr;
            LuauScriptSystem::create(slot, 0, 1);
            slot->lendStateToCollector();
            slot->loadBuffer(slot->getState(), "x = 1", 5, nullptr, nullptr, false);
        },
        "");
}

TEST_F(ScriptSystemTest, EmergencyCollectionNeedsABaselineAbove64MiBAndDoubledUsage)
{
    // About 140 MiB of strings that the collection can free.
    ASSERT_TRUE(run("big = {} for i = 1, 140 do big[i] = string.rep('x', 1048576 + i) end big = nil"));
    uint32_t usage = mSystem->getMemoryUsageKB();
    ASSERT_GT(usage, 140000u);
    struct Case
    {
        uint32_t baseline;
        uint32_t counterBefore;
        bool collects;
    };
    const Case cases[] = {
        {60000, 16383, false},        // baseline not above 64 MiB
        {usage / 2 + 1, 16383, false}, // usage not above twice the baseline
        {70000, 16382, false},        // not the 16,384th call
        {70000, 16383, true},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        mSystem->setFrameBaselineKB(c.baseline);
        mSystem->setCheckCounter(c.counterBefore);
        mSystem->checkMemory();
        std::string expected = "Warning: Performing emergency garbage collection pass - memory went from " +
                               std::to_string(c.baseline) + " KB to ";
        EXPECT_EQ(log.contains(expected), c.collects) << c.baseline << " " << c.counterBefore;
        if (c.collects)
        {
            EXPECT_LT(mSystem->getMemoryUsageKB(), 70000u);
            EXPECT_EQ(mSystem->getFrameBaselineKB(), mSystem->getMemoryUsageKB());
            EXPECT_TRUE(log.contains("Usage is now "));
            EXPECT_TRUE(log.contains("ms \n"));
        }
    }
}

TEST(ScriptErrorFormat, FormatLuaErrorRewritesTextChunkPositions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[string \"x = \"]:12: unexpected symbol", "x = (12) : unexpected symbol"},
        {"[string \"a:b\"]:3: boom", "a:b(3) : boom"},
        {"=name:4: plain", "=name:4: plain"},
        {"[string \"unterminated", "[string \"unterminated"},
        {"[string \"x\"]:7", "[string \"x\"]:7"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(LuauScriptSystem::formatLuaError(input), expected) << input;
    EXPECT_EQ(LuauScriptSystem::formatLuaError(nullptr), "Unknown LUA error");
}

TEST_F(ScriptSystemTest, PrintScriptErrorLogsTheMessageAndTheCallStack)
{
    luau_script_system_test::currentSystem = mSystem;
    lua_register(mState, "reportBadCall", luau_script_system_test::reportBadCall);
    testutil::CaptureLogSink log;
    mSystem->printScriptError(nullptr, "plain %s", "message");
    EXPECT_EQ(errorsOf(log), "\nScript error: plain message\nLUA call stack:\n");
    log.clear();
    ASSERT_TRUE(run("local function outer()\n  reportBadCall(3)\nend\nouter()\n", "caller.lua"));
    const std::string text = errorsOf(log);
    EXPECT_EQ(text.rfind("\nScript error in reportBadCall: bad value 3\nLUA call stack:\n  =[C]:-1 reportBadCall\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("  =caller.lua:2 outer\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  =caller.lua:4 \n"), std::string::npos) << text;
}

TEST_F(ScriptSystemTest, CallerLocationNamesTheScriptLineAndItsText)
{
    testutil::TempDir dir;
    const std::string source = "-- first\n\nlocal a = 1\n\t  recordCallerLocation()\nreturn a\n";
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "where.lua", source));
    auto* loader = new NativeFileLoader(3, dir.file("").c_str());
    FileManager::getInstance().addFileLoader(loader);
    luau_script_system_test::currentSystem = mSystem;
    lua_register(mState, "recordCallerLocation", luau_script_system_test::recordCallerLocation);

    ASSERT_TRUE(run(source.c_str(), "where.lua"));
    EXPECT_EQ(luau_script_system_test::lastCallerLocation, "=where.lua (4)");
    EXPECT_EQ(luau_script_system_test::lastSourceLine, "recordCallerLocation()");

    ASSERT_TRUE(run("recordCallerLocation()", "not-a-file.lua"));
    EXPECT_EQ(luau_script_system_test::lastCallerLocation, "=not-a-file.lua (1)");
    EXPECT_EQ(luau_script_system_test::lastSourceLine, "???");

    std::string line;
    EXPECT_EQ(mSystem->getCallerLocation(&line), "Unknown caller site");
    EXPECT_EQ(line, "???");
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}

TEST_F(ScriptSystemTest, LoadBufferSkipsTheByteOrderMarkAndRefusesPrecompiledChunks)
{
    testutil::CaptureLogSink log;
    ASSERT_TRUE(run("\xEF\xBB\xBFwithBom = 7"));
    EXPECT_EQ(eval("withBom"), "7");

    const char bytecode[] = "\x01\x02\x03";
    EXPECT_FALSE(mSystem->loadBuffer(mState, bytecode, 3, "a.lua", nullptr, false));
    EXPECT_EQ(warningsOf(log), "Warning: Script loading failed 'a.lua', script is not allowed to be compiled.\n");
    log.clear();
    EXPECT_FALSE(mSystem->loadBuffer(mState, bytecode, 3, nullptr, nullptr, false));
    EXPECT_EQ(log.all(), "");

    // Even where precompiled chunks are allowed, this VM cannot run Luau byte code.
    int top = lua_gettop(mState);
    EXPECT_FALSE(mSystem->loadBuffer(mState, bytecode, 3, "b.l64", nullptr, true));
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_TRUE(log.contains("Failed to load the luau script!\n"));
    EXPECT_TRUE(log.contains("Error: precompiled script chunks cannot be loaded\n"));
}

TEST_F(ScriptSystemTest, ChunksWithOneEnvironmentNameShareItsTable)
{
    ASSERT_TRUE(run("x = 1 function bump() x = x + 1 end", "first.lua", "envA"));
    ASSERT_TRUE(run("bump() y = x + QS_PLATFORM_TYPE_SWITCH", "second.lua", "envA"));
    ASSERT_TRUE(run("z = 1", "third.lua", "envB"));
    EXPECT_EQ(eval("envA.x"), "2");
    EXPECT_EQ(eval("envA.y"), "7");
    EXPECT_EQ(eval("rawget(_G, 'x')"), "nil");
    EXPECT_EQ(eval("envB.z"), "1");
    EXPECT_EQ(eval("envB.x"), "nil");
    EXPECT_EQ(eval("getmetatable(envA).__index == _G"), "true");
    EXPECT_TRUE(mSystem->getCurrentEnvironmentName().empty());
}

TEST_F(ScriptSystemTest, LoadedChunksKeepTheirReferenceByName)
{
    ASSERT_TRUE(run("counter = (counter or 0) + 1", "count.lua"));
    int first = mSystem->getChunkRef("count.lua");
    EXPECT_GT(first, 0);
    ASSERT_TRUE(run("counter = (counter or 0) + 10", "count.lua"));
    EXPECT_GT(mSystem->getChunkRef("count.lua"), 0);
    lua_rawgeti(mState, LUA_REGISTRYINDEX, mSystem->getChunkRef("count.lua"));
    ASSERT_EQ(lua_pcall(mState, 0, 0, 0), 0);
    EXPECT_EQ(eval("counter"), "21");
    EXPECT_EQ(mSystem->getChunkRef("never.lua"), 0);
}

TEST_F(ScriptSystemTest, FailuresAreLoggedOrHandedToAlert)
{
    struct Case
    {
        const char* source;
        const char* chunkName;
        const char* expectedError;
    };
    const Case cases[] = {
        {"error('boom')", nullptr, "Error: error('boom')(1) : boom\n"},
        {"error('boom')", "named.lua", "Error: named.lua:1: boom\n"},
        {"x = ", "named.lua", "Lua compiler error (=named.lua) named.lua:1: unexpected symbol near '<eof>'\n"},
        {"=x", nullptr, "Lua compiler error ( =x) [string \" =x\"]:1: unexpected symbol near '='\n"},
        // Luau-only syntax is a syntax error on this VM.
        {"local n = 1\nn += 1", "luau.lua", "Lua compiler error (=luau.lua) luau.lua:2: '=' expected near '+'\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        int top = lua_gettop(mState);
        EXPECT_FALSE(mSystem->loadBuffer(mState, c.source, std::strlen(c.source), c.chunkName, nullptr, false));
        EXPECT_EQ(lua_gettop(mState), top);
        EXPECT_EQ(errorsOf(log), c.expectedError) << c.source;
    }

    ASSERT_TRUE(run("alerts = {} function _ALERT(m) alerts[#alerts + 1] = m end"));
    testutil::CaptureLogSink log;
    EXPECT_FALSE(run("error('to alert')", "alerted.lua"));
    EXPECT_FALSE(run("x = ", "alerted.lua"));
    EXPECT_EQ(errorsOf(log), "Lua compiler error (=alerted.lua) alerted.lua:1: unexpected symbol near '<eof>'\n");
    EXPECT_EQ(eval("alerts"), "{'alerted.lua:1: to alert'}");
}
