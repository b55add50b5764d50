#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BC7Flip.h"

namespace bc7_flip_test
{
void randomBlock(std::mt19937& random, uint32_t mode, uint8_t* block)
{
    for (uint32_t i = 0; i < 16; ++i)
        block[i] = static_cast<uint8_t>(random());
    block[0] = static_cast<uint8_t>((block[0] << (mode + 1)) | (1u << mode));
}

void blockWithPartition(std::mt19937& random, uint32_t mode, uint32_t partition, uint8_t* block)
{
    randomBlock(random, mode, block);
    BC7BlockFields fields;
    unpackBC7Block(block, fields);
    fields.partition = static_cast<uint8_t>(partition);
    packBC7Block(block, fields);
}

bool decodesMirrored(const uint8_t* original, const uint8_t* flipped)
{
    uint8_t a[64], b[64];
    decodeBC7Block(original, a);
    decodeBC7Block(flipped, b);
    for (int row = 0; row < 4; ++row)
        if (std::memcmp(a + 16 * row, b + 16 * (3 - row), 16) != 0)
            return false;
    return true;
}
}

TEST(BC7Flip, MirroredShapesExistExceptForTheKnownOnes)
{
    std::set<uint32_t> missing2, missing3;
    for (uint32_t p = 0; p < 64; ++p)
    {
        if (getBC7MirroredPartition(2, p, nullptr) < 0)
            missing2.insert(p);
        if (getBC7MirroredPartition(3, p, nullptr) < 0)
            missing3.insert(p);
    }
    EXPECT_EQ(missing2, (std::set<uint32_t>{62, 63}));
    EXPECT_EQ(missing3, (std::set<uint32_t>{31, 32, 59, 62, 63}));
    EXPECT_EQ(getBC7MirroredPartition(2, 0, nullptr), 0);
    EXPECT_EQ(getBC7MirroredPartition(2, 3, nullptr), 23);
    EXPECT_EQ(getBC7MirroredPartition(3, 14, nullptr), 17);
    EXPECT_EQ(getBC7MirroredPartition(3, 15, nullptr), 16);
    // Shape 13 (top rows subset 0, bottom rows subset 1) mirrors onto itself with the subsets renamed.
    uint8_t map[3];
    ASSERT_EQ(getBC7MirroredPartition(2, 13, map), 13);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 0);
}

TEST(BC7Flip, ExactBlocksDecodeMirroredAndFlipBackBitForBit)
{
    // Every mode, random bits; the fallback shapes are left to the next test.
    std::mt19937 random(21);
    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        for (int n = 0; n < 400; ++n)
        {
            uint8_t block[16];
            bc7_flip_test::randomBlock(random, mode, block);
            BC7BlockFields fields;
            unpackBC7Block(block, fields);
            const uint32_t subsets = (mode == 0 || mode == 2) ? 3 : ((mode == 1 || mode == 3 || mode == 7) ? 2 : 1);
            if (subsets > 1)
            {
                int32_t mirrored = getBC7MirroredPartition(subsets, fields.partition, nullptr);
                if (mirrored < 0 || (mode == 0 && mirrored >= 16))
                    continue;
            }
            uint8_t flipped[16];
            std::memcpy(flipped, block, 16);
            uint8_t loss = 0;
            flipBC7Block(flipped, loss);
            ASSERT_EQ(loss, 0) << "mode " << mode << " sample " << n;
            ASSERT_TRUE(bc7_flip_test::decodesMirrored(block, flipped)) << "mode " << mode << " sample " << n;
            flipBC7Block(flipped, loss);
            ASSERT_EQ(std::memcmp(flipped, block, 16), 0) << "mode " << mode << " sample " << n;
            ASSERT_EQ(loss, 0);
        }
    }
}

