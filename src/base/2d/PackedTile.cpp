#include "base/2d/PackedTile.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "base/2d/BitmapTile.h"
#include "base/2d/TiledBitmap.h"
#include "base/misc/BitStream.h"
#include "base/misc/Log.h"
#include "base/misc/SmallVector.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PerformanceCounter.h"

namespace packed_tile_detail
{
// Per-thread scratch: values of one channel piece, and the stream (or a decoded tile image).
struct PackScratch
{
    SmallVector<uint8_t, 1> bytes;
};
thread_local PackScratch* tValueScratch = nullptr;
thread_local PackScratch* tStreamScratch = nullptr;

uint8_t* getScratch(PackScratch*& scratch, uint32_t bytes)
{
    if (scratch == nullptr)
    {
        scratch = new PackScratch();
        ThreadLocalUtil::addDeleter(scratch);
    }
    scratch->bytes.reserve(bytes);
    return scratch->bytes.data();
}

// Worst case of one piece's header: palette mode with 15 entries of 8 bits, 137 bits.
constexpr uint32_t MAX_PIECE_HEADER_BYTES = 18;

// Bits needed for v: 0 for 0, 1 for 1, 2 for 2..3, ...
inline uint32_t bitsOf(uint32_t v)
{
    return v == 0 ? 0u : 32u - uint32_t(__builtin_clz(v));
}

// Bits to index count entries: 0 for one, 1 for two, 2 for three or four, ...
inline uint32_t indexBits(uint32_t count)
{
    return count <= 1 ? 0u : bitsOf(count - 1);
}

class BitWriter
{
public:
    explicit BitWriter(uint8_t* out) : mStart(out), mOut(out) {}

    void write(uint32_t value, uint32_t count)
    {
        if (count == 0)
            return;
        mAccumulator |= uint64_t(value & TileBitField::lowMask(count)) << mBits;
        mBits += count;
        while (mBits >= 8)
        {
            *mOut++ = uint8_t(mAccumulator);
            mAccumulator >>= 8;
            mBits -= 8;
        }
    }

    void align()
    {
        if (mBits > 0)
        {
            *mOut++ = uint8_t(mAccumulator);
            mAccumulator = 0;
            mBits = 0;
        }
    }

    // Byte-aligned payload: count values of k bits.
    void writePayload8(const uint8_t* values, uint32_t count, uint32_t k)
    {
        if (k == 0)
            return;
        if (k == 8)
        {
            std::memcpy(mOut, values, count);
            mOut += count;
            return;
        }
        for (uint32_t i = 0; i < count; i += 16)
        {
            // A group of 16 values takes exactly 2k bytes, so groups stay byte-aligned.
            __m128i packed = packBitFields(values + i, k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mOut), packed);
            mOut += 2 * k;
        }
    }

    void writePayload16(const uint16_t* values, uint32_t count, uint32_t k)
    {
        if (k == 0)
            return;
        if (k == 16)
        {
            std::memcpy(mOut, values, size_t(count) * 2);
            mOut += size_t(count) * 2;
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
            write(values[i], k);
        align();
    }

    uint32_t getSize() const { return uint32_t(mOut - mStart); }

private:
    uint8_t* mStart;
    uint8_t* mOut;
    uint64_t mAccumulator = 0;
    uint32_t mBits = 0;
};

class BitReader
{
public:
    BitReader(const uint8_t* data, uint32_t size) : mData(data), mSizeBits(uint64_t(size) * 8) {}

    uint32_t read(uint32_t count)
    {
        if (count == 0)
            return 0;
        if (mPosition + count > mSizeBits)
        {
            mOverrun = true;
            mPosition = mSizeBits;
            return 0;
        }
        uint64_t value = 0;
        uint64_t firstByte = mPosition >> 3;
        uint64_t lastByte = (mPosition + count - 1) >> 3;
        for (uint64_t b = firstByte; b <= lastByte; ++b)
            value |= uint64_t(mData[b]) << ((b - firstByte) * 8);
        value >>= (mPosition & 7);
        mPosition += count;
        return uint32_t(value & TileBitField::lowMask(count));
    }

    void align() { mPosition = (mPosition + 7) & ~uint64_t(7); }

    // The next bytes of a byte-aligned payload, or null when the stream ends before them.
    const uint8_t* take(uint64_t bytes)
    {
        align();
        if (mPosition + bytes * 8 > mSizeBits)
        {
            mOverrun = true;
            mPosition = mSizeBits;
            return nullptr;
        }
        const uint8_t* p = mData + (mPosition >> 3);
        mPosition += bytes * 8;
        return p;
    }

