// Run-length decoding into bytes and into packed bit arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/misc/PagedBitArray.h"
#include "base/misc/RLEUtil.h"
#include "support/CaptureLogSink.h"

namespace
{
std::vector<uint8_t> repeat(uint8_t value, size_t count)
{
    return std::vector<uint8_t>(count, value);
}

std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& encoded, uint32_t capacity = 4096)
{
    std::vector<uint8_t> out(capacity, 0xEE);
    uint32_t n = RLEUtil::decode(encoded.data(), static_cast<uint32_t>(encoded.size()), out.data(), capacity);
    out.resize(n);
    return out;
}

TEST(RLEUtil, DecodesRunsCountsAndSingleValues)
{
    struct Case
    {
        std::vector<uint8_t> encoded;
        std::vector<uint8_t> decoded;
    };
    const Case cases[] = {
        {{7}, {7}},
        {{7, 7}, {7, 7}},  // the count is missing at the end: no count
        {{7, 7, 0}, {7, 7}},
        {{7, 7, 3}, {7, 7, 7, 7, 7}},
        {{7, 7, 255, 0}, repeat(7, 257)},
        {{7, 7, 255, 1}, repeat(7, 258)},
        {{7, 7, 255, 255, 2}, repeat(7, 2 + 255 + 255 + 2)},
        {{7, 7, 0, 7}, {7, 7, 7}},  // the value after a run starts afresh
        {{7, 7, 0, 7, 7, 1}, {7, 7, 7, 7, 7}},
        {{0, 0, 2}, {0, 0, 0, 0}},  // the first value is never a run's second value
        {{1, 2, 2, 1, 3}, {1, 2, 2, 2, 3}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.encoded));
        EXPECT_EQ(decodeAll(c.encoded), c.decoded);
    }
}

TEST(RLEUtil, DecodeNeverWritesPastTheOutput)
{
    std::vector<uint8_t> encoded = {7, 7, 255, 255, 255, 10};
    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(RLEUtil::decode(encoded.data(), 6, out.data(), 10), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], 7);
    for (size_t i = 10; i < 16; ++i)
        EXPECT_EQ(out[i], 0xEE);
}

TEST(RLEUtil, DecodesBytesIntoPackedBits)
{
    // 3-bit values packed one after the other: the density-map reader's layout.
    std::vector<uint8_t> encoded = {5, 5, 2, 1, 6};
    PagedBitArray bits(3 * 6, true, false);
    EXPECT_EQ(RLEUtil::decodeToBitVector(encoded.data(), 5, 1, 3, 3, bits), 6u);
    const uint32_t expected[] = {5, 5, 5, 5, 1, 6};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(bits.readBits(3 * i, 3), expected[i]) << i;
}

TEST(RLEUtil, DecodesWordsWithMaximumCountChain)
{
    // 1 1 0xFFFF 2: two values, 65535 more, 2 more.
    std::vector<uint8_t> encoded = {1, 0, 1, 0, 0xFF, 0xFF, 2, 0};
    uint32_t total = 2 + 65535 + 2;
    PagedBitArray bits(total * 16, true, false);
    EXPECT_EQ(RLEUtil::decodeToBitVector(encoded.data(), 8, 2, 16, 16, bits), total);
    EXPECT_EQ(bits.readBits(0, 16), 1u);
    EXPECT_EQ(bits.readBits((total - 1) * 16, 16), 1u);

    // Stride wider than the value: the bits between values stay untouched.
    std::vector<uint8_t> words = {0x34, 0x12, 0xCD, 0xAB};
    PagedBitArray wide(2 * 20, true, true);
    EXPECT_EQ(RLEUtil::decodeToBitVector(words.data(), 4, 2, 20, 16, wide), 2u);
    EXPECT_EQ(wide.readBits(0, 20), 0xF1234u);
    EXPECT_EQ(wide.readBits(20, 20), 0xFABCDu);
}

TEST(RLEUtil, DecodingStopsAtTheEndOfTheBitArray)
{
    // A stream that claims more values than the array holds must not write past it.
    std::vector<uint8_t> encoded = {3, 3, 255, 255, 255, 255};
    PagedBitArray bits(100 * 2, false, false);
    EXPECT_EQ(RLEUtil::decodeToBitVector(encoded.data(), 6, 1, 2, 2, bits), 100u);
    EXPECT_EQ(bits.readBits(99 * 2, 2), 3u);
}

