#include "base/2d/BitmapTile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/2d/TiledBitmap.h"

// The per-pixel loops below are written branch-free over plain arrays so that the compiler turns
// them into 128-bit vector code (SSE2 is the baseline); whole-tile buffers are multiples of 16
// values.
namespace bitmap_tile_detail
{
template <typename S>
inline S* values(void* data)
{
    return static_cast<S*>(data);
}

template <typename S>
inline const S* values(const void* data)
{
    return static_cast<const S*>(data);
}

template <typename S, typename T>
void extractTyped(const S* source, uint32_t count, uint32_t firstBit, uint32_t width, T* out)
{
    constexpr uint32_t laneBits = sizeof(S) * 8;
    constexpr uint32_t targetMax = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    if (firstBit >= laneBits)
    {
        std::memset(out, 0, size_t(count) * sizeof(T));
        return;
    }
    const uint32_t mask = TileBitField::lowMask(width);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = (uint32_t(source[i]) >> firstBit) & mask;
        out[i] = T(v < targetMax ? v : targetMax);
    }
}

template <typename S, typename T>
void insertTyped(S* target, uint32_t count, uint32_t firstBit, uint32_t width, const T* in, uint32_t inMask,
                 uint32_t inMax)
{
    constexpr uint32_t laneBits = sizeof(S) * 8;
    if (firstBit >= laneBits)
        return;
    const S fieldMask = S((uint64_t(TileBitField::lowMask(width)) << firstBit) & (laneBits == 32 ? 0xFFFFFFFFull
                                                                                                : ((1ull << laneBits) - 1)));
    const S keepMask = S(~fieldMask);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = uint32_t(in[i]) & inMask;
        v = v < inMax ? v : inMax;
        target[i] = S((target[i] & keepMask) | (S(v << firstBit) & fieldMask));
    }
}

inline uint32_t readPixel(const BitmapTile& tile, uint32_t index)
{
    switch (tile.format)
    {
    case FMT_RAW_8BPP:
        return values<uint8_t>(tile.data)[index];
    case FMT_RAW_16BPP:
        return values<uint16_t>(tile.data)[index];
    case FMT_RAW_32BPP:
        return values<uint32_t>(tile.data)[index];
    default:
        return tile.info->defaultValue;
    }
}

inline void writePixel(BitmapTile& tile, uint32_t index, uint32_t value)
{
    switch (tile.format)
    {
    case FMT_RAW_8BPP:
        values<uint8_t>(tile.data)[index] = uint8_t(value);
        break;
    case FMT_RAW_16BPP:
        values<uint16_t>(tile.data)[index] = uint16_t(value);
        break;
    case FMT_RAW_32BPP:
        values<uint32_t>(tile.data)[index] = value;
        break;
    default:
        break;
    }
}

inline uint32_t storageMask(uint32_t format)
{
    return format == FMT_RAW_8BPP ? 0xFFu : format == FMT_RAW_16BPP ? 0xFFFFu : 0xFFFFFFFFu;
}

// Largest value an 8- or 16-bit channel buffer holds.
template <typename T>
constexpr uint32_t channelMax()
{
    return sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
}

template <typename T>
void extractAny(const void* source, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, T* out)
{
    switch (format)
    {
    case FMT_RAW_8BPP:
        extractTyped(values<uint8_t>(source), count, firstBit, width, out);
        break;
    case FMT_RAW_16BPP:
        if constexpr (sizeof(T) == 2)
        {
            if (firstBit == 0 && width >= 16)
            {
                std::memcpy(out, source, size_t(count) * 2);
                break;
            }
        }
        extractTyped(values<uint16_t>(source), count, firstBit, width, out);
        break;
    case FMT_RAW_32BPP:
        extractTyped(values<uint32_t>(source), count, firstBit, width, out);
        break;
    default:
        break;
    }
}

