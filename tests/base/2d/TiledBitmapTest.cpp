#include "base/2d/TiledBitmap.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MemoryTiledBitmap.h"
#include "base/2d/BitmapTile.h"
#include "support/CaptureLogSink.h"

namespace tiled_bitmap_test
{
struct ChannelCase
{
    uint32_t bits;
    std::vector<uint8_t> widths;
    std::vector<std::pair<uint32_t, uint32_t>> expected; // first bit, width
};

class RecordingListener : public TiledBitmap::DirtyListener
{
public:
    void onBitmapDeleted(TiledBitmap*) override { ++deleted; }
    void onBitmapDirty(TiledBitmap*, uint32_t, uint32_t, uint32_t, uint32_t, uint64_t tag, uint8_t extra) override
    {
        ++dirty;
        lastTag = tag;
        lastExtra = extra;
    }
    int deleted = 0;
    int dirty = 0;
    uint64_t lastTag = 0;
    uint8_t lastExtra = 0;
};

class RecordingCacheListener : public TiledBitmap::CacheListener
{
public:
    void onBitmapDeleted(TiledBitmap*) override { ++deleted; }
    void onTileCommitted(TiledBitmap*, uint32_t, uint32_t, uint32_t, BitmapTile*, BitmapTileCache*) override
    {
        ++committed;
    }
    void onTilesInvalidated(TiledBitmap*, uint32_t tx0, uint32_t ty0, uint32_t tx1, uint32_t ty1) override
    {
        rect = {tx0, ty0, tx1, ty1};
    }
    int deleted = 0;
    int committed = 0;
    std::vector<uint32_t> rect;
};
}

TEST(TiledBitmap, LayoutOfTiledGrid)
{
    MemoryTiledBitmap bitmap(1024, 1024, 32, 8);
    const TiledBitmapInfo& info = bitmap.getInfo();
    EXPECT_EQ(info.tilesX, 32u);
    EXPECT_EQ(info.tilesY, 32u);
    EXPECT_EQ(info.tileCount, 1024u);
    EXPECT_EQ(info.codeLength, 22u);
    EXPECT_EQ(info.tileIndexMask, 0x3FFu);
    EXPECT_EQ(info.blocksPerTile, 64u);
    EXPECT_EQ(info.tileKeyCode & info.tileIndexMask, 0u);
    EXPECT_EQ(info.getTileKey(3, 2), info.tileKeyCode | (2u * 32 + 3));

    MemoryTiledBitmap single(32, 32, 32, 8);
    EXPECT_EQ(single.getInfo().codeLength, 32u);
    EXPECT_EQ(single.getInfo().tileIndexMask, 0u);
}

TEST(TiledBitmap, ChannelSplitAndStorageFormat)
{
    const tiled_bitmap_test::ChannelCase cases[] = {
        {12, {4, 4}, {{0, 4}, {4, 4}, {8, 4}}},
        {8, {3, 9}, {{0, 3}, {3, 5}}},
        {8, {}, {{0, 8}}},
        {24, {8, 8}, {{0, 8}, {8, 8}, {16, 8}}},
        {32, {1, 1, 1, 1, 1, 1, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 25}}},
    };
    for (const auto& c : cases)
    {
        MemoryTiledBitmap bitmap(64, 64, 32, c.bits, 0, c.widths.data(), uint32_t(c.widths.size()));
        const TiledBitmapInfo& info = bitmap.getInfo();
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(info.channelCount, c.expected.size());
        uint32_t packedBytes = 0;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(info.channelFirstBit[i], c.expected[i].first);
            EXPECT_EQ(info.channelWidth[i], c.expected[i].second);
            EXPECT_EQ(info.channelShiftedMask[i], TileBitField::lowMask(c.expected[i].second) << c.expected[i].first);
            packedBytes += ((c.expected[i].second * 1024 + 7) >> 3) + 6;
        }
        EXPECT_EQ(info.packedTileBound, packedBytes + 32);
    }

    const std::pair<uint32_t, uint32_t> formats[] = {
        {1, FMT_RAW_8BPP}, {5, FMT_RAW_8BPP}, {8, FMT_RAW_8BPP}, {9, FMT_RAW_16BPP},
        {16, FMT_RAW_16BPP}, {17, FMT_RAW_32BPP}, {32, FMT_RAW_32BPP}};
    for (const auto& [bits, format] : formats)
    {
        MemoryTiledBitmap bitmap(64, 64, 32, bits);
        EXPECT_EQ(bitmap.getInfo().storageFormat, format) << bits;
        EXPECT_EQ(bitmap.getInfo().valueMask, bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1) << bits;
    }
}

