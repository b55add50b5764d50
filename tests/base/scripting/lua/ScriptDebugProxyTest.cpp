// The DPU debug proxy over a stand-in DPU debugger, with and without the script system held behind.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "RecordingDebugListener.h"
#include "ScriptTestFixture.h"
#include "base/scripting/lua/ScriptDebugProxy.h"

namespace script_debug_proxy_test
{
using script_debug_test::RecordingDebugListener;

// Stands in for the DPU debugger: three frames, named numeric locals per level and globals.
class FakeDpuDebugger : public ScriptDebugProxy::Interface
{
public:
    FakeDpuDebugger() : proxy(this) {}

    void lock() override { mutex.lock(); }
    void unlock() override { mutex.unlock(); }
    void beginExternalBreak() override {}
    void endExternalBreak() override {}
    void setHooks(uint8_t, uint8_t, uint8_t) override {}
    void stopDebugging() override {}
    void detach() override {}
    void addBreakpoint(const ScriptBreakpointRequest& request) override { breakpointIds.push_back(request.id); }
    void removeBreakpoint(int32_t) override {}
    void requestBreak() override { breakRequested = true; }
    void selectLane(int32_t step) override { lane += step; }
    bool hasSource() override { return true; }
    void setDisplayMode(uint8_t) override {}
    void getCallStack(std::vector<ScriptDebugProxy::ProxyFrame>& frames) override
    {
        for (uint32_t i = 0; i < 3; ++i)
            frames.push_back({0, "DPU:/kernel" + std::to_string(i), 10 + i, "kernel" + std::to_string(i)});
    }
    void listLocals(int32_t level, std::vector<std::string>& names) override
    {
        for (const auto& [key, value] : locals)
            if (key.first == level)
                names.push_back(key.second);
    }
    void listGlobals(std::vector<std::string>& names) override { names.push_back("gravity"); }
    bool readLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) override
    {
        if (count != 1 || keys[0].type != ScriptDebugKey::STRING)
            return false;
        auto found = locals.find({level, keys[0].string});
        if (found == locals.end())
            return false;
        out = ScriptDebugValue::makeNumber(found->second);
        return true;
    }
    bool readGlobal(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) override
    {
        if (count != 1 || keys[0].type != ScriptDebugKey::STRING || std::string(keys[0].string) != "gravity")
            return false;
        out = ScriptDebugValue::makeNumber(gravity);
        return true;
    }
    bool writeLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value) override
    {
        if (count != 1 || keys[0].type != ScriptDebugKey::STRING || value.type != ScriptDebugValue::NUMBER)
            return false;
        auto found = locals.find({level, keys[0].string});
        if (found == locals.end())
            return false;
        found->second = value.number;
        return true;
    }
    bool writeGlobal(const ScriptDebugKey*, uint32_t, const ScriptDebugValue&) override { return false; }
    void reloadScript(const char*) override {}
    void requestScriptList() override {}
    bool getSourceText(const char* fileName, std::string& text) override
    {
        if (std::string(fileName) != "DPU:/kernel0")
            return false;
        text = "kernel source";
        return true;
    }
    void execute(uint32_t, const char*) override {}

    // What the DPU executor does at a stop.
    uint32_t stop()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        return proxy.waitInBreak();
    }

    std::recursive_mutex mutex;
    std::map<std::pair<int32_t, std::string>, double> locals{{{0, "lane"}, 5}, {{2, "depth"}, 9}};
    double gravity = 9.81;
    int lane = 0;
    bool breakRequested = false;
    std::vector<uint32_t> breakpointIds;
    ScriptDebugProxy proxy;
};

FakeDpuDebugger* currentDpu = nullptr;
uint32_t lastStopMode = 99;

int runDpuFromScript(lua_State*)
{
    lastStopMode = currentDpu->stop();
    return 0;
}

