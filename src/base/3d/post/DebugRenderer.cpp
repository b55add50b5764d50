#include "base/3d/post/DebugRenderer.h"

namespace debug_renderer_detail
{
inline void appendVertex(std::vector<float>& list, const Vector3& p, const DebugColour& c)
{
    list.insert(list.end(), {p.x, p.y, p.z, c.r, c.g, c.b, c.a});
}
}

void DebugPrimitiveLists::clear()
{
    points.clear();
    lines.clear();
    thickLines.clear();
    triangles.clear();
    batches.clear();
}

void DebugRenderer::drawPoint(const Vector3& position, const DebugColour& colour, uint32_t category)
{
    if (!passes(category))
        return;
    std::vector<float>& list = currentSet().points;
    for (int i = 0; i < 6; ++i)
        debug_renderer_detail::appendVertex(list, position, colour);
}

void DebugRenderer::drawLine(const Vector3& from, const DebugColour& fromColour, const Vector3& to,
                             const DebugColour& toColour, uint32_t category)
{
    if (!passes(category))
        return;
    DebugPrimitiveLists& set = currentSet();
    std::vector<float>& list = thickMode != 0 ? set.thickLines : set.lines;
    debug_renderer_detail::appendVertex(list, from, fromColour);
    debug_renderer_detail::appendVertex(list, to, toColour);
}

void DebugRenderer::drawTriangle(const Vector3& p0, const DebugColour& c0, const Vector3& p1, const DebugColour& c1,
                                 const Vector3& p2, const DebugColour& c2, uint32_t category)
{
    // Triangles take the strict rule: "always" only means any of the low categories.
    if ((category & categoryMask) == 0)
        return;
    std::vector<float>& list = currentSet().triangles;
    debug_renderer_detail::appendVertex(list, p0, c0);
    debug_renderer_detail::appendVertex(list, p1, c1);
    debug_renderer_detail::appendVertex(list, p2, c2);
}

void DebugRenderer::drawText(float x, float y, const DebugColour& colour, const char* text)
{
    DebugText entry;
    entry.text = text != nullptr ? text : "";
    entry.x = x;
    entry.y = y;
    entry.colour = colour;
    entry.bold = thickMode;
    texts.push_back(std::move(entry));
}

void DebugRenderer::clear()
{
    depthTested.clear();
    screenSpace.clear();
    overlay.clear();
    texts.clear();
}
