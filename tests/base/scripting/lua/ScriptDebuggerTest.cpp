// The script system as debuggee, driven through a recording listener.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "FakeDebugger.h"
#include "RecordingDebugListener.h"
#include "ScriptTestFixture.h"
#include "base/misc/BitStream.h"
#include "base/scripting/lua/DebugWireProtocol.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauVM.h"

namespace script_debugger_test
{
using script_debug_test::RecordingDebugListener;

class ScriptDebuggerTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        ScriptSystemTest::SetUp();
        mSystem->setListener(&mListener, nullptr);
        mSystem->setHooks(true, false, false);
    }
    void TearDown() override
    {
        mSystem->detach();
        ScriptSystemTest::TearDown();
    }

    // A line breakpoint (0-based line) for the file, carrying the checksum of the text.
    void addLineBreakpoint(uint32_t id, const char* file, uint32_t line, const char* source)
    {
        ScriptBreakpointRequest request;
        request.id = id;
        request.file = file;
        request.line = line;
        request.checksum = LuauScriptSystem::computeChecksum(source, std::strlen(source));
        mSystem->addBreakpoint(request);
    }

    // Loads and runs the text as the named file.
    bool runFile(const char* source, const char* file) { return run(source, file); }

    RecordingDebugListener mListener;
};

TEST_F(ScriptDebuggerTest, BreakpointOnLineWithoutCodeMovesToTheNextCodeLine)
{
    const char* source = "local x = 1\n"
                         "\n"
                         "-- comment\n"
                         "x = x + 1\n"
                         "return x\n";
    addLineBreakpoint(7, "moved.lua", 1, source);
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(runFile(source, "moved.lua"));
    EXPECT_EQ(mListener.eventsStartingWith("moved"), std::vector<std::string>{"moved 7 3"});
    EXPECT_EQ(mListener.eventsStartingWith("break"), std::vector<std::string>{"break moved.lua:3"});
}

TEST_F(ScriptDebuggerTest, BreakpointPastTheLastCodeLineReportsMinusTwo)
{
    const char* source = "local x = 1\nreturn x\n\n\n";
    addLineBreakpoint(3, "past.lua", 3, source);
    ASSERT_TRUE(runFile(source, "past.lua"));
    EXPECT_EQ(mListener.eventsStartingWith("moved"), std::vector<std::string>{"moved 3 4294967294"});
    EXPECT_TRUE(mListener.eventsStartingWith("break").empty());
}

TEST_F(ScriptDebuggerTest, BreakpointInFunctionNestedInTheChunkStops)
{
    const char* source = "local function f(a)\n"
                         "    local b = a * 2\n"
                         "    return b\n"
                         "end\n"
                         "result = f(4)\n";
    addLineBreakpoint(1, "nested.lua", 2, source);
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(runFile(source, "nested.lua"));
    EXPECT_TRUE(mListener.eventsStartingWith("moved").empty());
    EXPECT_EQ(mListener.breakLines, std::vector<uint32_t>{2});
    ASSERT_EQ(mListener.stack.size(), 2u);
    EXPECT_EQ(mListener.stack[0], "f");
    EXPECT_EQ(eval("result"), "8");
}

TEST_F(ScriptDebuggerTest, RequestSeenBeforeItsFileLoadsIsArmedWhenItLoads)
{
    const char* source = "local x = 1\n\nx = x + 1\n";
    addLineBreakpoint(5, "later.lua", 1, source);
    // The service creates the table entry (id 0) but the request waits for the file.
    mSystem->serviceDebugger();
    EXPECT_TRUE(mListener.eventsStartingWith("moved").empty());
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(runFile(source, "later.lua"));
    EXPECT_EQ(mListener.eventsStartingWith("moved"), (std::vector<std::string>{"moved 0 2", "moved 5 2"}));
    EXPECT_EQ(mListener.breakLines, std::vector<uint32_t>{2});
}

TEST_F(ScriptDebuggerTest, BreakpointWithAnotherChecksumStaysUnarmed)
{
    const char* source = "local x = 1\nx = x + 1\n";
    ScriptBreakpointRequest request;
    request.id = 1;
    request.file = "sum.lua";
    request.line = 1;
    request.checksum = 12345;
    mSystem->addBreakpoint(request);
    ASSERT_TRUE(runFile(source, "sum.lua"));
    EXPECT_EQ(mListener.breakCount.load(), 0);
}