    bool hasOverrun() const { return mOverrun; }

private:
    const uint8_t* mData;
    uint64_t mSizeBits;
    uint64_t mPosition = 0;
    bool mOverrun = false;
};

void encode8(BitWriter& writer, uint8_t* values, uint32_t count, uint32_t n)
{
    uint32_t minimum = 255, maximum = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        minimum = std::min<uint32_t>(minimum, values[i]);
        maximum = std::max<uint32_t>(maximum, values[i]);
    }
    uint8_t present[256] = {};
    uint32_t distinct = 1u << n;
    if (n >= 2)
    {
        for (uint32_t i = 0; i < count; ++i)
            present[values[i]] = 1;
        distinct = 0;
        for (uint32_t v = 0; v < 256; ++v)
            distinct += present[v];
    }
    const uint32_t a = indexBits(distinct);
    const uint32_t f = bitsOf(maximum - minimum);
    const uint32_t hasMinimum = minimum != 0 ? 1 : 0;

    if (a <= 4 && f > a)
    {
        uint8_t indexOf[256];
        uint32_t entries[16];
        uint32_t size = 0;
        for (uint32_t v = 0; v < 256; ++v)
        {
            if (present[v] != 0)
            {
                indexOf[v] = uint8_t(size);
                entries[size++] = v;
            }
        }
        writer.write(1, 1);
        writer.write(size - 1, 4);
        writer.write(f - 1, 3);
        writer.write(hasMinimum, 1);
        if (hasMinimum != 0)
            writer.write(minimum, n);
        for (uint32_t e = 1; e < size; ++e)
            writer.write(entries[e] - minimum, f);
        writer.align();
        for (uint32_t i = 0; i < count; ++i)
            values[i] = indexOf[values[i]];
        writer.writePayload8(values, count, a);
        return;
    }
    if (f == n)
    {
        writer.write(0, 2);
        writer.align();
        writer.writePayload8(values, count, n);
        return;
    }
    writer.write(0, 1);
    writer.write(1, 1);
    writer.write(f, 3);
    writer.write(hasMinimum, 1);
    if (hasMinimum != 0)
        writer.write(minimum, n);
    writer.align();
    for (uint32_t i = 0; i < count; ++i)
        values[i] = uint8_t(values[i] - minimum);
    writer.writePayload8(values, count, f);
}

void encode16(BitWriter& writer, uint16_t* values, uint32_t count, uint32_t n)
{
    uint32_t minimum = 0xFFFF, maximum = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        minimum = std::min<uint32_t>(minimum, values[i]);
        maximum = std::max<uint32_t>(maximum, values[i]);
    }
    const uint32_t f = bitsOf(maximum - minimum);
    if (f == n)
    {
        writer.write(0, 1);
        writer.align();
        writer.writePayload16(values, count, n);
        return;
    }
    const uint32_t hasMinimum = minimum != 0 ? 1 : 0;
    writer.write(1, 1);
    writer.write(f, 4);
    writer.write(hasMinimum, 1);
    if (hasMinimum != 0)
        writer.write(minimum, n);
    writer.align();
    for (uint32_t i = 0; i < count; ++i)
        values[i] = uint16_t(values[i] - minimum);
    writer.writePayload16(values, count, f);
}

// Payload of count k-bit values into out, each plus the offset (modulo 2^8 or 2^16 by the caller).
bool readPayload(BitReader& reader, uint32_t count, uint32_t k, uint16_t* out)
{
    if (k == 0)
    {
        std::memset(out, 0, size_t(count) * 2);
        reader.align();
        return true;
    }
    const uint8_t* bytes = reader.take((uint64_t(count) * k + 7) / 8);
    if (bytes == nullptr)
        return false;
    if (k <= 8 && count % 16 == 0)
    {
        alignas(16) uint8_t group[16];
        for (uint32_t i = 0; i < count; i += 16)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(group), unpackBitFields(bytes + (i / 16) * 2 * k, k));
            for (uint32_t j = 0; j < 16; ++j)
                out[i + j] = group[j];
        }
        return true;
    }
    BitReader payload(bytes, uint32_t((uint64_t(count) * k + 7) / 8));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint16_t(payload.read(k));
    return true;
}

