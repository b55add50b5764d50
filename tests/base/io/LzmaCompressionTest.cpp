// Raw LZMA streams: the 5 property bytes, compress-if-smaller and a decoder that insists on the
// exact recorded size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/io/LzmaCompression.h"

namespace lzma_compression_test
{
std::vector<uint8_t> compressibleBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("struct Constants { float4 value; };\n"[i % 36]);
    return bytes;
}

std::vector<uint8_t> noiseBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

TEST(LzmaCompressionTest, RoundTripWithClassicPropertyBytes)
{
    std::vector<uint8_t> input = compressibleBytes(20000);
    uint8_t* compressed = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(compressLzmaIfSmaller(input.data(), static_cast<uint32_t>(input.size()), &compressed, &size));
    std::unique_ptr<uint8_t[]> owner(compressed);
    EXPECT_LT(size, 1000u);
    EXPECT_EQ(compressed[0], 0x5D);  // lc 3, lp 0, pb 2
    uint32_t dictionary = 0;
    std::memcpy(&dictionary, compressed + 1, 4);
    EXPECT_EQ(dictionary, 1u << 20);

    std::vector<uint8_t> output(input.size());
    ASSERT_TRUE(lzmaDecompress(compressed, size, output.data(), static_cast<uint32_t>(output.size())));
    EXPECT_EQ(output, input);
}

TEST(LzmaCompressionTest, IncompressibleDataIsNotKept)
{
    std::vector<uint8_t> input = noiseBytes(4000);
    uint8_t* compressed = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_FALSE(compressLzmaIfSmaller(input.data(), static_cast<uint32_t>(input.size()), &compressed, &size));
    EXPECT_EQ(compressed, nullptr);
    EXPECT_EQ(size, 0u);
    // compressLzma itself still succeeds within its bound.
    uint8_t* raw = nullptr;
    ASSERT_TRUE(compressLzma(input.data(), static_cast<uint32_t>(input.size()), &raw, &size));
    delete[] raw;
    EXPECT_LE(size, lzmaCompressBound(4000));
}

TEST(LzmaCompressionTest, SmallInputsAreKeptOnlyWhenTheyShrink)
{
    std::vector<uint8_t> equal(100, 0x42);
    uint8_t* compressed = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(compressLzmaIfSmaller(equal.data(), 100, &compressed, &size));
    std::unique_ptr<uint8_t[]> owner(compressed);
    EXPECT_LT(size, 100u);
    std::vector<uint8_t> output(100);
    ASSERT_TRUE(lzmaDecompress(compressed, size, output.data(), 100));
    EXPECT_EQ(output, equal);

    std::vector<uint8_t> random = noiseBytes(10);
    uint8_t* none = nullptr;
    EXPECT_FALSE(compressLzmaIfSmaller(random.data(), 10, &none, &size));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(LzmaCompressionTest, DecodeRefusesWrongSizesAndDamageWithoutOverrun)
{
    std::vector<uint8_t> input = compressibleBytes(5000);
    uint8_t* compressed = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(compressLzmaIfSmaller(input.data(), static_cast<uint32_t>(input.size()), &compressed, &size));
    std::vector<uint8_t> stream(compressed, compressed + size);
    delete[] compressed;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t outputSize;
    };
    std::vector<uint8_t> badProps = stream;
    badProps[0] = 225;
    std::vector<uint8_t> trailing = stream;
    trailing.push_back(0);
    std::vector<uint8_t> flipped = stream;
    flipped[stream.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"output larger than recorded", stream, 5001},
        {"output smaller than recorded", stream, 4999},
        {"stream cut short", std::vector<uint8_t>(stream.begin(), stream.end() - 8), 5000},
        {"only the properties", std::vector<uint8_t>(stream.begin(), stream.begin() + 5), 5000},
        {"fewer bytes than the properties", std::vector<uint8_t>(stream.begin(), stream.begin() + 3), 5000},
        {"invalid property byte", badProps, 5000},
        {"trailing input", trailing, 5000},
        {"damaged stream", flipped, 5000},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(c.outputSize + 16, 0xCD);
        bool ok = lzmaDecompress(c.data.data(), static_cast<uint32_t>(c.data.size()), out.data(), c.outputSize);
        // Without a checksum a flipped byte may still decode to the right size; it must not overrun.
        if (std::strcmp(c.what, "damaged stream") != 0)
        {
            EXPECT_FALSE(ok) << c.what;
        }
        for (size_t i = c.outputSize; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCD) << c.what << " wrote past the end at " << i;
    }
}
}
