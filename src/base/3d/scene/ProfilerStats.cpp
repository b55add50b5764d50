#include "base/3d/scene/ProfilerStats.h"

#include <initializer_list>

#include "base/3d/post/TextureFont.h"
#include "base/io/InAppProfilerManager.h"

namespace profiler_stats_detail
{
// Zone ids of the CPU zone table.
constexpr uint32_t ZONE_GAME_ROOT = 0;
constexpr uint32_t ZONE_PROCESS_EVENTS = 1;
constexpr uint32_t ZONE_PROCESS_VOICE_CHAT = 2;
constexpr uint32_t ZONE_PROCESS_INPUT_UPDATE = 4;
constexpr uint32_t ZONE_PROCESS_SAVE_GAME_UPDATE = 5;
constexpr uint32_t ZONE_PROCESS_SYSTEM_UPDATE = 6;
constexpr uint32_t ZONE_RENDER = 8;
constexpr uint32_t ZONE_SCENEGRAPH_RENDER = 42;
constexpr uint32_t ZONE_UPDATE_TERRAIN_RENDERING = 46;
constexpr uint32_t ZONE_UPDATE_RENDERING = 50;
constexpr uint32_t ZONE_UPDATE_FOLIAGE_BENDING = 51;

void setZoneVisible(InAppProfilerManager::ZoneNode& top, std::initializer_list<uint32_t> path, bool visible)
{
    InAppProfilerManager::ZoneNode* node = &top;
    for (uint32_t id : path)
    {
        if (id >= InAppProfilerManager::NUM_CPU_ZONES || node->children == nullptr || node->children[id] == nullptr)
            return;
        node = node->children[id];
    }
    node->valid = visible ? 1 : 0;
}
}

void ProfilerStats::applyZoneSwitches() const
{
    InAppProfilerManager::ZoneNode& top = InAppProfilerManager::getThreadData().root;
    const bool vt = mShowVirtualTextureDetails != 0;
    const bool events = mShowEventDetails != 0;
    using namespace profiler_stats_detail;
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_RENDER, ZONE_SCENEGRAPH_RENDER, ZONE_UPDATE_RENDERING, ZONE_UPDATE_TERRAIN_RENDERING}, vt);
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_RENDER, ZONE_SCENEGRAPH_RENDER, ZONE_UPDATE_RENDERING, ZONE_UPDATE_FOLIAGE_BENDING}, vt);
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_PROCESS_EVENTS, ZONE_PROCESS_VOICE_CHAT}, events);
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_PROCESS_EVENTS, ZONE_PROCESS_INPUT_UPDATE}, events);
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_PROCESS_EVENTS, ZONE_PROCESS_SAVE_GAME_UPDATE}, events);
    setZoneVisible(top, {ZONE_GAME_ROOT, ZONE_PROCESS_EVENTS, ZONE_PROCESS_SYSTEM_UPDATE}, events);
}

void ProfilerStats::splitAlternateLines(const std::string& text, std::string& even, std::string& odd)
{
    even.clear();
    odd = "\n";
    size_t start = 0;
    size_t line = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string& out = (line % 2 == 0) ? even : odd;
        out.append(text, start, end - start);
        out += "\n\n";
        start = end + 1;
        ++line;
    }
}

void ProfilerStats::draw(StatsOverlayContext& context)
{
    TextureFont* font = context.font;
    if (font != nullptr)
    {
        font->setColor(ROW_COLOR_EVEN);
        font->setStyle(0);
    }
    applyZoneSwitches();
    InAppProfilerManager::setRequested(true);
    if (font == nullptr)
        return;

    std::string evenLabels;
    std::string oddLabels;
    std::string evenValues;
    std::string oddValues;
    splitAlternateLines(InAppProfilerManager::getCpuLabelsText(), evenLabels, oddLabels);
    splitAlternateLines(InAppProfilerManager::getCpuValuesText(), evenValues, oddValues);

    font->setLineSpacing(LINE_SPACING);
    const float line = TEXT_SIZE * LINE_SPACING;
    const float top = 0.94f;
    const float firstRow = top - 3.0f * line;
    const int32_t proportional = TextureFont::GLYPHS_PROPORTIONAL;
    const int32_t fixed = TextureFont::GLYPHS_FIXED;

    font->renderText(0.03f, top, TEXT_SIZE, proportional, "Engine Profiler\n\nLabels\n");
    font->renderText(0.03f, firstRow, TEXT_SIZE, proportional, evenLabels.c_str());
    font->setColor(ROW_COLOR_ODD);
    font->renderText(0.03f, firstRow, TEXT_SIZE, proportional, oddLabels.c_str());

    font->setColor(ROW_COLOR_EVEN);
    font->renderText(0.29f, top, TEXT_SIZE, fixed, "\n\nCount     Time     Self     %      Min      Max\n");
    font->renderText(0.29f, firstRow, TEXT_SIZE, fixed, evenValues.c_str());
    font->setColor(ROW_COLOR_ODD);
    font->renderText(0.29f, firstRow, TEXT_SIZE, fixed, oddValues.c_str());

    font->setColor(ROW_COLOR_EVEN);
    const float legend = 0.84f;
    font->renderText(0.94f, legend, TEXT_SIZE, proportional, "Ctrl");
    font->renderText(0.82f, legend - line, TEXT_SIZE, proportional, "Event Details");
    font->renderText(0.94f, legend - line, TEXT_SIZE, proportional, "F1");
    font->renderText(0.97f, legend - line, TEXT_SIZE, proportional, mShowEventDetails != 0 ? "On" : "Off");
    font->renderText(0.82f, legend - 2.0f * line, TEXT_SIZE, proportional, "VT Details");
    font->renderText(0.94f, legend - 2.0f * line, TEXT_SIZE, proportional, "F2");
    font->renderText(0.97f, legend - 2.0f * line, TEXT_SIZE, proportional, mShowVirtualTextureDetails != 0 ? "On" : "Off");
    font->setLineSpacing(TextureFont::DEFAULT_LINE_SPACING);
}

bool ProfilerStats::onKeyEvent(void*, void*, uint32_t keyCode, uint32_t modifiers, bool isDown)
{
    if (!isDown || (modifiers & (MODIFIER_LEFT_CTRL | MODIFIER_RIGHT_CTRL)) == 0)
        return false;
    if (keyCode == KEY_F1)
    {
        mShowEventDetails ^= 1;
        return true;
    }
    if (keyCode == KEY_F2)
    {
        mShowVirtualTextureDetails ^= 1;
        return true;
    }
    return false;
}