TEST(BC7Flip, BlocksWithoutExactMirrorAreReencoded)
{
    struct Case
    {
        uint32_t mode;
        uint32_t partition;
    };
    const Case cases[] = {{0, 14}, {0, 15}, {2, 31}, {2, 32}, {2, 59}, {2, 62}, {2, 63},
                          {1, 62}, {1, 63}, {3, 62}, {3, 63}, {7, 63}};
    std::mt19937 random(8);
    for (const Case& c : cases)
    {
        uint8_t block[16];
        bc7_flip_test::blockWithPartition(random, c.mode, c.partition, block);
        uint8_t generic[16];
        std::memcpy(generic, block, 16);
        EXPECT_FALSE(flipBC7BlockGeneric(generic)) << c.mode << "/" << c.partition;
        EXPECT_EQ(std::memcmp(generic, block, 16), 0);

        uint8_t flipped[16];
        std::memcpy(flipped, block, 16);
        uint8_t loss = 0;
        flipBC7Block(flipped, loss);
        EXPECT_EQ(loss, 1) << c.mode << "/" << c.partition;
        BC7BlockFields fields;
        ASSERT_TRUE(unpackBC7Block(flipped, fields));
        EXPECT_TRUE(fields.mode == 1 || fields.mode == 6);
    }

    // A smooth mode 0 block with shape 14 comes back close to its mirrored texels.
    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = 0;
    fields.partition = 14;
    for (int e = 0; e < 6; ++e)
        for (int c = 0; c < 3; ++c)
            fields.endPoints[e][c] = static_cast<uint8_t>(6 + e + c);
    for (int t = 0; t < 16; ++t)
        fields.primaryIndices[t] = static_cast<uint8_t>(t % 4);
    uint8_t block[16], flipped[16];
    packBC7Block(block, fields);
    std::memcpy(flipped, block, 16);
    uint8_t loss = 0;
    flipBC7Block(flipped, loss);
    EXPECT_EQ(loss, 1);
    uint8_t before[64], after[64];
    decodeBC7Block(block, before);
    decodeBC7Block(flipped, after);
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(after[4 * ((3 - t / 4) * 4 + t % 4) + c], before[4 * t + c], 3) << t;
}

TEST(BC7Flip, ModeSixInvertsWhenTheNewAnchorIsHigh)
{
    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = 6;
    for (int c = 0; c < 4; ++c)
    {
        fields.endPoints[0][c] = static_cast<uint8_t>(10 + c);
        fields.endPoints[1][c] = static_cast<uint8_t>(100 + c);
    }
    fields.pBits[0] = 0;
    fields.pBits[1] = 1;
    for (int t = 0; t < 16; ++t)
        fields.primaryIndices[t] = static_cast<uint8_t>(t % 8);
    fields.primaryIndices[12] = 9;
    uint8_t block[16];
    packBC7Block(block, fields);
    uint8_t loss = 0;
    flipBC7Block(block, loss);
    BC7BlockFields flipped;
    ASSERT_TRUE(unpackBC7Block(block, flipped));
    EXPECT_EQ(loss, 0);
    for (int t = 0; t < 16; ++t)
    {
        int old = fields.primaryIndices[(3 - t / 4) * 4 + t % 4];
        EXPECT_EQ(flipped.primaryIndices[t], 15 - old) << t;
    }
    EXPECT_EQ(std::memcmp(flipped.endPoints[0], fields.endPoints[1], 4), 0);
    EXPECT_EQ(std::memcmp(flipped.endPoints[1], fields.endPoints[0], 4), 0);
    EXPECT_EQ(flipped.pBits[0], 1);
    EXPECT_EQ(flipped.pBits[1], 0);
}

TEST(BC7Flip, ShapesMoveToTheirMirrors)
{
    struct Case
    {
        uint32_t mode;
        uint32_t partition;
        uint32_t expected;
    };
    const Case cases[] = {{1, 0, 0}, {1, 3, 23}, {2, 14, 17}, {3, 13, 13}, {7, 3, 23}};
    std::mt19937 random(4);
    for (const Case& c : cases)
    {
        uint8_t block[16], flipped[16];
        bc7_flip_test::blockWithPartition(random, c.mode, c.partition, block);
        std::memcpy(flipped, block, 16);
        uint8_t loss = 0;
        flipBC7Block(flipped, loss);
        BC7BlockFields fields;
        ASSERT_TRUE(unpackBC7Block(flipped, fields));
        EXPECT_EQ(fields.partition, c.expected) << c.mode << "/" << c.partition;
        EXPECT_EQ(loss, 0);
        EXPECT_TRUE(bc7_flip_test::decodesMirrored(block, flipped)) << c.mode << "/" << c.partition;
    }
}

TEST(BC7Flip, InvalidBlockIsLeftAlone)
{
    uint8_t block[16] = {};
    uint8_t loss = 0;
    flipBC7Block(block, loss);
    for (uint8_t b : block)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(loss, 0);
    EXPECT_TRUE(flipBC7BlockGeneric(block));
}
