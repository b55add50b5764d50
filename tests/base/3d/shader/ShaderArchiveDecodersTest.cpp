// The archive's own compression layers: dictionary tokens and context Huffman trees, including
// streams that would read or write outside their buffers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ShaderArchiveDictionary.h"
#include "base/3d/shader/ShaderArchiveTreeSet.h"

namespace shader_archive_decoders_test
{
// A dictionary whose entry i starts at byte i of an ascending byte sequence.
ShaderArchiveDictionary ascendingDictionary(uint32_t entries, uint32_t bytes)
{
    ShaderArchiveDictionary dictionary;
    for (uint32_t i = 0; i < bytes; ++i)
        dictionary.bytes.push_back(static_cast<uint8_t>(i));
    dictionary.entryOffsets.resize(entries);
    for (uint32_t i = 0; i < entries; ++i)
        dictionary.entryOffsets[i] = i % (bytes - 40);
    return dictionary;
}

TEST(ShaderArchiveDictionaryTest, TokensProduceTheirBytes)
{
    ShaderArchiveDictionary dictionary = ascendingDictionary(196609, 300);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> source;
        uint32_t length;
        uint32_t firstByte;
    };
    std::vector<uint8_t> literal128 = {0xFF};
    for (int i = 0; i < 128; ++i)
        literal128.push_back(static_cast<uint8_t>(200 - i));
    const Case cases[] = {
        {"one literal byte", {0x80, 0x42}, 1, 0x42},
        {"128 literal bytes", literal128, 128, 200},
        {"35 bytes of entry 5", {0x1F, 0x05, 0x00}, 35, 5},
        {"4 bytes of entry 196608", {0x60, 0x00, 0x00}, 4, 196608 % 260},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(c.length, 0xEE);
        uint32_t written = 0;
        ASSERT_TRUE(dictionary.decode(c.source.data(), static_cast<uint32_t>(c.source.size()), out.data(),
                                      c.length, &written))
            << c.what;
        EXPECT_EQ(written, c.length) << c.what;
        EXPECT_EQ(out[0], c.firstByte) << c.what;
    }
}

TEST(ShaderArchiveDictionaryTest, DamagedStreamsFailInsideTheirBuffers)
{
    ShaderArchiveDictionary dictionary = ascendingDictionary(10, 60);
    dictionary.entryOffsets[9] = 50;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> source;
        uint32_t destination;
    };
    const Case cases[] = {
        {"literal run past the source", {0x83, 1, 2}, 16},
        {"literal run past the destination", {0x83, 1, 2, 3, 4}, 3},
        {"reference cut after its token", {0x00, 0x01}, 16},
        {"entry beyond the table", {0x00, 0x0A, 0x00}, 16},
        {"copy past the dictionary bytes", {0x1F, 0x09, 0x00}, 64},
        {"copy past the destination", {0x1F, 0x01, 0x00}, 20},
    };
    for (const Case& c : cases)
    {
        // One guard byte after the destination must survive.
        std::vector<uint8_t> out(c.destination + 1, 0xAB);
        EXPECT_FALSE(dictionary.decode(c.source.data(), static_cast<uint32_t>(c.source.size()), out.data(),
                                       c.destination))
            << c.what;
        EXPECT_EQ(out.back(), 0xAB) << c.what;
    }
}

// Packs 9-bit entries the way the trees store them, with the trailing byte the reader needs.
std::vector<uint8_t> packEntries(const std::vector<uint32_t>& entries)
{
    std::vector<uint8_t> bytes((entries.size() * 9 + 7) / 8 + 2, 0);
    for (size_t k = 0; k < entries.size(); ++k)
    {
        for (uint32_t bit = 0; bit < 9; ++bit)
        {
            if ((entries[k] >> bit) & 1)
            {
                size_t at = k * 9 + bit;
                bytes[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
            }
        }
    }
    return bytes;
}

TEST(ShaderArchiveTreeSetTest, DecodesWithAndWithoutContexts)
{
    // One context: root inner node 0 with leaves 'a' (bit 0) and inner node 1; node 1 has 'b', 'c'.
    ShaderArchiveTreeSet single;
    single.nodeData = packEntries({256, 'a', 257, 'b', 'c'});
    single.contextOffsets = {0};
    // Bits: a=0, b=10, c=11 -> "abca" = 0 10 11 0 -> 0101 1000
    const uint8_t source[] = {0x58};
    uint8_t out[4] = {};
    ASSERT_TRUE(single.decode(source, 1, out, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "abca");

    // Two contexts keyed by the previous byte's low bit: context 1 is a leaf root, costing no bits.
    ShaderArchiveTreeSet twoContexts;
    std::vector<uint8_t> tree0 = packEntries({256, 'b', 'c'});  // 'b' = 0x62 (even), 'c' = 0x63 (odd)
    std::vector<uint8_t> tree1 = packEntries({'{'});  // odd: the context stays 1
    twoContexts.nodeData = tree0;
    twoContexts.contextOffsets = {0, static_cast<uint32_t>(tree0.size())};
    twoContexts.nodeData.insert(twoContexts.nodeData.end(), tree1.begin(), tree1.end());
    const uint8_t bits[] = {0x40};  // 0 -> 'b' (context 0), 1 -> 'c' (context 1), then '{' twice
    uint8_t out2[4] = {};
    ASSERT_TRUE(twoContexts.decode(bits, 1, out2, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out2), 4), "bc{{");
}

TEST(ShaderArchiveTreeSetTest, DamagedTreesAndShortSourcesFail)
{
    uint8_t out[8] = {};
    ShaderArchiveTreeSet tree;
    tree.nodeData = packEntries({256, 'a', 'b'});
    tree.contextOffsets = {0};
    const uint8_t source[] = {0x00};
    EXPECT_FALSE(tree.decode(source, 1, out, 9)) << "source ends before the output is complete";

    ShaderArchiveTreeSet outside = tree;
    outside.nodeData = packEntries({256 + 200});  // children far beyond the data
    EXPECT_FALSE(outside.decode(source, 1, out, 1));

    ShaderArchiveTreeSet cycle;
    cycle.nodeData = packEntries({256, 256, 256});  // every child leads back to node 0
    cycle.contextOffsets = {0};
    const uint8_t many[64] = {};
    EXPECT_FALSE(cycle.decode(many, sizeof(many), out, 1));

    ShaderArchiveTreeSet badOffset = tree;
    badOffset.contextOffsets = {1000};
    EXPECT_FALSE(badOffset.decode(source, 1, out, 1));

    ShaderArchiveTreeSet notPowerOfTwo = tree;
    notPowerOfTwo.contextOffsets = {0, 0, 0};
    EXPECT_FALSE(notPowerOfTwo.decode(source, 1, out, 1));
}
}