bool decode8(BitReader& reader, uint16_t* out, uint32_t count, uint32_t n)
{
    if (reader.read(1) != 0)
    {
        uint32_t size = reader.read(4) + 1;
        uint32_t f = reader.read(3) + 1;
        uint32_t minimum = reader.read(1) != 0 ? reader.read(n) : 0;
        uint16_t entries[16] = {};
        entries[0] = uint16_t(minimum);
        for (uint32_t e = 1; e < size; ++e)
            entries[e] = uint16_t((reader.read(f) + minimum) & 0xFFu);
        if (!readPayload(reader, count, indexBits(size), out))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = entries[out[i] & 15];
        return !reader.hasOverrun();
    }
    uint32_t k = n;
    uint32_t minimum = 0;
    if (reader.read(1) != 0)
    {
        k = reader.read(3);
        minimum = reader.read(1) != 0 ? reader.read(n) : 0;
    }
    if (!readPayload(reader, count, k, out))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint16_t((out[i] + minimum) & 0xFFu);
    return !reader.hasOverrun();
}

bool decode16(BitReader& reader, uint16_t* out, uint32_t count, uint32_t n)
{
    uint32_t k = n;
    uint32_t minimum = 0;
    if (reader.read(1) != 0)
    {
        k = reader.read(4);
        minimum = reader.read(1) != 0 ? reader.read(n) : 0;
    }
    if (!readPayload(reader, count, k, out))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint16_t(out[i] + minimum);
    return !reader.hasOverrun();
}

struct Piece
{
    uint32_t firstBit;
    uint32_t width;
};

// The pieces a channel is coded in: one up to 16 bits, else the low d bits and the rest.
uint32_t channelPieces(const TiledBitmapInfo& info, uint32_t channel, Piece* pieces)
{
    uint32_t first = info.channelFirstBit[channel];
    uint32_t w = info.channelWidth[channel];
    if (w <= 16)
    {
        pieces[0] = {first, w};
        return 1;
    }
    uint32_t d = w < 22 ? 5 : w - 16;
    pieces[0] = {first, d};
    pieces[1] = {first + d, w - d};
    return 2;
}

void storeWidened(void* target, uint32_t format, uint32_t count, const uint16_t* values)
{
    switch (format)
    {
    case FMT_RAW_8BPP:
        for (uint32_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(target)[i] = uint8_t(values[i]);
        break;
    case FMT_RAW_16BPP:
        std::memcpy(target, values, size_t(count) * 2);
        break;
    default:
        for (uint32_t i = 0; i < count; ++i)
            static_cast<uint32_t*>(target)[i] = values[i];
        break;
    }
}

// Decodes the whole stream into an image in the bitmap's storage format.
bool decodeImage(const TiledBitmapInfo& info, const PackedTile& packed, void* image)
{
    const uint32_t count = info.pixelsPerTile;
    uint16_t* values = reinterpret_cast<uint16_t*>(getScratch(tValueScratch, count * 2 + 16));
    BitReader reader(packed.bytes, packed.size);
    bool first = true;
    for (uint32_t channel = 0; channel < info.channelCount; ++channel)
    {
        Piece pieces[2];
        uint32_t pieceCount = channelPieces(info, channel, pieces);
        for (uint32_t p = 0; p < pieceCount; ++p)
        {
            bool ok = pieces[p].width <= 8 ? decode8(reader, values, count, pieces[p].width)
                                           : decode16(reader, values, count, pieces[p].width);
            if (!ok)
                return false;
            if (first)
                storeWidened(image, info.storageFormat, count, values);
            else
                TileBitField::insert16(image, info.storageFormat, count, pieces[p].firstBit, pieces[p].width, values);
            first = false;
        }
    }
    if (first)
        std::memset(image, 0, info.bytesPerTile);
    return true;
}

uint32_t pixelIndex(const TiledBitmapInfo& info, uint32_t block, uint32_t lane)
{
    uint32_t blocksPerRow = uint32_t(info.tileWidth) >> 2;
    uint32_t x = (block % blocksPerRow) * 4 + (lane & 3);
    uint32_t y = (block / blocksPerRow) * 4 + (lane >> 2);
    return (y << info.log2TileWidth) + x;
}

// Sets every pixel not marked in the block masks from the image source, or to value when constant
// is set.
void selectUnwritten(BitmapTile& tile, const void* source, bool constant, uint32_t value)
{
    const TiledBitmapInfo& info = *tile.info;
    for (uint32_t block = 0; block < info.blocksPerTile; ++block)
    {
        uint32_t mask = tile.blockMasks != nullptr ? tile.blockMasks[block] : 0u;
        if (mask == 0xFFFFu)
            continue;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            if ((mask >> lane) & 1u)
                continue;
            uint32_t index = pixelIndex(info, block, lane);
            switch (tile.format)
            {
            case FMT_RAW_8BPP:
                static_cast<uint8_t*>(tile.data)[index] =
                    constant ? uint8_t(value) : static_cast<const uint8_t*>(source)[index];
                break;
            case FMT_RAW_16BPP:
                static_cast<uint16_t*>(tile.data)[index] =
                    constant ? uint16_t(value) : static_cast<const uint16_t*>(source)[index];
                break;
            default:
                static_cast<uint32_t*>(tile.data)[index] =
                    constant ? value : static_cast<const uint32_t*>(source)[index];
                break;
            }
        }
    }
}
}

