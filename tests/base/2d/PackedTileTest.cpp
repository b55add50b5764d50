#include "base/2d/PackedTile.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MemoryTiledBitmap.h"
#include "base/2d/BitmapTile.h"
#include "support/CaptureLogSink.h"

namespace packed_tile_test
{
// A bitmap laid out with one tile of the given size, and a tile of it with data.
struct PackFixture
{
    PackFixture(uint32_t tileWidth, uint32_t tileHeight, uint32_t bits, std::vector<uint8_t> widths = {},
                uint32_t defaultValue = 0)
        : bitmap(64, 64, 32, 8)
    {
        bitmap.initialize("packed", tileWidth, tileHeight, tileWidth, tileHeight, bits, bits, defaultValue,
                          widths.data(), uint32_t(widths.size()));
        bitmap.assignBitmapId();
        tile = newTile();
    }
    std::unique_ptr<BitmapTile> newTile()
    {
        std::unique_ptr<BitmapTile> t(bitmap.createTile(bitmap.getInfo().tileKeyCode, true));
        return t;
    }
    void fill(const std::function<uint32_t(uint32_t)>& value)
    {
        for (uint32_t i = 0; i < bitmap.getInfo().pixelsPerTile; ++i)
            tile->setValue(i & (bitmap.getInfo().tileWidth - 1u), i >> bitmap.getInfo().log2TileWidth, value(i));
    }
    std::vector<uint8_t> pack()
    {
        std::unique_ptr<PackedTile> packed(packTile(*tile, nullptr));
        return std::vector<uint8_t>(packed->bytes, packed->bytes + packed->size);
    }
    MemoryTiledBitmap bitmap;
    std::unique_ptr<BitmapTile> tile;
};

struct StreamCase
{
    const char* name;
    uint32_t bits;
    std::vector<uint8_t> widths;
    std::function<uint32_t(uint32_t)> value;
    std::vector<uint8_t> expected;
};

std::vector<uint8_t> withPayload(std::vector<uint8_t> header, uint8_t payloadByte, uint32_t count)
{
    header.insert(header.end(), count, payloadByte);
    return header;
}
}

TEST(PackedTile, StreamsOfEachCodecMode)
{
    using packed_tile_test::withPayload;
    const packed_tile_test::StreamCase cases[] = {
        {"palette", 8, {}, [](uint32_t i) { return std::vector<uint32_t>{3, 5, 6, 9}[i % 4]; },
         withPayload({0x47, 0x07, 0x34, 0x03}, 0xE4, 8)},
        {"constant", 8, {}, [](uint32_t) { return 200u; }, {0x22, 0x32}},
        {"raw 1-bit", 1, {}, [](uint32_t i) { return i & 1; }, withPayload({0x00}, 0xAA, 4)},
        {"16-bit offset", 12, {}, [](uint32_t i) { return 1000 + i % 4; }, withPayload({0x25, 0xFA, 0x00}, 0xE4, 8)},
        {"24-bit in 8 + 16", 24, {}, [](uint32_t) { return (1000u << 8) | 200u; }, {0x22, 0x32, 0x21, 0xFA, 0x00}},
        {"20-bit in 5 + 15", 20, {}, [](uint32_t) { return (1000u << 5) | 17u; }, {0x62, 0x04, 0x21, 0xFA, 0x00}},
        {"two channels", 12, {4}, [](uint32_t) { return 0x0A5u; }, {0x62, 0x01, 0xA2, 0x02}},
    };
    for (const auto& c : cases)
    {
        packed_tile_test::PackFixture f(8, 4, c.bits, c.widths);
        f.fill(c.value);
        EXPECT_EQ(f.pack(), c.expected) << c.name;
    }

    packed_tile_test::PackFixture offset(8, 4, 8);
    offset.fill([](uint32_t i) { return i; });
    std::vector<uint8_t> stream = offset.pack();
    ASSERT_EQ(stream.size(), 21u);
    EXPECT_EQ(stream[0], 0x16u);
    EXPECT_EQ(stream[1], 0x20u); // values 0 and 1 in 5 bits each: 00000 10000 ...
}

