// Arguments from scripts into call records and values back to scripts, through a probe binding
// that checks its arguments against a declaration chosen by each test.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptTestFixture.h"
#include "support/CaptureLogSink.h"

namespace argument_conversion_test
{
const MethodDeclaration* probeDeclaration = nullptr;
int probeFirstIndex = 1;
MethodInvocation probeCaptured;
bool probePassed = false;

// Returns true to the script when the arguments passed, nothing otherwise.
int probe(lua_State* state)
{
    probeCaptured.reset();
    probePassed = LuauScriptSystem::getCallbackSystem()->checkArguments(
        state, probeFirstIndex, "f", probeDeclaration->numArguments, probeDeclaration->getArgumentTypes(),
        probeCaptured.arguments);
    if (!probePassed)
        return 0;
    lua_pushboolean(state, 1);
    return 1;
}

class ArgumentConversionTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        ScriptSystemTest::SetUp();
        mSystem->registerFunction(&probe, "f");
        probeFirstIndex = 1;
    }
    void TearDown() override
    {
        releaseCaptured();
        ScriptSystemTest::TearDown();
    }

    // Calls f(arguments) under the declaration; returns how many values the script got back.
    int call(const MethodDeclaration& declaration, const std::string& arguments)
    {
        releaseCaptured();
        probeDeclaration = &declaration;
        mDeclaration = &declaration;
        std::string source = "probeResults = select('#', f(" + arguments + "))";
        if (!run(source.c_str()))
            return -1;
        lua_getglobal(mState, "probeResults");
        int count = int(lua_tointeger(mState, -1));
        lua_pop(mState, 1);
        return count;
    }

    // The binding owns converted buffers and references; the probe leaves them here.
    void releaseCaptured()
    {
        if (mDeclaration && probePassed)
            for (uint32_t i = 0; i < mDeclaration->numArguments; ++i)
                mSystem->releaseArgument(probeCaptured.arguments[i]);
        mDeclaration = nullptr;
        probePassed = false;
    }

    const Value& argument(int i) const { return probeCaptured.arguments[i]; }

    const MethodDeclaration* mDeclaration = nullptr;
};
}

using argument_conversion_test::ArgumentConversionTest;
using Channel = testutil::CaptureLogSink::Channel;
using script_test::channelText;

TEST_F(ArgumentConversionTest, MissingRequiredArgumentWarnsWithTheStackCountAndReturnsNothing)
{
    static const MethodDeclaration oneInt({Value::IntType}, {});
    testutil::CaptureLogSink log;
    EXPECT_EQ(call(oneInt, ""), 0);
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning (script): Function 'f' called with invalid number of arguments. 0 instead of 1.\n");
    EXPECT_NE(channelText(log, Channel::Error)
                  .find("\nScript error in f: Function 'f' called with invalid number of arguments. 0 instead of 1"),
              std::string::npos);

    // Extra arguments are ignored without a message.
    log.clear();
    EXPECT_EQ(call(oneInt, "4, 'extra', {}"), 1);
    EXPECT_EQ(argument(0).data.i32, 4);
    EXPECT_EQ(log.all(), "");
}

TEST_F(ArgumentConversionTest, EntityMethodsCountTheIdInTheStackAndTheExpectedTotal)
{
    static const MethodDeclaration oneInt({Value::IntType}, {});
    argument_conversion_test::probeFirstIndex = 2;
    testutil::CaptureLogSink log;
    EXPECT_EQ(call(oneInt, "7"), 0);
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning (script): Function 'f' called with invalid number of arguments. 1 instead of 2.\n");
}

