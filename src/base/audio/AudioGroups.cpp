#include "base/audio/AudioGroups.h"

#include <strings.h>

#include <mutex>

namespace audio_groups_detail
{
struct Registry
{
    std::mutex mutex;
    std::map<uint32_t, std::string> groups;
    uint32_t defaultGroupId = AudioGroups::DEFAULT_GROUP_ID;
};

void fillDefaults(Registry& registry)
{
    registry.groups = {{0, "UNKNOWN"},        {1, "DEFAULT"}, {2, "ENVIRONMENT"}, {3, "CURRENT_VEHICLE"},
                       {4, "OTHER_VEHICLES"}, {5, "RADIO"},   {6, "MENU_MUSIC"},  {7, "GUI"}};
    registry.defaultGroupId = AudioGroups::DEFAULT_GROUP_ID;
}

Registry& getRegistry()
{
    static Registry* registry = [] {
        Registry* created = new Registry();
        fillDefaults(*created);
        return created;
    }();
    return *registry;
}
} // namespace audio_groups_detail

uint32_t AudioGroups::getGroupId(const char* name)
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (name != nullptr)
    {
        for (const auto& entry : registry.groups)
        {
            if (strcasecmp(entry.second.c_str(), name) == 0)
                return entry.first;
        }
    }
    return registry.defaultGroupId;
}

const char* AudioGroups::getGroupName(uint32_t id)
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.groups.find(id);
    return it != registry.groups.end() ? it->second.c_str() : "UNKNOWN";
}

uint32_t AudioGroups::getDefaultGroupId()
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.defaultGroupId;
}

std::map<uint32_t, std::string> AudioGroups::getGroups()
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.groups;
}

void AudioGroups::setGroups(const std::map<uint32_t, std::string>& groups, uint32_t defaultGroupId)
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.groups = groups;
    registry.defaultGroupId = defaultGroupId;
}

void AudioGroups::resetToDefaults()
{
    audio_groups_detail::Registry& registry = audio_groups_detail::getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    audio_groups_detail::fillDefaults(registry);
}
