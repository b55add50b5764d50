#pragma once
// What the texture streamer keeps of a DDS file between the first load, which leaves out the levels
// that do not fit the memory budget, and the later reloads of those levels.
#include <cstdint>

#include "base/2d/ImageDesc.h"

struct DDSStreamInfo
{
    uint32_t dataOffset = 0;
    // How many of the smallest levels fit budget 1 and budget 2.
    uint32_t count1 = 0;
    uint32_t count2 = 0;
    uint32_t droppedLevels = 0;
    // 124 header bytes and 20 DX10 bytes; present only when levels were dropped.
    uint8_t* headerCopy = nullptr;
    // The record as read from the header, before any level was dropped.
    ImageDesc savedDesc;
    bool ownsHeaderCopy = false;
    bool needsFlip = false;
};