TEST_F(ArgumentConversionTest, OmittedTrailingAnyArgumentsDifferFromExplicitNil)
{
    static const MethodDeclaration declaration({Value::IntType, Value::VoidType, Value::VoidType}, {});
    ASSERT_EQ(call(declaration, "5"), 1);
    EXPECT_EQ(argument(1).type, Value::VoidType);
    EXPECT_EQ(argument(1).data.raw, 1u);
    EXPECT_EQ(argument(2).data.raw, 1u);

    ASSERT_EQ(call(declaration, "5, nil"), 1);
    EXPECT_EQ(argument(1).type, Value::VoidType);
    EXPECT_EQ(argument(1).data.raw, 0u);
    EXPECT_EQ(argument(2).data.raw, 1u);

    // An any-type argument before a typed one is not optional.
    static const MethodDeclaration anyThenInt({Value::VoidType, Value::IntType}, {});
    testutil::CaptureLogSink log;
    EXPECT_EQ(call(anyThenInt, ""), 0);
    EXPECT_TRUE(log.contains("0 instead of 2"));
}

TEST_F(ArgumentConversionTest, IntegersRoundToNearestEvenAndWrapToThirtyTwoBits)
{
    static const MethodDeclaration oneInt({Value::IntType}, {});
    static const MethodDeclaration oneUInt({Value::UIntType}, {});
    struct Case
    {
        const char* script;
        int32_t expected;
    };
    const Case cases[] = {{"2.5", 2},         {"3.5", 4}, {"-2.5", -2}, {"0.49999", 0},
                          {"-7", -7},         {"2^31", INT32_MIN},      {"2^32 + 3", 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(call(oneInt, c.script), 1);
        EXPECT_EQ(argument(0).type, Value::IntType);
        EXPECT_EQ(argument(0).data.i32, c.expected);
    }
    ASSERT_EQ(call(oneUInt, "-1"), 1);
    EXPECT_EQ(argument(0).type, Value::UIntType);
    EXPECT_EQ(argument(0).data.u32, 0xFFFFFFFFu);
}

TEST_F(ArgumentConversionTest, ElementArraysTruncateAndDefaultToZero)
{
    static const MethodDeclaration ints({Value::IntArrayType}, {});
    ASSERT_EQ(call(ints, "{2.5, -2.7, 'x', '12', 3}"), 1);
    ASSERT_EQ(argument(0).type, Value::IntArrayType);
    ASSERT_EQ(argument(0).count, 5u);
    const int32_t expectedInts[] = {2, -2, 0, 12, 3};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(argument(0).data.ints[k], expectedInts[k]) << k;

    static const MethodDeclaration floats({Value::FloatArrayType}, {});
    ASSERT_EQ(call(floats, "{0.1, true}"), 1);
    ASSERT_EQ(argument(0).count, 2u);
    EXPECT_EQ(argument(0).data.floats[0], 0.1f);
    EXPECT_EQ(argument(0).data.floats[1], 0.0f);

    ASSERT_EQ(call(floats, "{}"), 1);
    EXPECT_EQ(argument(0).count, 0u);
}

TEST_F(ArgumentConversionTest, AnyTypeArgumentsKeepTheScriptType)
{
    static const MethodDeclaration any({Value::VoidType}, {});
    struct Case
    {
        const char* script;
        int32_t type;
    };
    const Case cases[] = {{"2.5", Value::DoubleType},   {"'text'", Value::StringType}, {"{}", Value::ObjectType},
                          {"print", Value::ObjectType}, {"false", Value::BoolType},    {"nil", Value::VoidType}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(call(any, c.script), 1);
        EXPECT_EQ(argument(0).type, c.type);
        EXPECT_EQ(argument(0).owned, 0u);
    }
    ASSERT_EQ(call(any, "2.5"), 1);
    EXPECT_EQ(argument(0).data.f64, 2.5);
    ASSERT_EQ(call(any, "{}"), 1);
    EXPECT_EQ(argument(0).data.reference->generation, mSystem->getGeneration());
}

TEST_F(ArgumentConversionTest, ByteArraysCarryTheirLengthAcrossZeroBytes)
{
    static const MethodDeclaration bytes({Value::ByteArrayType}, {});
    ASSERT_EQ(call(bytes, "'ab\\0cdef'"), 1);
    EXPECT_EQ(argument(0).type, Value::ByteArrayType);
    ASSERT_EQ(argument(0).count, 7u);
    EXPECT_EQ(std::memcmp(argument(0).data.bytes, "ab\0cdef", 7), 0);
}

TEST_F(ArgumentConversionTest, ValueArraysConvertEachElementAsAnyType)
{
    static const MethodDeclaration array({Value::ArrayType}, {});
    ASSERT_EQ(call(array, "{'a', 3, {}, true}"), 1);
    ASSERT_EQ(argument(0).count, 4u);
    const Value* elements = argument(0).data.values;
    EXPECT_EQ(elements[0].type, Value::StringType);
    EXPECT_STREQ(elements[0].data.text, "a");
    EXPECT_EQ(elements[1].type, Value::DoubleType);
    EXPECT_EQ(elements[2].type, Value::ObjectType);
    EXPECT_EQ(elements[3].type, Value::BoolType);
}

TEST_F(ArgumentConversionTest, WrongTypesNameTheExpectedAndActualType)
{
    struct Case
    {
        int32_t expectedType;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {Value::StringType, "{}", "'f': Argument 1 has wrong type. Expected: String. Actual: Table\n"},
        {Value::ObjectType, "nil", "'f': Argument 1 has wrong type. Expected: Table. Actual: Nil\n"},
        {Value::IntType, "'5'", "'f': Argument 1 has wrong type. Expected: Int. Actual: String\n"},
        {Value::BoolType, "1", "'f': Argument 1 has wrong type. Expected: Bool. Actual: Number\n"},
        {Value::FloatType, "print", "'f': Argument 1 has wrong type. Expected: Float. Actual: Function\n"},
        {Value::PointerType, "true", "'f': Argument 1 has wrong type. Expected: Pointer. Actual: Bool\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const MethodDeclaration declaration({c.expectedType}, {});
        testutil::CaptureLogSink log;
        EXPECT_EQ(call(declaration, c.script), 0);
        std::string printed = channelText(log, Channel::Print);
        EXPECT_EQ(printed.rfind(std::string("Warning (script): ") + c.message + "\n  src/base/scripting/lua/", 0), 0u)
            << printed;
        EXPECT_NE(channelText(log, Channel::Error).find(std::string("\nScript error: ") + c.message),
                  std::string::npos);
    }

    testutil::CaptureLogSink log;
    const MethodDeclaration table({Value::StringType}, {});
    call(table, "{}");
    EXPECT_EQ(channelText(log, Channel::Print),
              "Warning (script): 'f': Argument 1 has wrong type. Expected: String. Actual: Table\n\n"
              "  src/base/scripting/lua/LuauScriptSystem (1051): expectedType == Value::VoidType || expectedType == "
              "Value::ObjectType || expectedType == Value::IntArrayType || expectedType == Value::FloatArrayType || "
              "expectedType == Value::ArrayType");
}

TEST_F(ArgumentConversionTest, NilForAnObjectClassGivesANullHandle)
{
    static const MethodDeclaration object({Value::ClassType}, {});
    ASSERT_EQ(call(object, "nil"), 1);
    EXPECT_EQ(argument(0).type, Value::ClassType);
    EXPECT_EQ(argument(0).data.handle, nullptr);
}

TEST_F(ArgumentConversionTest, AFailedCallReleasesWhatEarlierArgumentsTook)
{
    static const MethodDeclaration declaration({Value::ObjectType, Value::FloatArrayType, Value::IntType}, {});
    ASSERT_TRUE(run("marker = {}"));
    EXPECT_EQ(call(declaration, "marker, {1, 2}, 'not a number'"), 0);
    EXPECT_FALSE(registryHolds("marker"));

    // The same call that passes keeps the reference until the binding releases it.
    ASSERT_EQ(call(declaration, "marker, {1, 2}, 3"), 1);
    EXPECT_TRUE(registryHolds("marker"));
    releaseCaptured();
    EXPECT_FALSE(registryHolds("marker"));
}

TEST_F(ArgumentConversionTest, PushedValuesBecomeTheMatchingScriptValues)
{
    static const int32_t ints[] = {1, -2};
    static const float floats[] = {0.5f};
    auto pushed = [this](Value value) {
        int top = lua_gettop(mState);
        mSystem->pushValue(mState, value, "f");
        EXPECT_EQ(lua_gettop(mState), top + 1);
        lua_setglobal(mState, "pushed");
        return eval("pushed");
    };
    Value value{};
    value.setInt(-3);
    EXPECT_EQ(pushed(value), "-3");
    value.setUInt(4000000000u);
    EXPECT_EQ(pushed(value), "4000000000");
    value.setFloat(1.1f);
    EXPECT_EQ(pushed(value), "1.1000000238419");
    value.setBool(true);
    EXPECT_EQ(pushed(value), "true");
    value.setString(nullptr);
    EXPECT_EQ(pushed(value), "nil");
    value.setArray(Value::ByteArrayType, "a\0b", 3, false);
    pushed(value);
    EXPECT_EQ(eval("#pushed .. string.byte(pushed, 2)"), "'30'");
    value.setArray(Value::IntArrayType, ints, 2, false);
    EXPECT_EQ(pushed(value), "{1, -2}");
    value.setArray(Value::FloatArrayType, floats, 1, false);
    EXPECT_EQ(pushed(value), "{0.5}");
    value.setVoid();
    EXPECT_EQ(pushed(value), "nil");
    value.setObject(nullptr);
    EXPECT_EQ(pushed(value), "nil");
}

TEST_F(ArgumentConversionTest, OwnedResultBuffersAreFreedAfterThePushAndBorrowedOnesKept)
{
    // An array of an owned text and a number: the script gets both, the buffers are gone.
    Value* elements = new Value[2];
    char* text = new char[4];
    std::memcpy(text, "abc", 4);
    elements[0].setString(text, true);
    elements[1].setInt(5);
    MethodInvocation invocation;
    invocation.reset();
    invocation.results[0].setArray(Value::ArrayType, elements, 2, true);
    // Owned with no elements is still freed.
    invocation.results[1].setArray(Value::IntArrayType, new int32_t[1], 0, true);
    static const char borrowed[] = "kept";
    invocation.results[2].setString(borrowed);

    int top = lua_gettop(mState);
    EXPECT_EQ(mSystem->pushResults(mState, "f", 3, invocation.results), 3);
    EXPECT_EQ(lua_gettop(mState), top + 3);
    lua_setglobal(mState, "third");
    lua_setglobal(mState, "second");
    lua_setglobal(mState, "first");
    EXPECT_EQ(eval("first"), "{'abc', 5}");
    EXPECT_EQ(eval("second"), "{}");
    EXPECT_EQ(eval("third"), "'kept'");
    EXPECT_EQ(invocation.results[0].owned, 0u);
    EXPECT_EQ(invocation.results[0].data.raw, 0u);
    EXPECT_EQ(invocation.results[1].data.raw, 0u);
    EXPECT_EQ(invocation.results[2].data.text, borrowed);
}

TEST_F(ArgumentConversionTest, StaleReferencesAndDeadObjectsPushNil)
{
    ScriptReference stale{1, mSystem->getGeneration() - 1};
    Value value{};
    value.setObject(&stale);
    testutil::CaptureLogSink log;
    int top = lua_gettop(mState);
    mSystem->pushValue(mState, value, "f");
    EXPECT_TRUE(lua_isnil(mState, -1));
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning: object ref is invalid for pushing as a function parameter\n");

    // An object that never had a userdata comes back as nil, one value on the stack.
    int object = 0;
    ScriptObjectHandle handle{&object, "NoSuchClass"};
    value.setClass(&handle);
    mSystem->pushValue(mState, value, "f");
    EXPECT_EQ(lua_gettop(mState), top + 2);
    EXPECT_TRUE(lua_isnil(mState, -1));
    lua_settop(mState, top);
}
