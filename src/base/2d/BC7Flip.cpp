#include "base/2d/BC7Flip.h"

#include <cstring>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BC7Encoder.h"

namespace bc7_flip_detail
{
struct ModeLayout
{
    uint8_t numSubsets;
    uint8_t partitionBits;
    uint8_t primaryIndexBits;
    uint8_t secondaryIndexBits;
    // One p-bit per end point (true) or one per subset (mode 1); false also for modes without p-bits.
    bool pBitPerEndPoint;
};

const ModeLayout MODE_LAYOUTS[8] = {
    {3, 4, 3, 0, true}, {2, 6, 3, 0, false}, {3, 6, 2, 0, false}, {2, 6, 2, 0, true},
    {1, 0, 2, 3, false}, {1, 0, 2, 2, false}, {1, 0, 4, 0, true}, {2, 6, 2, 0, true},
};

inline uint32_t mirrorTexel(uint32_t texel)
{
    return (3 - texel / 4) * 4 + texel % 4;
}

struct MirrorTables
{
    // [two subsets, three subsets][shape]: mirrored shape or -1, and old subset -> new subset.
    int8_t shape[2][64];
    uint8_t subsetMap[2][64][3];

    MirrorTables()
    {
        for (uint32_t n = 2; n <= 3; ++n)
        {
            for (uint32_t p = 0; p < 64; ++p)
            {
                shape[n - 2][p] = -1;
                std::memset(subsetMap[n - 2][p], 0, 3);
                for (uint32_t q = 0; q < 64; ++q)
                {
                    // Renaming old subset -> new subset, fixed by the first texel of each old subset.
                    int32_t rename[3] = {-1, -1, -1};
                    int32_t used[3] = {-1, -1, -1};
                    bool match = true;
                    for (uint32_t k = 0; k < 16 && match; ++k)
                    {
                        uint32_t oldSubset = getBC7PartitionSubset(n, p, mirrorTexel(k));
                        uint32_t newSubset = getBC7PartitionSubset(n, q, k);
                        if (rename[oldSubset] < 0 && used[newSubset] < 0)
                        {
                            rename[oldSubset] = int32_t(newSubset);
                            used[newSubset] = int32_t(oldSubset);
                        }
                        match = rename[oldSubset] == int32_t(newSubset);
                    }
                    if (!match)
                        continue;
                    shape[n - 2][p] = static_cast<int8_t>(q);
                    for (uint32_t s = 0; s < n; ++s)
                        subsetMap[n - 2][p][s] = static_cast<uint8_t>(rename[s] < 0 ? s : rename[s]);
                    break;
                }
            }
        }
    }
};

const MirrorTables& mirrorTables()
{
    static const MirrorTables tables;
    return tables;
}

void swapEndPointChannels(BC7BlockFields& fields, uint32_t first, uint32_t count)
{
    for (uint32_t c = first; c < first + count; ++c)
    {
        uint8_t value = fields.endPoints[0][c];
        fields.endPoints[0][c] = fields.endPoints[1][c];
        fields.endPoints[1][c] = value;
    }
}

void mirrorIndices(uint8_t* indices)
{
    uint8_t old[16];
    std::memcpy(old, indices, 16);
    for (uint32_t k = 0; k < 16; ++k)
        indices[k] = old[mirrorTexel(k)];
}

// Modes 4 and 5: one subset, two index sets with their anchor at texel 0, checked separately.
void flipSingleSubsetDualIndices(BC7BlockFields& fields, const ModeLayout& layout)
{
    mirrorIndices(fields.primaryIndices);
    mirrorIndices(fields.secondaryIndices);
    const bool primaryInverts = (fields.primaryIndices[0] >> (layout.primaryIndexBits - 1)) != 0;
    const bool secondaryInverts = (fields.secondaryIndices[0] >> (layout.secondaryIndexBits - 1)) != 0;
    if (primaryInverts)
        for (uint8_t& index : fields.primaryIndices)
            index = static_cast<uint8_t>((1u << layout.primaryIndexBits) - 1 - index);
    if (secondaryInverts)
        for (uint8_t& index : fields.secondaryIndices)
            index = static_cast<uint8_t>((1u << layout.secondaryIndexBits) - 1 - index);
    const bool colourInverts = fields.indexSelection == 0 ? primaryInverts : secondaryInverts;
    const bool alphaInverts = fields.indexSelection == 0 ? secondaryInverts : primaryInverts;
    if (colourInverts)
        swapEndPointChannels(fields, 0, 3);
    if (alphaInverts)
        swapEndPointChannels(fields, 3, 1);
}
}

