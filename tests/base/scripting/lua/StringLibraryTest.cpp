#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/scripting/lua/ScriptTestFixture.h"

namespace string_library_test
{
using Case = std::pair<const char*, const char*>;

class StringLibraryTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        script_test::ScriptSystemTest::SetUp();
        // Warnings reach scripts' printWarning; the tests collect them.
        ASSERT_TRUE(run("warnings = {} function printWarning(s) warnings[#warnings + 1] = s end"));
    }

    void expectAll(std::initializer_list<Case> cases)
    {
        for (const auto& [expression, expected] : cases)
            EXPECT_EQ(eval(expression), expected) << expression;
    }
};
}

using string_library_test::StringLibraryTest;

TEST_F(StringLibraryTest, NamedFormatTakesEachValueByItsName)
{
    expectAll({
        {"string.namedFormat('%{ n a m e }5.2f', 'name', 3.14159)", "' 3.14'"},
        {"string.namedFormat('%{a}d-%{b}s %%', 'b', 'x', 'a', 41.9)", "'41-x %'"},
        {"string.namedFormat('%{v}d', 'v', -7.8)", "'-7'"},
        {"string.namedFormat('%{v}x|%{v}X|%{v}o', 'v', 255)", "'ff|FF|377'"},
        {"string.namedFormat('%{v}c', 'v', 65)", "'A'"},
        {"string.namedFormat('%{v}q', 'v', 'a\"b\\n')", "'\"a\\\"b\\\n\"'"},
        {"string.namedFormat('%{v}s', 'v', true)", "'true'"},
        {"string.namedFormat('%{v}.2s', 'v', 'abcdef')", "'ab'"},
        {"#string.namedFormat('%{v}s', 'v', string.rep('y', 600))", "600"},
        {"#string.namedFormat('%{v}5s', 'v', string.rep('y', 600))", "600"},
        {"#string.namedFormat('%{v}.3s', 'v', string.rep('y', 600))", "3"},
        {"string.namedFormat('%{v}*', 'v', 12)", "'12'"},
        {"string.namedFormat('%{x}d', 'x', 1, 'x', 2)", "'1'"},
        {"string.namedFormat('%{5}d', 5, 9)", "'9'"},
        {"string.namedFormat('%{v}d', 'v', '12')", "'12'"},
        {"string.namedFormat('%+-{v}d', 'v', 3)", "'3'"},
        {"('%{v}d'):namedFormat('v', 4)", "'4'"},
    });
}

TEST_F(StringLibraryTest, NamedFormatErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"string.namedFormat('%d', 'x', 1)", "format does not provide named argument"},
        {"string.namedFormat('%{}d', 'x', 1)", "format does not provide named argument"},
        {"string.namedFormat('%{x', 'x', 1)", "format does not provide named argument"},
        {"string.namedFormat('%{x}d')", "missing named argument x"},
        {"string.namedFormat('%{x}d', 'x')", "number of arguments in string.namedFormat are even."},
        {"string.namedFormat('%------{x}d', 'x', 1)", "invalid format (repeated flags)"},
        {"string.namedFormat('%{x}123d', 'x', 1)", "invalid format (width or precision too long)"},
        {"string.namedFormat('%{x}1.123f', 'x', 1)", "invalid format (width or precision too long)"},
        {"string.namedFormat('%{x}5*', 'x', 1)", "'%*' does not take a form"},
        {"string.namedFormat('%{x}y', 'x', 1)", "invalid option '%y' to 'format'"},
        {"string.namedFormat('%{x}d', 'x', {})", "bad argument #3 to 'namedFormat' (number expected, got table)"},
        {"string.namedFormat(nil)", "bad argument #1 to 'namedFormat' (string expected, got nil)"},
    };
    for (const auto& [statement, expected] : cases)
        EXPECT_EQ(errorOf(statement), expected) << statement;
}