// Breakpoint on the call of inner in outer (0-based line 5); the second stop depends on the step.
TEST_F(ScriptDebuggerTest, StepsStopByDepth)
{
    const char* source = "local function inner()\n"    // 0
                         "    local a = 1\n"           // 1
                         "    return a\n"              // 2
                         "end\n"                       // 3
                         "local function outer()\n"    // 4
                         "    inner()\n"               // 5
                         "    return 2\n"              // 6
                         "end\n"                       // 7
                         "outer()\n"                   // 8
                         "local done = true\n";        // 9
    struct Case
    {
        const char* name;
        void (LuauScriptSystem::*step)();
        uint32_t expectedLine;
    };
    const Case cases[] = {
        {"into", &LuauScriptSystem::stepInto, 1},
        {"over", &LuauScriptSystem::stepOver, 6},
        {"out", &LuauScriptSystem::stepOut, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingDebugListener listener;
        mSystem->setListener(&listener, nullptr);
        std::string file = std::string("step_") + c.name + ".lua";
        addLineBreakpoint(1, file.c_str(), 5, source);
        listener.onStop = [this, &c](RecordingDebugListener& l) {
            if (l.breakCount == 1)
                (mSystem->*c.step)();
            else
                mSystem->resume();
        };
        ASSERT_TRUE(runFile(source, file.c_str()));
        ASSERT_GE(listener.breakLines.size(), 2u);
        EXPECT_EQ(listener.breakLines[0], 5u);
        EXPECT_EQ(listener.breakLines[1], c.expectedLine);
        mSystem->setListener(nullptr, nullptr);
        mSystem->clearBreakpoints();
    }
}

TEST_F(ScriptDebuggerTest, NoStepStopsOnTheLineOfTheLastStop)
{
    const char* source = "local x = 0\n"
                         "for i = 1, 3 do x = x + i end\n"
                         "x = x * 2\n"
                         "return x\n";
    addLineBreakpoint(1, "loop.lua", 0, source);
    mListener.onStop = [this](RecordingDebugListener& l) {
        if (l.breakCount < 3)
            mSystem->stepInto();
        else
            mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "loop.lua"));
    // The loop line runs three times but is stopped at once.
    EXPECT_EQ(mListener.breakLines, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(ScriptDebuggerTest, RequestBreakStopsAtTheNextLine)
{
    mSystem->requestBreak();
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(run("local a = 1\nlocal b = 2\n", "anywhere.lua"));
    EXPECT_EQ(mListener.breakLines, std::vector<uint32_t>{0});
}

TEST_F(ScriptDebuggerTest, JitIsOffWhileAttachedAndHooksCostNothingWithoutBreakpoints)
{
    EXPECT_FALSE(LuauVM::isJitEnabled(mState));
    EXPECT_FALSE(LuauVM::isLineHookInstalled(mState));
    const char* source = "local x = 1\nreturn x\n";
    addLineBreakpoint(1, "hooks.lua", 1, source);
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(runFile(source, "hooks.lua"));
    EXPECT_TRUE(LuauVM::isLineHookInstalled(mState));
    mSystem->detach();
    EXPECT_FALSE(LuauVM::isLineHookInstalled(mState));
    EXPECT_TRUE(LuauVM::isJitEnabled(mState));
}

TEST_F(ScriptDebuggerTest, VariablesListUpvaluesThenVarargsThenLocals)
{
    const char* source = "local up = 10\n"
                         "local function f(a, ...)\n"
                         "    local b = a + up\n"
                         "    b = b + 1\n"
                         "    return b\n"
                         "end\n"
                         "f(1, 'x', 'y')\n";
    addLineBreakpoint(1, "vars.lua", 3, source);
    std::vector<std::string> names;
    std::vector<std::string> values;
    mListener.onStop = [&](RecordingDebugListener& l) {
        mSystem->requestVariables(0, ScriptDebugKey());
        ASSERT_EQ(l.variables.size(), 1u);
        const ScriptDebugValue& list = l.variables[0].value;
        ASSERT_EQ(list.type, uint32_t(ScriptDebugValue::TABLE));
        for (uint32_t i = 0; i < list.table.count; ++i)
        {
            names.push_back(list.table.entries[i].key.string);
            values.push_back(ScriptDebugValue::toText(list.table.entries[i].value));
        }
        mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "vars.lua"));
    EXPECT_EQ(names, (std::vector<std::string>{"up", "...", "a", "b"}));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], "10.000000");
    EXPECT_EQ(values[1].substr(0, 8), "{...}(2)");
    EXPECT_EQ(values[3], "11.000000");
}

