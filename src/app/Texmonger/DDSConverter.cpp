#include "app/Texmonger/DDSConverter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <squish.h>
#include <thread>
#include <vector>

#include "app/Texmonger/BC6HEncoder.h"
#include "base/2d/BC7Decoder.h"
#include "base/2d/BC7Encoder.h"
#include "base/2d/ImageFormat.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/misc/Log.h"

namespace dds_converter_detail
{
// The squish colour fit by quality: 0 (and anything above 3) the fast range fit, 1 and 2 the
// cluster fit, 3 the iterative cluster fit.
int squishFitFlags(uint32_t quality)
{
    if (quality == 3)
        return squish::kColourIterativeClusterFit;
    if (quality == 1 || quality == 2)
        return squish::kColourClusterFit;
    return squish::kColourRangeFit;
}

// Surfaces smaller than this many blocks are coded on the calling thread alone: starting helpers
// would cost more than they save.
constexpr uint32_t MIN_BLOCKS_FOR_HELPERS = 256;

// Calls codeRow(blockRow) once for every row of blocks, spread over up to threadCount threads (the
// calling one among them). Blocks are independent, so the result does not depend on the split.
template <typename CodeRow>
void forEachBlockRow(uint32_t blocksWide, uint32_t blocksHigh, uint32_t threadCount, const CodeRow& codeRow)
{
    uint32_t helpers = 0;
    if (threadCount > 1 && uint64_t(blocksWide) * blocksHigh >= MIN_BLOCKS_FOR_HELPERS)
        helpers = std::min(threadCount, blocksHigh) - 1;
    if (helpers == 0)
    {
        for (uint32_t row = 0; row < blocksHigh; ++row)
            codeRow(row);
        return;
    }
    // Rows are handed out one at a time: block cost varies a lot across a photograph, so fixed
    // bands would leave threads idle at the end.
    std::atomic<uint32_t> nextRow{0};
    auto work = [&]() {
        for (uint32_t row = nextRow.fetch_add(1); row < blocksHigh; row = nextRow.fetch_add(1))
            codeRow(row);
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (uint32_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
}

// The 4 x 4 RGBA8 tile at block (bx, by) of any accepted surface, edge texels repeated past the
// surface; halves are clamped to [0, 1] and rounded. Returns the mask of texels inside the surface.
int gatherByteTile(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height, uint32_t bx, uint32_t by,
                   bool opaque, uint8_t* tile)
{
    int mask = 0;
    for (uint32_t y = 0; y < 4; ++y)
    {
        const uint32_t sy = std::min(by + y, height - 1);
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint32_t sx = std::min(bx + x, width - 1);
            const size_t at = 4 * (size_t(sy) * width + sx);
            uint8_t* texel = tile + 4 * (4 * y + x);
            if (dataType == IDT_UNSIGNED_BYTE)
                std::memcpy(texel, data + at, 4);
            else
            {
                const uint16_t* halves = reinterpret_cast<const uint16_t*>(data) + at;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    float v = floatFromHalf(halves[c]);
                    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                    texel[c] = static_cast<uint8_t>(v * 255.0f + 0.5f);
                }
            }
            // BC1 is coded without its one-bit alpha: squish would turn texels below half alpha
            // into the transparent colour.
            if (opaque)
                texel[3] = 255;
            if (bx + x < width && by + y < height)
                mask |= 1 << (4 * y + x);
        }
    }
    return mask;
}

std::vector<uint16_t> toHalves(const uint8_t* data, int32_t dataType, uint32_t texelCount)
{
    std::vector<uint16_t> halves(size_t(texelCount) * 4);
    if (dataType == IDT_SIGNED_HALF)
        std::memcpy(halves.data(), data, halves.size() * 2);
    else
        for (size_t i = 0; i < halves.size(); ++i)
            halves[i] = halfFromFloat(static_cast<float>(data[i]) / 255.0f);
    return halves;
}

// Makes the texels that were fully transparent decode to alpha 0 again. The engine's encoder fits
// alpha like any channel; a mode 6 block is repaired by pinning its lower-alpha end point to alpha 0
// and pointing those texels at it (opaque mode 1 blocks never hold such texels).
void keepZeroAlpha(const uint8_t* tile, uint8_t* block)
{
    uint8_t decoded[64];
    decodeBC7Block(block, decoded);
    bool intact = true;
    for (uint32_t t = 0; t < 16; ++t)
        intact = intact && (tile[4 * t + 3] != 0 || decoded[4 * t + 3] == 0);
    BC7BlockFields fields;
    if (intact || !unpackBC7Block(block, fields) || fields.mode != 6)
        return;
    uint32_t e = fields.endPoints[0][3] * 2 + fields.pBits[0] <= fields.endPoints[1][3] * 2 + fields.pBits[1] ? 0 : 1;
    fields.endPoints[e][3] = 0;
    fields.pBits[e] = 0;
    for (uint32_t t = 0; t < 16; ++t)
        if (tile[4 * t + 3] == 0)
            fields.primaryIndices[t] = static_cast<uint8_t>(e == 0 ? 0 : 15);
    // The anchor texel's index has no top bit.
    if (fields.primaryIndices[0] >= 8)
    {
        for (uint32_t c = 0; c < 4; ++c)
            std::swap(fields.endPoints[0][c], fields.endPoints[1][c]);
        std::swap(fields.pBits[0], fields.pBits[1]);
        for (uint32_t t = 0; t < 16; ++t)
            fields.primaryIndices[t] = static_cast<uint8_t>(15 - fields.primaryIndices[t]);
    }
    packBC7Block(block, fields);
}

// Block-size query of the kit: 0 for a surface it cannot code.
uint32_t compressedSize(uint32_t width, uint32_t height, PixelFormat format)
{
    if (width == 0 || height == 0)
        return 0;
    uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    return blocks * ((format == PF_BC1 || format == PF_BC4 || format == PF_BC4S) ? 8 : 16);
}

// Runs the kit on up to threadCount threads; 0 on success, otherwise an error code for the log.
int32_t runKit(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat format,
               uint32_t quality, uint32_t threadCount, uint8_t* blocks)
{
    const uint32_t texelCount = width * height;
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    if (format == PF_BC6)
    {
        std::vector<uint16_t> halves = toHalves(data, dataType, texelCount);
        // Each band of four rows is a surface of its own: its last band repeats the edge rows
        // just as the whole surface would.
        forEachBlockRow(blocksWide, blocksHigh, threadCount, [&](uint32_t row) {
            encodeBC6HImage(halves.data() + 4 * size_t(row) * 4 * width, width, std::min(4u, height - 4 * row),
                            blocks + 16 * size_t(row) * blocksWide);
        });
        return 0;
    }
    int flags = 0;
    switch (format)
    {
    case PF_BC1:
        flags = squish::kDxt1;
        break;
    case PF_BC3:
        flags = squish::kDxt5;
        break;
    case PF_BC4:
    case PF_BC4S:
        flags = squish::kBc4;
        break;
    case PF_BC5:
    case PF_BC5S:
        flags = squish::kBc5;
        break;
    default:
        return 1;
    }
    // Block by block rather than through squish's whole-image call, which spreads itself over every
    // processor with OpenMP: a conversion uses only the workers it was given.
    flags |= squishFitFlags(quality);
    const uint32_t blockBytes = (flags & (squish::kDxt1 | squish::kBc4)) != 0 ? 8 : 16;
    const bool opaque = format == PF_BC1;
    const bool flipSigned = format == PF_BC4S || format == PF_BC5S;
    forEachBlockRow(blocksWide, blocksHigh, threadCount, [&](uint32_t row) {
        uint8_t tile[64];
        uint8_t* out = blocks + size_t(row) * blocksWide * blockBytes;
        for (uint32_t bx = 0; bx < width; bx += 4, out += blockBytes)
        {
            // Texels outside the surface are left out of the fit.
            const int mask = gatherByteTile(data, dataType, width, height, bx, 4 * row, opaque, tile);
            squish::CompressMasked(tile, mask, out, flags);
            // Signed targets: the unsigned block of v, with its end points' top bits flipped, is the
            // signed block of v - 128 (same order, same palette shifted), so 128 decodes as 0 and
            // the file's signed header tells the truth about the data.
            if (flipSigned)
                for (uint32_t channel = 0; channel < blockBytes / 8; ++channel)
                {
                    out[8 * channel] ^= 0x80;
                    out[8 * channel + 1] ^= 0x80;
                }
        }
    });
    return 0;
}
}

