#pragma once
// The pixel layouts DPU textures can hold: per format its name (which spells the layout), byte
// size, channel count, number type and the bit range of each channel; and the map from the
// engine's pixel formats onto them. A format's index selects its kernels in the texture side
// tables. Built once on first use, read-only afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "base/2d/PixelFormat.h"

struct DtuFormat
{
    enum Type : uint8_t
    {
        TYPE_U = 0,
        TYPE_UN = 1,
        TYPE_S = 2,
        TYPE_SN = 3,
        TYPE_O = 4,
        TYPE_ON = 5,
        TYPE_SRGB = 7,
        TYPE_F = 8,
    };

    uint8_t index = 0;
    std::string name;
    uint8_t byteSize = 0;
    uint8_t channelCount = 0;
    uint8_t type = 0;
    uint8_t bitOffsets[4] = {}; // R, G, B, A
    uint8_t bitWidths[4] = {};
    uint32_t channelMasks[4] = {};
};

class DtuFormatTable
{
public:
    static constexpr uint32_t MAX_FORMATS = 256;
    // The pixel-format map's value for an engine format without a DTU format. (Index 0 is a real
    // format, B5G5R5A1UN, so 0 cannot mean "none".)
    static constexpr uint8_t NO_FORMAT = 0xFF;

    static const DtuFormatTable& getInstance();

    DtuFormatTable();
    // The index of the format of this name, appending one parsed from the name when none exists.
    uint8_t findOrAdd(const std::string& name);

    uint32_t getFormatCount() const { return uint32_t(mFormats.size()); }
    const DtuFormat& getFormat(uint32_t index) const { return mFormats[index]; }
    // The DTU format of an engine pixel format, NO_FORMAT when it has none or the value is out of range.
    uint8_t mapPixelFormat(uint32_t pixelFormat) const
    {
        return pixelFormat < PF_COUNT ? mPixelFormatMap[pixelFormat] : NO_FORMAT;
    }

private:
    void build();
    void mapFormat(PixelFormat pixelFormat, const char* name);

    std::vector<DtuFormat> mFormats;
    uint8_t mPixelFormatMap[PF_COUNT];
};