TEST_F(ScriptDebuggerTest, TableMetTwiceInOneAnswerBecomesAReference)
{
    ASSERT_TRUE(run("shared = {1}\nholder = {a = shared, b = shared}\nholder.self = holder\n"));
    const char* source = "local x = 1\nreturn x\n";
    addLineBreakpoint(1, "refs.lua", 1, source);
    ScriptDebugValue holder;
    mListener.onStop = [&](RecordingDebugListener& l) {
        ScriptDebugKey path = ScriptDebugKey::makeString("holder");
        mSystem->evaluatePaths(5, 1, &path, 0, 3);
        ScriptDebugKey::free(path);
        ASSERT_EQ(l.variables.size(), 1u);
        holder = l.variables[0].value;
        ScriptDebugValue::copy(holder);
        mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "refs.lua"));
    ASSERT_EQ(holder.type, uint32_t(ScriptDebugValue::TABLE));
    ASSERT_EQ(holder.table.count, 3u);
    int tables = 0;
    std::vector<uint32_t> references;
    for (uint32_t i = 0; i < holder.table.count; ++i)
    {
        const ScriptDebugValue& entry = holder.table.entries[i].value;
        if (entry.type == ScriptDebugValue::TABLE)
            ++tables;
        else if (entry.type == ScriptDebugValue::TABLE_REF)
            references.push_back(entry.tableIndex);
    }
    // One of a/b is the shared table (index 1); the other and self are references.
    EXPECT_EQ(tables, 1);
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<uint32_t>{0, 1}));
    ScriptDebugValue::free(holder, true);
}

TEST_F(ScriptDebuggerTest, ExecuteSentWhileRunningIsAnsweredAtTheNextStop)
{
    mSystem->execute(9, "return 40 + 2");
    mSystem->execute(10, "local unused = 1");
    EXPECT_TRUE(mListener.eventsStartingWith("evaluated").empty());
    const char* source = "local x = 1\nreturn x\n";
    addLineBreakpoint(1, "exec.lua", 1, source);
    mListener.onEvaluatedReaction = [this](RecordingDebugListener& l) {
        if (l.eventsStartingWith("evaluated").size() == 2)
            mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "exec.lua"));
    EXPECT_EQ(mListener.eventsStartingWith("evaluated"), (std::vector<std::string>{"evaluated 9 1", "evaluated 10 0"}));
}

TEST_F(ScriptDebuggerTest, ExecuteResultCarriesTheValue)
{
    mSystem->execute(1, "return 'text', 3");
    const char* source = "local x = 1\nreturn x\n";
    addLineBreakpoint(1, "exec2.lua", 1, source);
    std::vector<std::string> texts;
    mListener.onEvaluatedReaction = [&](RecordingDebugListener& l) {
        for (const ScriptDebugVariable& v : l.variables)
            texts.push_back(ScriptDebugValue::toText(v.value));
        mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "exec2.lua"));
    EXPECT_EQ(texts, (std::vector<std::string>{"text", "3.000000"}));
}

TEST_F(ScriptDebuggerTest, AssignmentsChangeLocalsAndGlobalPaths)
{
    ASSERT_TRUE(run("config = {inner = {value = 1}}\n"));
    const char* source = "local n = 1\n"
                         "n = n + 0\n"
                         "result = n\n";
    addLineBreakpoint(1, "assign.lua", 1, source);
    mListener.onStop = [this](RecordingDebugListener&) {
        ScriptDebugVariable local;
        local.key = ScriptDebugKey::makeString("n");
        local.value = ScriptDebugValue::makeNumber(41);
        mSystem->setLocal(0, local);
        ScriptDebugVariable::free(local, true);

        ScriptDebugVariable global;
        // makePath copies its elements, so they are freed as well.
        std::vector<ScriptDebugKey> elements = {ScriptDebugKey::makeString("config"),
                                                ScriptDebugKey::makeString("inner"),
                                                ScriptDebugKey::makeString("value")};
        global.key = ScriptDebugKey::makePath(elements);
        for (ScriptDebugKey& element : elements)
            ScriptDebugKey::free(element);
        global.value = ScriptDebugValue::makeString("changed");
        mSystem->setGlobal(global);
        ScriptDebugVariable::free(global, true);
        mSystem->resume();
    };
    ASSERT_TRUE(runFile(source, "assign.lua"));
    EXPECT_EQ(eval("result"), "41");
    EXPECT_EQ(eval("config.inner.value"), "'changed'");
}

