#pragma once
// The registry of audio group names: the groups that sound sources are mixed in (volume, mute,
// filter per group). Scene files store a source's group by name, so the scene loader and writer go
// through here; the editor replaces the built-in table with the one of its audioGroups.xml.
#include <cstdint>
#include <map>
#include <string>

class AudioGroups
{
public:
    static constexpr uint32_t DEFAULT_GROUP_ID = 1;

    // The id of the first group (in id order) whose name equals name without regard to letter
    // case; the default group id when none does.
    static uint32_t getGroupId(const char* name);
    // "UNKNOWN" for an id no group has. The text stays valid until the table is replaced.
    static const char* getGroupName(uint32_t id);
    static uint32_t getDefaultGroupId();
    // Id order.
    static std::map<uint32_t, std::string> getGroups();
    // Replaces the whole table and its default id.
    static void setGroups(const std::map<uint32_t, std::string>& groups, uint32_t defaultGroupId);
    // Back to the built-in table: 0 "UNKNOWN" to 7 "GUI", default 1.
    static void resetToDefaults();
};
