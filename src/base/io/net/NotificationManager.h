#pragma once
// The online notifications shown to the user (news, hints, offers), each with a key and a version,
// and the filters by which scripts hide what the user has already seen: a filter of a key shows only
// newer versions of that key. Nothing fills the list in this program (the notification download is
// not part of it), so it stays empty and is never marked loaded; filters are kept all the same.
// One process-wide object (getInstance), used from the main thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class NotificationManager
{
public:
    struct Entry
    {
        int32_t id = 0;
        uint32_t key = 0;
        // A dotted four-part number, the first part in the top byte.
        uint32_t version = 0;
        bool versioned = false;
        std::string texts[5];
        bool visible = true;
    };

    static NotificationManager& getInstance();

    NotificationManager() = default;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    bool isLoaded() const { return mLoaded; }
    // Replaces the entries and marks the list loaded; for the notification download.
    void setEntries(std::vector<Entry> entries);
    // Forgets entries and filters and marks the list not loaded.
    void clear();

    // The number of visible entries after the filters; 0 while notifications are disabled.
    uint32_t getNumVisibleEntries();
    // The index-th visible entry in list order after the filters, or null.
    const Entry* getVisibleEntry(uint32_t index);

    // The first filter of a key stays; later ones for that key are ignored.
    void addFilter(uint32_t key, uint32_t version);
    // Applies the filters when they or the entries changed since the last time.
    void applyFilters();

    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool isEnabled() const { return mEnabled; }
    // Whether a filtered key may still show a newer version of its entry.
    void setAllowVersioned(bool allow);

private:
    bool mLoaded = false;
    bool mEnabled = true;
    bool mAllowVersioned = true;
    bool mDirty = true;
    std::vector<Entry> mEntries;
    std::map<uint32_t, uint32_t> mFilters;
    uint32_t mNumVisible = 0;
};
