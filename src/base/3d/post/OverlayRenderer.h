#pragma once
// The renderer's queue of screen-space quads (images, note backgrounds, markers). The base class
// queues nothing and is what an engine without a renderer uses; the renderer's overlay pass derives
// from it.
class Texture;

class OverlayRenderer
{
public:
    virtual ~OverlayRenderer() = default;
    // Queues one quad at (x, y) of (width, height) in viewport units showing the texture, tinted by
    // colour (RGBA).
    virtual void renderOverlay(Texture* texture, float x, float y, float width, float height, const float colour[4])
    {
        (void)texture, (void)x, (void)y, (void)width, (void)height, (void)colour;
    }
    // Draws what was queued and empties the queue.
    virtual void flush() {}
};