int32_t getBC7MirroredPartition(uint32_t numSubsets, uint32_t partition, uint8_t* subsetMap)
{
    using namespace bc7_flip_detail;
    if (numSubsets < 2 || numSubsets > 3 || partition >= 64)
        return -1;
    const MirrorTables& tables = mirrorTables();
    int32_t shape = tables.shape[numSubsets - 2][partition];
    if (shape >= 0 && subsetMap != nullptr)
        std::memcpy(subsetMap, tables.subsetMap[numSubsets - 2][partition], numSubsets);
    return shape;
}

bool flipBC7BlockGeneric(uint8_t* block)
{
    using namespace bc7_flip_detail;
    BC7BlockFields old;
    if (!unpackBC7Block(block, old))
        return true;
    const ModeLayout& layout = MODE_LAYOUTS[old.mode];
    BC7BlockFields fields = old;
    if (layout.secondaryIndexBits != 0)
    {
        flipSingleSubsetDualIndices(fields, layout);
        packBC7Block(block, fields);
        return true;
    }

    const uint32_t numSubsets = layout.numSubsets;
    uint8_t rename[3] = {0, 0, 0};
    uint32_t newPartition = 0;
    if (numSubsets > 1)
    {
        int32_t mirrored = getBC7MirroredPartition(numSubsets, old.partition, rename);
        if (mirrored < 0 || mirrored >= (1 << layout.partitionBits))
            return false;
        newPartition = static_cast<uint32_t>(mirrored);
    }
    fields.partition = static_cast<uint8_t>(newPartition);
    mirrorIndices(fields.primaryIndices);

    const uint32_t maxIndex = (1u << layout.primaryIndexBits) - 1;
    for (uint32_t oldSubset = 0; oldSubset < numSubsets; ++oldSubset)
    {
        const uint32_t j = rename[oldSubset];
        const uint32_t anchor = getBC7AnchorTexel(numSubsets, newPartition, j);
        const bool invert = (fields.primaryIndices[anchor] >> (layout.primaryIndexBits - 1)) != 0;
        uint32_t lowSource = 2 * oldSubset, highSource = 2 * oldSubset + 1;
        if (invert)
        {
            lowSource = 2 * oldSubset + 1;
            highSource = 2 * oldSubset;
            for (uint32_t t = 0; t < 16; ++t)
                if (getBC7PartitionSubset(numSubsets, newPartition, t) == j)
                    fields.primaryIndices[t] = static_cast<uint8_t>(maxIndex - fields.primaryIndices[t]);
        }
        std::memcpy(fields.endPoints[2 * j], old.endPoints[lowSource], 4);
        std::memcpy(fields.endPoints[2 * j + 1], old.endPoints[highSource], 4);
        if (layout.pBitPerEndPoint)
        {
            fields.pBits[2 * j] = old.pBits[lowSource];
            fields.pBits[2 * j + 1] = old.pBits[highSource];
        }
        else if (old.mode == 1)
        {
            fields.pBits[j] = old.pBits[oldSubset];
        }
    }
    packBC7Block(block, fields);
    return true;
}

void flipBC7Block(uint8_t* block, uint8_t& qualityLoss)
{
    if (flipBC7BlockGeneric(block))
        return;
    float mirrored[64];
    decodeBC7BlockToFloat(block, mirrored, true);
    uint8_t texels[64];
    for (uint32_t i = 0; i < 64; ++i)
    {
        float f = mirrored[i];
        texels[i] = f > 0.0f ? static_cast<uint8_t>((f < 1.0f ? f : 1.0f) * 255.0f + 0.001f) : 0;
    }
    encodeBC7Block(texels, block);
    qualityLoss = 1;
}
