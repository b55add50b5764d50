#pragma once
// The statistics page "profiler": the in-app CPU profiler's report over the viewport, one line per
// zone indented by depth with the columns Count, Time, Self, %, Min and Max in alternating row
// colours. Drawing the page is what switches the profiler on. Ctrl+F1 and Ctrl+F2 show or hide the
// event and the virtual-texture sub-zones.
#include <cstdint>
#include <string>

#include "base/misc/StatsOverlay.h"

class ProfilerStats : public StatsOverlay
{
public:
    static constexpr uint32_t KEY_F1 = 282;
    static constexpr uint32_t KEY_F2 = 283;
    static constexpr uint32_t MODIFIER_LEFT_CTRL = 0x40;
    static constexpr uint32_t MODIFIER_RIGHT_CTRL = 0x80;
    static constexpr float TEXT_SIZE = 0.018f;
    static constexpr float LINE_SPACING = 1.034f;
    static constexpr uint32_t ROW_COLOR_EVEN = 0xFFFFFFFFu;
    static constexpr uint32_t ROW_COLOR_ODD = 0xFF8080FFu;

    void draw(StatsOverlayContext& context) override;
    void setMode(uint32_t, uint32_t) override {}
    const char* getName() const override { return "profiler"; }
    bool handlesInput() const override { return true; }
    bool onKeyEvent(void* sender, void* userData, uint32_t keyCode, uint32_t modifiers, bool isDown) override;
    void requestReset() override {}

    bool getShowEventDetails() const { return mShowEventDetails != 0; }
    bool getShowVirtualTextureDetails() const { return mShowVirtualTextureDetails != 0; }

    // Sets the visible flag of the calling thread's profiler zones that the two switches govern;
    // paths whose zones were not entered yet are skipped.
    void applyZoneSwitches() const;
    // Splits a text into its even lines (each followed by two line breaks) and its odd lines (after
    // one leading line break, each followed by two), so that the two drawn over each other form
    // one table with alternating rows.
    static void splitAlternateLines(const std::string& text, std::string& even, std::string& odd);

private:
    uint8_t mShowEventDetails = 0;
    uint8_t mShowVirtualTextureDetails = 0;
};