TEST(TiledBitmap, UnusableLayoutIsRejectedWithoutTiles)
{
    const uint32_t layouts[][4] = {
        // width, height, tile size, bits
        {96, 64, 32, 8},  // three tile columns
        {64, 64, 24, 8},  // tile side not a power of two
        {16, 16, 4, 8},   // 16 pixels per tile
        {16, 16, 32, 8},  // smaller than one tile
        {64, 64, 32, 0},  // no bits
        {64, 64, 32, 33}, // too many bits
    };
    for (const auto& l : layouts)
    {
        testutil::CaptureLogSink log;
        MemoryTiledBitmap bitmap(l[0], l[1], l[2], l[3]);
        EXPECT_TRUE(log.contains("Error: TiledBitmap 'memory': unusable layout")) << l[0] << " " << l[2];
        EXPECT_EQ(bitmap.getInfo().tileCount, 0u);
        EXPECT_EQ(bitmap.getInfo().tilesX, 0u);
    }
}

// Codes and unique indices are process-wide; a child process started for this test alone sees the
// registry as a program sees it at start-up, whatever ran before in this one.
TEST(TiledBitmapDeathTest, IdentitiesOfAFreshProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<MemoryTiledBitmap>> bitmaps;
            std::string text = "codes";
            for (int i = 0; i < 5; ++i)
            {
                bitmaps.push_back(std::make_unique<MemoryTiledBitmap>(1024, 1024, 32, 8));
                char code[16];
                std::snprintf(code, sizeof(code), " %08X", bitmaps.back()->getInfo().tileKeyCode);
                text += code;
            }
            text += " hashes " + std::to_string(bitmaps[0]->getInfo().assocHash) + " " +
                    std::to_string(bitmaps[1]->getInfo().assocHash);
            bitmaps[0].reset();
            bitmaps.push_back(std::make_unique<MemoryTiledBitmap>(1024, 1024, 32, 8));
            char again[64];
            std::snprintf(again, sizeof(again), " reused %u %08X", uint32_t(bitmaps.back()->getInfo().uniqueIndex),
                          bitmaps.back()->getInfo().tileKeyCode);
            text += again;
            bitmaps.push_back(std::make_unique<MemoryTiledBitmap>(1024, 1024, 32, 8));
            text += " next " + std::to_string(bitmaps.back()->getInfo().uniqueIndex);
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        "codes 00000000 80000000 40000000 20000000 10000000 hashes 18316 52983 reused 0 00000000 next 5");
}

TEST(TiledBitmap, ReleasedCodeLeavesOtherCodesAndIsHandedOutAgain)
{
    PrefixCodeTree tree;
    std::vector<uint32_t> codes;
    for (int i = 0; i < 4; ++i)
        codes.push_back(PrefixCodeTree::allocate(tree.getRoot(), 3)->code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x00000000u, 0x80000000u, 0x40000000u, 0x20000000u}));
    tree.releaseCode(0x40000000u);
    // The freed branch is gone; the next allocation of that length takes the first free code.
    EXPECT_EQ(tree.getRoot()->left->right, nullptr);
    EXPECT_EQ(PrefixCodeTree::allocate(tree.getRoot(), 3)->code, 0x40000000u);
    // Exhaustion: a one-bit code space holds two codes.
    PrefixCodeTree small;
    EXPECT_NE(PrefixCodeTree::allocate(small.getRoot(), 1), nullptr);
    EXPECT_NE(PrefixCodeTree::allocate(small.getRoot(), 1), nullptr);
    EXPECT_EQ(PrefixCodeTree::allocate(small.getRoot(), 1), nullptr);
}

TEST(TiledBitmap, ReLaidBitmapKeepsItsIndexAndTradesItsCode)
{
    MemoryTiledBitmap bitmap(1024, 1024, 32, 8);
    const uint16_t index = bitmap.getInfo().uniqueIndex;
    bitmap.initialize("again", 64, 64, 32, 32, 8, 8, 0, nullptr, 0);
    EXPECT_EQ(bitmap.getInfo().uniqueIndex, 0u);
    bitmap.assignBitmapId();
    EXPECT_EQ(bitmap.getInfo().uniqueIndex, index);
    EXPECT_EQ(bitmap.getInfo().codeLength, 30u);
    MemoryTiledBitmap other(1024, 1024, 32, 8);
    const uint32_t prefix = ~0u << 10;
    EXPECT_NE(other.getInfo().tileKeyCode & prefix, bitmap.getInfo().tileKeyCode & prefix);
    EXPECT_NE(other.getInfo().uniqueIndex, index);
}

TEST(TiledBitmap, KeysOfLiveBitmapsNeverCollide)
{
    // Bitmaps of different tile counts: no key of one may equal a key of another.
    std::vector<std::unique_ptr<MemoryTiledBitmap>> bitmaps;
    const uint32_t sizes[] = {1024, 32, 256, 64, 2048, 32};
    for (uint32_t size : sizes)
        bitmaps.push_back(std::make_unique<MemoryTiledBitmap>(size, size, 32, 8));
    for (size_t a = 0; a < bitmaps.size(); ++a)
    {
        for (size_t b = a + 1; b < bitmaps.size(); ++b)
        {
            const TiledBitmapInfo& ia = bitmaps[a]->getInfo();
            const TiledBitmapInfo& ib = bitmaps[b]->getInfo();
            uint32_t shorter = std::min(ia.codeLength, ib.codeLength);
            uint32_t prefixMask = shorter == 0 ? 0 : ~0u << (32 - shorter);
            EXPECT_NE(ia.tileKeyCode & prefixMask, ib.tileKeyCode & prefixMask) << a << " " << b;
        }
    }
}

