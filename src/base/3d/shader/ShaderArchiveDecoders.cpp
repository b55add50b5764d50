#include <cstring>

#include "base/3d/shader/ShaderArchiveDictionary.h"
#include "base/3d/shader/ShaderArchiveTreeSet.h"

bool ShaderArchiveDictionary::decode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                     uint32_t destinationLength, uint32_t* outWritten) const
{
    uint32_t in = 0;
    uint32_t out = 0;
    bool ok = true;
    while (in < sourceLength)
    {
        uint32_t token = source[in++];
        if (token >= 0x80)
        {
            uint32_t run = token - 127;
            if (run > sourceLength - in || run > destinationLength - out)
            {
                ok = false;
                break;
            }
            std::memcpy(destination + out, source + in, run);
            in += run;
            out += run;
            continue;
        }
        if (sourceLength - in < 2)
        {
            ok = false;
            break;
        }
        uint32_t index = ((token & 0x60) << 11) | source[in] | (static_cast<uint32_t>(source[in + 1]) << 8);
        in += 2;
        uint32_t length = (token & 0x1F) + 4;
        if (index >= entryOffsets.size())
        {
            ok = false;
            break;
        }
        uint64_t start = entryOffsets[index];
        if (start + length > bytes.size() || length > destinationLength - out)
        {
            ok = false;
            break;
        }
        std::memcpy(destination + out, bytes.data() + start, length);
        out += length;
    }
    if (outWritten != nullptr)
        *outWritten = out;
    return ok;
}

namespace shader_archive_tree_detail
{
// Entry k of the tree starting at treeStart; false when its 16-bit read would leave the data.
bool readTreeEntry(const std::vector<uint8_t>& data, uint64_t treeStart, uint32_t k, uint32_t& outEntry)
{
    uint64_t bit = 9ull * k;
    uint64_t at = treeStart + bit / 8;
    if (at + 2 > data.size())
        return false;
    uint32_t word = static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8);
    outEntry = (word >> (bit % 8)) & 0x1FF;
    return true;
}
}

bool ShaderArchiveTreeSet::decode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                  uint32_t decodedLength) const
{
    using shader_archive_tree_detail::readTreeEntry;
    uint32_t contextCount = getContextCount();
    if (contextCount == 0 || (contextCount & (contextCount - 1)) != 0)
        return false;
    uint32_t mask = contextCount - 1;
    uint32_t context = 0;
    uint32_t in = 0;
    uint32_t bitsLeft = 0;
    uint32_t current = 0;
    for (uint32_t out = 0; out < decodedLength; ++out)
    {
        uint64_t treeStart = contextOffsets[context];
        uint32_t node = 0;
        if (!readTreeEntry(nodeData, treeStart, 0, node))
            return false;
        // An inner node n has its children at entries 2n + 1 and 2n + 2; a path longer than the
        // 256 inner nodes would be a cycle.
        for (uint32_t depth = 0; node >= 256; ++depth)
        {
            if (depth > 256)
                return false;
            if (bitsLeft == 0)
            {
                if (in >= sourceLength)
                    return false;
                current = source[in++];
                bitsLeft = 8;
            }
            --bitsLeft;
            uint32_t bit = (current >> bitsLeft) & 1;
            if (!readTreeEntry(nodeData, treeStart, 2 * (node - 256) + 1 + bit, node))
                return false;
        }
        destination[out] = static_cast<uint8_t>(node);
        context = ((context << 8) | node) & mask;
    }
    return true;
}
