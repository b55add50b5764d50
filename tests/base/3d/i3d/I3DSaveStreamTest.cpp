#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/3d/i3d/I3DSaveStream.h"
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