PackedTile* packTile(const BitmapTile& tile, const PackedTile* previous)
{
    using namespace packed_tile_detail;
    const TiledBitmapInfo& info = *tile.info;
    const uint32_t count = info.pixelsPerTile;
    uint8_t* values = getScratch(tValueScratch, std::max(info.bytesPerTile, count * 2) + 16);
    uint8_t* stream = getScratch(tStreamScratch, info.packedTileBound + 2 * MAX_PIECE_HEADER_BYTES *
                                                                            TiledBitmapInfo::MAX_CHANNELS);
    BitWriter writer(stream);
    for (uint32_t channel = 0; channel < info.channelCount; ++channel)
    {
        Piece pieces[2];
        uint32_t pieceCount = channelPieces(info, channel, pieces);
        for (uint32_t p = 0; p < pieceCount; ++p)
        {
            // The tile's channel reads give a tile without data the default value.
            if (pieces[p].width <= 8)
            {
                tile.readChannel8(pieces[p].firstBit, pieces[p].width, values);
                encode8(writer, values, count, pieces[p].width);
            }
            else
            {
                uint16_t* wide = reinterpret_cast<uint16_t*>(values);
                tile.readChannel16(pieces[p].firstBit, pieces[p].width, wide);
                encode16(writer, wide, count, pieces[p].width);
            }
        }
    }
    const uint32_t size = writer.getSize();
    if (previous != nullptr && previous->size == size && std::memcmp(previous->bytes, stream, size) == 0)
        return nullptr;

    auto* packed = new PackedTile();
    packed->bytes = new uint8_t[size == 0 ? 1 : size];
    std::memcpy(packed->bytes, stream, size);
    packed->size = size;
    packed->tileIndex = tile.key & info.tileIndexMask;
    packed->stamp = int64_t(queryPerformanceCounter());
    packed->serial = 0;
    return packed;
}

bool unpackTile(BitmapTile& tile, const PackedTile& packed)
{
    using namespace packed_tile_detail;
    const TiledBitmapInfo& info = *tile.info;
    if (tile.data == nullptr)
        tile.data = BitmapTile::allocateData(info.bytesPerTile);
    tile.format = info.storageFormat;
    tile.packedSerial = packed.serial;
    if (decodeImage(info, packed, tile.data))
        return true;

    Log::getInstance().printError("Error: Packed tile %u of bitmap '%s' is truncated (%u bytes)\n", packed.tileIndex,
                                  info.name.c_str(), packed.size);
    BitmapTile::freeData(tile.data);
    tile.data = nullptr;
    tile.format = FMT_NO_DATA;
    tile.fillDefault();
    return false;
}

uint64_t mergePackedTile(BitmapTile& tile, const PackedTile& packed)
{
    using namespace packed_tile_detail;
    const TiledBitmapInfo& info = *tile.info;
    if (tile.data == nullptr || tile.format == FMT_NO_DATA)
    {
        // Nothing of the tile's own to keep.
        unpackTile(tile, packed);
        return packed.serial;
    }
    void* image = getScratch(tStreamScratch, info.bytesPerTile + 16);
    if (!decodeImage(info, packed, image))
    {
        // The tile keeps its own values: nothing it holds is replaced by garbage.
        Log::getInstance().printError("Error: Packed tile %u of bitmap '%s' is truncated (%u bytes)\n",
                                      packed.tileIndex, info.name.c_str(), packed.size);
        return packed.serial;
    }
    selectUnwritten(tile, image, false, 0);
    tile.packedSerial = packed.serial;
    return packed.serial;
}

void resetUnwrittenPixels(BitmapTile& tile, uint32_t value)
{
    if (tile.data == nullptr || tile.format == FMT_NO_DATA)
        return;
    packed_tile_detail::selectUnwritten(tile, nullptr, true, value);
}