TEST(TiledBitmap, MarkDirtyFiltersListenersByValueFlagAndBitMask)
{
    // 8 bits, of which the low 6 carry the value and bits 6..7 are state bits.
    MemoryTiledBitmap bitmap(64, 64, 32, 8);
    bitmap.initialize("state", 64, 64, 32, 32, 8, 6, 0, nullptr, 0);
    bitmap.assignBitmapId();
    tiled_bitmap_test::RecordingListener valueOnly, stateBit;
    bitmap.addDirtyListener(&valueOnly, true, 0);
    bitmap.addDirtyListener(&stateBit, false, 0x80);

    bitmap.markDirty(5, 5, 5, 9, 0xFF, 1, true, 0); // empty rectangle
    EXPECT_EQ(valueOnly.dirty + stateBit.dirty, 0);

    bitmap.markDirty(0, 0, 4, 4, 0x80, 7, false, 3);
    EXPECT_EQ(valueOnly.dirty, 0);
    EXPECT_EQ(stateBit.dirty, 1);
    EXPECT_EQ(stateBit.lastTag, 7u);
    EXPECT_EQ(stateBit.lastExtra, 3u);

    bitmap.markDirty(0, 0, 4, 4, 0x01, 0, false, 0); // a value bit makes it a value change
    EXPECT_EQ(valueOnly.dirty, 1);
    EXPECT_EQ(stateBit.dirty, 1);

    // A second registration keeps the first entry's flag and mask.
    tiled_bitmap_test::RecordingListener twice;
    bitmap.addDirtyListener(&twice, false, 0x40);
    bitmap.addDirtyListener(&twice, true, 0xFF);
    bitmap.markDirty(0, 0, 4, 4, 0x01, 0, false, 0);
    EXPECT_EQ(twice.dirty, 0);
    bitmap.removeDirtyListener(&valueOnly);
    bitmap.removeDirtyListener(&stateBit);
    bitmap.removeDirtyListener(&twice);
}

TEST(TiledBitmap, CommitAndDeletionNotifications)
{
    tiled_bitmap_test::RecordingListener deletedListener, dirtyListener;
    tiled_bitmap_test::RecordingCacheListener cacheListener;
    {
        MemoryTiledBitmap bitmap(128, 64, 32, 8);
        bitmap.addDeletedListener(&deletedListener);
        bitmap.addDeletedListener(&deletedListener);
        bitmap.addDirtyListener(&dirtyListener, true, 0);
        bitmap.addCacheListener(&cacheListener);

        std::unique_ptr<BitmapTile> tile(bitmap.createTile(bitmap.getInfo().getTileKey(3, 1), true));
        EXPECT_EQ(tile->tileX, 3u);
        EXPECT_EQ(tile->tileY, 1u);
        EXPECT_EQ(tile->format, uint32_t(FMT_RAW_8BPP));
        bitmap.commitTile(tile.get(), nullptr); // nothing changed: no store, no notification
        EXPECT_EQ(bitmap.mStores.load(), 0);
        EXPECT_EQ(cacheListener.committed, 0);

        tile->allocateBlockMasks();
        tile->changedBits = 1;
        bitmap.commitTile(tile.get(), nullptr);
        EXPECT_EQ(bitmap.mStores.load(), 1);
        EXPECT_EQ(cacheListener.committed, 1);
        EXPECT_EQ(tile->changedBits, 0u);
        EXPECT_EQ(tile->blockMasks, nullptr);

        bitmap.invalidateCachedTiles(33, 0, 65, 40);
        EXPECT_EQ(cacheListener.rect, (std::vector<uint32_t>{1, 0, 3, 2}));

        bitmap.notifyDeletedListeners();
        bitmap.notifyDeletedListeners(); // the lists are empty now
    }
    EXPECT_EQ(deletedListener.deleted, 1);
    EXPECT_EQ(dirtyListener.deleted, 1);
    EXPECT_EQ(cacheListener.deleted, 1);
}

TEST(TiledBitmap, DumpPrintsLayoutAndIdentity)
{
    const uint8_t widths[] = {4, 4};
    MemoryTiledBitmap bitmap(64, 32, 32, 12, 7, widths, 2);
    testutil::CaptureLogSink log;
    bitmap.dump();
    char code[64];
    std::snprintf(code, sizeof(code), "Prefix-free Code: %08X / 00000001\n", bitmap.getInfo().tileKeyCode);
    EXPECT_EQ(log.all(), std::string("Class: MemoryTiledBitmap\nName: memory\nSize: 64 x 32 (2 x 1 tiles, each 32 x 32)\n"
                                     "Bits: 12 [0:3], [4:7], [8:11]Default value: 7\n"
                                     "Storage format: FMT_RAW_16BPP\n\nUnique Index: ") +
                             std::to_string(bitmap.getInfo().uniqueIndex) + "\nAssoc Hash: " +
                             std::to_string(bitmap.getInfo().assocHash) + "\n" + code);
}