TEST_F(ScriptDebuggerTest, ScriptErrorStopsWithTheMessage)
{
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    testutil::CaptureLogSink log;
    EXPECT_FALSE(run("local t = nil\nlocal v = t.x\n", "fails.lua"));
    auto breaks = mListener.eventsStartingWith("break fails.lua:1");
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_NE(breaks[0].find("attempt to index"), std::string::npos);
}

LuauScriptSystem* bindingSystem = nullptr;

int rejectCall(lua_State*)
{
    bindingSystem->printScriptError("rejectCall", "argument rejected");
    return 0;
}

TEST_F(ScriptDebuggerTest, BindingErrorStopsAtTheScriptLineThatCalledIt)
{
    bindingSystem = mSystem;
    lua_register(mState, "rejectCall", rejectCall);
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    testutil::CaptureLogSink log;
    // The binding's own frame has no line; the stop is on the caller's line 3 (2 counted from 0).
    ASSERT_TRUE(run("local a = 1\nlocal function f()\n  rejectCall()\nend\nf()\n", "binding.lua"));
    auto breaks = mListener.eventsStartingWith("break binding.lua:2");
    ASSERT_EQ(breaks.size(), 1u) << (mListener.events.empty() ? "" : mListener.events.front());
    EXPECT_NE(breaks[0].find("Script error in rejectCall: argument rejected"), std::string::npos) << breaks[0];
    EXPECT_EQ(mListener.breakCount.load(), 1);
}

TEST_F(ScriptDebuggerTest, WatchStopsWhenTheValueChanges)
{
    const char* source = "watched = 1\n"
                         "local a = 2\n"
                         "watched = 5\n"
                         "local b = 3\n";
    ScriptBreakpointRequest request;
    request.id = 4;
    request.isWatch = 1;
    request.watchPath = ScriptDebugKey::makeString("watched");
    mSystem->addBreakpoint(request);
    ScriptDebugKey::free(request.watchPath);
    mSystem->serviceDebugger();
    mListener.onStop = [this](RecordingDebugListener&) { mSystem->resume(); };
    ASSERT_TRUE(runFile(source, "watch.lua"));
    // The value changes after lines 0 and 2 run; the stop is at the next line.
    EXPECT_EQ(mListener.breakLines, (std::vector<uint32_t>{1, 3}));
}

TEST_F(ScriptDebuggerTest, RemovingAnUnknownIdWarnsAtTheNextPass)
{
    testutil::CaptureLogSink log;
    mSystem->removeBreakpoint(77);
    EXPECT_EQ(script_test::channelText(log, testutil::CaptureLogSink::Channel::Warning), "");
    mSystem->serviceDebugger();
    EXPECT_EQ(script_test::channelText(log, testutil::CaptureLogSink::Channel::Warning),
              "Failed to remove Lua breakpoint with ID 77.\n");
}

TEST_F(ScriptDebuggerTest, RequestsWhileRunningAreIgnored)
{
    mSystem->requestCallStack();
    mSystem->requestVariables(0, ScriptDebugKey());
    mSystem->requestGlobal(ScriptDebugKey());
    EXPECT_TRUE(mListener.events.empty());
}

