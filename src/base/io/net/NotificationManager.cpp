#include "base/io/net/NotificationManager.h"

NotificationManager& NotificationManager::getInstance()
{
    static NotificationManager instance;
    return instance;
}

void NotificationManager::setEntries(std::vector<Entry> entries)
{
    mEntries = std::move(entries);
    mLoaded = true;
    mDirty = true;
}

void NotificationManager::clear()
{
    mEntries.clear();
    mFilters.clear();
    mLoaded = false;
    mDirty = false;
    mNumVisible = 0;
}

void NotificationManager::setAllowVersioned(bool allow)
{
    mAllowVersioned = allow;
    mDirty = true;
}

void NotificationManager::addFilter(uint32_t key, uint32_t version)
{
    mFilters.emplace(key, version);
    mDirty = true;
}

void NotificationManager::applyFilters()
{
    if (!mDirty)
        return;
    mDirty = false;
    mNumVisible = 0;
    for (Entry& entry : mEntries)
    {
        auto filter = mFilters.find(entry.key);
        if (filter == mFilters.end())
            entry.visible = !entry.versioned;
        else
            entry.visible = entry.versioned && mAllowVersioned && filter->second < entry.version;
        if (entry.visible)
            ++mNumVisible;
    }
}

uint32_t NotificationManager::getNumVisibleEntries()
{
    if (!mEnabled)
        return 0;
    applyFilters();
    return mNumVisible;
}

const NotificationManager::Entry* NotificationManager::getVisibleEntry(uint32_t index)
{
    applyFilters();
    for (const Entry& entry : mEntries)
    {
        if (!entry.visible)
            continue;
        if (index == 0)
            return &entry;
        --index;
    }
    return nullptr;
}
