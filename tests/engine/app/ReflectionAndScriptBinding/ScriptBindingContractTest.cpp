#include <gtest/gtest.h>

#include <string>

#include "support/EngineScriptFixture.h"

namespace script_binding_contract_test
{
using testutil::CaptureLogSink;
using testutil::EngineScriptTest;
}

using namespace script_binding_contract_test;

TEST_F(EngineScriptTest, MissingArgumentIsCountedAndGivesNoResults)
{
    EXPECT_EQ(eval("select('#', bitAND(1))"), "0");
    std::vector<std::string> warnings = lines(CaptureLogSink::Channel::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "Warning (script): Function 'bitAND' called with invalid number of arguments. 1 instead of 2.\n");
    EXPECT_TRUE(logged("Script error in bitAND: Function 'bitAND' called with invalid number of arguments. 1 instead "
                       "of 2\n"));
}

TEST_F(EngineScriptTest, ExtraArgumentsAreIgnoredAndNumbersConvertByDeclaredType)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"bitAND(7, 3, 99)", "3"},
        {"bitNOT(0)", "4294967295"},
        {"bitAND(-1, 255)", "255"},
        // Rounded to the nearest integer, ties to even.
        {"bitOR(2.5, 0)", "2"},
        {"bitOR(3.5, 0)", "4"},
        {"bitNOT(-1)", "0"},
        // The optional third argument of utf8Substr may be left out.
        {"utf8Substr('abc', 1)", "bc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(EngineScriptTest, WrongArgumentKindIsReportedWithBothNames)
{
    EXPECT_EQ(eval("select('#', bitXOR('3', 1))"), "0");
    std::vector<std::string> printed = lines(CaptureLogSink::Channel::Print);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0].rfind("Warning (script): 'bitXOR': Argument 1 has wrong type. Expected: UInt. Actual: String",
                               0),
              0u)
        << printed[0];
    mLog.clear();
    EXPECT_EQ(eval("select('#', utf8Strlen(nil))"), "0");
    EXPECT_TRUE(logged("'utf8Strlen': Argument 1 has wrong type. Expected: String. Actual: Nil"));
    mLog.clear();
    EXPECT_EQ(eval("select('#', bitAND(true, 1))"), "0");
    EXPECT_TRUE(logged("Expected: UInt. Actual: Bool"));
}

// A byte string too long for a value's length field is refused instead of reaching the function
// with a wrapped length.
TEST_F(EngineScriptTest, OverlongByteArrayArgumentIsRefused)
{
    EXPECT_EQ(eval("#base64Encode(string.rep('a', 8388607))"), "11184812");
    EXPECT_EQ(mLog.all(), "");
    EXPECT_EQ(eval("select('#', base64Encode(string.rep('a', 8388608)))"), "0");
    EXPECT_TRUE(logged("Warning (script): 'base64Encode': Argument 1 is too long. Maximum: 8388607. Actual: 8388608\n"));
}
