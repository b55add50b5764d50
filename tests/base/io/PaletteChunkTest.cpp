// Palette-compressed chunks: form changes on write, compaction and bit-field writes, checked
// against a plain array of the cells.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/io/PaletteChunk.h"

namespace
{
// Owns the current chunk and a reference copy of every cell.
class ChunkUnderTest
{
public:
    ChunkUnderTest(uint32_t indexBits, uint32_t valueWidth, std::vector<uint16_t> palette)
        : mValueWidth(valueWidth),
          mChunk(PaletteChunk::create(indexBits, valueWidth, palette.data(), static_cast<uint32_t>(palette.size()))),
          mCells(PaletteChunk::NUM_CELLS, (palette.empty() || indexBits > 2 || indexBits >= valueWidth) ? 0 : palette[0])
    {
    }
    ~ChunkUnderTest() { PaletteChunk::destroy(mChunk); }

    // Returns whether the chunk was replaced.
    bool set(uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value)
    {
        PaletteChunk* next = mChunk->set(cell, shift, mask, value);
        uint32_t full = (1u << mValueWidth) - 1;
        mCells[cell] = ((mCells[cell] & ~(mask << shift)) | ((value & mask) << shift)) & full;
        bool replaced = next != mChunk;
        if (replaced)
            PaletteChunk::destroy(mChunk);
        mChunk = next;
        return replaced;
    }
    bool setFull(uint32_t cell, uint32_t value) { return set(cell, 0, (1u << mValueWidth) - 1, value); }
    bool compact()
    {
        PaletteChunk* next = mChunk->compact();
        bool replaced = next != mChunk;
        if (replaced)
            PaletteChunk::destroy(mChunk);
        mChunk = next;
        return replaced;
    }
    void expectCells() const
    {
        for (uint32_t cell = 0; cell < PaletteChunk::NUM_CELLS; ++cell)
            ASSERT_EQ(mChunk->getFullValue(cell), mCells[cell]) << "cell " << cell;
    }
    std::vector<uint16_t> palette() const
    {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < mChunk->getPaletteCount(); ++i)
            out.push_back(mChunk->getPaletteEntry(i));
        return out;
    }
    PaletteChunk* chunk() const { return mChunk; }

private:
    uint32_t mValueWidth;
    PaletteChunk* mChunk;
    std::vector<uint32_t> mCells;
};

TEST(PaletteChunk, WidensFromOneValueToPaletteToRawAsValuesDiversify)
{
    ChunkUnderTest t(0, 4, {5});
    EXPECT_EQ(t.chunk()->getMemorySize(), 32u);
    EXPECT_FALSE(t.setFull(100, 5));
    EXPECT_EQ(t.chunk()->getIndexBits(), 0u);

    EXPECT_TRUE(t.setFull(3, 7));
    EXPECT_EQ(t.chunk()->getIndexBits(), 1u);
    EXPECT_EQ(t.palette(), (std::vector<uint16_t>{5, 7}));
    EXPECT_EQ(t.chunk()->getMemorySize(), 160u);
    t.expectCells();

    EXPECT_TRUE(t.setFull(1000, 9));
    EXPECT_EQ(t.chunk()->getIndexBits(), 2u);
    EXPECT_EQ(t.palette(), (std::vector<uint16_t>{5, 7, 9}));
    EXPECT_FALSE(t.setFull(1023, 11));
    EXPECT_EQ(t.chunk()->getMemorySize(), 288u);
    t.expectCells();

    EXPECT_TRUE(t.setFull(512, 13));
    EXPECT_TRUE(t.chunk()->isRaw());
    EXPECT_EQ(t.chunk()->getIndexBits(), 4u);
    EXPECT_EQ(t.chunk()->getMemorySize(), 32u + 128u * 4u);
    t.expectCells();
}

TEST(PaletteChunk, NarrowValueWidthsSkipFormsNoNarrowerThanRaw)
{
    struct Case
    {
        uint32_t valueWidth;
        std::vector<uint32_t> writes;  // values written to cells 0, 1, 2, ...
        std::vector<uint32_t> indexBitsAfter;
    };
    const Case cases[] = {
        {1, {0, 1}, {0, 1}},        // 0 bits, then raw (1 bit)
        {2, {0, 1, 2}, {0, 1, 2}},  // 0 bits, 1 bit, then raw (2 bits)
        {3, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.valueWidth);
        ChunkUnderTest t(0, c.valueWidth, {0});
        for (size_t i = 0; i < c.writes.size(); ++i)
        {
            t.setFull(static_cast<uint32_t>(i), c.writes[i]);
            EXPECT_EQ(t.chunk()->getIndexBits(), c.indexBitsAfter[i]) << "after write " << i;
            t.expectCells();
        }
        EXPECT_TRUE(t.chunk()->isRaw());
    }
}