TEST(ScriptDebugProxyAlone, EveryLevelGoesToTheDpuAndTheStopReturnsTheStepMode)
{
    FakeDpuDebugger dpu;
    RecordingDebugListener listener;
    dpu.proxy.setListener(&listener, nullptr);
    listener.onStop = [&](RecordingDebugListener& l) {
        dpu.proxy.requestVariables(2, ScriptDebugKey());
        ASSERT_EQ(l.variables.size(), 1u);
        EXPECT_EQ(l.variables[0].value.table.count, 1u);
        ScriptDebugVariable change;
        change.key = ScriptDebugKey::makeString("lane");
        change.value = ScriptDebugValue::makeNumber(6);
        dpu.proxy.setLocal(0, change);
        ScriptDebugVariable::free(change, true);
        dpu.proxy.requestSourceText("DPU:/kernel0");
        dpu.proxy.stepOver();
    };
    EXPECT_EQ(dpu.stop(), ScriptDebugProxy::STATE_STEP_OVER);
    EXPECT_EQ(listener.eventsStartingWith("break"), std::vector<std::string>{"break DPU:/kernel0:10"});
    EXPECT_EQ(listener.eventsStartingWith("variables"), std::vector<std::string>{"variables 2"});
    EXPECT_EQ(listener.eventsStartingWith("local changed"), std::vector<std::string>{"local changed 0"});
    EXPECT_EQ(listener.eventsStartingWith("source"), std::vector<std::string>{"source DPU:/kernel0 kernel source"});
    EXPECT_EQ((dpu.locals[{0, "lane"}]), 6);

    // Requests for DPU levels while it runs get no answer.
    dpu.proxy.requestVariables(0, ScriptDebugKey());
    EXPECT_EQ(listener.eventsStartingWith("variables").size(), 1u);
    dpu.proxy.setListener(nullptr, nullptr);
}

TEST(ScriptDebugProxyAlone, WithoutListenerTheProgramRunsOn)
{
    FakeDpuDebugger dpu;
    EXPECT_EQ(dpu.stop(), ScriptDebugProxy::STATE_RUN);
}

TEST(ScriptDebugProxyAlone, StepFromTheDebuggerThreadEndsTheWait)
{
    FakeDpuDebugger dpu;
    RecordingDebugListener listener;
    dpu.proxy.setListener(&listener, nullptr);
    uint32_t mode = 99;
    std::thread program([&] { mode = dpu.stop(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dpu.proxy.isWaiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(dpu.proxy.isWaiting());
    dpu.proxy.selectLane(1);
    dpu.proxy.stepOut();
    program.join();
    EXPECT_EQ(mode, ScriptDebugProxy::STATE_STEP_OUT);
    EXPECT_EQ(dpu.lane, 1);
    // The stop and the lane change each report a stop with its stack.
    EXPECT_EQ(listener.eventsStartingWith("break").size(), 2u);
    dpu.proxy.setListener(nullptr, nullptr);
}

class ScriptDebugProxyOuterTest : public script_test::ScriptSystemTest
{
};

TEST_F(ScriptDebugProxyOuterTest, LevelsPastTheDpuFramesGoToTheHeldScriptSystem)
{
    FakeDpuDebugger dpu;
    currentDpu = &dpu;
    mSystem->registerFunction(&runDpuFromScript, "runDpu");
    RecordingDebugListener listener;
    dpu.proxy.setListener(&listener, mSystem);
    EXPECT_TRUE(mSystem->isPaused());
    listener.onStop = [&](RecordingDebugListener& l) {
        // Level 3 is the native function that runs the DPU program, level 4 the script calling it.
        dpu.proxy.requestVariables(4, ScriptDebugKey());
        ASSERT_EQ(l.variables.size(), 1u);
        const ScriptDebugValue& list = l.variables[0].value;
        ASSERT_EQ(list.type, uint32_t(ScriptDebugValue::TABLE));
        ASSERT_EQ(list.table.count, 1u);
        EXPECT_STREQ(list.table.entries[0].key.string, "scriptLocal");
        dpu.proxy.stopDebugging();
    };
    ASSERT_TRUE(run("local function caller()\n"
                    "    local scriptLocal = 'held'\n"
                    "    runDpu()\n"
                    "end\n"
                    "caller()\n",
                    "outer.lua"));
    EXPECT_EQ(lastStopMode, ScriptDebugProxy::STATE_RUN);
    EXPECT_EQ(listener.eventsStartingWith("variables"), std::vector<std::string>{"variables 4"});
    auto stacks = listener.eventsStartingWith("stack");
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0].substr(0, 50), "stack DPU:/kernel0:10 DPU:/kernel1:11 DPU:/kernel2");
    EXPECT_NE(stacks[0].find("outer.lua:2"), std::string::npos);
    EXPECT_EQ(dpu.proxy.getDpuFrameCount(), 3u);
    // stopDebugging leaves the script system held until the next setListener.
    EXPECT_TRUE(mSystem->isPaused());
    dpu.proxy.setListener(nullptr, nullptr);
    EXPECT_FALSE(mSystem->isPaused());
    currentDpu = nullptr;
}
}
