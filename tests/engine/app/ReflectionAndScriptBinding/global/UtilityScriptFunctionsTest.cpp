#include <gtest/gtest.h>

#include <string>

#include "support/EngineScriptFixture.h"

namespace utility_script_functions_test
{
using testutil::EngineScriptTest;

struct Case
{
    const char* expression;
    const char* expected;
};
}

using namespace utility_script_functions_test;

TEST_F(EngineScriptTest, BitOperationsWorkOnUnsigned32BitValues)
{
    const Case cases[] = {
        {"bitAND(12, 10)", "8"},
        {"bitOR(12, 10)", "14"},
        {"bitXOR(12, 10)", "6"},
        {"bitNOT(0)", "4294967295"},
        {"bitShiftLeft(1, 31)", "2147483648"},
        {"bitShiftLeft(3, 31)", "2147483648"},
        // Only the low five bits of the count are used.
        {"bitShiftLeft(1, 32)", "1"},
        {"bitShiftRight(2147483648, 31)", "1"},
        {"bitShiftRight(2147483648, -1)", "1"},
        {"bitHighestSet(0)", "0"},
        {"bitHighestSet(1)", "0"},
        {"bitHighestSet(2147483648)", "31"},
        {"bitHighestSet(4294967295)", "31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(EngineScriptTest, RotationMathFollowsTheEngineConvention)
{
    const Case cases[] = {
        {"mathEulerToQuaternion(0, 0, 0)", "0, 0, 0, 1"},
        // w*y - x*z above 0.49999: the pole, with rx 0 and ry exactly the single-precision pi/2.
        {"mathQuaternionToEuler(0, 0.70710678, 0, 0.70710678)", "0, 1.5707963705062866, 0"},
        {"mathQuaternionToEuler(0, -0.70710678, 0, 0.70710678)", "0, -1.5707963705062866, 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;

    EXPECT_EQ(run("local x, y, z, w = mathEulerToQuaternion(math.pi / 2, 0, 0)\n"
                  "return math.abs(x - math.sin(math.pi / 4)) < 1e-6, y, z, math.abs(w - math.cos(math.pi / 4)) < 1e-6"),
              (std::vector<std::string>{"true", "0", "0", "true"}));
    EXPECT_EQ(run("local x, y, z = mathEulerRotateVector(0, 0, math.pi / 2, 1, 0, 0)\n"
                  "return math.abs(x) < 1e-6, math.abs(y - 1) < 1e-6, math.abs(z) < 1e-6"),
              (std::vector<std::string>{"true", "true", "true"}));
    // Rotating by the quaternion of the same angles turns the vector the same way.
    EXPECT_EQ(run("local a, b, c = 0.3, -1.1, 2.0\n"
                  "local x1, y1, z1 = mathEulerRotateVector(a, b, c, 1, 2, 3)\n"
                  "local qx, qy, qz, qw = mathEulerToQuaternion(a, b, c)\n"
                  "local x2, y2, z2 = mathQuaternionRotateVector(qx, qy, qz, qw, 1, 2, 3)\n"
                  "return math.abs(x1 - x2) < 1e-5 and math.abs(y1 - y2) < 1e-5 and math.abs(z1 - z2) < 1e-5"),
              std::vector<std::string>{"true"});
    // Euler angles survive the round trip through a quaternion away from the poles.
    EXPECT_EQ(run("local qx, qy, qz, qw = mathEulerToQuaternion(0.4, 0.2, -0.7)\n"
                  "local a, b, c = mathQuaternionToEuler(qx, qy, qz, qw)\n"
                  "return math.abs(a - 0.4) < 1e-5 and math.abs(b - 0.2) < 1e-5 and math.abs(c + 0.7) < 1e-5"),
              std::vector<std::string>{"true"});
}

TEST_F(EngineScriptTest, TextHelpersCountAndCutUtf8)
{
    const Case cases[] = {
        {"getLevenshteinDistance('', 'abc')", "3"},
        {"getLevenshteinDistance('kitten', 'sitting')", "3"},
        // Two different two-byte characters with the same lead byte differ in one byte.
        {"getLevenshteinDistance('\\195\\164', '\\195\\182')", "1"},
        {"utf8Substr('abc', 2)", "c"},
        {"utf8Substr('abc', 3)", "nil"},
        {"utf8Substr('abc', -1)", "nil"},
        {"utf8Substr('abc', 0, 2)", "ab"},
        {"utf8Substr('abc', 1, 10)", "bc"},
        {"utf8Substr('abc', 0, 0)", ""},
        {"utf8Substr('abc', 0, 1.9)", "a"},
        {"utf8Substr('abc', 0, nil)", "abc"},
        // Any other kind of length means the rest; a table's reference is given back.
        {"utf8Substr('abc', 1, {})", "bc"},
        {"utf8Substr('', 0)", ""},
        {"utf8Substr('', 1)", "nil"},
        {"utf8Substr('\\195\\164b\\195\\182', 1, 2)", "b\xC3\xB6"},
        {"utf8Strlen('\\195\\164b')", "2"},
        {"utf8Strlen('')", "0"},
        // An overlong slash is not well-formed.
        {"utf8Strlen('a\\192\\175')", "0"},
        {"utf8ToUnicode('')", "0, 1"},
        {"utf8ToUnicode('\\226\\130\\172')", "8364, 3"},
        {"utf8ToUnicode('\\128abc')", "0, 0"},
        {"unicodeToUtf8(0)", ""},
        {"unicodeToUtf8(8364) == '\\226\\130\\172'", "true"},
        {"unicodeToUtf8(2097152)", ""},
        {"unicodeToUtf8(-1)", ""},
        {"asciiToUtf8('\\228') == '\\195\\164'", "true"},
        {"utf8ToLower('\\196\\176')", "i"},
        {"utf8ToUpper('\\195\\159') == '\\195\\159'", "true"},
        {"utf8ToUpper('\\195\\164bc') == '\\195\\132BC'", "true"},
        // The lenient decoder still takes the overlong form, which comes back as the plain slash.
        {"utf8ToUpper('a\\192\\175')", "A/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(EngineScriptTest, Base64UsesTheStandardAlphabetAndStopsAtTheFirstOtherCharacter)
{
    const Case cases[] = {
        {"base64Encode('abc')", "YWJj"},
        {"base64Encode('ab')", "YWI="},
        {"base64Encode('')", ""},
        {"base64Encode('\\255\\254')", "//4="},
        {"base64Decode('YWJj')", "abc"},
        {"base64Decode('YW=Jj')", "a"},
        {"base64Decode('YWJjZA')", "abcd"},
        {"base64Decode('YWJjZ')", "abc"},
        {"base64Decode('-_')", ""},
        {"#base64Decode('AAAA')", "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(EngineScriptTest, StatisticsAndPlatformAnswerFixedValues)
{
    const Case cases[] = {
        {"getPlatformId()", "1"},
        {"getPlatformIdsAreCompatible(1, 1)", "true"},
        {"getPlatformIdsAreCompatible(1, 2)", "false"},
        {"getDeviceTypeFromPlatformId(1)", "Microsoft Windows"},
        {"getDeviceTypeFromPlatformId(6)", "Microsoft Xbox Series X|S"},
        {"getDeviceTypeFromPlatformId(7)", "Sony PlayStation 5"},
        {"getDeviceTypeFromPlatformId(8)", "Invalid"},
        {"getDeviceTypeFromPlatformId(-1)", "Invalid"},
        {"statsGetIndex('distance')", "0"},
        {"areStatsAvailable()", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(run("statsSet(0, 5) return statsGet(0)"), std::vector<std::string>{"0"});
}