TEST(PackedTile, UnpackingAndPackingAgainGivesTheSameBytes)
{
    struct Layout
    {
        uint32_t bits;
        std::vector<uint8_t> widths;
    };
    const Layout layouts[] = {{1, {}},   {5, {}},     {8, {}},        {12, {4, 4}}, {16, {}},
                              {17, {}},  {20, {}},    {24, {8, 8}},   {32, {}},     {32, {1, 1, 1, 3, 9, 2, 4}},
                              {14, {7}}, {8, {2, 2}}, {30, {16, 12}}};
    std::mt19937 random(1234);
    for (const Layout& layout : layouts)
    {
        packed_tile_test::PackFixture f(32, 16, layout.bits, layout.widths);
        const uint32_t mask = f.bitmap.getInfo().valueMask;
        // Constant, a handful of values (palettes), a narrow range (offsets) and noise (raw).
        const std::function<uint32_t(uint32_t)> fills[] = {
            [](uint32_t) { return 0x5A5A5A5Au; },
            [&](uint32_t) { return std::vector<uint32_t>{0x01020304u, 0x0F0E0D0Cu, 0xF0F0F0F0u}[random() % 3]; },
            [&](uint32_t) { return 0x00808080u + (random() % 5) * 0x01010101u; },
            [&](uint32_t) { return uint32_t(random()); },
        };
        for (size_t k = 0; k < std::size(fills); ++k)
        {
            f.fill([&](uint32_t i) { return fills[k](i) & mask; });
            std::unique_ptr<PackedTile> packed(packTile(*f.tile, nullptr));
            ASSERT_NE(packed, nullptr);
            ASSERT_LE(packed->size, f.bitmap.getInfo().packedTileBound);
            packed->serial = 77;

            std::unique_ptr<BitmapTile> copy(f.bitmap.createTile(f.tile->key, false));
            ASSERT_TRUE(unpackTile(*copy, *packed));
            EXPECT_EQ(copy->packedSerial, 77u);
            EXPECT_EQ(std::memcmp(copy->data, f.tile->data, f.bitmap.getInfo().bytesPerTile), 0)
                << layout.bits << " fill " << k;
            std::unique_ptr<PackedTile> again(packTile(*copy, nullptr));
            ASSERT_EQ(again->size, packed->size) << layout.bits << " fill " << k;
            EXPECT_EQ(std::memcmp(again->bytes, packed->bytes, packed->size), 0) << layout.bits << " fill " << k;
            // Unchanged since the last packing: no new record.
            EXPECT_EQ(packTile(*copy, packed.get()), nullptr);
        }
    }
}

TEST(PackedTile, MergeKeepsWrittenPixelsAndTakesTheRestFromTheStream)
{
    packed_tile_test::PackFixture f(8, 4, 16); // two 4x4 blocks side by side
    f.fill([](uint32_t i) { return 1000 + i; });
    std::unique_ptr<PackedTile> packed(packTile(*f.tile, nullptr));
    packed->serial = 9;

    f.fill([](uint32_t) { return 5u; });
    f.tile->allocateBlockMasks();
    f.tile->blockMasks[0] = 0xFFFF; // fully written
    f.tile->blockMasks[1] = 0x0001; // only its top-left pixel
    EXPECT_EQ(mergePackedTile(*f.tile, *packed), 9u);
    EXPECT_EQ(f.tile->packedSerial, 9u);
    EXPECT_EQ(f.tile->getValue(0, 0), 5u);
    EXPECT_EQ(f.tile->getValue(3, 3), 5u);
    EXPECT_EQ(f.tile->getValue(4, 0), 5u);
    EXPECT_EQ(f.tile->getValue(5, 0), 1005u);
    EXPECT_EQ(f.tile->getValue(7, 3), 1000u + 31);

    f.tile->blockMasks[0] = 0;
    resetUnwrittenPixels(*f.tile, 0x12345);
    EXPECT_EQ(f.tile->getValue(2, 2), 0x2345u);
    EXPECT_EQ(f.tile->getValue(4, 0), 5u);
    EXPECT_EQ(f.tile->getValue(6, 1), 0x2345u);
}

TEST(PackedTile, TruncatedStreamIsRejectedWithDefaultValues)
{
    packed_tile_test::PackFixture f(8, 4, 8, {}, 33);
    f.fill([](uint32_t i) { return i * 7; });
    std::unique_ptr<PackedTile> packed(packTile(*f.tile, nullptr));
    packed->size -= 3;
    testutil::CaptureLogSink log;
    std::unique_ptr<BitmapTile> copy(f.bitmap.createTile(f.tile->key, false));
    EXPECT_FALSE(unpackTile(*copy, *packed));
    EXPECT_TRUE(log.contains("Error: Packed tile 0 of bitmap 'packed' is truncated"));
    EXPECT_EQ(copy->getValue(5, 2), 33u);

    // A merge keeps the tile's own values.
    f.tile->allocateBlockMasks();
    EXPECT_EQ(mergePackedTile(*f.tile, *packed), 0u);
    EXPECT_EQ(f.tile->getValue(5, 2), (2u * 8 + 5) * 7);
}

TEST(PackedTile, TileWithoutDataPacksAsTheDefaultValue)
{
    packed_tile_test::PackFixture f(8, 4, 12, {4}, 0x9A7);
    std::unique_ptr<BitmapTile> empty(f.bitmap.createTile(f.tile->key, false));
    std::unique_ptr<PackedTile> fromEmpty(packTile(*empty, nullptr));
    f.fill([](uint32_t) { return 0x9A7u; });
    EXPECT_EQ(packTile(*f.tile, fromEmpty.get()), nullptr);

    // Merging into a tile without data takes every pixel from the stream.
    fromEmpty->serial = 4;
    EXPECT_EQ(mergePackedTile(*empty, *fromEmpty), 4u);
    ASSERT_NE(empty->data, nullptr);
    EXPECT_EQ(empty->getValue(7, 3), 0x9A7u);
}