bool DDSConverter::convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                           PixelFormat pixelFormat, uint32_t quality, bool alpha, bool preferZeroAlpha,
                           uint8_t** outData, uint32_t* outSize)
{
    *outData = nullptr;
    if (pixelFormat == PF_BC7 || pixelFormat == PF_BC7_A)
        return encodeBC7(data, dataType, width, height, pixelFormat, alpha, quality, preferZeroAlpha, outData,
                         outSize, mThreadCount);
    return encodeBlocks(data, dataType, width, height, pixelFormat, quality, outData, outSize, mThreadCount);
}

int32_t DDSConverter::getThreadCount(int32_t, PixelFormat, uint32_t, bool, bool)
{
    return static_cast<int32_t>(mThreadCount);
}

Bc7Settings Bc7Settings::forQuality(bool alpha, uint32_t quality)
{
    // Rows by quality 0 ... 3, without and with alpha. A dash in the three-channel rows (mode 7,
    // which has alpha) is 0 here.
    static const Bc7Settings kOpaque[4] = {
        {{false, false, false, true}, {2, 2, 2, 1, 2, 2, 1, 0}, true, false, 3, 1, 0, 0, 0, 3},
        {{false, true, false, true}, {2, 2, 2, 1, 2, 2, 2, 0}, true, false, 12, 4, 0, 0, 0, 3},
        {{true, true, true, true}, {2, 2, 2, 2, 2, 2, 2, 0}, true, false, 12, 8, 0, 0, 2, 3},
        {{true, true, true, true}, {4, 4, 4, 4, 4, 4, 4, 0}, false, false, 64, 64, 0, 0, 4, 3},
    };
    static const Bc7Settings kAlpha[4] = {
        {{false, false, true, true}, {2, 1, 2, 1, 1, 1, 2, 2}, true, false, 0, 0, 4, 3, 1, 4},
        {{false, true, true, true}, {2, 1, 2, 1, 2, 2, 2, 2}, true, false, 4, 4, 8, 3, 2, 4},
        {{true, true, true, true}, {2, 2, 2, 2, 2, 2, 2, 2}, true, false, 12, 8, 8, 0, 2, 4},
        {{true, true, true, true}, {4, 4, 4, 4, 4, 4, 4, 4}, false, false, 64, 64, 64, 0, 4, 4},
    };
    const uint32_t row = quality > 3 ? 3 : quality;
    return alpha ? kAlpha[row] : kOpaque[row];
}