TEST_F(StringLibraryTest, GetVectorParsesNumbersAndWarnsOnBadText)
{
    struct VectorCase
    {
        const char* call;
        const char* result;
        const char* warning;
    };
    const VectorCase cases[] = {
        {"string.getVector('1 2 3')", "{1, 2, 3}", nullptr},
        {"string.getVector('-1.5 2e2 0x10', 3)", "{-1.5, 200, 16}", nullptr},
        {"string.getVector('1 2', -1)", "{1, 2}", nullptr},
        {"string.getVector('1 2', nil)", "{1, 2}", nullptr},
        {"string.getVector('', 0)", "{}", nullptr},
        {"string.getVector(nil)", "nil", nullptr},
        {"string.getVector()", "nil", nullptr},
        {"string.getVector('1 2', 3)", "nil", "vec:1: Warning: Invalid 3-vector '1 2'"},
        {"string.getVector('1  2')", "nil", "vec:1: Warning: too many spaces detected in input string."},
        {"string.getVector(' 1')", "nil", "vec:1: Warning: too many spaces detected in input string."},
        {"string.getVector('1,2')", "nil",
         "vec:1: Warning: Failed to parse parameter '1' into the number. (vector '1,2')"},
        {"string.getVector('1 2 ')", "nil",
         "vec:1: Warning: Failed to parse parameter '3' into the number. (vector '1 2 ')"},
        {"string.getRadians('180 -90')", "{3.1415926535898, -1.5707963267949}", nullptr},
    };
    for (const VectorCase& c : cases)
    {
        ASSERT_TRUE(run("warnings = {}"));
        std::string source = std::string("result = show(") + c.call + ")";
        ASSERT_TRUE(run(source.c_str(), "vec"));
        EXPECT_EQ(eval("result"), std::string("'") + c.result + "'") << c.call;
        EXPECT_EQ(eval("warnings"), c.warning ? std::string("{'") + c.warning + "'}" : std::string("{}")) << c.call;
    }
    EXPECT_EQ(eval("string.getRadians('180')[1] == math.pi"), "true");
    EXPECT_EQ(errorOf("string.getVector(5)"), "First parameter is not a string.");
    EXPECT_EQ(errorOf("string.getVector('1', 'x')"), "second parameter is not a number.");
    // Without a printWarning function nothing is shown and the result is still nil.
    ASSERT_TRUE(run("printWarning = nil"));
    EXPECT_EQ(eval("string.getVector('1,2')"), "nil");
}

TEST_F(StringLibraryTest, PrefixSuffixTrimAndWhitespace)
{
    expectAll({
        {"string.startsWith('abc', 'ab')", "true"},
        {"string.startsWith('abc', '')", "true"},
        {"string.startsWith('ab', 'abc')", "false"},
        {"string.endsWith('abc', 'bc')", "true"},
        {"string.endsWith('abc', 'ab')", "false"},
        {"('x.lua'):endsWith('.lua')", "true"},
        {"string.trim(' \\t a b \\r\\n')", "'a b'"},
        {"string.trim(' \\v\\f ')", "''"},
        {"string.isNilOrWhitespace('')", "true"},
        {"string.isNilOrWhitespace(' \\t')", "true"},
        {"string.isNilOrWhitespace(nil)", "true"},
        {"string.isNilOrWhitespace(0)", "false"},
        {"string.isNilOrWhitespace(' x ')", "false"},
        {"string.isNilOrWhitespace()", "false"},
    });
    EXPECT_EQ(errorOf("string.startsWith('a', {})"), "bad argument #2 to 'startsWith' (string expected, got table)");
}

TEST_F(StringLibraryTest, FindLastAndContainsCountOverlappingMatches)
{
    expectAll({
        {"string.findLast('abcabc', 'b')", "5"},
        {"string.findLast('aaa', 'aa')", "2"},
        {"string.findLast('abc', 'x')", "0"},
        {"string.findLast('a.c', '.', true)", "2"},
        {"string.findLast('a.c', '.')", "3"},
        {"string.findLast('abc', '')", "4"},
        {"string.findLast('ab12cd34', '%d+')", "8"},
        {"string.findLast('abab', '(b)')", "0"},
        {"string.contains('hello', 'ell')", "true"},
        {"string.contains('hello', 'l+o')", "true"},
        {"string.contains('a+b', '+', true)", "true"},
        {"string.contains('hello', 'xyz')", "false"},
        {"string.contains('hello', '(l)')", "false"},
    });
    EXPECT_EQ(errorOf("string.findLast('a', 'a', nil)"), "bad argument #3 to 'findLast' (boolean expected, got nil)");
}

TEST_F(StringLibraryTest, SplitKeepsEmptyPiecesAndMapsThem)
{
    expectAll({
        {"string.split('a,b,,c,')", "{'a', 'b', '', 'c', ''}"},
        {"string.split('abc', '')", "{'a', 'b', 'c'}"},
        {"string.split('', '')", "{}"},
        {"string.split('')", "{''}"},
        {"string.split('abc')", "{'abc'}"},
        {"string.split('a::b:::c', '::')", "{'a', 'b', ':c'}"},
        {"string.split('1;2', ';', tonumber)", "{1, 2}"},
        {"string.split('1;x;3', ';', tonumber)", "{1, [3]=3}"},
        {"('a b'):split(' ')", "{'a', 'b'}"},
    });
    EXPECT_EQ(errorOf("string.split('a', ',', 5)"), "third parameter is not a function.");
}