TEST(RLEUtil, OtherElementWidthsDecodeNothing)
{
    testutil::CaptureLogSink log;
    std::vector<uint8_t> encoded = {1, 2, 3, 4, 5, 6};
    PagedBitArray bits(64, true, false);
    EXPECT_EQ(RLEUtil::decodeToBitVector(encoded.data(), 6, 3, 8, 8, bits), 0u);
    EXPECT_EQ(bits.readBits(0, 32), 0u);
    EXPECT_EQ(log.all(), "Error: RLEUtil: decoding to BitVector is only supported with input char width 1 or 2\n"
                         "  src/base/misc/RLEUtil (106)");
}
}

namespace rle_encoder_test
{
std::vector<uint8_t> encodeBytes(const std::vector<uint8_t>& values)
{
    RunLengthBuffer<uint8_t> out;
    RLEUtil::encodeRunLength8(values.data(), uint32_t(values.size()), out);
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getLength());
}

TEST(RLEEncoder, CodesPairsWithCountsAndContinuations)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> values;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"a run ended by another value", {5, 5, 5, 7}, {5, 5, 1, 7}},
        {"300 equal values", std::vector<uint8_t>(300, 9), {9, 9, 255, 43}},
        {"257 equal values", std::vector<uint8_t>(257, 9), {9, 9, 255, 0}},
        {"a pair at the end", {5, 5}, {5, 5, 0}},
        {"the value after a count starts afresh", {4, 4, 3, 3, 3}, {4, 4, 0, 3, 3, 1}},
        {"no repeats", {1, 2, 1, 2}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(encodeBytes(c.values), c.code) << c.what;
        std::vector<uint8_t> decoded(c.values.size() + 4, 0xEE);
        uint32_t written =
            RLEUtil::decode(c.code.data(), uint32_t(c.code.size()), decoded.data(), uint32_t(c.values.size()));
        EXPECT_EQ(written, c.values.size()) << c.what;
        EXPECT_TRUE(std::equal(c.values.begin(), c.values.end(), decoded.begin())) << c.what;
    }
}

TEST(RLEEncoder, BitArraysRoundTripInByteAndWordCode)
{
    for (uint32_t bits : {3u, 8u, 12u, 16u})
    {
        const uint32_t count = 70000;
        PagedBitArray array(count * bits, true, false);
        uint32_t state = 1;
        for (uint32_t n = 0; n < count; ++n)
        {
            // Long runs, short runs and noise.
            if (n % 1000 < 600)
                state = n / 1000;
            else if (n % 7 == 0)
                state = state * 1103515245u + 12345u;
            array.writeBits(n * bits, bits, (state >> 3) & ((1u << bits) - 1));
        }
        PagedBitArray decoded(count * bits, true, false);
        if (bits <= 8)
        {
            RunLengthBuffer<uint8_t> code;
            RLEUtil::encodeRunLengthBits(array, count, bits, bits, code);
            EXPECT_EQ(RLEUtil::decodeToBitVector(code.getData(), code.getByteLength(), 1, bits, bits, decoded), count);
        }
        else
        {
            RunLengthBuffer<uint16_t> code;
            RLEUtil::encodeRunLengthBits16(array, count, bits, bits, code);
            EXPECT_EQ(RLEUtil::decodeToBitVector(reinterpret_cast<const uint8_t*>(code.getData()),
                                                 code.getByteLength(), 2, bits, bits, decoded),
                      count);
        }
        for (uint32_t n = 0; n < count; ++n)
            ASSERT_EQ(decoded.readBits(n * bits, bits), array.readBits(n * bits, bits)) << bits << " bits, value " << n;
    }
}

TEST(RLEEncoder, BufferGrowsInSteps)
{
    RunLengthBuffer<uint16_t> buffer;
    buffer.push(1);
    EXPECT_EQ(buffer.getCapacity(), 64u);
    for (uint32_t i = 1; i < 1025; ++i)
        buffer.push(uint16_t(i));
    EXPECT_EQ(buffer.getCapacity(), 1024u + 1024u);
    EXPECT_EQ(buffer.getData()[1024], 1024u);
}
}
