#include "base/2d/BC7Decoder.h"

#include <cstring>

#include "base/2d/PixelFormatUtil.h"

namespace bc7_decoder_detail
{
struct ModeInfo
{
    uint8_t numSubsets;
    uint8_t partitionBits;
    uint8_t pBitsInBlock;
    uint8_t rotationBits;
    uint8_t indexSelectionBits;
    uint8_t primaryIndexBits;
    uint8_t secondaryIndexBits;
    uint8_t colourBits;
    uint8_t alphaBits;
};

const ModeInfo MODES[8] = {
    {3, 4, 6, 0, 0, 3, 0, 4, 0}, {2, 6, 2, 0, 0, 3, 0, 6, 0}, {3, 6, 0, 0, 0, 2, 0, 5, 0},
    {2, 6, 4, 0, 0, 2, 0, 7, 0}, {1, 0, 0, 2, 1, 2, 3, 5, 6}, {1, 0, 0, 2, 0, 2, 2, 7, 8},
    {1, 0, 2, 0, 0, 4, 0, 7, 7}, {2, 6, 4, 0, 0, 2, 0, 5, 5},
};

// Bit i set: texel i belongs to subset 1.
const uint16_t PARTITIONS2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Two bits per texel (texel i in bits 2i and 2i + 1).
const uint32_t PARTITIONS3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

const uint8_t ANCHORS2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2,  8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2,  2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};

const uint8_t ANCHORS3_SECOND[64] = {
    3, 3,  15, 15, 8, 3, 15, 15, 8,  8,  6,  6,  6,  5,  3,  3,  3,  3, 8,  15, 3,  3,
    6, 10, 5,  8,  8, 6, 8,  5,  15, 15, 8,  15, 3,  5,  6,  10, 8,  15, 15, 3, 15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};

const uint8_t ANCHORS3_THIRD[64] = {
    15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

const uint8_t WEIGHTS2[4] = {0, 21, 43, 64};
const uint8_t WEIGHTS3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t WEIGHTS4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

class BitReader
{
public:
    explicit BitReader(const uint8_t* block)
    {
        std::memcpy(&mLow, block, 8);
        std::memcpy(&mHigh, block + 8, 8);
    }
    uint32_t read(uint32_t count)
    {
        if (count == 0)
            return 0;
        uint32_t value = static_cast<uint32_t>(mLow & ((1ull << count) - 1));
        mLow = (mLow >> count) | (count == 64 ? 0 : mHigh << (64 - count));
        mHigh >>= count;
        return value;
    }

private:
    uint64_t mLow;
    uint64_t mHigh;
};

class BitWriter
{
public:
    explicit BitWriter(uint8_t* block) : mBlock(block) { std::memset(block, 0, 16); }
    void write(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++mOffset)
            if ((value >> i) & 1)
                mBlock[mOffset >> 3] |= static_cast<uint8_t>(1u << (mOffset & 7));
    }

private:
    uint8_t* mBlock;
    uint32_t mOffset = 0;
};

uint32_t modeOfBlock(const uint8_t* block)
{
    if (block[0] == 0)
        return 8;
    return static_cast<uint32_t>(__builtin_ctz(block[0]));
}

// Bit t set: texel t is the anchor of a subset and stores its index with one bit fewer.
uint32_t anchorMask(uint32_t numSubsets, uint32_t partition)
{
    if (numSubsets == 2)
        return 1u | (1u << ANCHORS2[partition & 63]);
    if (numSubsets == 3)
        return 1u | (1u << ANCHORS3_SECOND[partition & 63]) | (1u << ANCHORS3_THIRD[partition & 63]);
    return 1u;
}

const uint8_t* weightTable(uint32_t indexBits)
{
    switch (indexBits)
    {
    case 2: return WEIGHTS2;
    case 3: return WEIGHTS3;
    default: return WEIGHTS4;
    }
}

inline uint8_t interpolate(uint32_t a, uint32_t b, uint32_t w)
{
    return static_cast<uint8_t>((a * (64 - w) + b * w + 32) >> 6);
}

uint8_t expandChannel(uint32_t value, uint32_t bits)
{
    uint32_t v = value << (8 - bits);
    return static_cast<uint8_t>(v | (v >> bits));
}

