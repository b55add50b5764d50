#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/misc/Utf8Util.h"

namespace utf8_util_test
{
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
        text += char(v);
    return text;
}

std::u16string toUtf16(const std::string& text, uint32_t capacity)
{
    std::vector<char16_t> buffer(capacity + 1, 0x7777);
    utf8ToUtf16(text.c_str(), buffer.data(), capacity);
    EXPECT_EQ(buffer[capacity], 0x7777) << "wrote past the capacity";
    return std::u16string(buffer.data());
}

std::string upper(const std::string& text)
{
    std::unique_ptr<char[]> result(utf8ToUpper(text.c_str()));
    return result ? std::string(result.get()) : std::string("<null>");
}

std::string lower(const std::string& text)
{
    std::unique_ptr<char[]> result(utf8ToLower(text.c_str()));
    return result ? std::string(result.get()) : std::string("<null>");
}
}

TEST(Utf8Util, EncodeChoosesTheShortestForm)
{
    using utf8_util_test::bytes;
    struct Case
    {
        uint32_t codePoint;
        std::string expected;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0xD800, bytes({0xED, 0xA0, 0x80})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x1FFFFF, bytes({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x200000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases)
    {
        char out[4] = {'x', 'x', 'x', 'x'};
        uint32_t length = utf8Encode(c.codePoint, out);
        EXPECT_EQ(std::string(out, length), c.expected) << std::hex << c.codePoint;
        // Nothing is written beyond the sequence.
        for (uint32_t i = length; i < 4; ++i)
            EXPECT_EQ(out[i], 'x');
    }
}

TEST(Utf8Util, DecodeTrustsTheLeadByte)
{
    using utf8_util_test::bytes;
    struct Case
    {
        std::string text;
        uint32_t length;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {"A", 1, 0x41},
        {bytes({0xC3, 0xA9}), 2, 0xE9},
        {bytes({0xC3, 0x41}), 2, 0xC1},
        {bytes({0xC0, 0x80}), 2, 0},
        {bytes({0xE2, 0x82, 0xAC}), 3, 0x20AC},
        {bytes({0xED, 0xA0, 0x80}), 3, 0xD800},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 4, 0x1F600},
        {bytes({0xF7, 0xBF, 0xBF, 0xBF}), 4, 0x1FFFFF},
        {bytes({0xC3}), 0, 0},
        {bytes({0xE2, 0x82}), 0, 0},
        {bytes({0xF0, 0x9F, 0x98}), 0, 0},
        {bytes({0x80, 0x80, 0x80, 0x80}), 0, 0},
        {bytes({0xF8, 0x80, 0x80, 0x80}), 0, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t codePoint = 0;
        uint32_t length = utf8Decode(c.text.c_str(), codePoint);
        EXPECT_EQ(length, c.length) << "case " << &c - cases;
        if (length != 0)
        {
            EXPECT_EQ(codePoint, c.codePoint) << "case " << &c - cases;
        }
    }
}

TEST(Utf8Util, CharLengthAcceptsOnlyWellFormedSequences)
{
    using utf8_util_test::bytes;
    struct Case
    {
        std::string text;
        uint32_t length;
    };
    const Case cases[] = {
        {"A", 1},
        {bytes({0xC2, 0x80}), 2},
        {bytes({0xDF, 0xBF}), 2},
        {bytes({0xE0, 0xA0, 0x80}), 3},
        {bytes({0xED, 0x9F, 0xBF}), 3},
        {bytes({0xEE, 0x80, 0x80}), 3},
        {bytes({0xF0, 0x90, 0x80, 0x80}), 4},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4},
        {bytes({0xC0, 0x80}), 0},             // overlong
        {bytes({0xC1, 0xBF}), 0},             // overlong
        {bytes({0xE0, 0x9F, 0xBF}), 0},       // overlong
        {bytes({0xED, 0xA0, 0x80}), 0},       // surrogate
        {bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0}, // overlong
        {bytes({0xF4, 0x90, 0x80, 0x80}), 0}, // above U+10FFFF
        {bytes({0xF5, 0x80, 0x80, 0x80}), 0},
        {bytes({0x80}), 0},
        {bytes({0xC3, 0x41}), 0},
        {bytes({0xC3}), 0},
        {bytes({0xE2, 0x82}), 0},
        {bytes({0xF0, 0x9F, 0x98, 0x41}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getUtf8CharLength(c.text.c_str()), c.length) << "case " << &c - cases;
}

TEST(Utf8Util, Utf8ToUtf16)
{
    using utf8_util_test::bytes;
    using utf8_util_test::toUtf16;
    EXPECT_EQ(toUtf16(bytes({0xF0, 0x9F, 0x98, 0x80}), 8), u"\xD83D\xDE00");
    EXPECT_EQ(toUtf16("a" + bytes({0xED, 0xA0, 0x80}) + "b", 8), u"ab");
    EXPECT_EQ(toUtf16("a\xC3\xA9\xE2\x82\xAC", 8), u"a\u00E9\u20AC");
    EXPECT_EQ(toUtf16("ab", 3), u"a");
    EXPECT_EQ(toUtf16("ab", 2), u"");
    EXPECT_EQ(toUtf16("abc", 4), u"ab");
    // Stops at a bad lead byte and at a sequence cut off by the end.
    EXPECT_EQ(toUtf16("a" + bytes({0x80}) + "b", 8), u"a");
    EXPECT_EQ(toUtf16("a" + bytes({0xE2, 0x82}), 8), u"a");
    // A pair needs two units beside the terminator.
    EXPECT_EQ(toUtf16("a" + bytes({0xF0, 0x9F, 0x98, 0x80}), 4), u"a\xD83D\xDE00");
    EXPECT_EQ(toUtf16("a" + bytes({0xF0, 0x9F, 0x98, 0x80}), 3), u"a");

    char16_t untouched = 0x7777;
    utf8ToUtf16("a", &untouched, 0);
    EXPECT_EQ(untouched, 0x7777);
}

TEST(Utf8Util, Utf16ToUtf8KeepsLoneSurrogates)
{
    using utf8_util_test::bytes;
    struct Case
    {
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {u"\xD83D\xDE00", bytes({0xF0, 0x9F, 0x98, 0x80})},
        {u"\xDC00", bytes({0xED, 0xB0, 0x80})},
        {u"\xD800x", bytes({0xED, 0xA0, 0x80}) + "x"},
        {u"a\u00E9", "a\xC3\xA9"},
        {u"", ""},
    };
    for (const Case& c : cases)
    {
        std::string out = "old";
        utf16ToUtf8(c.text.c_str(), out);
        EXPECT_EQ(out, c.expected) << "case " << &c - cases;
    }
}

TEST(Utf8Util, Latin1Conversions)
{
    using utf8_util_test::bytes;
    std::string out = "old";
    EXPECT_EQ(latin1ToUtf8("a\xE9\xFF", out), 5u);
    EXPECT_EQ(out, "a\xC3\xA9\xC3\xBF");

    struct Case
    {
        std::string text;
        std::string latin1;
    };
    const Case cases[] = {
        {"a\xC3\xA9", "a\xE9"},
        {"\xC3\xBE", "\xFE"},
        {"x\xC3\xBFy", "xy"},          // U+00FF is not representable
        {"\xE2\x82\xAC!", "!"},        // nor is anything above it
        {"a" + bytes({0x80}) + "b", "a"}, // stops at a bad sequence
        {bytes({0xC0, 0x80}) + "b", ""},   // and at a zero code point
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(utf8ToLatin1(c.text.c_str(), out), c.latin1.size());
        EXPECT_EQ(out, c.latin1) << "case " << &c - cases;

        // The in-place filter keeps UTF-8.
        std::string inPlace = c.text;
        std::string expected;
        latin1ToUtf8(c.latin1.c_str(), expected);
        EXPECT_EQ(removeNonLatin1Chars(inPlace), expected.size());
        EXPECT_EQ(inPlace, expected) << "case " << &c - cases;
    }

    char buffer[] = "x\xC3\xBFy\xC3\xA9";
    EXPECT_EQ(removeNonLatin1Chars(buffer), 4u);
    EXPECT_STREQ(buffer, "xy\xC3\xA9");
}

TEST(Utf8Util, EnsureUtf8FallsBackToLatin1)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"\xE9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"", ""},
        {"plain", "plain"},
        // One bad sequence anywhere turns the whole text into Latin-1.
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        std::string out = "old";
        ensureUtf8(c.text.c_str(), out);
        EXPECT_EQ(out, c.expected) << "case " << &c - cases;
    }
}

TEST(Utf8Util, CaseConversionUsesTheFrozenTables)
{
    using utf8_util_test::lower;
    using utf8_util_test::upper;
    struct Case
    {
        std::string text;
        std::string upper;
        std::string lower;
    };
    const Case cases[] = {
        {"Hello, World 1", "HELLO, WORLD 1", "hello, world 1"},
        {"\xC3\xA9\xC3\x89", "\xC3\x89\xC3\x89", "\xC3\xA9\xC3\xA9"},   // é É
        {"\xC9\x90", "\xE2\xB1\xAF", "\xC9\x90"},                        // ɐ grows to Ɐ
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},                            // ß has no simple mapping
        {"\xC4\xB0", "\xC4\xB0", "i"},                                   // İ
        {"\xE1\xBE\x80", "\xE1\xBE\x88", "\xE1\xBE\x80"},                // ᾀ to ᾈ
        {"\xEF\xBD\x9A", "\xEF\xBC\xBA", "\xEF\xBD\x9A"},                // ｚ Ｚ, the last entries
        {"\xD0\xB4\xD0\x94", "\xD0\x94\xD0\x94", "\xD0\xB4\xD0\xB4"},   // д Д
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},   // beyond the BMP: unchanged
        // Mappings added after Unicode 6.1 are absent.
        {"\xE1\x83\x90", "\xE1\x83\x90", "\xE1\x83\x90"},                // Georgian an (Mtavruli in 11.0)
        {"\xE1\x8E\xA0", "\xE1\x8E\xA0", "\xE1\x8E\xA0"},                // Cherokee A (lower case in 8.0)
        {"\xEA\x9E\x8D\xC9\xA5", "\xEA\x9E\x8D\xEA\x9E\x8D", "\xC9\xA5\xC9\xA5"}, // Ɥ ɥ, both 6.0
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(upper(c.text), c.upper) << "case " << &c - cases;
        EXPECT_EQ(lower(c.text), c.lower) << "case " << &c - cases;
    }
}

TEST(Utf8Util, CaseConversionOfMalformedTextStaysInItsBuffer)
{
    using utf8_util_test::bytes;
    using utf8_util_test::upper;
    // Conversion stops at the first sequence the decoder refuses; what the decoder accepts is
    // converted even when not well formed.
    EXPECT_EQ(upper("a" + bytes({0x80}) + "b"), "A");
    EXPECT_EQ(upper(bytes({0xC9, 0x90, 0xC3})), "\xE2\xB1\xAF");
    // Many two-byte characters that all grow, behind an invalid one that forces the fallback size.
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "\xC9\x90";
    text += bytes({0xED, 0xA0, 0x80});
    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += "\xE2\xB1\xAF";
    expected += bytes({0xED, 0xA0, 0x80});
    EXPECT_EQ(upper(text), expected);
}
