#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/ScriptTestFixture.h"

namespace table_library_test
{
using Case = std::pair<const char*, const char*>;

class TableLibraryTest : public script_test::ScriptSystemTest
{
protected:
    void expectAll(std::initializer_list<Case> cases)
    {
        for (const auto& [expression, expected] : cases)
            EXPECT_EQ(eval(expression), expected) << expression;
    }
};
}

using table_library_test::TableLibraryTest;

TEST_F(TableLibraryTest, ListFunctions)
{
    expectAll({
        {"(function() local t = {1, 2} return {table.addElement(t, 2)} end)()", "{false, 2}"},
        {"(function() local t = {1, 2} local r = {table.addElement(t, 3)} return {r, t} end)()",
         "{{true, 3}, {1, 2, 3}}"},
        {"(function() local t = {1, 2, 3, 2} local r = table.removeElement(t, 2) return {r, t} end)()",
         "{true, {1, 3, 2}}"},
        {"(function() local t = {1, 2, 3} local r = table.removeElement(t, 9) return {r, t} end)()",
         "{false, {1, 2, 3}}"},
        {"table.copyIndex({1, 2, x = 3})", "{1, 2}"},
        {"table.ifilter({5, 6, 7}, function(v) return v % 2 == 1 end)", "{5, 7}"},
        {"table.ifilter({2, 3, 4}, function(v) return v % 2 == 1 end)", "{3}"},
        {"table.ifilter({'a', 'b', 'c'}, function(v, i) return i ~= 2 end)", "{'a', 'c'}"},
        {"table.filter({a = 1, b = 2, 3}, function(v, k) return v ~= 2 end)", "{3, a=1}"},
        {"table.equalLists({1, 1, 2}, {1, 2, 2})", "false"},
        {"table.equalLists({1, 1, 2}, {1, 2, 2}, true)", "true"},
        {"table.equalLists({1, 2}, {1, 2}, nil)", "true"},
        {"table.equalLists({1, 2}, {1, 2, 3}, true)", "false"},
        {"table.isList({})", "true"},
        {"table.isList({1, 2, x = 1})", "false"},
        {"table.isList({1, nil, 3})", "false"},
        {"table.hasElement({x = 'a', 'b'}, 'a')", "true"},
        {"table.hasElement({1}, '1')", "false"},
    });
    const std::pair<const char*, const char*> errors[] = {
        {"table.ifilter({1}, function() return nil end)", "bad argument #-1 to 'ifilter' (boolean expected, got nil)"},
        {"table.ifilter({1}, function() return 1 end)", "bad argument #-1 to 'ifilter' (boolean expected, got number)"},
        {"table.addElement({})", "missing argument #2"},
        {"table.addElement(5, 1)", "bad argument #1 to 'addElement' (table expected, got number)"},
        {"table.equalLists({}, {}, 1)", "bad argument #3 to 'equalLists' (boolean expected, got number)"},
    };
    for (const auto& [statement, expected] : errors)
        EXPECT_EQ(errorOf(statement), expected) << statement;
    EXPECT_EQ(eval("select('#', table.addElement({}, nil))"), "2");
}

TEST_F(TableLibraryTest, RandomElementsComeFromTheGeneratorOfMathRandom)
{
    EXPECT_EQ(eval("table.getRandomElement({})"), "nil");
    // One element: no draw, so the next math.random gives what it would have given anyway.
    ASSERT_TRUE(run("math.randomseed(7) expected = math.random(1000)"
                    "math.randomseed(7) single = table.getRandomElement({'only'}) got = math.random(1000)"));
    EXPECT_EQ(eval("single"), "'only'");
    EXPECT_EQ(eval("got == expected"), "true");
    // Several elements: the element math.random(n) would have picked.
    ASSERT_TRUE(run("math.randomseed(11) local i = math.random(5)"
                    "math.randomseed(11) picked = table.getRandomElement({10, 20, 30, 40, 50}) == i * 10"));
    EXPECT_EQ(eval("picked"), "true");

    // The generator is Luau's PCG32: seed 11, then 1 + (output * 5 >> 32).
    uint64_t reference = 0;
    LuauVM::pcg32Seed(reference, 11);
    uint32_t output = LuauVM::pcg32Next(reference);
    ASSERT_TRUE(run("math.randomseed(11)"));
    EXPECT_EQ(eval("math.random(5)"), std::to_string(1 + ((uint64_t(output) * 5) >> 32)));
}