template <typename T>
void insertAny(void* target, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, const T* in)
{
    // 16-bit input is cut to the field width before 8-bit storage saturates it.
    const uint32_t inMask = sizeof(T) == 1 ? 0xFFu : TileBitField::lowMask(width) & 0xFFFFu;
    constexpr uint32_t inMax = channelMax<T>();
    switch (format)
    {
    case FMT_RAW_8BPP:
        insertTyped(values<uint8_t>(target), count, firstBit, width, in, inMask, 0xFFu);
        break;
    case FMT_RAW_16BPP:
        insertTyped(values<uint16_t>(target), count, firstBit, width, in, inMask, inMax);
        break;
    case FMT_RAW_32BPP:
        insertTyped(values<uint32_t>(target), count, firstBit, width, in, inMask, inMax);
        break;
    default:
        break;
    }
}

// Stores in AND mask into every value, saturated to the storage lane.
template <typename S, typename T>
void storeMasked(S* out, const T* in, uint32_t count, uint32_t mask)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = in[i] & mask;
        if constexpr (sizeof(S) < sizeof(T))
            out[i] = S(v < 0xFFu ? v : 0xFFu);
        else
            out[i] = S(v);
    }
}

template <typename T>
void readChannelAny(const BitmapTile& tile, uint32_t firstBit, uint32_t width, T* out)
{
    const uint32_t count = tile.info->pixelsPerTile;
    if (tile.format == FMT_NO_DATA)
    {
        constexpr uint32_t outMax = channelMax<T>();
        uint32_t v = firstBit >= 32 ? 0 : (tile.info->defaultValue >> firstBit) & TileBitField::lowMask(width);
        std::fill_n(out, count, T(v < outMax ? v : outMax));
        return;
    }
    extractAny(tile.data, tile.format, count, firstBit, width, out);
}

template <typename T>
void writeAllAny(BitmapTile& tile, uint32_t width, const T* in, uint32_t changed)
{
    tile.changedBits |= changed & channelMax<T>();
    if (tile.format == FMT_NO_DATA)
        return;
    const uint32_t count = tile.info->pixelsPerTile;
    const uint32_t mask = TileBitField::lowMask(width) & channelMax<T>();
    switch (tile.format)
    {
    case FMT_RAW_8BPP:
        storeMasked(values<uint8_t>(tile.data), in, count, mask);
        break;
    case FMT_RAW_16BPP:
        storeMasked(values<uint16_t>(tile.data), in, count, mask);
        break;
    default:
        storeMasked(values<uint32_t>(tile.data), in, count, mask);
        break;
    }
}

template <typename T>
void writeChannelAny(BitmapTile& tile, uint32_t firstBit, uint32_t width, const T* in, uint32_t changed)
{
    if (firstBit == 0 && width == tile.info->bits)
    {
        writeAllAny(tile, width, in, changed);
        return;
    }
    if (firstBit < 32)
        tile.changedBits |= ((changed & TileBitField::lowMask(width)) & channelMax<T>()) << firstBit;
    if (tile.format == FMT_NO_DATA)
        return;
    insertAny(tile.data, tile.format, tile.info->pixelsPerTile, firstBit, width, in);
}
}

namespace TileBitField
{
void extract8(const void* source, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, uint8_t* out)
{
    bitmap_tile_detail::extractAny(source, format, count, firstBit, width, out);
}

void extract16(const void* source, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width,
               uint16_t* out)
{
    bitmap_tile_detail::extractAny(source, format, count, firstBit, width, out);
}

void insert8(void* target, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width, const uint8_t* in)
{
    bitmap_tile_detail::insertAny(target, format, count, firstBit, width, in);
}

void insert16(void* target, uint32_t format, uint32_t count, uint32_t firstBit, uint32_t width,
              const uint16_t* in)
{
    bitmap_tile_detail::insertAny(target, format, count, firstBit, width, in);
}
}

void* BitmapTile::allocateData(uint32_t bytes)
{
    size_t rounded = (size_t(bytes) + 15) & ~size_t(15);
    return std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
}

