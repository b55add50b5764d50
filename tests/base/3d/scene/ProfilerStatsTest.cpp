#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/post/TextureFont.h"
#include "base/io/InAppProfilerManager.h"
#include "base/3d/scene/ProfilerStats.h"

namespace profiler_stats_test
{
struct DrawnText
{
    float x;
    float y;
    int32_t mode;
    uint32_t color;
    float lineSpacing;
    std::string text;
};

class RecordingFont : public TextureFont
{
public:
    void renderText(float x, float y, float size, int32_t mode, const char* text) override
    {
        EXPECT_FLOAT_EQ(size, 0.018f);
        drawn.push_back({x, y, mode, getColor(), getLineSpacing(), text});
    }
    const DrawnText* find(const std::string& text) const
    {
        for (const DrawnText& d : drawn)
            if (d.text == text)
                return &d;
        return nullptr;
    }
    std::vector<DrawnText> drawn;
};

// Zone 0 > 1 > 2 entered once on this thread, measured.
void enterEventZones()
{
    InAppProfilerManager::setRequested(true);
    InAppProfilerManager::newFrame();
    InAppProfilerManager::beginZone(0);
    InAppProfilerManager::beginZone(1);
    InAppProfilerManager::beginZone(2);
    InAppProfilerManager::endZone(2);
    InAppProfilerManager::endZone(1);
    InAppProfilerManager::endZone(0);
}

const InAppProfilerManager::ZoneNode* zone(std::initializer_list<uint32_t> path)
{
    const InAppProfilerManager::ZoneNode* node = &InAppProfilerManager::getThreadData().root;
    for (uint32_t id : path)
    {
        if (node->children == nullptr || node->children[id] == nullptr)
            return nullptr;
        node = node->children[id];
    }
    return node;
}
}

TEST(ProfilerStats, PageDrawsHeadingsLegendAndRequestsTheProfiler)
{
    InAppProfilerManager::setRequested(false);
    ProfilerStats page;
    EXPECT_STREQ(page.getName(), "profiler");
    EXPECT_TRUE(page.handlesInput());
    profiler_stats_test::RecordingFont font;
    font.setStyle(3);
    font.setColor(0x12345678u);
    StatsOverlayContext context;
    context.font = &font;
    page.draw(context);

    EXPECT_TRUE(InAppProfilerManager::isRequested());
    EXPECT_EQ(font.getStyle(), 0);
    EXPECT_FLOAT_EQ(font.getLineSpacing(), TextureFont::DEFAULT_LINE_SPACING);
    const float line = 0.018f * 1.034f;
    const profiler_stats_test::DrawnText* title = font.find("Engine Profiler\n\nLabels\n");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->x, 0.03f);
    EXPECT_FLOAT_EQ(title->y, 0.94f);
    EXPECT_FLOAT_EQ(title->lineSpacing, 1.034f);
    EXPECT_EQ(title->color, 0xFFFFFFFFu);
    const profiler_stats_test::DrawnText* header = font.find("\n\nCount     Time     Self     %      Min      Max\n");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->mode, TextureFont::GLYPHS_FIXED);
    EXPECT_FLOAT_EQ(header->x, 0.29f);
    const profiler_stats_test::DrawnText* eventDetails = font.find("Event Details");
    ASSERT_NE(eventDetails, nullptr);
    EXPECT_FLOAT_EQ(eventDetails->y, 0.84f - line);
    // Both switches start Off; the odd rows are light red.
    size_t offs = 0;
    for (const profiler_stats_test::DrawnText& d : font.drawn)
    {
        offs += d.text == "Off" ? 1 : 0;
        if (d.text.rfind("\n", 0) == 0 && d.y < 0.94f)
        {
            EXPECT_EQ(d.color, 0xFF8080FFu);
        }
    }
    EXPECT_EQ(offs, 2u);
}

