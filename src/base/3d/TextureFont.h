#pragma once
// A bitmap font of the renderer: text drawn as textured glyph quads in screen space. Only the
// drawing entry the statistics pages use is declared so far; the font loading, measuring and
// batching of the overlay renderer complete it.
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
};