void BitmapTile::freeData(void* block)
{
    std::free(block);
}

void BitmapTile::fillDefault()
{
    if (format != FMT_NO_DATA)
        return;
    const uint32_t count = info->pixelsPerTile;
    data = allocateData(info->bytesPerTile);
    format = info->storageFormat;
    const uint32_t value = info->defaultValue;
    switch (format)
    {
    case FMT_RAW_8BPP:
        std::memset(data, int(value & 0xFFu), count);
        break;
    case FMT_RAW_16BPP:
    {
        uint16_t* out = static_cast<uint16_t*>(data);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint16_t(value);
        break;
    }
    default:
    {
        uint32_t* out = static_cast<uint32_t*>(data);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = value;
        break;
    }
    }
}

void BitmapTile::allocateBlockMasks()
{
    if (blockMasks != nullptr)
        return;
    uint32_t bytes = uint32_t(info->blocksPerTile) * 2;
    blockMasks = static_cast<uint16_t*>(allocateData(bytes));
    std::memset(blockMasks, 0, (bytes + 15) & ~15u);
}

void BitmapTile::freeStorage()
{
    freeData(blockMasks);
    blockMasks = nullptr;
    freeData(data);
    data = nullptr;
}

uint32_t BitmapTile::getValue(uint32_t x, uint32_t y) const
{
    return bitmap_tile_detail::readPixel(*this, (y << info->log2TileWidth) + x);
}

void BitmapTile::setValue(uint32_t x, uint32_t y, uint32_t value)
{
    if (format == FMT_NO_DATA || data == nullptr)
        return;
    const uint32_t index = (y << info->log2TileWidth) + x;
    value &= info->valueMask & bitmap_tile_detail::storageMask(format);
    uint32_t old = bitmap_tile_detail::readPixel(*this, index);
    bitmap_tile_detail::writePixel(*this, index, value);
    uint32_t difference = old ^ value;
    if (difference == 0)
        return;
    if (blockMasks != nullptr)
        blockMasks[(y >> 2) * (info->tileWidth >> 2) + (x >> 2)] |= uint16_t(1u << ((y & 3) * 4 + (x & 3)));
    changedBits |= difference;
}

void BitmapTile::readChannel8(uint32_t firstBit, uint32_t width, uint8_t* out) const
{
    bitmap_tile_detail::readChannelAny(*this, firstBit, width, out);
}

void BitmapTile::readChannel16(uint32_t firstBit, uint32_t width, uint16_t* out) const
{
    bitmap_tile_detail::readChannelAny(*this, firstBit, width, out);
}

void BitmapTile::writeAll8(uint32_t width, const uint8_t* in, uint32_t changed)
{
    bitmap_tile_detail::writeAllAny(*this, width, in, changed);
}

void BitmapTile::writeAll16(uint32_t width, const uint16_t* in, uint32_t changed)
{
    bitmap_tile_detail::writeAllAny(*this, width, in, changed);
}

void BitmapTile::writeChannel8(uint32_t firstBit, uint32_t width, const uint8_t* in, uint32_t changed)
{
    bitmap_tile_detail::writeChannelAny(*this, firstBit, width, in, changed);
}

void BitmapTile::writeChannel16(uint32_t firstBit, uint32_t width, const uint16_t* in, uint32_t changed)
{
    bitmap_tile_detail::writeChannelAny(*this, firstBit, width, in, changed);
}

void BitmapTile::readBlock(uint32_t x, uint32_t y, uint32_t level, uint32_t* out) const
{
    static const uint32_t kAllLanes[16] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    readBlockMasked(x, y, level, out, kAllLanes);
}

namespace bitmap_tile_detail
{
// The block loops with the storage type fixed, so that no per-pixel format switch remains.
template <typename T, uint32_t Level>
void readBlockLevel(const T* values, uint32_t shift, uint32_t x, uint32_t y, uint32_t* lanes)
{
    for (uint32_t r = 0; r < 4; ++r)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            uint32_t px = Level == 0 ? x + c : Level == 1 ? x + c / 2 : x;
            uint32_t py = Level == 0 ? y + r : Level == 1 ? y + r / 2 : y;
            lanes[r * 4 + c] = values[(py << shift) + px];
        }
    }
}

