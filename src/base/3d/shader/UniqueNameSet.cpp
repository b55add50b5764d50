#include "base/3d/shader/UniqueNameSet.h"

#include <cstdio>
#include <cstring>

namespace unique_name_set_detail
{
uint32_t hashText(const char* text, uint32_t length)
{
    uint32_t h = length == 0 ? 0 : (unsigned char)text[0];
    for (uint32_t i = 1; i <= length; ++i)
    {
        uint32_t byte = i < length ? (unsigned char)text[i] : 0;
        h ^= h << 13;
        h ^= h >> 17;
        h ^= (h << 5) ^ byte;
    }
    return h;
}
}

SmallBuffer UniqueNameSet::makeUnique(const char* wanted)
{
    uint32_t length = uint32_t(std::strlen(wanted));
    // Trailing digits go, then an underscore before them, as often as the name allows.
    while (length > 0 && wanted[length - 1] >= '0' && wanted[length - 1] <= '9')
    {
        while (length > 0 && wanted[length - 1] >= '0' && wanted[length - 1] <= '9')
            --length;
        if (length > 0 && wanted[length - 1] == '_')
            --length;
        else
            break;
    }
    const char* base = wanted;
    if (length == 0)
    {
        base = "tmp";
        length = 3;
    }

    uint32_t hash = unique_name_set_detail::hashText(base, length);
    for (Entry& entry : mEntries)
    {
        if (entry.hash != hash || entry.length != length || std::memcmp(entry.name, base, length) != 0)
            continue;
        uint32_t count = entry.useCount++;
        char suffix[16];
        int suffixLength = std::snprintf(suffix, sizeof(suffix), "_%u", count);
        SmallBuffer result;
        result.assignText(base, length);
        result.appendText(suffix, uint32_t(suffixLength));
        return result;
    }

    char* copy = static_cast<char*>(SmallVectorArenaAllocator::allocate(length + 1));
    std::memcpy(copy, base, length);
    copy[length] = '\0';
    mEntries.pushBack(Entry{copy, length, hash, 1});
    SmallBuffer result;
    result.assignText(base, length);
    return result;
}