TEST_F(ScriptDebuggerTest, StopOnTheScriptThreadIsServedFromTheDebuggerThread)
{
    const char* source = "local value = 'seen'\n"
                         "value = value .. '!'\n";
    addLineBreakpoint(1, "thread.lua", 1, source);
    std::thread script([&] { runFile(source, "thread.lua"); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mListener.breakCount == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(mListener.breakCount.load(), 1);
    ScriptDebugKey name = ScriptDebugKey::makeString("value");
    mSystem->requestVariables(0, name);
    ScriptDebugKey::free(name);
    mSystem->resume();
    script.join();
    ASSERT_EQ(mListener.variables.size(), 1u);
    EXPECT_EQ(ScriptDebugValue::toText(mListener.variables[0].value), "seen");
}

TEST_F(ScriptDebuggerTest, ScriptListNamesLoadedFiles)
{
    ASSERT_TRUE(run("local a = 1\n", "b.lua"));
    ASSERT_TRUE(run("local a = 1\n", "a.lua"));
    mSystem->requestScriptList();
    auto lists = mListener.eventsStartingWith("scripts");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find("a.lua b.lua"), std::string::npos);
}

// Answers the offer to connect and keeps what was asked.
class ConnectPrompt : public DebuggerManager::ConnectPrompt
{
public:
    explicit ConnectPrompt(bool answer) : mAnswer(answer) {}
    bool ask(const char* caption, const char* text, bool) override
    {
        questions.push_back(std::string(caption) + "|" + text);
        return mAnswer;
    }
    std::vector<std::string> questions;

private:
    bool mAnswer;
};

// No debugger attached: a script error offers to connect one (the process-wide manager, pointed at
// a fake debugger on loopback).
class ScriptErrorConnectTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        ScriptSystemTest::SetUp();
        DebuggerManager& manager = DebuggerManager::getInstance();
        manager.setEndpoint(("127.0.0.1:" + std::to_string(mDebugger.port())).c_str());
        manager.setOfferConnectOnError(true);
        manager.setRootScriptSystem(mSystem);
    }
    void TearDown() override
    {
        DebuggerManager& manager = DebuggerManager::getInstance();
        manager.stop();
        manager.setRootScriptSystem(nullptr);
        manager.setConnectPrompt(nullptr);
        manager.setOfferConnectOnError(false);
        manager.setEndpoint(nullptr);
        manager.setDebuggingStarted(false);
        ScriptSystemTest::TearDown();
    }

    fake_debugger::FakeDebugger mDebugger;
};

TEST_F(ScriptErrorConnectTest, AcceptedOfferConnectsAndStopsAtTheErrorLine)
{
    ConnectPrompt prompt(true);
    DebuggerManager::getInstance().setConnectPrompt(&prompt);
    std::vector<uint8_t> stop;
    std::thread remote([&] {
        if (!mDebugger.handshake(fake_debugger::connectOptionsFrame(true, false, false)))
            return;
        stop = mDebugger.readFrameWithId(2);
        // Resumes in any case, so that a script stopped for another reason does not hang the test.
        mDebugger.sendBytes(fake_debugger::makeFrame(22));
    });
    testutil::CaptureLogSink log;
    EXPECT_FALSE(run("local t = nil\nlocal v = t.x\n", "remote.lua"));
    remote.join();

    ASSERT_EQ(prompt.questions.size(), 1u);
    EXPECT_EQ(prompt.questions[0].rfind("Lua Error|A Lua error occured:\n\n", 0), 0u) << prompt.questions[0];
    EXPECT_NE(prompt.questions[0].find("attempt to index"), std::string::npos) << prompt.questions[0];
    ASSERT_FALSE(stop.empty()) << "no stop reached the debugger";
    std::unique_ptr<BitStream> frame(copyDebugFrame(stop.data(), static_cast<uint32_t>(stop.size())));
    DebugWire::readU32(*frame);
    EXPECT_EQ(DebugWire::readU8(*frame), 2);
    EXPECT_EQ(DebugWire::readString(*frame), "remote.lua");
    EXPECT_EQ(DebugWire::readU32(*frame), 1u);  // the second line, counted from 0
    DebugWire::readF64(*frame);
    EXPECT_NE(DebugWire::readString(*frame).find("attempt to index"), std::string::npos);
}

TEST_F(ScriptErrorConnectTest, DeclinedOfferOnlyLogsAndIsNotRepeated)
{
    ConnectPrompt prompt(false);
    DebuggerManager::getInstance().setConnectPrompt(&prompt);
    testutil::CaptureLogSink log;
    EXPECT_FALSE(run("local t = nil\nlocal v = t.x\n", "declined.lua"));
    EXPECT_FALSE(run("error('again')\n", "declined.lua"));
    EXPECT_EQ(prompt.questions.size(), 1u);
    EXPECT_FALSE(DebuggerManager::getInstance().isConnected());
}
}