namespace dds_converter_detail
{
// The engine's encoder offers modes 6 and 1; each profile maps to its nearest search: mode 1
// with the mode-1 group and its partition count, the refinement of mode 6.
BC7EncodeProfile toEncodeProfile(const Bc7Settings& settings)
{
    BC7EncodeProfile profile;
    profile.tryMode1 = settings.modeGroups[1] && settings.fastSkipMode1 > 0;
    profile.mode1Partitions = settings.fastSkipMode1 > 0 ? static_cast<uint32_t>(settings.fastSkipMode1) : 0;
    profile.refinement = settings.refinementCounts[6] > 0 ? static_cast<uint32_t>(settings.refinementCounts[6]) : 0;
    return profile;
}
}

bool DDSConverter::encodeBC7(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                             PixelFormat pixelFormat, bool alpha, uint32_t quality, bool preferZeroAlpha,
                             uint8_t** outData, uint32_t* outSize, uint32_t threadCount)
{
    if (dataType != IDT_UNSIGNED_BYTE)
    {
        Log::getInstance().printError("Error: Invalid input datatype passed to DDS Generator (ISPC).\n");
        return false;
    }
    Bc7Settings settings = Bc7Settings::forQuality(alpha, quality);
    settings.preferZeroAlpha = preferZeroAlpha;
    const BC7EncodeProfile profile = dds_converter_detail::toEncodeProfile(settings);
    const uint32_t paddedWidth = (width + 3) & ~3u;
    const uint32_t paddedHeight = (height + 3) & ~3u;
    const uint32_t size = PixelFormatUtil::getMemorySize(paddedWidth, paddedHeight, 1, pixelFormat);
    uint8_t* blocks = new uint8_t[size];
    const uint32_t blocksWide = paddedWidth / 4;
    dds_converter_detail::forEachBlockRow(blocksWide, paddedHeight / 4, threadCount, [&](uint32_t by) {
        uint8_t tile[64];
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            // Padding repeats the edge texels, so the block fits the real ones.
            bool hasZeroAlpha = false;
            for (uint32_t y = 0; y < 4; ++y)
            {
                uint32_t sy = std::min(by * 4 + y, height - 1);
                for (uint32_t x = 0; x < 4; ++x)
                {
                    uint32_t sx = std::min(bx * 4 + x, width - 1);
                    std::memcpy(tile + 4 * (4 * y + x), data + 4 * (size_t(sy) * width + sx), 4);
                    hasZeroAlpha = hasZeroAlpha || tile[4 * (4 * y + x) + 3] == 0;
                }
            }
            uint8_t* block = blocks + 16 * (size_t(by) * blocksWide + bx);
            // Three-channel profiles ignore alpha: the blocks stay opaque.
            if (settings.channels == 3)
                for (uint32_t t = 0; t < 16; ++t)
                    tile[4 * t + 3] = 255;
            encodeBC7Block(tile, block, profile);
            if (settings.preferZeroAlpha && hasZeroAlpha && settings.channels == 4)
                dds_converter_detail::keepZeroAlpha(tile, block);
        }
    });
    *outData = blocks;
    *outSize = size;
    return true;
}

