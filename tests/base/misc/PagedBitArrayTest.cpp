// Bit fields in the paged planar storage of density maps, across page boundaries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/misc/PagedBitArray.h"

namespace
{
// Reference model: one bit per bool.
struct BitModel
{
    std::vector<bool> bits;
    void write(uint32_t offset, uint32_t count, uint32_t value)
    {
        for (uint32_t i = 0; i < count; ++i)
            bits[offset + i] = ((value >> i) & 1) != 0;
    }
    uint32_t read(uint32_t offset, uint32_t count) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i)
            v |= uint32_t(bits[offset + i]) << i;
        return v;
    }
};

TEST(PagedBitArray, SizesPagesAndFill)
{
    PagedBitArray a(PagedBitArray::PAGE_SIZE * 8 + 1, true, true);
    EXPECT_EQ(a.getByteLength(), PagedBitArray::PAGE_SIZE + 1 + 3);
    EXPECT_EQ(a.getNumPages(), 2u);
    EXPECT_EQ(a.getPageLength(0), PagedBitArray::PAGE_SIZE);
    EXPECT_EQ(a.getPageLength(1), 4u);
    EXPECT_EQ(a.readWindow(0), 0xFFFFFFFFu);
    a.clear();
    EXPECT_EQ(a.readWindow(0), 0u);
    EXPECT_EQ(a.readWindow(PagedBitArray::PAGE_SIZE), 0u);
}

TEST(PagedBitArray, WindowsAtPageEndsHoldThreeBytes)
{
    PagedBitArray a(2 * PagedBitArray::PAGE_SIZE * 8, false, false);
    uint8_t* page0 = a.getPage(0);
    uint8_t* page1 = a.getPage(1);
    page0[PagedBitArray::PAGE_SIZE - 2] = 0x11;
    page0[PagedBitArray::PAGE_SIZE - 1] = 0x22;
    page1[0] = 0x33;
    page1[1] = 0x44;
    EXPECT_EQ(a.readWindow(PagedBitArray::PAGE_SIZE - 4), 0x22110000u);
    EXPECT_EQ(a.readWindow(PagedBitArray::PAGE_SIZE - 2), 0x332211u);
    EXPECT_EQ(a.readWindow(PagedBitArray::PAGE_SIZE - 1), 0x443322u);
}

TEST(PagedBitArray, FieldWritesMatchABitModelAcrossPages)
{
    const uint32_t numBits = 2 * PagedBitArray::PAGE_SIZE * 8 + 77;
    PagedBitArray a(numBits, true, false);
    BitModel model{std::vector<bool>(numBits, false)};
    std::mt19937 random(7);
    // Offsets near page ends are where a window is put together from two pages.
    std::vector<uint32_t> offsets;
    for (uint32_t page = 1; page <= 2; ++page)
        for (uint32_t back = 0; back < 40; ++back)
            offsets.push_back(page * PagedBitArray::PAGE_SIZE * 8 - back);
    for (int i = 0; i < 2000; ++i)
        offsets.push_back(random() % (numBits - 17));
    for (uint32_t offset : offsets)
    {
        uint32_t count = 1 + random() % 17;
        if (offset + count > numBits)
            continue;
        uint32_t value = random() & ((1u << count) - 1);
        a.writeBits(offset, count, value);
        model.write(offset, count, value);
        ASSERT_EQ(a.readBits(offset, count), value) << offset;
    }
    for (uint32_t offset = 0; offset + 16 <= numBits; offset += 13)
        ASSERT_EQ(a.readBits(offset, 16), model.read(offset, 16)) << offset;

    PagedBitArray copy(a);
    for (uint32_t offset = 0; offset + 16 <= numBits; offset += 13)
        ASSERT_EQ(copy.readBits(offset, 16), model.read(offset, 16)) << offset;
}

TEST(PagedBitArray, WritesAtTheEndStayInsideTheArray)
{
    // Not padded: the last value's window reaches past the array, which must read and stay zero.
    PagedBitArray a(20, false, false);
    a.writeBits(12, 8, 0xFF);
    EXPECT_EQ(a.readBits(12, 8), 0xFFu);
    EXPECT_EQ(a.readWindow(0), 0x0FF000u);
    a.writeBits(40, 8, 0xFF);  // beyond the array: ignored
    EXPECT_EQ(a.readWindow(2), 0x0Fu);
}
}