TEST(PaletteChunk, ValueFFFFNeverMatchesAnUnusedPaletteEntry)
{
    // Unused entries hold 0xFFFF. Matching a written 0xFFFF against one would leave the cell
    // pointing at an entry that the next new value takes over, silently changing that cell.
    struct Case
    {
        uint32_t indexBits;
        std::vector<uint16_t> palette;
    };
    const Case cases[] = {{0, {5}}, {1, {5}}, {2, {5, 6}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.indexBits);
        ChunkUnderTest t(c.indexBits, 16, c.palette);
        t.setFull(10, 0xFFFF);
        t.setFull(20, 7);
        t.setFull(30, 8);
        t.expectCells();
        EXPECT_EQ(t.chunk()->getFullValue(10), 0xFFFFu);
        t.compact();
        t.expectCells();
    }
}

TEST(PaletteChunk, CompactChoosesTheNarrowestForm)
{
    ChunkUnderTest t(3, 8, {});
    EXPECT_TRUE(t.chunk()->isRaw());
    EXPECT_TRUE(t.compact());  // all zero
    EXPECT_EQ(t.chunk()->getIndexBits(), 0u);
    EXPECT_FALSE(t.compact());

    ChunkUnderTest two(3, 8, {});
    two.setFull(1, 200);
    EXPECT_TRUE(two.compact());
    EXPECT_EQ(two.chunk()->getIndexBits(), 1u);
    EXPECT_EQ(two.palette(), (std::vector<uint16_t>{0, 200}));
    two.expectCells();
    EXPECT_FALSE(two.compact());

    ChunkUnderTest five(3, 8, {});
    for (uint32_t i = 0; i < 5; ++i)
        five.setFull(i, i * 10);
    EXPECT_FALSE(five.compact());
    EXPECT_TRUE(five.chunk()->isRaw());

    // A 2-bit chunk that lost all but two of its values goes back to 1 bit.
    ChunkUnderTest shrink(2, 8, {1, 2, 3});
    shrink.setFull(0, 2);
    shrink.setFull(1, 3);
    for (uint32_t i = 0; i < 2; ++i)
        shrink.setFull(i, 1);
    shrink.setFull(5, 3);
    EXPECT_TRUE(shrink.compact());
    EXPECT_EQ(shrink.chunk()->getIndexBits(), 1u);
    EXPECT_EQ(shrink.palette(), (std::vector<uint16_t>{1, 3}));
    shrink.expectCells();
}

TEST(PaletteChunk, BitFieldWritesChangeOnlyTheirBits)
{
    // Writing a 2-bit field at shift 4 of an 8-bit value, in every form.
    for (uint32_t indexBits : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(indexBits);
        ChunkUnderTest t(indexBits, 8, {0xA5});
        if (indexBits == 3)
            t.setFull(7, 0xA5);
        t.set(7, 4, 0x3, 0x1);
        EXPECT_EQ(t.chunk()->getFullValue(7), 0x95u);
        EXPECT_EQ(t.chunk()->get(7, 4, 0x3), 0x1u);
        t.expectCells();
    }
    // A field mask reaching past the value never spills into the next raw cell.
    ChunkUnderTest raw(3, 4, {});
    raw.set(0, 2, 0xFF, 0xFF);
    EXPECT_EQ(raw.chunk()->getFullValue(1), 0u);
    EXPECT_EQ(raw.chunk()->getFullValue(0), 0xCu);
}

TEST(PaletteChunk, RandomWritesAlwaysReadBack)
{
    std::mt19937 random(11);
    for (uint32_t valueWidth : {1u, 2u, 5u, 16u})
    {
        SCOPED_TRACE(valueWidth);
        ChunkUnderTest t(0, valueWidth, {0});
        for (int i = 0; i < 3000; ++i)
        {
            uint32_t cell = random() % PaletteChunk::NUM_CELLS;
            // Few distinct values most of the time, so every form is visited.
            uint32_t value = (i < 2000 ? random() % 3 : random()) & ((1u << valueWidth) - 1);
            if (i % 2 == 0 && valueWidth == 16)
                value = 0xFFFF;
            t.setFull(cell, value);
            if (i % 500 == 0)
                t.compact();
        }
        t.expectCells();
        t.compact();
        t.expectCells();
    }
}
}

namespace
{
TEST(PaletteChunk, PaletteFormWithoutEntriesHoldsZeroLikeTheRawForm)
{
    // Cells start as entry 0; without a given palette that entry is 0, never the unused marker.
    for (uint32_t indexBits : {0u, 1u, 2u})
    {
        SCOPED_TRACE(indexBits);
        PaletteChunk* chunk = PaletteChunk::create(indexBits, 16, nullptr, 0);
        EXPECT_EQ(chunk->getPaletteCount(), 1u);
        EXPECT_EQ(chunk->getFullValue(17), 0u);
        PaletteChunk::destroy(chunk);
    }
}
}
