#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/3d/shader/StringArithmetic.h"
#include "support/CaptureLogSink.h"

namespace string_arithmetic_test
{
bool evaluateText(const std::string& text, int32_t& value)
{
    return evaluateStringArithmetic(text.c_str(), 0, uint32_t(text.size()), value);
}

struct Case
{
    const char* text;
    int32_t value;
};
}

TEST(StringArithmetic, EvaluatesExpressions)
{
    const string_arithmetic_test::Case cases[] = {
        {"8-3-2", 3},          {"2*3+4", 10},         {"2*(-3)", -6},       {"0x10", 16},
        {"010", 8},            {"0X1f", 31},          {"1 || 0 && 0", 1},   {"-5", -5},
        {"-5-3", -8},          {"~0", -1},            {"!0", 1},            {"!7", 0},
        {"length(abc)", 3},    {"length()", 0},       {"length(a b)", 3},   {"10 < 9", 0},
        {"a10 < a9", 1},       {"abc == abc", 1},     {"abc == abcd", 0},   {"abc != abcd", 1},
        {"abc < abd", 1},      {"b > abc", 1},        {" ( 1 + 2 ) * 3 ", 9}, {"2147483648", 2147483647},
        {"7 % 3", 1},          {"-7 / 2", -3},        {"6 & 3 | 8", 10},    {"6 ^ 3", 5},
        {"3 >= 3", 1},         {"2 <= 1", 0},         {"1 == 1 == 1", 1},   {"2147483647 + 1", INT32_MIN},
        {"65536 * 65536", 0},  {"-2147483647-1", INT32_MIN}, {"0", 0},     {"(((4)))", 4},
    };
    for (const auto& c : cases)
    {
        int32_t value = 12345;
        EXPECT_TRUE(string_arithmetic_test::evaluateText(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StringArithmetic, RejectsMalformedRanges)
{
    const char* cases[] = {"2*-3", "+5", "", "   ", "(1+2", "length(abc", "12abc", "0x", "08", "1 2", "abc",
                           "1 + abc", "--", "()"};
    for (const char* text : cases)
    {
        int32_t value = 0;
        EXPECT_FALSE(string_arithmetic_test::evaluateText(text, value)) << text;
    }
}

TEST(StringArithmetic, EvaluatesOnlyTheGivenRange)
{
    const char* text = "99+1)garbage";
    int32_t value = 0;
    ASSERT_TRUE(evaluateStringArithmetic(text, 0, 4, value));
    EXPECT_EQ(value, 100);
}

TEST(StringArithmetic, DivisionByZeroGivesZeroWithWarning)
{
    struct Case
    {
        const char* text;
        const char* warning;
    };
    const Case cases[] = {
        {"7/0", "Warning: Dividing by zero in string arithmetic evaluation.\n"},
        {"7%0", "Warning: Modulo with zero in string arithmetic evaluation.\n"},
        // The one quotient that does not fit traps on the processor; it is handled like zero.
        {"(-2147483647-1) / (-1)", "Warning: Integer overflow in string arithmetic evaluation.\n"},
        {"(-2147483647-1) % (-1)", "Warning: Integer overflow in string arithmetic evaluation.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink sink;
        int32_t value = 5;
        EXPECT_TRUE(string_arithmetic_test::evaluateText(c.text, value)) << c.text;
        EXPECT_EQ(value, 0) << c.text;
        auto entries = sink.entries();
        ASSERT_EQ(entries.size(), 1u) << c.text;
        EXPECT_EQ(entries[0].channel, testutil::CaptureLogSink::Channel::Warning);
        EXPECT_EQ(entries[0].text, c.warning);
    }
}

TEST(StringArithmetic, NegatingTheMinimumWraps)
{
    int32_t value = 0;
    ASSERT_TRUE(string_arithmetic_test::evaluateText("-(-2147483647-1)", value));
    EXPECT_EQ(value, INT32_MIN);
}
