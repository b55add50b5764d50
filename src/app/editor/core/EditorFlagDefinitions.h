#pragma once
// Named bit flags of the game's data: the object mask, the collision mask and the two
// visibility-condition masks take their bit names (and the collision mask its presets) from small
// XML files of the game, so the editor can show them as lists of named bits.
#include <cstdint>
#include <string>
#include <vector>

struct FlagPreset
{
    std::string name;
    uint32_t group = 0;
    uint32_t mask = 0;
};

namespace EditorUtil
{
// Reads the definition below key (a document path such as "objectMaskFlags") of the XML file: each
// "flag" element names one of 32 bits, each "preset" element with a name appends a group and a mask
// set to presets. names is grown to 32 entries; entries the file does not name keep their text.
// False, with both lists untouched, when the file cannot be loaded.
bool loadFlagDefinitions(const char* path, const char* key, std::vector<std::string>& names,
                         std::vector<FlagPreset>& presets);
}
