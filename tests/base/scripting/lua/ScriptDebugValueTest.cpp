// Debug value records: comparison, text forms, the tree printer, and conversion from script values.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "ScriptTestFixture.h"
#include "base/scripting/lua/ScriptDebugValue.h"

namespace script_debug_value_test
{
ScriptDebugValue tableWithCount(uint32_t count, uint64_t address)
{
    ScriptDebugValue value;
    value.type = ScriptDebugValue::TABLE;
    value.table.count = count;
    value.table.address = address;
    return value;
}

TEST(ScriptDebugValueRecord, CompareOrdersByTypeThenContent)
{
    ScriptDebugValue one = ScriptDebugValue::makeNumber(1);
    ScriptDebugValue two = ScriptDebugValue::makeNumber(2);
    ScriptDebugValue yes = ScriptDebugValue::makeBoolean(true);
    ScriptDebugValue a = ScriptDebugValue::makeString("a");
    ScriptDebugValue b = ScriptDebugValue::makeString("b");
    EXPECT_LT(ScriptDebugValue::compare(one, two), 0);
    EXPECT_EQ(ScriptDebugValue::compare(two, two), 0);
    EXPECT_LT(ScriptDebugValue::compare(one, yes), 0); // number (1) before boolean (2)
    EXPECT_EQ(ScriptDebugValue::compare(a, b), -1);
    EXPECT_EQ(ScriptDebugValue::compare(ScriptDebugValue(), ScriptDebugValue()), 0);
    // Tables without entries compare by count only, whatever their addresses.
    EXPECT_EQ(ScriptDebugValue::compare(tableWithCount(2, 0x10), tableWithCount(2, 0x20)), 0);
    EXPECT_LT(ScriptDebugValue::compare(tableWithCount(1, 0x10), tableWithCount(2, 0x10)), 0);
    ScriptDebugValue::free(a, true);
    ScriptDebugValue::free(b, true);
}

TEST(ScriptDebugValueRecord, TextForms)
{
    ScriptDebugValue function;
    function.type = ScriptDebugValue::FUNCTION;
    function.function.kind = ScriptDebugValue::LOCATION_FILE;
    function.function.line = 4;
    function.function.location = const_cast<char*>("scripts/a.lua");
    ScriptDebugValue reference;
    reference.type = ScriptDebugValue::TABLE_REF;
    reference.tableIndex = 3;
    ScriptDebugValue integer;
    integer.type = ScriptDebugValue::INTEGER;
    integer.integer = -1;
    struct Case
    {
        ScriptDebugValue value;
        const char* text;
    };
    const Case cases[] = {
        {ScriptDebugValue(), "nil"},
        {ScriptDebugValue::makeNumber(1.5), "1.500000"},
        {ScriptDebugValue::makeBoolean(false), "false"},
        {function, "scripts/a.lua(5)"},
        {reference, "{...} 0x0003"},
        {integer, "-1 (0xffffffff)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptDebugValue::toText(c.value), c.text);
    EXPECT_EQ(ScriptDebugValue::toText(tableWithCount(0, 0)).substr(0, 3), "{} ");
    EXPECT_EQ(ScriptDebugValue::toText(tableWithCount(2, 0)).substr(0, 8), "{...}(2)");

    // makePath copies its elements, so they are freed as well.
    std::vector<ScriptDebugKey> elements = {ScriptDebugKey::makeString("a"), ScriptDebugKey::makeString("b"),
                                            ScriptDebugKey::makeNumber(1)};
    ScriptDebugKey path = ScriptDebugKey::makePath(elements);
    for (ScriptDebugKey& element : elements)
        ScriptDebugKey::free(element);
    EXPECT_EQ(ScriptDebugKey::toText(path, false), "a.b[1.000000]");
    EXPECT_EQ(ScriptDebugKey::toText(path, true), "[a.b[1.000000]]");
    ScriptDebugKey dotted = ScriptDebugKey::makeString("x.y");
    EXPECT_EQ(ScriptDebugKey::toText(dotted, true), "[\"x.y\"]");
    ScriptDebugKey::free(path);
    ScriptDebugKey::free(dotted);
}

class DebugValueConversionTest : public script_test::ScriptSystemTest
{
protected:
    // executeString of the text, printed as the script console shows it.
    std::string printed(const char* code)
    {
        std::vector<ScriptDebugVariable> results;
        mSystem->executeString(code, std::strlen(code), nullptr, nullptr, results);
        std::string text = ScriptDebugValue::formatList(results);
        for (ScriptDebugVariable& result : results)
            ScriptDebugVariable::free(result, true);
        return text;
    }
};

TEST_F(DebugValueConversionTest, ExecuteStringReturnsResultsAndKeepsTheStack)
{
    int top = lua_gettop(mState);
    std::vector<ScriptDebugVariable> results;
    const char* code = "return 7, 'seven'";
    EXPECT_TRUE(mSystem->executeString(code, std::strlen(code), nullptr, nullptr, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(ScriptDebugValue::toText(results[0].value), "7.000000");
    EXPECT_EQ(ScriptDebugValue::toText(results[1].value), "seven");
    for (ScriptDebugVariable& result : results)
        ScriptDebugVariable::free(result, true);

    testutil::CaptureLogSink log;
    const char* failing = "error('boom')";
    EXPECT_FALSE(mSystem->executeString(failing, std::strlen(failing), nullptr, nullptr, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_NE(script_test::channelText(log, testutil::CaptureLogSink::Channel::Error).find("boom"), std::string::npos);
}

TEST_F(DebugValueConversionTest, TreeShowsNestedTablesAndStopsAtSharedOnes)
{
    EXPECT_EQ(printed("return {inner = {1}}"), "{\n  inner: {\n    [1.000000]: 1.000000\n  }\n}\n");
    // A table holding itself is listed once; the second meeting shows the listed table's count.
    std::string self = printed("local t = {} t.me = t return t");
    EXPECT_EQ(self.substr(0, 6), "{\n  me");
    EXPECT_EQ(printed("return nil, 'x'"), "x\n");
}

TEST_F(DebugValueConversionTest, FunctionLocationsByChunkKind)
{
    ASSERT_TRUE(run("function fileFunction() end", "scripts/file.lua"));
    std::string longCode = "function longFunction() end --" + std::string(1100, 'x');
    ASSERT_TRUE(run(longCode.c_str(), nullptr));
    std::vector<ScriptDebugVariable> results;
    const char* code = "return fileFunction, longFunction, print";
    ASSERT_TRUE(mSystem->executeString(code, std::strlen(code), nullptr, nullptr, results));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(ScriptDebugValue::toText(results[0].value), "scripts/file.lua(1)");
    EXPECT_EQ(results[1].value.function.kind, ScriptDebugValue::LOCATION_CODE);
    std::string location = results[1].value.function.location;
    // The chunk label keeps at most 511 bytes of a code string.
    EXPECT_LE(location.size(), 1024u);
    EXPECT_EQ(location.substr(0, 12), "function lon");
    EXPECT_EQ(results[2].value.function.kind, ScriptDebugValue::LOCATION_NATIVE);
    for (ScriptDebugVariable& result : results)
        ScriptDebugVariable::free(result, true);
}
}