// Decodes into RGBA8; false (texels untouched) for an invalid block.
bool decodeToBytes(const uint8_t* block, uint8_t texels[64])
{
    BC7BlockFields fields;
    if (!unpackBC7Block(block, fields))
        return false;
    const ModeInfo& info = MODES[fields.mode];
    uint32_t numEndPoints = info.numSubsets * 2u;
    uint8_t endPoints[6][4];
    for (uint32_t e = 0; e < numEndPoints; ++e)
    {
        uint32_t pBit = 0, hasPBit = 0;
        if (info.pBitsInBlock != 0)
        {
            hasPBit = 1;
            pBit = fields.pBits[e * info.pBitsInBlock / numEndPoints];
        }
        for (uint32_t c = 0; c < 3; ++c)
        {
            uint32_t value = hasPBit ? (static_cast<uint32_t>(fields.endPoints[e][c]) << 1) | pBit : fields.endPoints[e][c];
            endPoints[e][c] = expandChannel(value, info.colourBits + hasPBit);
        }
        if (info.alphaBits == 0)
        {
            endPoints[e][3] = 255;
        }
        else
        {
            uint32_t value = hasPBit ? (static_cast<uint32_t>(fields.endPoints[e][3]) << 1) | pBit : fields.endPoints[e][3];
            endPoints[e][3] = expandChannel(value, info.alphaBits + hasPBit);
        }
    }

    // Colour and alpha indices with their weight tables (index selection swaps them, widths included).
    const uint8_t* colourIndices = fields.primaryIndices;
    const uint8_t* alphaIndices = fields.primaryIndices;
    const uint8_t* colourWeights = weightTable(info.primaryIndexBits);
    const uint8_t* alphaWeights = colourWeights;
    if (info.secondaryIndexBits != 0)
    {
        const uint8_t* secondaryWeights = weightTable(info.secondaryIndexBits);
        if (fields.indexSelection == 0)
        {
            alphaIndices = fields.secondaryIndices;
            alphaWeights = secondaryWeights;
        }
        else
        {
            colourIndices = fields.secondaryIndices;
            colourWeights = secondaryWeights;
        }
    }
    const uint32_t partitionBits = info.numSubsets == 2   ? PARTITIONS2[fields.partition & 63]
                                   : info.numSubsets == 3 ? PARTITIONS3[fields.partition & 63]
                                                          : 0;
    const uint32_t subsetShift = info.numSubsets == 3 ? 2 : 1;
    const uint32_t subsetMask = info.numSubsets == 3 ? 3 : 1;
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t s = (partitionBits >> (subsetShift * i)) & subsetMask;
        const uint8_t* a = endPoints[2 * s];
        const uint8_t* b = endPoints[2 * s + 1];
        uint8_t* texel = texels + 4 * i;
        uint32_t wc = colourWeights[colourIndices[i]];
        uint32_t wa = alphaWeights[alphaIndices[i]];
        texel[0] = interpolate(a[0], b[0], wc);
        texel[1] = interpolate(a[1], b[1], wc);
        texel[2] = interpolate(a[2], b[2], wc);
        texel[3] = interpolate(a[3], b[3], wa);
        if (fields.rotation != 0)
        {
            uint8_t swapped = texel[fields.rotation - 1];
            texel[fields.rotation - 1] = texel[3];
            texel[3] = swapped;
        }
    }
    return true;
}
}

uint32_t getBC7PartitionSubset(uint32_t numSubsets, uint32_t partition, uint32_t texel)
{
    using namespace bc7_decoder_detail;
    if (numSubsets == 2)
        return (PARTITIONS2[partition & 63] >> texel) & 1;
    if (numSubsets == 3)
        return (PARTITIONS3[partition & 63] >> (2 * texel)) & 3;
    return 0;
}

uint32_t getBC7AnchorTexel(uint32_t numSubsets, uint32_t partition, uint32_t subset)
{
    using namespace bc7_decoder_detail;
    if (subset == 0)
        return 0;
    if (numSubsets == 2)
        return ANCHORS2[partition & 63];
    return subset == 1 ? ANCHORS3_SECOND[partition & 63] : ANCHORS3_THIRD[partition & 63];
}

uint32_t getBC7Weight(uint32_t indexBits, uint32_t index)
{
    using namespace bc7_decoder_detail;
    switch (indexBits)
    {
    case 2: return WEIGHTS2[index & 3];
    case 3: return WEIGHTS3[index & 7];
    case 4: return WEIGHTS4[index & 15];
    default: return 0;
    }
}

void interpolateBC7Colour(const uint8_t* a, const uint8_t* b, uint32_t index, uint32_t indexBits, uint8_t* texel)
{
    if (indexBits < 2 || indexBits > 4)
    {
        texel[0] = texel[1] = texel[2] = 0;
        return;
    }
    uint32_t w = getBC7Weight(indexBits, index);
    for (int c = 0; c < 3; ++c)
        texel[c] = static_cast<uint8_t>((a[c] * (64 - w) + b[c] * w + 32) >> 6);
}

void interpolateBC7Alpha(const uint8_t* a, const uint8_t* b, uint32_t index, uint32_t indexBits, uint8_t* texel)
{
    if (indexBits < 2 || indexBits > 4)
    {
        texel[3] = 0;
        return;
    }
    uint32_t w = getBC7Weight(indexBits, index);
    texel[3] = static_cast<uint8_t>((a[3] * (64 - w) + b[3] * w + 32) >> 6);
}

