#include "base/2d/BitmapTile.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "MemoryTiledBitmap.h"

namespace bitmap_tile_test
{
// A tile of its own bitmap (32 x 32 tiles), with data in the storage format.
struct TileFixture
{
    TileFixture(uint32_t bits, uint32_t defaultValue = 0) : bitmap(64, 64, 32, bits, defaultValue)
    {
        tile.reset(bitmap.createTile(bitmap.getInfo().getTileKey(0, 0), false));
    }
    void giveData()
    {
        tile->fillDefault();
        tile->allocateBlockMasks();
    }
    MemoryTiledBitmap bitmap;
    std::unique_ptr<BitmapTile> tile;
};

constexpr uint32_t ALL = 0xFFFFFFFFu;
}

TEST(BitmapTile, FillDefaultTruncatesOnceToStorageWidth)
{
    bitmap_tile_test::TileFixture f(16, 0x12345);
    f.tile->fillDefault();
    EXPECT_EQ(f.tile->format, uint32_t(FMT_RAW_16BPP));
    EXPECT_EQ(f.tile->getValue(0, 0), 0x2345u);
    EXPECT_EQ(f.tile->getValue(31, 31), 0x2345u);
    void* data = f.tile->data;
    f.tile->setValue(1, 1, 7);
    f.tile->fillDefault(); // has data: nothing happens
    EXPECT_EQ(f.tile->data, data);
    EXPECT_EQ(f.tile->getValue(1, 1), 7u);
}

TEST(BitmapTile, SetValueMasksAndMarksOnlyChanges)
{
    bitmap_tile_test::TileFixture f(12);
    f.giveData();
    f.tile->setValue(5, 6, 0xFABC); // above the 12-bit value mask
    EXPECT_EQ(f.tile->getValue(5, 6), 0xABCu);
    EXPECT_EQ(f.tile->changedBits, 0xABCu);
    // Block (1, 1) of 8 per row, pixel (1, 2) inside it.
    EXPECT_EQ(f.tile->blockMasks[1 * 8 + 1], 1u << (2 * 4 + 1));

    f.tile->changedBits = 0;
    f.tile->blockMasks[9] = 0;
    f.tile->setValue(5, 6, 0xABC); // same value
    EXPECT_EQ(f.tile->changedBits, 0u);
    EXPECT_EQ(f.tile->blockMasks[9], 0u);
}

TEST(BitmapTile, ChannelWritesReplaceOnlyTheirField)
{
    bitmap_tile_test::TileFixture f(12);
    f.giveData();
    const uint32_t count = f.bitmap.getInfo().pixelsPerTile;
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint16_t*>(f.tile->data)[i] = uint16_t(0xA5A + i % 3);
    std::vector<uint8_t> in(count);
    for (uint32_t i = 0; i < count; ++i)
        in[i] = uint8_t(0xF0 | (i & 0xF));
    f.tile->writeChannel8(4, 4, in.data(), 0x0F);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t old = 0xA5A + i % 3;
        ASSERT_EQ(static_cast<uint16_t*>(f.tile->data)[i], (old & 0xF0F) | ((i & 0xF) << 4)) << i;
    }
    EXPECT_EQ(f.tile->changedBits, 0xF0u);

    // The whole value through writeChannel16 is writeAll16: masked to the width.
    std::vector<uint16_t> wide(count, 0xFFFF);
    f.tile->changedBits = 0;
    f.tile->writeChannel16(0, 12, wide.data(), 0x12345);
    EXPECT_EQ(f.tile->getValue(3, 3), 0xFFFu);
    EXPECT_EQ(f.tile->changedBits, 0x2345u);
}

TEST(BitmapTile, ChannelReadsShiftMaskAndSaturate)
{
    bitmap_tile_test::TileFixture f(16);
    f.giveData();
    const uint32_t count = f.bitmap.getInfo().pixelsPerTile;
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint16_t*>(f.tile->data)[i] = 0x01FF;
    std::vector<uint8_t> out8(count);
    std::vector<uint16_t> out16(count);
    struct Case
    {
        uint32_t firstBit, width, expect8, expect16;
    };
    const Case cases[] = {
        {0, 8, 0xFF, 0xFF}, {8, 8, 0x01, 0x01}, {0, 9, 0xFF, 0x1FF}, // 9 bits saturate in a byte
        {0, 16, 0xFF, 0x1FF}, {4, 4, 0xF, 0xF}, {16, 8, 0, 0},      // shift past the lane: 0
    };
    for (const Case& c : cases)
    {
        f.tile->readChannel8(c.firstBit, c.width, out8.data());
        f.tile->readChannel16(c.firstBit, c.width, out16.data());
        EXPECT_EQ(out8[count - 1], c.expect8) << c.firstBit << ":" << c.width;
        EXPECT_EQ(out16[0], c.expect16) << c.firstBit << ":" << c.width;
    }

    // A tile without data reads as the default value's field.
    bitmap_tile_test::TileFixture empty(16, 0x1234);
    empty.tile->readChannel8(4, 8, out8.data());
    EXPECT_EQ(out8[5], 0x23u);
}

TEST(BitmapTile, BlockReadsByLevel)
{
    bitmap_tile_test::TileFixture f(32);
    f.giveData();
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            f.tile->setValue(x, y, 10 + x + 100 * y);
    uint32_t lanes[16];
    f.tile->readBlock(2, 0, 0, lanes);
    EXPECT_EQ(lanes[0], 12u);
    EXPECT_EQ(lanes[3], 15u);
    EXPECT_EQ(lanes[15], 315u);
    f.tile->readBlock(2, 0, 1, lanes);
    const uint32_t level1[16] = {12, 12, 13, 13, 12, 12, 13, 13, 112, 112, 113, 113, 112, 112, 113, 113};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(lanes[i], level1[i]) << i;
    f.tile->readBlock(2, 0, 2, lanes);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(lanes[i], 12u);

    // Only the selected lanes are replaced.
    uint32_t masks[16] = {};
    masks[5] = bitmap_tile_test::ALL;
    uint32_t out[16];
    for (uint32_t i = 0; i < 16; ++i)
        out[i] = 999;
    f.tile->readBlockMasked(0, 0, 0, out, masks);
    EXPECT_EQ(out[5], 10u + 1 + 100);
    EXPECT_EQ(out[4], 999u);

    bitmap_tile_test::TileFixture empty(8, 77);
    for (uint32_t level = 0; level < 3; ++level)
    {
        empty.tile->readBlock(4, 4, level, lanes);
        for (uint32_t i = 0; i < 16; ++i)
            ASSERT_EQ(lanes[i], 77u);
    }
}

TEST(BitmapTile, MaskedBlockWriteMarksSelectedLanesEvenWithoutChange)
{
    bitmap_tile_test::TileFixture f(8, 3);
    f.giveData();
    uint32_t in[16], masks[16] = {};
    for (uint32_t i = 0; i < 16; ++i)
        in[i] = 3; // equal to the stored default
    masks[5] = bitmap_tile_test::ALL;
    f.tile->writeBlockMasked(4, 8, in, masks);
    EXPECT_EQ(f.tile->blockMasks[2 * 8 + 1], 1u << 5);
    EXPECT_EQ(f.tile->changedBits, 0u);

    in[5] = 0x1F0; // above the 8-bit mask
    f.tile->writeBlockMasked(4, 8, in, masks);
    EXPECT_EQ(f.tile->getValue(5, 9), 0xF0u);
    EXPECT_EQ(f.tile->getValue(4, 8), 3u);
    EXPECT_EQ(f.tile->changedBits, 0xF3u);
}
