#include "base/scripting/lua/LuauVM.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "base/scripting/lua/ScriptTestFixture.h"

namespace luau_vm_test
{
std::atomic<int> destroyed{0};

void countDestruction(void* block)
{
    EXPECT_EQ(*static_cast<int*>(block), 1234);
    ++destroyed;
}

int makeNativeObject(lua_State* state)
{
    *static_cast<int*>(LuauVM::newUserdataWithDestructor(state, sizeof(int), countDestruction)) = 1234;
    return 1;
}
}

using script_test::ScriptSystemTest;

TEST_F(ScriptSystemTest, NativeObjectsAreDestroyedByTheCollectorThreadAndScriptsCannotReachTheirMetatable)
{
    lua_register(mState, "makeNativeObject", luau_vm_test::makeNativeObject);
    luau_vm_test::destroyed = 0;
    ASSERT_TRUE(run("objects = {} for i = 1, 2000 do objects[i] = makeNativeObject() end"));
    EXPECT_EQ(eval("getmetatable(objects[1])"), "false");
    EXPECT_EQ(eval("type(objects[1])"), "'userdata'");
    EXPECT_NE(errorOf("setmetatable(objects[1], {})").find("table expected"), std::string::npos);
    ASSERT_TRUE(run("objects = nil"));
    // Only collection steps on the collector thread run here, one per lent frame.
    for (int frame = 0; frame < 10000 && luau_vm_test::destroyed < 2000; ++frame)
    {
        mSystem->lendStateToCollector();
        mSystem->reclaimStateFromCollector();
    }
    EXPECT_EQ(luau_vm_test::destroyed.load(), 2000);
}

TEST_F(ScriptSystemTest, TheJitCompilerRunsUnlessSwitchedOff)
{
    EXPECT_TRUE(LuauVM::isJitEnabled(mState));
    EXPECT_TRUE(LuauVM::setJitEnabled(mState, false));
    EXPECT_FALSE(LuauVM::isJitEnabled(mState));
    EXPECT_EQ(eval("(function() local s = 0 for i = 1, 1000 do s = s + i end return s end)()"), "500500");
    EXPECT_TRUE(LuauVM::setJitEnabled(mState, true));
    EXPECT_TRUE(LuauVM::isJitEnabled(mState));
}

TEST_F(ScriptSystemTest, ProtectedCallsReportTheErrorWhereItIsRaisedAndUseTheScriptHandler)
{
    struct Seen
    {
        std::string text;
        int failingLine = 0;
    };
    static Seen seen;
    seen = Seen();
    LuauVM::setProtectedErrorCallback(
        mState,
        [](lua_State* state, void*) {
            seen.text = lua_tostring(state, -1);
            lua_Debug record;
            // Level 0 is the message handler; level 1 is the function that failed.
            if (lua_getstack(state, 1, &record) && lua_getinfo(state, "l", &record))
                seen.failingLine = record.currentline;
        },
        nullptr);
    ASSERT_TRUE(run("function fails()\n  local x = nil\n  return x.y\nend\n"
                    "function handler(m) return 'handled: ' .. m end", "calls.lua"));
    int handlerRef = 0;
    lua_getglobal(mState, "handler");
    handlerRef = LuauVM::ref(mState, -1);
    lua_pop(mState, 1);

    int top = lua_gettop(mState);
    lua_getglobal(mState, "fails");
    EXPECT_NE(LuauVM::protectedCall(mState, 0, 0, handlerRef), 0);
    EXPECT_EQ(std::string(lua_tostring(mState, -1)).rfind("handled: calls.lua:3:", 0), 0u);
    lua_settop(mState, top);
    EXPECT_EQ(seen.text.rfind("handled: calls.lua:3:", 0), 0u);
    EXPECT_EQ(seen.failingLine, 3);
    LuauVM::unref(mState, handlerRef);
}

TEST_F(ScriptSystemTest, ScriptsCannotGiveTheCollectorThreadScriptCodeToRun)
{
    // Finalizers of script tables are Luau's rule too: they never run, so the collector thread never
    // calls into scripts (and from there into the guarded system).
    ASSERT_TRUE(run("for i = 1, 100 do setmetatable({}, {__gc = function() finalized = true end}) end"));
    for (int frame = 0; frame < 200; ++frame)
    {
        mSystem->lendStateToCollector();
        mSystem->reclaimStateFromCollector();
    }
    ASSERT_TRUE(run("collectgarbage()"));
    EXPECT_EQ(eval("finalized"), "nil");
    EXPECT_EQ(eval("newproxy"), "nil");
}
