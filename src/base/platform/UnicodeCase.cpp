#include "base/platform/UnicodeCase.h"

namespace unicode_case_detail
{
struct Utf8CasePair
{
    uint16_t from;
    uint16_t to;
};

#include "base/platform/UnicodeCaseTables.inc"

template <uint32_t N>
uint32_t mapCase(const Utf8CasePair (&table)[N], uint32_t codePoint)
{
    if (codePoint >= 0xFFFF)
        return codePoint;
    int32_t low = 0;
    int32_t high = int32_t(N) - 1;
    while (low <= high)
    {
        int32_t middle = (low + high) / 2;
        uint32_t from = table[middle].from;
        if (from == codePoint)
            return table[middle].to;
        if (from < codePoint)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return codePoint;
}
}

uint32_t platform::decodeUtf8(const char* bytes, uint32_t& codePoint)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    uint32_t lead = p[0];
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    // Each further byte is read only after the one before was found non-zero, so a sequence cut off
    // by the terminator never reads past it.
    if (p[1] == 0)
        return 0;
    if ((lead & 0xE0) == 0xC0)
    {
        codePoint = ((lead & 0x1F) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (p[2] == 0)
        return 0;
    if ((lead & 0xF0) == 0xE0)
    {
        codePoint = ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return 3;
    }
    if (p[3] == 0)
        return 0;
    if ((lead & 0xF8) == 0xF0)
    {
        codePoint = ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return 4;
    }
    return 0;
}

uint32_t platform::upperCaseCodePoint(uint32_t codePoint)
{
    return unicode_case_detail::mapCase(unicode_case_detail::kUtf8UpperTable, codePoint);
}

uint32_t platform::lowerCaseCodePoint(uint32_t codePoint)
{
    return unicode_case_detail::mapCase(unicode_case_detail::kUtf8LowerTable, codePoint);
}
