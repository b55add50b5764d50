// Calls from native code into script functions, and references to script values.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptTestFixture.h"
#include "support/CaptureLogSink.h"

namespace script_call_test
{
class ScriptCallTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        ScriptSystemTest::SetUp();
        mInvocation.reset();
    }

    // A reference of the current system to the global of that name.
    ScriptReference* referenceTo(const char* globalName)
    {
        lua_getglobal(mState, globalName);
        auto* reference = new ScriptReference{LuauVM::ref(mState, -1), mSystem->getGeneration()};
        lua_pop(mState, 1);
        return reference;
    }

    MethodInvocation mInvocation;
};
}

using Channel = testutil::CaptureLogSink::Channel;
using script_call_test::ScriptCallTest;
using script_test::channelText;

TEST_F(ScriptCallTest, TableMethodsGetTheTableAsSelfAndFillTypedResults)
{
    ASSERT_TRUE(run("T = {}; function T.m(self, a, b) seen = {self == T, a, b}; return true, 2.5, 'x' end"));
    mInvocation.arguments[0].setInt(4);
    mInvocation.arguments[1].setString("y");
    int top = lua_gettop(mState);
    ASSERT_TRUE(mSystem->callFunction("T.m", mInvocation, 2, 3, nullptr));
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_EQ(eval("seen"), "{true, 4, 'y'}");

    const Value* results = mInvocation.results;
    EXPECT_EQ(results[0].type, Value::BoolType);
    EXPECT_EQ(results[0].data.boolean, 1);
    EXPECT_EQ(results[1].type, Value::FloatType);
    EXPECT_EQ(results[1].data.f32, 2.5f);
    ASSERT_EQ(results[2].type, Value::StringType);
    EXPECT_STREQ(results[2].data.text, "x");
    EXPECT_EQ(results[2].owned, 0u);
    // The text is a copy that belongs to the caller.
    delete[] results[2].data.text;
}

TEST_F(ScriptCallTest, MissingFunctionsFailSilently)
{
    ASSERT_TRUE(run("T = {}; notAFunction = 5"));
    testutil::CaptureLogSink log;
    int top = lua_gettop(mState);
    for (const char* name : {"Missing.m", "T.missing", "missing", "notAFunction"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(mSystem->callFunction(name, mInvocation, 0, 0, nullptr));
        EXPECT_EQ(lua_gettop(mState), top);
    }
    EXPECT_EQ(log.all(), "");
}

TEST_F(ScriptCallTest, GlobalFunctionsAndTargetMethodsThroughMetatables)
{
    ASSERT_TRUE(run("function add(a, b) return a + b end\n"
                    "Class = {}; Class.__index = Class\n"
                    "function Class:name(suffix) return self.label .. suffix end\n"
                    "object = setmetatable({label = 'obj'}, Class)"));
    mInvocation.arguments[0].setDouble(1.25);
    mInvocation.arguments[1].setUInt(2);
    ASSERT_TRUE(mSystem->callFunction("add", mInvocation, 2, 1, nullptr));
    EXPECT_EQ(mInvocation.results[0].type, Value::FloatType);
    EXPECT_EQ(mInvocation.results[0].data.f32, 3.25f);

    ScriptReference* object = referenceTo("object");
    mInvocation.reset();
    mInvocation.arguments[0].setString("!");
    ASSERT_TRUE(mSystem->callFunction("name", mInvocation, 1, 1, object));
    EXPECT_STREQ(mInvocation.results[0].data.text, "obj!");
    delete[] mInvocation.results[0].data.text;

    ScriptReference* function = referenceTo("add");
    mInvocation.reset();
    mInvocation.arguments[0].setInt(2);
    mInvocation.arguments[1].setInt(3);
    ASSERT_TRUE(mSystem->callFunctionRef(function, mInvocation, 2, 1, nullptr, "add"));
    EXPECT_EQ(mInvocation.results[0].data.f32, 5.0f);
    mSystem->releaseReference(function);
    mSystem->releaseReference(object);
}

TEST_F(ScriptCallTest, ResultsOfOtherTypesLeaveTheRecordAsItWas)
{
    ASSERT_TRUE(run("function f() return {}, nil, print end"));
    for (Value& result : mInvocation.results)
        result.setInt(9);
    ASSERT_TRUE(mSystem->callFunction("f", mInvocation, 0, 4, nullptr));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(mInvocation.results[k].type, Value::IntType) << k;
        EXPECT_EQ(mInvocation.results[k].data.i32, 9) << k;
    }
}

