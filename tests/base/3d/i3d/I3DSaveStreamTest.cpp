#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/3d/i3d/I3DSaveStream.h"
#include "support/CaptureLogSink.h"
#include "support/TestLocale.h"

TEST(I3DSaveStreamTest, ValueWritersFollowTheSceneSyntax)
{
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeFloatAttribute(out, "a", 1234567.0f);
    I3DSave::writeFloatAttribute(out, "b", 0.00001f);
    I3DSave::writeFloatAttribute(out, "c", 0.5f);
    I3DSave::writeHexAttribute(out, "m", 255);
    I3DSave::writeHexAttribute(out, "z", 0);
    const uint32_t ids[] = {3, 4};
    I3DSave::writeUIntListAttribute(out, "ids", ",", ids, 2);
    const float v[] = {1, -2.5f, 0};
    I3DSave::writeFloatListAttribute(out, "v", v, 3);
    EXPECT_EQ(text, " a=\"1.23457e+06\" b=\"1e-05\" c=\"0.5\" m=\"0xff\" z=\"0x0\" ids=\"3,4\" v=\"1 -2.5 0\"");
}

TEST(I3DSaveStreamTest, NumbersMatchTheCLocalePrintfTexts)
{
    // The writers' texts are those of "%g" (of the value as a double), "%u" and "%d" in the "C"
    // locale: the edges of the integer shortcut, exponent switches, rounding carries, signed zero,
    // the extremes and the non-finite values, then a sweep over float bit patterns.
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 999999.0f, -999999.0f, 1e6f, -1e6f, 999999.5f, 1000001.0f,
                           16777216.0f, 2147483648.0f, -2147483648.0f, 0.0001f, 0.00009999f, 9.999995f,
                           99999.95f, 0.1f, 1.5707964f, 123456.7f, 1e-45f, 1.17549435e-38f, 3.40282347e38f,
                           -3.40282347e38f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> values(std::begin(edges), std::end(edges));
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 7919 * 13)
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    for (const float value : values)
    {
        std::string text;
        FileOutputStream out(&text);
        out.writeFloat(value);
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%g", double(value));
        ASSERT_EQ(text, expected) << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value);
    }

    const uint32_t unsignedValues[] = {0, 9, 10, 4294967295u};
    const int32_t signedValues[] = {0, -1, 2147483647, -2147483647 - 1};
    std::string text;
    FileOutputStream out(&text);
    for (const uint32_t value : unsignedValues)
    {
        out.writeUInt(value);
        I3DSave::writeHexAttribute(out, "h", value);
    }
    for (const int32_t value : signedValues)
        out.writeInt(value);
    EXPECT_EQ(text, "0 h=\"0x0\"9 h=\"0x9\"10 h=\"0xa\"4294967295 h=\"0xffffffff\"0-12147483647-2147483648");
}

TEST(I3DSaveStreamTest, NumbersIgnoreTheProcessLocale)
{
    std::string text;
    {
        testutil::CommaLocale comma;
        if (!comma.isActive())
            GTEST_SKIP() << "localedef is not available";
        FileOutputStream out(&text);
        out.writeFloat(0.5f);
        I3DSave::writeFloatAttribute(out, "a", 2.25f);
    }
    EXPECT_EQ(text, "0.5 a=\"2.25\"");
}

TEST(I3DSaveStreamTest, TextsAreEscapedAndKeepCharactersBeyondLatin1AsReferences)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a&b", "a&amp;b"},
        {"x\"y<z>", "x&quot;y&lt;z&gt;"},
        {"line\nfeed", "line&amp;#xA;feed"},
        {"caf\xC3\xA9", "caf\xE9"},   // e-acute becomes one Latin-1 byte
        {"\xC3\xBF", "&#xFF;"},       // U+00FF is written as a reference
        {"a\xC4\x81z", "a&#x101;z"},  // U+0101
        {"\xF0\x9F\x98\x80", "&#x1F600;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(I3DSave::encodeText(c.in), c.out) << c.in;
}

