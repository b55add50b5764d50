#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/misc/StringUtil.h"
#include "support/TestLocale.h"
#include "support/TestUtil.h"

namespace string_util_test
{
using Strings = std::vector<std::string>;
}

TEST(StringUtil, TrimRemovesOnlyTheFourBlanks)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"  a b \t\r\n", "a b"},
        {" \t\r\n ", ""},
        {"", ""},
        {"\va\f", "\va\f"},
        {"x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimString(c.text), c.expected) << "text: " << c.text;
}

TEST(StringUtil, SplitStringCutsAtEverySeparator)
{
    struct Case
    {
        const char* text;
        const char* separator;
        bool trim, firstSearch, skipEmpty;
        string_util_test::Strings expected;
        uint32_t result;
    };
    const Case cases[] = {
        {"a,,b", ",", false, false, false, {"a", "", "b"}, 3},
        {"a,,b", ",", false, false, true, {"a", "b"}, 3},
        {"", ",", false, false, true, {}, 0},
        {"", ",", false, false, false, {""}, 0},
        {"abc", ",", false, false, false, {"abc"}, 1},
        {"  ", ",", true, false, false, {""}, 0},
        {" a , b ", ",", true, false, false, {"a", "b"}, 2},
        {" a , b ", ",", false, false, false, {" a ", " b "}, 2},
        {",a,b", ",", false, true, false, {",a", "b"}, 2},
        {"::a", "::", false, true, false, {"::a"}, 1},
        {"a::b::", "::", false, false, false, {"a", "b", ""}, 3},
        {"x", "", false, false, false, {"x"}, 1},
    };
    for (const Case& c : cases)
    {
        string_util_test::Strings out;
        EXPECT_EQ(splitString(c.text, c.separator, out, c.trim, c.firstSearch, c.skipEmpty), c.result)
            << "text: " << c.text;
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(StringUtil, SplitFunctionsAppendToTheOutput)
{
    string_util_test::Strings out = {"kept"};
    EXPECT_EQ(splitString("a,b", ",", out), 2u);
    EXPECT_EQ(out, (string_util_test::Strings{"kept", "a", "b"}));
    // The multi and quoted forms report the vector's size, earlier entries included.
    EXPECT_EQ(splitStringMulti("c;d", {";"}, out), 5u);
    EXPECT_EQ(splitStringQuoted("e", ",", '"', false, out), 6u);
    EXPECT_EQ(out.back(), "e");
}

TEST(StringUtil, SplitStringMultiTriesSeparatorsInOrder)
{
    struct Case
    {
        const char* text;
        string_util_test::Strings separators;
        string_util_test::Strings expected;
    };
    const Case cases[] = {
        {"a; b,,c", {";", ","}, {"a", "b", "", "c"}},
        {"xaby", {"ab", "a"}, {"x", "y"}},
        {"xaby", {"a", "ab"}, {"x", "by"}},
        {"a,  ", {","}, {"a", ""}},
        {"a,", {","}, {"a"}},
        {"", {","}, {}},
        {"abc", {"", "b"}, {"a", "c"}},
    };
    for (const Case& c : cases)
    {
        string_util_test::Strings out;
        EXPECT_EQ(splitStringMulti(c.text, c.separators, out), c.expected.size());
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(StringUtil, SplitStringQuotedIgnoresSeparatorsInQuotes)
{
    struct Case
    {
        const char* text;
        bool trim;
        string_util_test::Strings expected;
    };
    const Case cases[] = {
        {"a,\"b,c\",d", false, {"a", "\"b,c\"", "d"}},
        {" a , \"b,c\" ", true, {"a", "\"b,c\""}},
        {"a,,b", false, {"a", "", "b"}},
        {"a,", false, {"a"}},
        {"\"a,b", false, {"\"a,b"}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        string_util_test::Strings out;
        splitStringQuoted(c.text, ",", '"', c.trim, out);
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

TEST(StringUtil, NumberListsParseTheFieldBehindTheLastSeparator)
{
    float floats[3] = {-1, -1, -1};
    EXPECT_EQ(parseFloatList("1,2,", floats, 3, ','), 3u);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 2.0f);
    EXPECT_EQ(floats[2], 0.0f);

    float two[2] = {};
    EXPECT_EQ(parseFloatList("0.5 1.5 2.5 3.5", two, 2, ' '), 2u);
    EXPECT_EQ(two[1], 1.5f);
    EXPECT_EQ(parseFloatList("", floats, 3, ','), 0u);
    EXPECT_EQ(parseFloatList("7", floats, 0, ','), 0u);

    uint32_t values[4] = {};
    EXPECT_EQ(parseUIntList("0x10;7;0b11", values, 4, ';'), 3u);
    EXPECT_EQ(values[0], 16u);
    EXPECT_EQ(values[1], 7u);
    EXPECT_EQ(values[2], 3u);
}

TEST(StringUtil, SplitAlternateLinesDealsLinesOutInTurn)
{
    std::string first = "old", second = "old";
    splitAlternateLines("one\ntwo\nthree", first, second);
    EXPECT_EQ(first, "one\n\nthree\n\n");
    EXPECT_EQ(second, "\ntwo\n\n");

    splitAlternateLines("", first, second);
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "\n");
}

TEST(StringUtil, ParseFloatFollowsTheEngineRules)
{
    struct Case
    {
        const char* text;
        float value;
        size_t consumed;
    };
    const Case cases[] = {
        {"  -12.5e2x", -1250.0f, 9},
        {"3E2", 3.0f, 1},
        {"+1", 0.0f, 0},
        {"1e", 1.0f, 2},
        {"1e-", 1.0f, 3},
        {"12.5e+1", 125.0f, 7},
        {"2.5e-2", 2.5f / 100.0f, 6},
        {"1e9", 1e9f, 3},
        {".25", 0.25f, 3},
        {"\t1", 0.0f, 0},
        // Fraction digits are summed in double and added once.
        {"0.1", float(0.1), 3},
        // Long integer parts do not wrap at 32 bits.
        {"5000000000", 5e9f, 10},
        // Zero stays zero when the exponent overflows the factor.
        {"0e50", 0.0f, 4},
    };
    for (const Case& c : cases)
    {
        float value = -99.0f;
        const char* end = parseFloat(c.text, value);
        EXPECT_EQ(value, c.value) << "text: " << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << "text: " << c.text;
    }

    float value = 0.0f;
    parseFloat("1e40", value);
    EXPECT_TRUE(std::isinf(value) && value > 0);
    parseFloat("-1e-99", value);
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(std::signbit(value));
    // A lone minus sign gives negative zero.
    const char* minus = "-";
    EXPECT_EQ(parseFloat(minus, value), minus + 1);
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(std::signbit(value));
    // A huge exponent ends at infinity without looping over every unit of it.
    const char* huge = "3e2000000000";
    EXPECT_EQ(parseFloat(huge, value), huge + std::strlen(huge));
    EXPECT_TRUE(std::isinf(value));
}

TEST(StringUtil, IntegerParsersReadRadixPrefixes)
{
    struct Case
    {
        const char* text;
        int32_t value;
        size_t consumed;
    };
    const Case cases[] = {
        {"-0x1F", -31, 5},
        {"0b102", 2, 4},
        {"12abc", 12, 2},
        {"0o17", 15, 4},
        {"0X1f", 31, 4},
        {"0B1", 1, 3},
        {"09", 9, 2},
        {"0z", 0, 1},
        {"0x", 0, 2},
        {"-", 0, 1},
        {"+5", 0, 0},
        {" 5", 0, 0},
        {"4294967295", -1, 10},
        {"0xFFFFFFFF", -1, 10},
        {"-2147483648", INT32_MIN, 11},
    };
    for (const Case& c : cases)
    {
        int32_t value = 77;
        const char* end = parseInt(c.text, value);
        EXPECT_EQ(value, c.value) << "text: " << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << "text: " << c.text;
    }

    uint32_t value = 77;
    const char* negative = "-5";
    EXPECT_EQ(parseUInt(negative, value), negative);
    EXPECT_EQ(value, 0u);
    parseUInt("0xffffffff", value);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(toUInt("0b1010z"), 10u);
    EXPECT_EQ(toUInt("4294967296"), 0u);

    // A missing text reads as an empty one.
    int32_t signedValue = 5;
    float floatValue = 5.0f;
    EXPECT_EQ(parseInt(nullptr, signedValue), nullptr);
    EXPECT_EQ(parseFloat(nullptr, floatValue), nullptr);
    EXPECT_EQ(signedValue, 0);
    EXPECT_EQ(floatValue, 0.0f);
    EXPECT_EQ(toUInt(nullptr), 0u);
}

TEST(StringUtil, ParseIPv4AddressClampsAndFillsMissingParts)
{
    struct Case
    {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"192.168.0.300", 0xC0A800FFu},
        {"0x7f.1", 0x7F010000u},
        {"10.1", 0x0A010000u},
        {"1.2.3.4.5", 0x01020304u},
        {"1-x.2", 0x01020000u},
        {"", 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIPv4Address(c.text), c.address) << "text: " << c.text;
}

TEST(StringUtil, FormatFloatGivesTheShortestFixedForm)
{
    struct Case
    {
        float value;
        uint32_t decimals;
        const char* expected; // null: does not fit
    };
    const Case cases[] = {
        {1.5f, 3, "1.5"},
        {2.0f, 3, "2"},
        {-0.0001f, 2, "0"},
        {-0.0f, 0, "0"},
        {100.0f, 0, "100"},
        {-2.5f, 4, "-2.5"},
        {0.125f, 2, "0.12"},
        {123456789.0f, 8, nullptr},
        {1234567.0f, 7, "1234567"},
        {12345678.0f, 7, nullptr},
        {1.0f, 200, nullptr},
    };
    for (const Case& c : cases)
    {
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        const char* result = formatFloat(c.value, buffer, c.decimals);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(result, nullptr) << c.value;
            EXPECT_NE(std::memchr(buffer, '\0', sizeof(buffer)), nullptr);
        }
        else
        {
            EXPECT_EQ(result, buffer);
            EXPECT_STREQ(buffer, c.expected) << c.value;
        }
    }
}

TEST(StringUtil, FormatToNewArrayHoldsExactlyTheText)
{
    std::unique_ptr<char[]> text(formatToNewArray("%d-%s-%.2f", 7, "x", 0.5));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "7-x-0.50");

    std::unique_ptr<char[]> empty(formatToNewArray("%s", ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");

    // A wide character the "C" locale cannot convert makes the formatter fail.
    std::unique_ptr<char[]> rejected(formatToNewArray("%ls", L"\u00e9"));
    EXPECT_EQ(rejected, nullptr);
}

TEST(StringUtil, NumbersIgnoreTheProcessLocale)
{
    testutil::TempDir dir;
    if (!testutil::buildCommaLocale(dir))
        GTEST_SKIP() << "localedef is not available";
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    setenv("LOCPATH", dir.path().c_str(), 1);
    bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    ASSERT_TRUE(switched);
    char check[16];
    std::snprintf(check, sizeof(check), "%.1f", 2.5);

    char buffer[16];
    const char* formatted = formatFloat(1.5f, buffer, 2);
    std::unique_ptr<char[]> text(formatToNewArray("%.1f", 2.5));
    float value = 0.0f;
    parseFloat("3.25", value);

    std::setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    EXPECT_STREQ(check, "2,5");
    EXPECT_STREQ(formatted, "1.5");
    EXPECT_STREQ(text.get(), "2.5");
    EXPECT_EQ(value, 3.25f);
}

TEST(StringUtil, XmlEntitiesEscapeLineBreaksTwice)
{
    struct Case
    {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"\n", "&amp;#xA;"},
        {"\r", "&amp;#xD;"},
        {"<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
        {"'", "'"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        escapeXmlEntities(text);
        EXPECT_EQ(text, c.escaped);
    }
}

TEST(StringUtil, UnescapeXmlEntitiesDecodesAmpersandLast)
{
    struct Case
    {
        const char* text;
        const char* unescaped;
    };
    const Case cases[] = {
        {"&#xA;&#xD;&quot;&apos;&lt;&gt;&amp;", "\n\r\"'<>&"},
        // What the XML parser leaves of an escaped line feed.
        {"&#xA;", "\n"},
        // One level only: an escaped entity stays an entity.
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"a & b", "a & b"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        unescapeXmlEntities(text);
        EXPECT_EQ(text, c.unescaped) << "text: " << c.text;
    }
}

TEST(StringUtil, UnescapeCStringKnowsFiveEscapes)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a\\tb\\nc\\vd\\fe\\r", "a\tb\nc\vd\fe\r"},
        {"\\q", "\\q"},
        {"x\\n", "x\n"},
        {"end\\", "end\\"},
        {"\\\"", "\\\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unescapeCString(c.text), c.expected) << "text: " << c.text;
}

TEST(StringUtil, CaseInsensitiveSearch)
{
    const char* text = "Hello World";
    EXPECT_EQ(findStringNoCase(text, "WORLD"), text + 6);
    EXPECT_EQ(findStringNoCase(text, ""), text);
    EXPECT_EQ(findStringNoCase(text, "worlds"), nullptr);
    EXPECT_EQ(findStringNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(findStringNoCase(text, nullptr), nullptr);
    const char* repeated = "aaB";
    EXPECT_EQ(findStringNoCase(repeated, "AB"), repeated + 1);
    // Only ASCII letters fold.
    EXPECT_EQ(findStringNoCase("\xC3\x84", "\xC3\xA4"), nullptr);

    EXPECT_TRUE(endsWithNoCase("File.PNG", ".png"));
    EXPECT_TRUE(endsWithNoCase("a", ""));
    EXPECT_FALSE(endsWithNoCase("png", ".png"));
    EXPECT_FALSE(endsWithNoCase("file.pnj", ".png"));

    std::string lower = "AbC1-Z";
    toLowerInPlace(lower);
    EXPECT_EQ(lower, "abc1-z");
}

TEST(StringUtil, LevenshteinDistance)
{
    struct Case
    {
        const char* a;
        const char* b;
        uint32_t distance;
    };
    const Case cases[] = {
        {"flaw", "lawn", 2},
        {"kitten", "sitting", 3},
        {"", "abc", 3},
        {"abc", "", 3},
        {"same", "same", 0},
        {"a", "b", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(levenshteinDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    const char* text = "x";
    EXPECT_EQ(levenshteinDistance(text, text), 0u);
}

TEST(StringUtil, JaroSimilarity)
{
    EXPECT_NEAR(jaroSimilarity("MARTHA", "MARHTA"), 0.9444f, 1e-4f);
    EXPECT_NEAR(jaroSimilarity("DIXON", "DICKSONX"), 0.7667f, 1e-4f);
    EXPECT_EQ(jaroSimilarity("", "abc"), 0.0f);
    EXPECT_EQ(jaroSimilarity("abc", "xyz"), 0.0f);
    EXPECT_EQ(jaroSimilarity("abc", "abc"), 1.0f);
    EXPECT_EQ(jaroSimilarity("a", "a"), 1.0f);

    // Beyond 64 bytes the bit sets span several words; the formula is the same.
    std::string a;
    for (int i = 0; i < 100; ++i)
        a += char('a' + i % 26);
    std::string b = a;
    std::swap(b[70], b[71]);
    const float third = 0.33333334f;
    float expected = (100.0f / 100.0f + 100.0f / 100.0f + float(100 - 2 / 2) / 100.0f) * third;
    EXPECT_EQ(jaroSimilarity(a, b), expected);
    // A match far beyond the window is not found.
    EXPECT_EQ(jaroSimilarity(std::string(80, 'x') + "q", "q" + std::string(80, 'y')), 0.0f);
}
