#pragma once
// A bitmap font of the renderer: text drawn as textured glyph quads in screen space. Declared are the
// drawing entry the statistics pages use, the measuring the notes and markers need and the packed
// text colour; the font loading and batching of the overlay renderer complete it. The measuring
// defaults belong to a font without glyphs (every text measures 0), which NullTextureFont is.
#include <cstdint>
#include <string>

class TextureFont
{
public:
    // Alignments of renderText.
    static constexpr int32_t ALIGN_LEFT = 0;
    static constexpr int32_t ALIGN_RIGHT = 3;
    // Glyph width modes of renderText: proportional glyphs, or every glyph at the fixed advance
    // (for columns of numbers).
    static constexpr int32_t GLYPHS_PROPORTIONAL = 0;
    static constexpr int32_t GLYPHS_FIXED = 1;
    static constexpr float DEFAULT_LINE_SPACING = 1.1f;

    virtual ~TextureFont() = default;

    // Queues the glyph quads of a 2D text for the current frame at (x, y) in screen units, the
    // glyphs height units tall; text entirely outside the font's clip rectangle is skipped.
    virtual void renderText(float x, float y, float height, int32_t alignment, const char* text) = 0;
    // Width of the widest line of text at size.
    virtual float getTextWidth(float size, bool is3D, uint32_t layoutMode, const char* text)
    {
        (void)size, (void)is3D, (void)layoutMode, (void)text;
        return 0.0f;
    }
    // Height of the (wrapped) text at size, with its line count.
    virtual float getTextHeight(float layoutSize, float size, uint32_t layoutMode, const char* text,
                                uint32_t& outLineCount)
    {
        (void)layoutSize, (void)size, (void)layoutMode, (void)text;
        outLineCount = 0;
        return 0.0f;
    }
    // Whether the font has a glyph for the code point (line feed and carriage return always count).
    // A font without a glyph table claims no character as missing.
    virtual bool canRenderCharacter(uint32_t codePoint) const
    {
        (void)codePoint;
        return true;
    }
    // A copy of the UTF-8 text in which every character the font cannot render, and every byte that
    // starts no well-formed character, is replaced by the replacement code point (32: a blank).
    void replaceUnrenderableCharacters(const char* text, uint32_t replacement, std::string& out) const;

    // Packed RGBA (red in the lowest byte) used by the texts queued after it.
    virtual void setColor(uint32_t rgba) { mColor = rgba; }
    uint32_t getColor() const { return mColor; }
    // Line advance in units of the text size.
    void setLineSpacing(float spacing) { mLineSpacing = spacing; }
    float getLineSpacing() const { return mLineSpacing; }
    // The font's one-byte style switch (0 by default).
    void setStyle(uint8_t style) { mStyle = style; }
    uint8_t getStyle() const { return mStyle; }

protected:
    uint32_t mColor = 0xFFFFFFFFu;
    float mLineSpacing = DEFAULT_LINE_SPACING;
    uint8_t mStyle = 0;
};

// A font that draws and measures nothing, for engines without a renderer.
class NullTextureFont : public TextureFont
{
public:
    void renderText(float, float, float, int32_t, const char*) override {}
};