bool DDSConverter::encodeBlocks(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                                PixelFormat pixelFormat, uint32_t quality, uint8_t** outData, uint32_t* outSize,
                                uint32_t threadCount)
{
    if (dataType != IDT_UNSIGNED_BYTE && dataType != IDT_SIGNED_HALF)
    {
        Log::getInstance().printError("Error: Invalid input datatype passed to DDS Converter (CMP).\n");
        return false;
    }
    if (pixelFormat != PF_BC1 && pixelFormat != PF_BC3 && pixelFormat != PF_BC4 && pixelFormat != PF_BC4S &&
        pixelFormat != PF_BC5 && pixelFormat != PF_BC5S && pixelFormat != PF_BC6)
    {
        Log::getInstance().printError("Error: Invalid format passed to DDS Converter (CMP).\n");
        return false;
    }
    const uint32_t size = dds_converter_detail::compressedSize(width, height, pixelFormat);
    int32_t code = size == 0 ? 2 : 0;
    uint8_t* blocks = nullptr;
    if (code == 0)
    {
        blocks = new uint8_t[size];
        code = dds_converter_detail::runKit(data, dataType, width, height, pixelFormat, quality, threadCount,
                                                   blocks);
    }
    if (code != 0)
    {
        delete[] blocks;
        Log::getInstance().printError("Error: DDS converter (CMP) failed (error code: %d)\n", code);
        return false;
    }
    *outData = blocks;
    *outSize = size;
    return true;
}