bool unpackBC7Block(const uint8_t* block, BC7BlockFields& fields)
{
    using namespace bc7_decoder_detail;
    std::memset(&fields, 0, sizeof(fields));
    uint32_t mode = modeOfBlock(block);
    fields.mode = static_cast<uint8_t>(mode);
    if (mode >= 8)
        return false;
    const ModeInfo& info = MODES[mode];
    BitReader reader(block);
    reader.read(mode + 1);
    fields.partition = static_cast<uint8_t>(reader.read(info.partitionBits));
    fields.rotation = static_cast<uint8_t>(reader.read(info.rotationBits));
    fields.indexSelection = static_cast<uint8_t>(reader.read(info.indexSelectionBits));
    uint32_t numEndPoints = info.numSubsets * 2u;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t e = 0; e < numEndPoints; ++e)
            fields.endPoints[e][c] = static_cast<uint8_t>(reader.read(info.colourBits));
    for (uint32_t e = 0; e < numEndPoints && info.alphaBits != 0; ++e)
        fields.endPoints[e][3] = static_cast<uint8_t>(reader.read(info.alphaBits));
    for (uint32_t p = 0; p < info.pBitsInBlock; ++p)
        fields.pBits[p] = static_cast<uint8_t>(reader.read(1));
    const uint32_t anchors = anchorMask(info.numSubsets, fields.partition);
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t bits = info.primaryIndexBits - ((anchors >> i) & 1);
        fields.primaryIndices[i] = static_cast<uint8_t>(reader.read(bits));
    }
    for (uint32_t i = 0; i < 16 && info.secondaryIndexBits != 0; ++i)
        fields.secondaryIndices[i] = static_cast<uint8_t>(reader.read(info.secondaryIndexBits - (i == 0 ? 1 : 0)));
    return true;
}

void packBC7Block(uint8_t* block, const BC7BlockFields& fields)
{
    using namespace bc7_decoder_detail;
    BitWriter writer(block);
    if (fields.mode >= 8)
        return;
    const ModeInfo& info = MODES[fields.mode];
    writer.write(1u << fields.mode, fields.mode + 1u);
    writer.write(fields.partition, info.partitionBits);
    writer.write(fields.rotation, info.rotationBits);
    writer.write(fields.indexSelection, info.indexSelectionBits);
    uint32_t numEndPoints = info.numSubsets * 2u;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t e = 0; e < numEndPoints; ++e)
            writer.write(fields.endPoints[e][c], info.colourBits);
    for (uint32_t e = 0; e < numEndPoints && info.alphaBits != 0; ++e)
        writer.write(fields.endPoints[e][3], info.alphaBits);
    for (uint32_t p = 0; p < info.pBitsInBlock; ++p)
        writer.write(fields.pBits[p], 1);
    const uint32_t anchors = anchorMask(info.numSubsets, fields.partition);
    for (uint32_t i = 0; i < 16; ++i)
        writer.write(fields.primaryIndices[i], info.primaryIndexBits - ((anchors >> i) & 1));
    for (uint32_t i = 0; i < 16 && info.secondaryIndexBits != 0; ++i)
        writer.write(fields.secondaryIndices[i], info.secondaryIndexBits - (i == 0 ? 1u : 0u));
}

void decodeBC7Block(const uint8_t* block, uint8_t* texels)
{
    if (!bc7_decoder_detail::decodeToBytes(block, texels))
        std::memset(texels, 0, 64);
}

void decodeBC7BlockToFloat(const uint8_t* block, float* texels, bool mirrored)
{
    uint8_t bytes[64];
    decodeBC7Block(block, bytes);
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t target = mirrored ? (3 - i / 4) * 4 + i % 4 : i;
        for (uint32_t c = 0; c < 4; ++c)
            texels[4 * target + c] = static_cast<float>(bytes[4 * i + c]) * 0.003921569f;
    }
}

void decodeBC7Image(const uint8_t* blocks, uint32_t width, uint32_t height, uint16_t* outHalves)
{
    for (uint32_t by = 0; by < height / 4; ++by)
    {
        for (uint32_t bx = 0; bx < width / 4; ++bx, blocks += 16)
        {
            float texels[64];
            decodeBC7BlockToFloat(blocks, texels, false);
            for (uint32_t y = 0; y < 4; ++y)
            {
                uint16_t* out = outHalves + ((4 * by + y) * width + 4 * bx) * 4;
                for (uint32_t i = 0; i < 16; ++i)
                    out[i] = halfFromFloat(texels[16 * y + i]);
            }
        }
    }
}
