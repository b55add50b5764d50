// What a font cannot draw, as the text filter sees it.
#include <gtest/gtest.h>

#include <string>

#include "base/3d/post/TextureFont.h"

namespace texture_font_test
{
// Knows Latin letters, digits and blanks only.
class AsciiFont : public NullTextureFont
{
public:
    bool canRenderCharacter(uint32_t codePoint) const override
    {
        return codePoint == '\n' || codePoint == '\r' || (codePoint >= 0x20 && codePoint < 0x7F);
    }
};
}

TEST(TextureFont, UnrenderableCharactersAreReplaced)
{
    texture_font_test::AsciiFont font;
    struct Case
    {
        const char* text;
        uint32_t replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"plain text\n", ' ', "plain text\n"},
        {"a\xc3\xa9z", ' ', "a z"},
        {"a\xf0\x9f\x98\x80z", '?', "a?z"},
        // Ill-formed bytes are replaced one by one; an overlong form is no character.
        {"a\xff\xc3z", ' ', "a  z"},
        {"\xc0\xaf", ' ', "  "},
        {"x\xe2\x82\xacy", 0x2022, "x\xe2\x80\xa2y"},
        {"", ' ', ""},
    };
    for (const Case& c : cases)
    {
        std::string out = "stale";
        font.replaceUnrenderableCharacters(c.text, c.replacement, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    // A font without a glyph table claims nothing as missing.
    NullTextureFont null;
    std::string out;
    null.replaceUnrenderableCharacters("a\xc3\xa9z", ' ', out);
    EXPECT_EQ(out, "a\xc3\xa9z");
    null.replaceUnrenderableCharacters(nullptr, ' ', out);
    EXPECT_EQ(out, "");
}