template <typename T>
void readBlockTyped(const T* values, uint32_t shift, uint32_t x, uint32_t y, uint32_t level, uint32_t* lanes)
{
    if (level == 0)
        readBlockLevel<T, 0>(values, shift, x, y, lanes);
    else if (level == 1)
        readBlockLevel<T, 1>(values, shift, x, y, lanes);
    else
        readBlockLevel<T, 2>(values, shift, x, y, lanes);
}

template <typename T>
void writeBlockTyped(T* values, uint32_t shift, uint32_t x, uint32_t y, const uint32_t* in,
                     const uint32_t* laneMasks, uint32_t mask, uint32_t& selected, uint32_t& difference)
{
    for (uint32_t r = 0; r < 4; ++r)
    {
        T* row = values + ((y + r) << shift) + x;
        for (uint32_t c = 0; c < 4; ++c)
        {
            uint32_t lane = r * 4 + c;
            uint32_t select = uint32_t(int32_t(laneMasks[lane]) >> 31);
            uint32_t old = row[c];
            uint32_t value = ((in[lane] & mask) & select) | (old & ~select);
            row[c] = T(value);
            difference |= old ^ value;
            selected |= (select & 1u) << lane;
        }
    }
}
}

void BitmapTile::readBlockMasked(uint32_t x, uint32_t y, uint32_t level, uint32_t* out,
                                 const uint32_t* laneMasks) const
{
    uint32_t lanes[16];
    const uint32_t shift = info->log2TileWidth;
    switch (format)
    {
    case FMT_RAW_8BPP:
        bitmap_tile_detail::readBlockTyped(static_cast<const uint8_t*>(data), shift, x, y, level, lanes);
        break;
    case FMT_RAW_16BPP:
        bitmap_tile_detail::readBlockTyped(static_cast<const uint16_t*>(data), shift, x, y, level, lanes);
        break;
    case FMT_RAW_32BPP:
        bitmap_tile_detail::readBlockTyped(static_cast<const uint32_t*>(data), shift, x, y, level, lanes);
        break;
    default:
        for (uint32_t i = 0; i < 16; ++i)
            lanes[i] = info->defaultValue;
        break;
    }
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t select = uint32_t(int32_t(laneMasks[i]) >> 31);
        out[i] = (lanes[i] & select) | (out[i] & ~select);
    }
}

void BitmapTile::writeBlockMasked(uint32_t x, uint32_t y, const uint32_t* in, const uint32_t* laneMasks)
{
    if (format == FMT_NO_DATA || data == nullptr)
        return;
    const uint32_t shift = info->log2TileWidth;
    const uint32_t mask = info->valueMask & bitmap_tile_detail::storageMask(format);
    uint32_t selected = 0;
    uint32_t difference = 0;
    switch (format)
    {
    case FMT_RAW_8BPP:
        bitmap_tile_detail::writeBlockTyped(static_cast<uint8_t*>(data), shift, x, y, in, laneMasks, mask, selected,
                                            difference);
        break;
    case FMT_RAW_16BPP:
        bitmap_tile_detail::writeBlockTyped(static_cast<uint16_t*>(data), shift, x, y, in, laneMasks, mask, selected,
                                            difference);
        break;
    case FMT_RAW_32BPP:
        bitmap_tile_detail::writeBlockTyped(static_cast<uint32_t*>(data), shift, x, y, in, laneMasks, mask, selected,
                                            difference);
        break;
    default:
        return;
    }
    if (blockMasks != nullptr)
        blockMasks[(y >> 2) * (info->tileWidth >> 2) + (x >> 2)] |= uint16_t(selected);
    changedBits |= difference & info->valueMask;
}