TEST(I3DSaveStreamTest, CharactersXmlCannotCarryAreReplacedAndCounted)
{
    struct Case
    {
        const char* in;
        const char* out;
        uint32_t replaced;
    };
    const Case cases[] = {
        {"a\x01z", "a&#xFFFD;z", 1},
        {"\x08\x0B\x0C\x1F", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;", 4},
        // Tab, line feed and carriage return are characters XML carries.
        {"a\tb\nc\rd", "a\tb&amp;#xA;c&amp;#xD;d", 0},
        {"\x7F\xC2\x85", "\x7F\x85", 0},
        // U+FFFE and U+FFFF have no reference either; U+FFFD itself is an ordinary character.
        {"x\xEF\xBF\xBEy\xEF\xBF\xBF", "x&#xFFFD;y&#xFFFD;", 2},
        {"\xEF\xBF\xBD", "&#xFFFD;", 0},
        // Bytes that are not UTF-8 stay the Latin-1 characters they are.
        {"\xEF\xBF\x01", "\xEF\xBF&#xFFFD;", 1},
        {"\xE0\xEF\xBF\xBE", "\xE0&#xFFFD;", 1},
    };
    for (const Case& c : cases)
    {
        uint32_t replaced = 99;
        EXPECT_EQ(I3DSave::encodeText(c.in, &replaced), c.out) << c.in;
        EXPECT_EQ(replaced, c.replaced) << c.in;
    }
}

TEST(I3DSaveStreamTest, ReplacedTextsWarnNamingTheAttributeAndTheSubject)
{
    // Subjects given as a text and as the parts that are only put together for a warning.
    for (const bool fromParts : {false, true})
    {
        SCOPED_TRACE(fromParts ? "subject from parts" : "subject as text");
        testutil::CaptureLogSink log;
        std::string text;
        FileOutputStream out(&text);
        I3DSave::writeTextAttribute(out, "name", "plain");
        I3DSave::writeTextAttribute(out, "name", "a\x01" "b");
        {
            const I3DSave::TextSubject outer =
                fromParts ? I3DSave::TextSubject(out, "node", "outer\x02", 12)
                          : I3DSave::TextSubject(out, I3DSave::describeSubject("node", "outer\x02", 12));
            {
                const I3DSave::TextSubject inner =
                    fromParts ? I3DSave::TextSubject(out, "node", "inner", 13)
                              : I3DSave::TextSubject(out, I3DSave::describeSubject("node", "inner", 13));
                I3DSave::writeTextAttribute(out, "text", "x\x1Fy");
            }
            I3DSave::writeNameAttribute(out, "outer\x02");
        }
        I3DSave::writeTextAttribute(out, "filename", "f\x03");
        EXPECT_EQ(text, " name=\"plain\" name=\"a&#xFFFD;b\" text=\"x&#xFFFD;y\" name=\"outer&#xFFFD;\" "
                        "filename=\"f&#xFFFD;\"");
        const std::string r = "\xEF\xBF\xBD";
        EXPECT_EQ(log.all(),
                  "Warning: Replaced 1 character(s) that XML cannot hold by U+FFFD in attribute 'name': 'a" + r + "b'.\n"
                  "Warning: Replaced 1 character(s) that XML cannot hold by U+FFFD in attribute 'text' of node 'inner' "
                  "(13): 'x" + r + "y'.\n"
                  "Warning: Replaced 1 character(s) that XML cannot hold by U+FFFD in attribute 'name' of node 'outer" +
                      r + "' (12): 'outer" + r + "'.\n"
                  "Warning: Replaced 1 character(s) that XML cannot hold by U+FFFD in attribute 'filename': 'f" + r +
                      "'.\n");
    }
}

TEST(I3DSaveStreamTest, IndentIsTwoBlanksPerLevelInChunks)
{
    for (uint32_t depth : {0u, 1u, 90u, 91u, 200u})
    {
        std::string text;
        FileOutputStream out(&text);
        I3DSave::writeIndent(out, depth);
        uint32_t expected = 0;
        uint32_t left = depth;
        do
        {
            const uint32_t chunk = left > 90 ? 90 : left;
            expected += 2 * chunk + 2;
            left -= chunk;
        } while (left > 0);
        EXPECT_EQ(text.size(), expected) << depth;
    }
}

TEST(I3DSaveStreamTest, FileTableCountsReferencesAndNumbersNewNames)
{
    I3DSave::FileTable files;
    uint32_t counter = 1;
    I3DSave::registerFile(files, "b.png", 0, false, counter);
    I3DSave::registerFile(files, "a.png", 0, false, counter);
    I3DSave::registerFile(files, "b.png", 0, false, counter);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(I3DSave::findFileId("b.png", files), 1u);
    EXPECT_EQ(I3DSave::findFileId("a.png", files), 2u);
    EXPECT_EQ(I3DSave::findFileId("c.png", files), 0u);
    EXPECT_EQ(files["b.png"].referenceCount, 2);
    EXPECT_EQ(files.begin()->first, "a.png");
}