TEST(ProfilerStats, PageListsTheZoneRowsInAlternatingColours)
{
    profiler_stats_test::enterEventZones();
    ProfilerStats page;
    page.onKeyEvent(nullptr, nullptr, ProfilerStats::KEY_F1, ProfilerStats::MODIFIER_LEFT_CTRL, true);
    StatsOverlayContext context;
    page.draw(context);
    // The after-frame step renders the report the page draws.
    InAppProfilerManager::printCpuZones();

    profiler_stats_test::RecordingFont font;
    context.font = &font;
    page.draw(context);
    const float firstRow = 0.94f - 3.0f * 0.018f * 1.034f;
    const profiler_stats_test::DrawnText* even = font.find("Game Root\n\n      Process Voice Chat\n\n");
    ASSERT_NE(even, nullptr);
    EXPECT_FLOAT_EQ(even->x, 0.03f);
    EXPECT_FLOAT_EQ(even->y, firstRow);
    EXPECT_EQ(even->color, ProfilerStats::ROW_COLOR_EVEN);
    const profiler_stats_test::DrawnText* odd = font.find("\n   Process Events\n\n");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->color, ProfilerStats::ROW_COLOR_ODD);
    // Three value rows in the fixed-width column.
    size_t valueRows = 0;
    for (const profiler_stats_test::DrawnText& d : font.drawn)
    {
        if (d.x == 0.29f && d.y == firstRow)
        {
            EXPECT_EQ(d.mode, TextureFont::GLYPHS_FIXED);
            for (char c : d.text)
                valueRows += c == '\n' ? 1 : 0;
        }
    }
    // Each row carries two line breaks, the odd half one more in front.
    EXPECT_EQ(valueRows, 3u * 2u + 1u);
    InAppProfilerManager::setRequested(false);
    InAppProfilerManager::newFrame();
}

TEST(ProfilerStats, CtrlF1AndCtrlF2ToggleOnlyOnCtrlKeyPresses)
{
    ProfilerStats page;
    struct Case
    {
        uint32_t key;
        uint32_t modifiers;
        bool down;
        bool used;
        bool events;
        bool vt;
    };
    const Case cases[] = {
        {282, 0x40, true, true, true, false},   // left Ctrl + F1
        {282, 0, true, false, true, false},     // F1 alone
        {282, 0x40, false, false, true, false}, // release
        {283, 0x80, true, true, true, true},    // right Ctrl + F2
        {284, 0x40, true, false, true, true},   // another key
        {282, 0x80, true, true, false, true},   // F1 again: back to Off
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(page.onKeyEvent(nullptr, nullptr, c.key, c.modifiers, c.down), c.used) << c.key;
        EXPECT_EQ(page.getShowEventDetails(), c.events);
        EXPECT_EQ(page.getShowVirtualTextureDetails(), c.vt);
    }
}

TEST(ProfilerStats, SwitchesHideAndShowTheEventSubZones)
{
    profiler_stats_test::enterEventZones();
    ProfilerStats page;
    StatsOverlayContext context;
    // Paths not entered yet (the VT zones) are skipped without harm.
    page.draw(context);
    const InAppProfilerManager::ZoneNode* voiceChat = profiler_stats_test::zone({0, 1, 2});
    ASSERT_NE(voiceChat, nullptr);
    EXPECT_EQ(voiceChat->valid, 0);
    EXPECT_EQ(profiler_stats_test::zone({0, 1})->valid, 1);

    std::string labels;
    std::string values;
    InAppProfilerManager::printCpuZones(InAppProfilerManager::getThreadData().root, 0, 0, labels, values);
    EXPECT_EQ(labels, "Game Root\n   Process Events\n");

    page.onKeyEvent(nullptr, nullptr, ProfilerStats::KEY_F1, ProfilerStats::MODIFIER_LEFT_CTRL, true);
    page.draw(context);
    EXPECT_EQ(voiceChat->valid, 1);
    labels.clear();
    InAppProfilerManager::printCpuZones(InAppProfilerManager::getThreadData().root, 0, 0, labels, values);
    EXPECT_EQ(labels, "Game Root\n   Process Events\n      Process Voice Chat\n");
    InAppProfilerManager::setRequested(false);
    InAppProfilerManager::newFrame();
}

TEST(ProfilerStats, LinesSplitIntoAlternatingRows)
{
    struct Case
    {
        const char* text;
        const char* even;
        const char* odd;
    };
    const Case cases[] = {
        {"", "", "\n"},
        {"a\n", "a\n\n", "\n"},
        {"a\nb\nc\n", "a\n\nc\n\n", "\nb\n\n"},
    };
    for (const Case& c : cases)
    {
        std::string even;
        std::string odd;
        ProfilerStats::splitAlternateLines(c.text, even, odd);
        EXPECT_EQ(even, c.even);
        EXPECT_EQ(odd, c.odd);
    }
}
