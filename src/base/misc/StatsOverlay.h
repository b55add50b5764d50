#pragma once
// An on-screen statistics page drawn over the viewport. The editor keeps the registered pages in
// one list, shows at most one of them and cycles through them; the shown page is drawn once per
// rendered frame and may take key events.
#include <cstdint>
#include <vector>

class OverlayRenderer;
class StatsOverlayList;
class TextureFont;

// What a page draws with: the frame's text renderer and quad queue (either may be null).
struct StatsOverlayContext
{
    TextureFont* font = nullptr;
    OverlayRenderer* overlayRenderer = nullptr;
};

class StatsOverlay
{
public:
    virtual ~StatsOverlay() = default;

    virtual void draw(StatsOverlayContext& context) = 0;
    // Selecting a page calls this with shown 1, the page left with 0.
    virtual void setMode(uint32_t shown, uint32_t mode) = 0;
    // The name by which the page list finds and orders pages.
    virtual const char* getName() const = 0;
    virtual bool handlesInput() const = 0;
    // keyCode is the engine's key code; modifiers carry the left and right Ctrl keys as 0x40 and
    // 0x80. True when the event was used. The first two arguments are the page list's own.
    virtual bool onKeyEvent(void* sender, void* userData, uint32_t keyCode, uint32_t modifiers, bool isDown) = 0;
    virtual void requestReset() = 0;

    bool isShown() const { return mShown != 0; }
    void setShown(bool shown) { mShown = shown ? 1 : 0; }

    // The process-wide list of registered pages, made on first use.
    static StatsOverlayList& getRegisteredOverlays();
    // Shows the list's entry index - 1, or no page for 0 (see StatsOverlayList::show).
    static void showRegisteredOverlay(uint32_t index);

private:
    uint8_t mShown = 0;
};

// The registered pages in the order they are cycled through, with the position of the shown one
// (0: no page, k: entry k - 1). One object may be listed with several page numbers. Used from the
// main thread only.
class StatsOverlayList
{
public:
    struct Entry
    {
        StatsOverlay* overlay = nullptr;
        uint32_t page = 0;
    };

    // Appends the page and tells it that it is hidden.
    void add(StatsOverlay* overlay, uint32_t page);
    // Shows entry index - 1 (0 hides every page); an index beyond the list does nothing. The page
    // left gets its shown flag cleared and setMode(0, page), the new one its flag set and
    // setMode(1, page); nothing changes when both are the same object with the same page number.
    void show(uint32_t index);
    // Forward and backward through no page and every entry, wrapping around.
    void showNext();
    void showPrevious();
    // Moves every entry whose page is named name (exact) to the 1-based position, the entries in
    // between shifting by one; the shown page stays the shown one. A position beyond the list does
    // nothing.
    void moveOverlay(const char* name, uint32_t position);
    // Takes every entry of the object out (a page about to be deleted); when the shown page goes,
    // no page is shown.
    void remove(StatsOverlay* overlay);
    // Empties the list without calling the pages; no page is shown.
    void clear();

    const std::vector<Entry>& getEntries() const { return mEntries; }
    uint32_t getCount() const { return static_cast<uint32_t>(mEntries.size()); }
    uint32_t getShownIndex() const { return mShownIndex; }
    // The shown entry's page, or null when none is shown.
    StatsOverlay* getShownOverlay(uint32_t* page = nullptr) const;

private:
    std::vector<Entry> mEntries;
    uint32_t mShownIndex = 0;
};
