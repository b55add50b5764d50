#include "base/misc/BitStream.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace bit_stream_test
{
std::vector<uint8_t> bytesOf(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumBytesWritten());
}

std::vector<uint8_t> bytesOf(__m128i v)
{
    std::vector<uint8_t> out(16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v);
    return out;
}
}

TEST(BitStream, UnalignedWritesPackMostSignificantBitFirst)
{
    BitStream stream(512);
    uint8_t three = 0x05;
    uint8_t full = 0xFF;
    stream.writeBits(&three, 3, true);
    stream.writeBits(&full, 8, true);
    EXPECT_EQ(stream.getWriteOffset(), 11u);
    EXPECT_EQ(bit_stream_test::bytesOf(stream), (std::vector<uint8_t>{0xBF, 0xE0}));

    uint8_t value = 0;
    ASSERT_TRUE(stream.readBits(&value, 3, true));
    EXPECT_EQ(value, 0x05);
    ASSERT_TRUE(stream.readBits(&value, 8, true));
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(stream.getReadOffset(), 11u);
}

TEST(BitStream, PartialBytesFollowTheAlignmentFlag)
{
    // Left-aligned partial bytes take the high bits; stray low bits of the source must not leak
    // past the write offset into the next field.
    BitStream stream(4);
    uint8_t left = 0xBF; // high 3 bits 101, low bits set
    stream.writeBits(&left, 3, false);
    uint8_t zero = 0;
    stream.writeBits(&zero, 5, true);
    EXPECT_EQ(bit_stream_test::bytesOf(stream), (std::vector<uint8_t>{0xA0}));

    uint8_t value = 0;
    ASSERT_TRUE(stream.readBits(&value, 3, false));
    EXPECT_EQ(value, 0xA0);
}

TEST(BitStream, MultiByteValuesSurviveAnyBitOffset)
{
    for (uint32_t lead = 0; lead < 8; ++lead)
    {
        SCOPED_TRACE(lead);
        BitStream stream(2);
        uint8_t ones = 0xFF;
        stream.writeBits(&ones, lead, true);
        uint32_t word = 0x89ABCDEFu;
        uint16_t half = 0x1234;
        uint8_t flag = 1;
        stream.writeBits(&word, 32, true);
        stream.writeBits(&half, 16, true);
        stream.writeBits(&flag, 1, true);
        stream.writeBits(&word, 13, true); // 8 bits of 0xEF, then the low 5 bits of 0xCD

        uint8_t skipped = 0;
        ASSERT_TRUE(stream.readBits(&skipped, lead, true));
        uint32_t wordBack = 0;
        uint16_t halfBack = 0;
        uint8_t flagBack = 0;
        ASSERT_TRUE(stream.readUInt32(&wordBack));
        ASSERT_TRUE(stream.readUInt16(&halfBack));
        ASSERT_TRUE(stream.readBool(&flagBack));
        uint8_t tail[2] = {};
        ASSERT_TRUE(stream.readBits(tail, 13, true));
        EXPECT_EQ(wordBack, 0x89ABCDEFu);
        EXPECT_EQ(halfBack, 0x1234);
        EXPECT_EQ(flagBack, 1);
        EXPECT_EQ(tail[0], 0xEF);
        EXPECT_EQ(tail[1], 0x0D);
        EXPECT_EQ(stream.getReadOffset(), stream.getWriteOffset());
    }
}

TEST(BitStream, ShortReadsFailWithoutMoving)
{
    BitStream stream(8);
    uint32_t word = 0xFFFFFFFFu;
    stream.writeBits(&word, 31, true);

    uint32_t out = 0x12345678u;
    EXPECT_FALSE(stream.readUInt32(&out));
    EXPECT_EQ(stream.getReadOffset(), 0u);
    EXPECT_EQ(out, 0x12345678u);

    uint8_t skip = 0;
    ASSERT_TRUE(stream.readBits(&skip, 3, true));
    uint8_t bytes[4] = {};
    // The aligned read moves to the byte boundary first and keeps that move when it fails.
    EXPECT_FALSE(stream.readAlignedBytes(bytes, 4));
    EXPECT_EQ(stream.getReadOffset(), 8u);
    ASSERT_TRUE(stream.readAlignedBytes(bytes, 2));
    EXPECT_EQ(stream.getReadOffset(), 24u);

    uint8_t bit = 7;
    uint8_t rest = 0;
    ASSERT_TRUE(stream.readBits(&rest, 7, true));
    EXPECT_FALSE(stream.readBool(&bit));
    EXPECT_EQ(bit, 0);
}

TEST(BitStream, GrowthKeepsSpareRoomAndZeroes)
{
    BitStream stream(512);
    std::vector<uint8_t> ones(513, 0xFF);
    stream.writeBits(ones.data(), 4097, false);
    EXPECT_EQ(stream.getCapacityBits(), 1025u * 8);
    EXPECT_EQ(stream.getWriteOffset(), 4097u);
    // Bits past the write offset are zero, so later writes can OR into place.
    EXPECT_EQ(stream.getData()[512], 0x80);
    for (uint32_t i = 513; i < 1025; ++i)
        ASSERT_EQ(stream.getData()[i], 0) << i;

    BitStream empty(0);
    uint8_t a = 0x5A;
    empty.writeAlignedBytes(&a, 1);
    EXPECT_EQ(empty.getCapacityBits(), 513u * 8);
    EXPECT_EQ(empty.getData()[0], 0x5A);
}

