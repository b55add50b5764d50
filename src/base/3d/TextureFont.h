#pragma once
// A bitmap font of the renderer: text drawn as textured glyph quads in screen space. Declared are the
// drawing entry the statistics pages use, the measuring the notes and markers need and the packed
// text colour; the font loading and batching of the overlay renderer complete it. The measuring
// defaults belong to a font without glyphs (every text measures 0), which NullTextureFont is.
#include <cstdint>

class TextureFont
{
public:
    // Alignments of renderText.
    static constexpr int32_t ALIGN_LEFT = 0;
    static constexpr int32_t ALIGN_RIGHT = 3;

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
    // Packed RGBA (red in the lowest byte) used by the texts queued after it.
    virtual void setColor(uint32_t rgba) { mColor = rgba; }
    uint32_t getColor() const { return mColor; }

protected:
    uint32_t mColor = 0xFFFFFFFFu;
};

// A font that draws and measures nothing, for engines without a renderer.
class NullTextureFont : public TextureFont
{
public:
    void renderText(float, float, float, int32_t, const char*) override {}
};