TEST_F(TableLibraryTest, SetFunctions)
{
    expectAll({
        {"table.getSetUnion({a = 1}, {b = 2})", "{a='a', b='b'}"},
        {"table.getSetSubtraction({a = 1, b = 1}, {b = 0})", "{a='a'}"},
        {"table.getSetIntersection({a = 1, b = 1}, {b = 0, c = 0})", "{b='b'}"},
        {"table.hasSetIntersection({a = 1}, {b = 1})", "false"},
        {"table.hasSetIntersection({a = 1, b = 1}, {b = false})", "true"},
        {"table.toSet({'a', 'b', 'a'})", "{a='a', b='b'}"},
        {"#table.toList(table.toSet({'a', 'b', 'a'}))", "2"},
        {"table.isSubset({a = 1}, {a = 2, b = 3})", "true"},
        {"table.isSubset({a = 1, c = 1}, {a = 2})", "false"},
        {"table.isProperSubset({x = 1}, {x = 1})", "false"},
        {"table.isProperSubset({}, {x = 1})", "true"},
        {"table.isProperSubset({y = 1}, {x = 1})", "false"},
        {"table.equalSets({x = 1}, {x = 2})", "true"},
        {"table.equalSets({x = 1}, {x = 2, y = 1})", "false"},
    });
}

TEST_F(TableLibraryTest, GeneralTableFunctions)
{
    expectAll({
        {"table.size({1, 2, x = 3})", "3"},
        {"#{1, 2, x = 3}", "2"},
        {"table.size({})", "0"},
        {"table.getListUnion({1, 2}, {3})", "{1, 2, 3}"},
        {"table.getListUnion({[5] = 'a'}, {[1] = 'b'})", "{[5]='a', [6]='b'}"},
        {"table.getListUnion({1, x = 2, ['2'] = 'y'}, {'z'})", "{1, 'y', 'z'}"},
        {"table.getTableUnion({x = 1}, {x = 2})", "{x=2}"},
        {"table.getTableUnion({1, 2}, {y = 3})", "{1, 2, y=3}"},
        {"table.concatKeys({})", "''"},
        {"table.concatKeys({a = 1})", "'a'"},
        {"table.concatKeys({10, 20}, ',')", "'1,2'"},
        {"table.concatKeys({[true] = 1})", "'true'"},
    });
    EXPECT_EQ(errorOf("table.concatKeys({}, 5)"), "no error");
    EXPECT_EQ(errorOf("table.concatKeys({}, {})"), "bad argument #2 to 'concatKeys' (string expected, got table)");
}

TEST_F(TableLibraryTest, CloneCopiesToTheRequestedDepth)
{
    ASSERT_TRUE(run("inner = {1} t = setmetatable({inner, x = {y = inner}}, {kind = 'mt'})"));
    expectAll({
        {"table.clone(t) ~= t", "true"},
        {"table.clone(t)[1] == inner", "true"},
        {"getmetatable(table.clone(t)).kind", "'mt'"},
        {"table.clone(t, 1)[1] == inner", "true"},
        {"table.clone(t, 2)[1] ~= inner and table.clone(t, 2).x.y == inner", "true"},
        {"table.clone(t, math.huge).x.y ~= inner", "true"},
        {"show(table.clone(t, math.huge))", "'{{1}, x={y={1}}}'"},
        {"table.clone({1, 2, a = 'b'}, 0.5)", "{1, 2, a='b'}"},
    });
    // A table that holds itself ends with unlimited depth and keeps its shape.
    ASSERT_TRUE(run("loop = {} loop.self = loop copy = table.clone(loop, math.huge)"));
    EXPECT_EQ(eval("copy ~= loop and copy.self == copy"), "true");

    const std::pair<const char*, const char*> errors[] = {
        {"table.clone({}, -1)", "negative depth passed to clone."},
        {"table.clone({}, -math.huge)", "negative depth passed to clone."},
        {"table.clone({}, 0/0)", "negative depth passed to clone."},
        {"table.clone({}, 2^31)", "negative depth passed to clone."},
        {"table.clone(setmetatable({}, {__metatable = 'locked'}))",
         "bad argument #1 to 'clone' (table has a protected metatable)"},
        {"table.clone({}, 'x')", "bad argument #2 to 'clone' (number expected, got string)"},
    };
    for (const auto& [statement, expected] : errors)
        EXPECT_EQ(errorOf(statement), expected) << statement;
}

TEST_F(TableLibraryTest, GetnDebugRefusesSetsInDebugMode)
{
    EXPECT_EQ(eval("table.getndebug({1, 2, 3})"), "3");
    EXPECT_EQ(errorOf("table.getndebug({1, 2, x = 1})"), "getn called on a set.");
    EXPECT_EQ(eval("table.getn({1, 2, x = 1})"), "2");

    LuauScriptSystem* debugSystem = nullptr;
    LuauScriptSystem::create(debugSystem, LuauScriptSystem::OPTION_SCRIPT_DEBUG, 1);
    lua_State* state = debugSystem->getState();
    const char source[] = "return pcall(table.getn, {x = 1}), select(2, pcall(table.getn, {x = 1})), table.getn({4, 5})";
    ASSERT_TRUE(debugSystem->loadBuffer(state, source, sizeof(source) - 1, "getn", nullptr, false));
    EXPECT_FALSE(lua_toboolean(state, -3));
    EXPECT_NE(std::string(lua_tostring(state, -2)).find("getn called on a set."), std::string::npos);
    EXPECT_EQ(lua_tointeger(state, -1), 2);
    delete debugSystem;
    mState = mSystem->getState();
}
