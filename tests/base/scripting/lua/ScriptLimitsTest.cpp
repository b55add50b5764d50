// Scripts that recurse through native code, allocate without end, or raise an error from deep native
// recursion: each ends as a script error, and the system runs scripts afterwards.
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "RecordingDebugListener.h"
#include "ScriptTestFixture.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "support/CaptureLogSink.h"

namespace script_limits_test
{
using Channel = testutil::CaptureLogSink::Channel;
using script_test::channelText;

struct RecursionCase
{
    const char* name;
    const char* source;
};

// Each chunk recurses without end through a native function that calls back into the script (or,
// for the last two, through the VM alone, which needs no C stack). The gsub and namedFormat cases
// took the process down: their C frames hold 8 KiB buffers, and the VM's own limit counts only
// its script stack, which outlasted the thread's stack.
const RecursionCase recursionCases[] = {
    {"GsubReplacementFunction", "local function f(s) return (string.gsub(s, 'x', f)) end return f('x')"},
    {"GsubReplacementTable",
     "local t = setmetatable({}, {}) "
     "getmetatable(t).__index = function(_, k) return (string.gsub(k, 'x', t)) end "
     "return string.gsub('x', 'x', t)"},
    {"GsubAsStringMethod", "local function f(s) return (s:gsub('x', f)) end return f('x')"},
    {"FormatTostring",
     "local v = setmetatable({}, {__tostring = function(self) return string.format('%s', self) end}) "
     "return tostring(v)"},
    {"NamedFormatTostring",
     "local v = setmetatable({}, {__tostring = function(self) return string.namedFormat('%{v}s', 'v', self) end}) "
     "return tostring(v)"},
    {"SortComparator", "local function less(a, b) table.sort({3, 2, 1}, less) return a < b end table.sort({3, 2, 1}, less)"},
    {"SortLessThanMetamethod",
     "local mt = {} "
     "mt.__lt = function() table.sort({setmetatable({}, mt), setmetatable({}, mt)}) return false end "
     "table.sort({setmetatable({}, mt), setmetatable({}, mt)})"},
    {"PrintTostring",
     "local v = setmetatable({}, {__tostring = function(self) print(self) return 'v' end}) print(v)"},
    {"SplitMapping", "local function f(s) string.split('a', ',', f) return s end string.split('a', ',', f)"},
    {"FilterPredicate", "local function keep() table.filter({1}, keep) return true end table.filter({1}, keep)"},
    {"ConcatKeysTostring",
     "local k = setmetatable({}, {}) "
     "getmetatable(k).__tostring = function(self) return table.concatKeys({[self] = true}) end "
     "return table.concatKeys({[k] = true})"},
    {"WarningHandler", "function printWarning() string.getVector('1', 3) end string.getVector('1', 3)"},
    {"PcallNesting", "local function f() local ok, e = pcall(f) if not ok then error(e, 0) end end f()"},
    {"IndexMetamethodChain",
     "local t = setmetatable({}, {}) getmetatable(t).__index = function(self, k) return self[k] end return t.x"},
};

class ScriptRecursionTest : public script_test::ScriptSystemTest, public ::testing::WithParamInterface<RecursionCase>
{
};

TEST_P(ScriptRecursionTest, EndsAsAStackOverflowErrorAndScriptsRunOn)
{
    testutil::CaptureLogSink log;
    EXPECT_FALSE(run(GetParam().source, "recursion"));
    EXPECT_NE(channelText(log, Channel::Error).find("stack overflow"), std::string::npos)
        << channelText(log, Channel::Error);
    EXPECT_EQ(eval("string.gsub('abc', 'b', function() return 'x' end)"), "'axc'");
    EXPECT_EQ(eval("string.format('%s-%d', setmetatable({}, {__tostring = function() return 'v' end}), 3)"), "'v-3'");
}

INSTANTIATE_TEST_SUITE_P(Limits, ScriptRecursionTest, ::testing::ValuesIn(recursionCases),
                         [](const ::testing::TestParamInfo<RecursionCase>& info) { return info.param.name; });

// Native code that calls back into the script which calls the native code again.
int callAgain(lua_State*)
{
    MethodInvocation invocation;
    invocation.reset();
    LuauScriptSystem::getCallbackSystem()->callFunction("again", invocation, 0, 0, nullptr);
    return 0;
}

using ScriptLimitsTest = script_test::ScriptSystemTest;

TEST_F(ScriptLimitsTest, NativeCodeCallingBackIntoScriptsWithoutEndStopsWithAStackOverflow)
{
    mSystem->registerFunction(&callAgain, "callAgain");
    testutil::CaptureLogSink log;
    // The innermost call is refused; every level above returns normally.
    EXPECT_TRUE(run("function again() callAgain() end again()"));
    EXPECT_NE(channelText(log, Channel::Error).find("Error: Running LUA method 'again'.\nstack overflow\n"),
              std::string::npos);
    EXPECT_EQ(eval("1 + 1"), "2");
}

TEST_F(ScriptLimitsTest, GuardedLibraryFunctionsKeepTheirArgumentErrorsAndResults)
{
    EXPECT_EQ(errorOf("string.gsub()"), "bad argument #1 to 'gsub' (string expected, got no value)");
    EXPECT_EQ(errorOf("('x'):gsub()"), "bad argument #1 to 'gsub' (string expected, got no value)");
    EXPECT_EQ(errorOf("string.format('%d', 'x')"), "bad argument #2 to 'format' (number expected, got string)");
    EXPECT_EQ(errorOf("table.sort(1)"), "bad argument #1 to 'sort' (table expected, got number)");
    EXPECT_EQ(eval("select(2, string.gsub('aaa', 'a', 'b', 2))"), "2");
    EXPECT_EQ(eval("(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return t end)()"),
              "{3, 2, 1}");
    EXPECT_EQ(eval("print() == nil"), "true");
}

// The error string.format raises at the native-call limit, 200 levels of calls into __tostring
// deep, with its message handler and report. While libunwind's _Unwind_RaiseException took over
// from the runtime's, unwinding that took over a second (minutes for a few thousand levels); the
// runtime's takes milliseconds.
TEST_F(ScriptLimitsTest, AnErrorFromDeepNativeRecursionReturnsWithinASecond)
{
    const char* source = "local v = setmetatable({}, {__tostring = function(self) return string.format('%s', self) end}) "
                         "return tostring(v)";
    testutil::CaptureLogSink log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(source, "deep"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(channelText(log, Channel::Error).find("stack overflow"), std::string::npos);
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// The unwinder every script error and C++ exception goes through is the runtime's, not the one
// libunwind's library defines (the crash dump writer opens that library without exposing it).
TEST(ScriptErrorUnwinder, IsTheRuntimesOwn)
{
    void* raise = dlsym(RTLD_DEFAULT, "_Unwind_RaiseException");
    ASSERT_NE(raise, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(raise, &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_EQ(std::string(info.dli_fname).find("libunwind"), std::string::npos) << info.dli_fname;
}

// A system whose script heap may grow to 64 MiB.
class ScriptMemoryLimitTest : public ::testing::Test
{
protected:
    static constexpr uint32_t LIMIT_MB = 64;

    void SetUp() override
    {
        ASSERT_NE(LuauScriptSystem::create(mSystem, 0, 1, LIMIT_MB), nullptr);
        mState = mSystem->getState();
    }
    void TearDown() override
    {
        delete mSystem;
        mSystem = nullptr;
    }
    bool run(const char* source, const char* name = "memory")
    {
        int top = lua_gettop(mState);
        bool ok = mSystem->loadBuffer(mState, source, std::strlen(source), name, nullptr, false);
        lua_settop(mState, top);
        return ok;
    }

    LuauScriptSystem* mSystem = nullptr;
    lua_State* mState = nullptr;
};

TEST_F(ScriptMemoryLimitTest, AllocatingPastTheLimitFailsWithNotEnoughMemoryAndScriptsRunOn)
{
    struct Case
    {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"endless", "local t, i = {}, 0 while true do i = i + 1 t[i] = string.rep('x', 65536) .. i end"},
        {"one request", "local s = string.rep('x', 128 * 1024 * 1024)"},
        {"endless global", "big = {} local i = 0 while true do i = i + 1 big[i] = {i, i, i, i} end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::CaptureLogSink log;
        EXPECT_FALSE(run(c.source));
        EXPECT_EQ(channelText(log, Channel::Error), "Error: not enough memory\n");
        // What the failed chunk left behind is collected; a global it filled stays until released.
        ASSERT_TRUE(run("big = nil collectgarbage()"));
        EXPECT_LT(mSystem->getMemoryUsageKB(), LIMIT_MB * 1024u / 4u);
        EXPECT_TRUE(run("local t = {} for i = 1, 10000 do t[i] = string.rep('y', 100) .. i end assert(#t == 10000)"));
    }
}

TEST_F(ScriptMemoryLimitTest, ACallFromNativeCodeFailsTheSameWayAndTheNextCallRuns)
{
    ASSERT_TRUE(run("function grow() local t = {} while true do t[#t + 1] = string.rep('x', 65536) .. #t end end "
                    "function small() return 7 end"));
    MethodInvocation invocation;
    invocation.reset();
    testutil::CaptureLogSink log;
    EXPECT_FALSE(mSystem->callFunction("grow", invocation, 0, 0, nullptr));
    EXPECT_EQ(channelText(log, Channel::Error), "Error: Running LUA method 'grow'.\nnot enough memory\n");
    invocation.reset();
    ASSERT_TRUE(mSystem->callFunction("small", invocation, 0, 1, nullptr));
    EXPECT_EQ(invocation.results[0].type, Value::FloatType);
    EXPECT_EQ(invocation.results[0].data.f32, 7.0f);
}

// LuaJIT runs no message handler for a memory error; the report still reaches the debugger.
TEST_F(ScriptMemoryLimitTest, TheErrorStopsInTheDebuggerLikeOtherScriptErrors)
{
    script_debug_test::RecordingDebugListener listener;
    mSystem->setListener(&listener, nullptr);
    mSystem->setHooks(true, false, false);
    listener.onStop = [this](script_debug_test::RecordingDebugListener&) { mSystem->resume(); };
    EXPECT_FALSE(run("local t = {} while true do t[#t + 1] = string.rep('x', 65536) .. #t end"));
    const std::vector<std::string> breaks = listener.eventsStartingWith("break");
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_NE(breaks[0].find("not enough memory"), std::string::npos) << breaks[0];
    mSystem->detach();
}

TEST(ScriptMemoryLimit, IsGenerousByDefaultAndZeroMeansNone)
{
    LuauScriptSystem* system = nullptr;
    ASSERT_NE(LuauScriptSystem::create(system, 0, 1), nullptr);
    EXPECT_EQ(LuauVM::getMemoryLimit(system->getState()), uint64_t(LuauScriptSystem::DEFAULT_MEMORY_LIMIT_MB) << 20);
    ASSERT_NE(LuauScriptSystem::create(system, 0, 1, 0), nullptr);
    EXPECT_EQ(LuauVM::getMemoryLimit(system->getState()), 0u);
    delete system;
}
}
