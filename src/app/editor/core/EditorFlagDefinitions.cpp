#include "app/editor/core/EditorFlagDefinitions.h"

#include <map>

#include "base/io/DomXMLFile.h"
#include "base/misc/StringUtil.h"

namespace editor_flag_definitions_detail
{
constexpr uint32_t FLAG_COUNT = 32;

// A number counts only when nothing but a fraction follows it ("3.0" is bit 3, "3x" is nothing).
bool acceptsEnd(const char* end)
{
    return *end == '\0' || *end == '.';
}

bool readInt(DomXMLFile& file, const std::string& path, int32_t& value)
{
    const char* text = file.getValue(path.c_str(), false);
    if (text == nullptr)
        return false;
    return acceptsEnd(parseInt(text, value));
}

bool readUInt(DomXMLFile& file, const std::string& path, uint32_t& value)
{
    const char* text = file.getValue(path.c_str(), false);
    if (text == nullptr)
        return false;
    return acceptsEnd(parseUInt(text, value));
}

// The bit set of a preset's group or mask element: its "#value", else the bits its "flag" children
// name by number or by a name defined above. False when the set cannot be resolved: no flag
// children, or the last of them names no known bit.
bool readBitSet(DomXMLFile& file, const std::string& path, const std::map<std::string, uint32_t>& bitsByName,
                uint32_t& bits)
{
    if (readUInt(file, path + "#value", bits))
        return true;
    bits = 0;
    const std::string flagPath = path + ".flag(0)";
    if (!file.hasProperty(flagPath.c_str(), nullptr))
        return false;
    const uint32_t count = file.getNumElements(flagPath.c_str());
    bool lastResolved = false;
    for (uint32_t j = 0; j < count; ++j)
    {
        const std::string flag = path + ".flag(" + std::to_string(j) + ")";
        uint32_t bit = 0;
        lastResolved = false;
        if (readUInt(file, flag + "#bit", bit))
        {
            bits |= 1u << (bit % FLAG_COUNT);
            lastResolved = true;
            continue;
        }
        const char* name = file.getValue((flag + "#name").c_str(), false);
        if (name == nullptr)
            continue;
        auto found = bitsByName.find(name);
        if (found != bitsByName.end())
        {
            bits |= 1u << found->second;
            lastResolved = true;
        }
    }
    return lastResolved;
}
}

bool EditorUtil::loadFlagDefinitions(const char* path, const char* key, std::vector<std::string>& names,
                                     std::vector<FlagPreset>& presets)
{
    using namespace editor_flag_definitions_detail;
    DomXMLFile file;
    if (!file.loadFile(path, true))
        return false;
    names.resize(FLAG_COUNT);

    const std::string root = key;
    std::map<std::string, uint32_t> bitsByName;
    const std::string firstFlag = root + ".flag(0)";
    const uint32_t flagCount = file.hasProperty(firstFlag.c_str(), nullptr) ? file.getNumElements(firstFlag.c_str()) : 0;
    for (uint32_t i = 0; i < flagCount; ++i)
    {
        const std::string flag = root + ".flag(" + std::to_string(i) + ")";
        int32_t bit = 0;
        if (!readInt(file, flag + "#bit", bit) || bit < 0 || bit >= static_cast<int32_t>(FLAG_COUNT))
            continue;
        const char* name = file.getValue((flag + "#name").c_str(), false);
        if (name == nullptr)
            continue;
        names[static_cast<size_t>(bit)] = name;
        bitsByName[name] = static_cast<uint32_t>(bit);
    }

    const std::string firstPreset = root + ".preset(0)";
    const uint32_t presetCount =
        file.hasProperty(firstPreset.c_str(), nullptr) ? file.getNumElements(firstPreset.c_str()) : 0;
    presets.reserve(presets.size() + presetCount);
    for (uint32_t i = 0; i < presetCount; ++i)
    {
        const std::string preset = root + ".preset(" + std::to_string(i) + ")";
        const char* name = file.getValue((preset + "#name").c_str(), false);
        if (name == nullptr)
            continue;
        FlagPreset entry;
        entry.name = name;
        // An unresolved group ends the list: what follows it is not trusted to be read right.
        if (!readBitSet(file, preset + ".group", bitsByName, entry.group))
            break;
        if (!readBitSet(file, preset + ".mask", bitsByName, entry.mask))
            continue;
        presets.push_back(std::move(entry));
    }
    return true;
}
