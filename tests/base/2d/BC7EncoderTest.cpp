#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BC7Encoder.h"

namespace bc7_encoder_test
{
struct Encoded
{
    uint8_t block[16];
    BC7BlockFields fields;
    uint8_t decoded[64];
};

Encoded encode(const uint8_t* texels)
{
    Encoded out;
    encodeBC7Block(texels, out.block);
    unpackBC7Block(out.block, out.fields);
    decodeBC7Block(out.block, out.decoded);
    return out;
}

uint64_t squaredError(const uint8_t* a, const uint8_t* b, bool withAlpha)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < 64; ++i)
    {
        if (!withAlpha && i % 4 == 3)
            continue;
        int32_t d = int32_t(a[i]) - int32_t(b[i]);
        sum += uint64_t(d * d);
    }
    return sum;
}

// A smooth block like a photograph's: a base colour, a gradient and a little noise.
void smoothBlock(std::mt19937& random, uint8_t* texels, bool opaque)
{
    std::uniform_int_distribution<int> base(30, 220), slope(-12, 12), noise(-3, 3);
    int b[4] = {base(random), base(random), base(random), base(random)};
    int sx[4] = {slope(random), slope(random), slope(random), slope(random)};
    int sy[4] = {slope(random), slope(random), slope(random), slope(random)};
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 4; ++c)
        {
            int v = b[c] + sx[c] * (t % 4) + sy[c] * (t / 4) + noise(random);
            texels[4 * t + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    if (opaque)
        for (int t = 0; t < 16; ++t)
            texels[4 * t + 3] = 255;
}
}

TEST(BC7Encoder, OpaqueBlocksThatModeSixReproducesStayModeSix)
{
    // Flat colours and a grey ramp lying exactly on the 4-bit palette between 0 and 255. A flat
    // colour is exact in mode 6 when its channels share one parity (one p-bit serves all three).
    const uint8_t flatColours[][3] = {{0, 0, 0}, {128, 64, 32}, {254, 2, 100}, {255, 1, 129}, {77, 13, 201}};
    std::vector<std::vector<uint8_t>> cases;
    for (const auto& colour : flatColours)
    {
        std::vector<uint8_t> flat(64);
        for (int t = 0; t < 16; ++t)
        {
            std::memcpy(&flat[4 * t], colour, 3);
            flat[4 * t + 3] = 255;
        }
        cases.push_back(flat);
    }
    std::vector<uint8_t> ramp(64);
    for (int t = 0; t < 16; ++t)
    {
        uint8_t v = static_cast<uint8_t>((255 * getBC7Weight(4, static_cast<uint32_t>(t)) + 32) >> 6);
        ramp[4 * t] = ramp[4 * t + 1] = ramp[4 * t + 2] = v;
        ramp[4 * t + 3] = 255;
    }
    cases.push_back(ramp);

    for (size_t n = 0; n < cases.size(); ++n)
    {
        auto encoded = bc7_encoder_test::encode(cases[n].data());
        EXPECT_EQ(encoded.fields.mode, 6) << "case " << n;
        EXPECT_EQ(bc7_encoder_test::squaredError(encoded.decoded, cases[n].data(), false), 0u) << "case " << n;
        // Opaque mode 6 stores alpha end points 127, so alpha decodes to 255 or, with p-bit 0, to 254.
        EXPECT_EQ(encoded.fields.endPoints[0][3], 127) << "case " << n;
        EXPECT_EQ(encoded.fields.endPoints[1][3], 127) << "case " << n;
        for (int t = 0; t < 16; ++t)
            EXPECT_GE(encoded.decoded[4 * t + 3], 254) << "case " << n;
    }
}

TEST(BC7Encoder, OneTranslucentTexelSendsTheBlockDownTheAlphaPath)
{
    uint8_t texels[64];
    for (int t = 0; t < 16; ++t)
    {
        texels[4 * t] = static_cast<uint8_t>(16 * t);
        texels[4 * t + 1] = static_cast<uint8_t>(255 - 16 * t);
        texels[4 * t + 2] = 90;
        texels[4 * t + 3] = 255;
    }
    // Left half flat red, right half a blue-green ramp: no single line fits, two subsets do.
    uint8_t split[64];
    for (int t = 0; t < 16; ++t)
    {
        bool right = t % 4 >= 2;
        split[4 * t] = right ? 20 : 200;
        split[4 * t + 1] = right ? static_cast<uint8_t>(40 + 50 * (t / 4)) : 30;
        split[4 * t + 2] = right ? static_cast<uint8_t>(210 - 50 * (t / 4)) : 40;
        split[4 * t + 3] = 255;
    }
    auto opaque = bc7_encoder_test::encode(split);
    EXPECT_EQ(opaque.fields.mode, 1);
    EXPECT_LE(bc7_encoder_test::squaredError(opaque.decoded, split, true), 16u * 3 * 4);

    split[4 * 5 + 3] = 254;
    auto translucent = bc7_encoder_test::encode(split);
    EXPECT_EQ(translucent.fields.mode, 6);
    EXPECT_LE(std::abs(int(translucent.decoded[4 * 5 + 3]) - 254), 2);

    for (int t = 0; t < 16; ++t)
        texels[4 * t + 3] = static_cast<uint8_t>(16 * t);
    auto withAlpha = bc7_encoder_test::encode(texels);
    EXPECT_EQ(withAlpha.fields.mode, 6);
    EXPECT_LE(bc7_encoder_test::squaredError(withAlpha.decoded, texels, true), 16u * 4 * 4);
}

