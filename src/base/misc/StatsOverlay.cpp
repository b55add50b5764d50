#include "base/misc/StatsOverlay.h"

#include <cstring>

StatsOverlayList& StatsOverlay::getRegisteredOverlays()
{
    static StatsOverlayList list;
    return list;
}

void StatsOverlay::showRegisteredOverlay(uint32_t index)
{
    getRegisteredOverlays().show(index);
}

void StatsOverlayList::add(StatsOverlay* overlay, uint32_t page)
{
    if (overlay == nullptr)
        return;
    mEntries.push_back({overlay, page});
    overlay->setMode(0, page);
}

void StatsOverlayList::show(uint32_t index)
{
    if (index > mEntries.size())
        return;
    const Entry* previous = mShownIndex != 0 && mShownIndex <= mEntries.size() ? &mEntries[mShownIndex - 1] : nullptr;
    const Entry* next = index != 0 ? &mEntries[index - 1] : nullptr;
    if (previous != nullptr && next != nullptr && previous->overlay == next->overlay && previous->page == next->page)
    {
        mShownIndex = index;
        return;
    }
    if (previous != nullptr)
    {
        previous->overlay->setShown(false);
        previous->overlay->setMode(0, previous->page);
    }
    mShownIndex = index;
    if (next != nullptr)
    {
        next->overlay->setShown(true);
        next->overlay->setMode(1, next->page);
    }
}

void StatsOverlayList::showNext()
{
    const uint32_t count = getCount();
    show((mShownIndex + 1) % (count + 1));
}

void StatsOverlayList::showPrevious()
{
    const uint32_t count = getCount();
    show((mShownIndex + count) % (count + 1));
}

void StatsOverlayList::moveOverlay(const char* name, uint32_t position)
{
    if (name == nullptr || position == 0 || position > mEntries.size())
        return;
    Entry shown;
    const bool hadShown = mShownIndex != 0;
    if (hadShown)
        shown = mEntries[mShownIndex - 1];
    // The named pages keep their order among themselves and start at the position.
    std::vector<Entry> moved;
    std::vector<Entry> others;
    for (const Entry& entry : mEntries)
    {
        const char* entryName = entry.overlay->getName();
        (entryName != nullptr && std::strcmp(entryName, name) == 0 ? moved : others).push_back(entry);
    }
    const size_t at = position - 1 < others.size() ? position - 1 : others.size();
    others.insert(others.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    mEntries.swap(others);
    if (!hadShown)
        return;
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        if (mEntries[i].overlay == shown.overlay && mEntries[i].page == shown.page)
        {
            mShownIndex = static_cast<uint32_t>(i + 1);
            return;
        }
    }
}

void StatsOverlayList::remove(StatsOverlay* overlay)
{
    if (overlay == nullptr)
        return;
    const StatsOverlay* shown = getShownOverlay();
    uint32_t shownPage = 0;
    getShownOverlay(&shownPage);
    std::vector<Entry> kept;
    uint32_t newShown = 0;
    for (const Entry& entry : mEntries)
    {
        if (entry.overlay == overlay)
            continue;
        kept.push_back(entry);
        if (entry.overlay == shown && entry.page == shownPage)
            newShown = static_cast<uint32_t>(kept.size());
    }
    mEntries.swap(kept);
    mShownIndex = newShown;
}

void StatsOverlayList::clear()
{
    mEntries.clear();
    mShownIndex = 0;
}

StatsOverlay* StatsOverlayList::getShownOverlay(uint32_t* page) const
{
    if (mShownIndex == 0 || mShownIndex > mEntries.size())
        return nullptr;
    if (page != nullptr)
        *page = mEntries[mShownIndex - 1].page;
    return mEntries[mShownIndex - 1].overlay;
}
