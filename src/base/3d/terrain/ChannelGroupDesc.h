#pragma once
// A named group of consecutive channels of a density map (an info layer's or a detail layer's),
// with the names of the values the group can hold.
#include <cstdint>
#include <map>
#include <string>

struct ChannelGroupDesc
{
    std::string name;
    uint32_t firstChannel = 0;
    // Never 0 in a group that was accepted.
    uint32_t numChannels = 0;
    uint32_t maxDefaultFill = 0;
    // Value to name; a value keeps the first name it was given.
    std::map<uint32_t, std::string> options;
};