// A write offset moved past the end covers the gap with zero bytes at once, so that reading up to
// it never leaves the buffer.
TEST(BitStream, WriteOffsetPastTheEndGrowsTheBufferWithZeroes)
{
    BitStream stream(4);
    uint8_t a = 0xFF;
    stream.writeBits(&a, 8, true);
    stream.setWriteOffset(100);
    EXPECT_EQ(stream.getCapacityBits(), (13u + 512u) * 8);
    stream.setReadOffset(8);
    std::vector<uint8_t> gap(12, 0xEE);
    ASSERT_TRUE(stream.readBits(gap.data(), 92, false));
    for (uint8_t byte : gap)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(stream.getData()[0], 0xFF);
    // Moving back keeps the buffer.
    stream.setWriteOffset(8);
    EXPECT_EQ(stream.getWriteOffset(), 8u);
    EXPECT_EQ(stream.getCapacityBits(), (13u + 512u) * 8);
}

TEST(BitStream, WrappedBytesAreReadInPlaceAndCopiedOnWrite)
{
    uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    {
        BitStream stream(bytes, sizeof(bytes));
        EXPECT_EQ(stream.getData(), bytes);
        EXPECT_EQ(stream.getWriteOffset(), 32u);
        EXPECT_EQ(stream.getCapacityBits(), 32u);
        uint16_t value = 0;
        ASSERT_TRUE(stream.readUInt16(&value));
        EXPECT_EQ(value, 0x2211);
        uint8_t extra = 0x55;
        stream.writeBits(&extra, 8, true);
        EXPECT_NE(stream.getData(), bytes);
        EXPECT_EQ(stream.getData()[3], 0x44);
        EXPECT_EQ(stream.getData()[4], 0x55);
        uint16_t rest = 0;
        ASSERT_TRUE(stream.readUInt16(&rest));
        EXPECT_EQ(rest, 0x4433);
    }
    // Neither changed nor freed by the stream.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
}

TEST(BitFields, PackAndUnpackRoundTripEveryWidth)
{
    uint8_t values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(bit_stream_test::bytesOf(packBitFields(values, 4)),
              (std::vector<uint8_t>{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}));

    for (uint32_t w = 1; w <= 8; ++w)
    {
        SCOPED_TRACE(w);
        uint8_t in[16];
        for (int i = 0; i < 16; ++i)
            in[i] = static_cast<uint8_t>((i * 37 + 11) & ((1u << w) - 1));
        std::vector<uint8_t> packed = bit_stream_test::bytesOf(packBitFields(in, w));
        // Field i at bit i*w, little-endian bit order.
        for (uint32_t i = 0; i < 16; ++i)
        {
            uint32_t field = 0;
            for (uint32_t b = 0; b < w; ++b)
            {
                uint32_t bit = i * w + b;
                field |= ((packed[bit / 8] >> (bit % 8)) & 1u) << b;
            }
            ASSERT_EQ(field, in[i]) << "field " << i;
        }
        for (uint32_t byte = 2 * w; byte < 16; ++byte)
            EXPECT_EQ(packed[byte], 0) << byte;
        EXPECT_EQ(bit_stream_test::bytesOf(unpackBitFields(packed.data(), w)), std::vector<uint8_t>(in, in + 16));
    }
}

TEST(BitFields, OutOfRangeWidthsGiveZeroAndWideValuesAreMasked)
{
    uint8_t values[16];
    std::memset(values, 0xFF, sizeof(values));
    std::vector<uint8_t> zero(16, 0);
    EXPECT_EQ(bit_stream_test::bytesOf(packBitFields(values, 0)), zero);
    EXPECT_EQ(bit_stream_test::bytesOf(packBitFields(values, 9)), zero);
    EXPECT_EQ(bit_stream_test::bytesOf(unpackBitFields(values, 0)), zero);
    EXPECT_EQ(bit_stream_test::bytesOf(unpackBitFields(values, 9)), zero);
    EXPECT_EQ(bit_stream_test::bytesOf(packBitFields(values, 8)), std::vector<uint8_t>(16, 0xFF));

    // 0xFF in a 2-bit field must not spill into its neighbours.
    std::vector<uint8_t> packed = bit_stream_test::bytesOf(packBitFields(values, 2));
    EXPECT_EQ(packed, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Only 2 x w bytes are read: a 4-byte source is enough for width 2.
    uint8_t small[4] = {0xE4, 0xE4, 0xE4, 0xE4}; // fields 0,1,2,3 repeated
    std::vector<uint8_t> unpacked = bit_stream_test::bytesOf(unpackBitFields(small, 2));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(unpacked[i], i % 4);
}