TEST_F(ScriptCallTest, ScriptErrorsAreLoggedWithTheMethodNameAndKeepTheStack)
{
    ASSERT_TRUE(run("function boom() error('went wrong', 0) end"));
    testutil::CaptureLogSink log;
    int top = lua_gettop(mState);
    EXPECT_FALSE(mSystem->callFunction("boom", mInvocation, 0, 2, nullptr));
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_NE(channelText(log, Channel::Error).find("Error: Running LUA method 'boom'.\nwent wrong\n"), std::string::npos);

    // The script's error handler sees the error first; its answer is what gets logged.
    ASSERT_TRUE(run("setLuaErrorHandler(function(message) return 'in <invokedMethod>: ' .. message .. ' (<invokedMethod>)' end)"));
    log.clear();
    EXPECT_FALSE(mSystem->callFunction("boom", mInvocation, 0, 0, nullptr));
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_NE(channelText(log, Channel::Error).find("Error: Running LUA method 'boom'.\nin boom: went wrong (boom)\n"),
              std::string::npos);
}

TEST_F(ScriptCallTest, ReferencesOfAnEarlierSystemAreStale)
{
    ASSERT_TRUE(run("function f() return 1 end; t = {}"));
    ScriptReference* function = referenceTo("f");
    ScriptReference* table = referenceTo("t");
    int oldRef = function->ref;

    LuauScriptSystem::create(mSystem, 0, 1);
    mState = mSystem->getState();
    ASSERT_TRUE(run("function f() return 2 end; t = {}"));
    lua_rawgeti(mState, LUA_REGISTRYINDEX, oldRef);
    int registryTypeBefore = lua_type(mState, -1);
    lua_pop(mState, 1);

    testutil::CaptureLogSink log;
    EXPECT_FALSE(mSystem->callFunctionRef(function, mInvocation, 0, 1, nullptr, "f"));
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning: object ref is invalid for resolving to script method target object\n"
              "Warning: when calling Lua from C++\n");

    log.clear();
    EXPECT_FALSE(mSystem->callFunction("f", mInvocation, 0, 1, table));
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning: object ref is invalid for resolving to script method target object\n"
              "Warning: when calling Lua from C++, method 'f'\n");

    log.clear();
    mSystem->releaseReference(function);
    mSystem->releaseReference(table);
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning: object ref is invalid for destruction\nWarning: object ref is invalid for destruction\n");
    EXPECT_NE(channelText(log, Channel::Error).find("\nScript error: object ref is invalid for destruction\n"),
              std::string::npos);
    lua_rawgeti(mState, LUA_REGISTRYINDEX, oldRef);
    EXPECT_EQ(lua_type(mState, -1), registryTypeBefore);
    lua_pop(mState, 1);
}

TEST_F(ScriptCallTest, ReferencedTablesTakeEntriesAndSurviveBadKeys)
{
    ASSERT_TRUE(run("t = {}"));
    ScriptReference* table = referenceTo("t");
    Value key{};
    Value value{};
    key.setString("k");
    value.setInt(5);
    mSystem->setReferencedTableValue(table, key, value);
    EXPECT_EQ(eval("t.k"), "5");

    testutil::CaptureLogSink log;
    key.setVoid();
    int top = lua_gettop(mState);
    mSystem->setReferencedTableValue(table, key, value);
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_TRUE(log.contains("table index is nil"));
    mSystem->releaseReference(table);
}