TEST(BC7Encoder, RandomBlocksDecodeCloseToTheirTexels)
{
    // A wrong anchor fix-up, end-point order or p-bit shows here as a block that decodes far off.
    std::mt19937 random(11);
    uint64_t worstOpaque = 0, worstAlpha = 0, totalOpaque = 0;
    uint32_t mode1Blocks = 0;
    for (int n = 0; n < 400; ++n)
    {
        uint8_t texels[64];
        bool opaque = n % 2 == 0;
        bc7_encoder_test::smoothBlock(random, texels, opaque);
        auto encoded = bc7_encoder_test::encode(texels);
        ASSERT_TRUE(encoded.fields.mode == 6 || (opaque && encoded.fields.mode == 1)) << n;
        uint64_t error = bc7_encoder_test::squaredError(encoded.decoded, texels, !opaque);
        if (opaque)
        {
            worstOpaque = std::max(worstOpaque, error);
            totalOpaque += error;
            mode1Blocks += encoded.fields.mode == 1 ? 1 : 0;
        }
        else
        {
            worstAlpha = std::max(worstAlpha, error);
        }
    }
    // Each channel has its own slopes, so the colours fill a plane rather than a line, plus noise of
    // +-3: a few levels of error per value are expected; swapped end points or a misread palette
    // give tens of thousands.
    EXPECT_LT(totalOpaque / 200, 1000u);
    EXPECT_LT(worstOpaque, 4000u);
    EXPECT_LT(worstAlpha, 12000u);
    EXPECT_GT(mode1Blocks, 0u);

    // Uncorrelated noise: the search must still produce a complete block of mode 1 or 6.
    for (int n = 0; n < 200; ++n)
    {
        uint8_t texels[64];
        for (uint8_t& v : texels)
            v = static_cast<uint8_t>(random());
        if (n % 2 == 0)
            for (int t = 0; t < 16; ++t)
                texels[4 * t + 3] = 255;
        auto encoded = bc7_encoder_test::encode(texels);
        EXPECT_TRUE(encoded.fields.mode == 6 || (n % 2 == 0 && encoded.fields.mode == 1)) << n;
    }
}

TEST(BC7Encoder, AnchorTexelAtTheHighEndIsStoredInverted)
{
    // The anchor texel keeps only the low bits of its index, so a block whose anchor sits at the
    // high end of its line must come out with the subset's indices inverted and end points swapped;
    // otherwise it decodes far off. Descending ramps put texel 0 at the high end; in the split case
    // the right-hand ramp ends high at texel 15, the second subset's anchor.
    struct Case
    {
        const char* name;
        bool alpha;
        bool split;
    };
    const Case cases[] = {{"opaque ramp", false, false}, {"translucent ramp", true, false}, {"split ramps", false, true}};
    for (const Case& c : cases)
    {
        uint8_t texels[64];
        for (int t = 0; t < 16; ++t)
        {
            bool right = c.split && t % 4 >= 2;
            uint8_t v = static_cast<uint8_t>(250 - 15 * t);
            texels[4 * t] = right ? static_cast<uint8_t>(255 - v) : v;
            texels[4 * t + 1] = right ? 20 : static_cast<uint8_t>(v / 2);
            texels[4 * t + 2] = right ? static_cast<uint8_t>(255 - v) : 200;
            texels[4 * t + 3] = c.alpha ? static_cast<uint8_t>(v) : 255;
        }
        auto encoded = bc7_encoder_test::encode(texels);
        // Eight palette steps over a 16-step ramp leave a few levels per channel; a palette read in the
        // wrong direction would be off by hundreds.
        EXPECT_LT(bc7_encoder_test::squaredError(encoded.decoded, texels, c.alpha), 16u * 4 * 64) << c.name;
    }
}

TEST(BC7Encoder, ConcurrentFirstUseGivesTheSameBlocks)
{
    std::mt19937 random(3);
    std::vector<uint8_t> texels(64 * 64);
    for (int b = 0; b < 64; ++b)
        bc7_encoder_test::smoothBlock(random, texels.data() + 64 * b, b % 2 == 0);
    std::vector<uint8_t> first(16 * 64), second(16 * 64);
    std::thread a([&] {
        for (int b = 0; b < 64; ++b)
            encodeBC7Block(texels.data() + 64 * b, first.data() + 16 * b);
    });
    std::thread c([&] {
        for (int b = 0; b < 64; ++b)
            encodeBC7Block(texels.data() + 64 * b, second.data() + 16 * b);
    });
    a.join();
    c.join();
    EXPECT_EQ(first, second);
}
