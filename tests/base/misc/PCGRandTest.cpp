#include <gtest/gtest.h>

#include <set>

#include "base/misc/PCGRand.h"
#include "base/misc/Thread.h"

TEST(PCGRand, SequenceFromStateZero)
{
    PCGRand generator(0);
    EXPECT_EQ(generator.next(), 0u);
    EXPECT_EQ(generator.mState, 0xDEAD1337BEEF6800ull);
    EXPECT_EQ(generator.next(), 0xB49273FAu);
    EXPECT_EQ(generator.next(), 0x575F10E9u);

    PCGRand floats(0);
    EXPECT_EQ(floats.nextFloat(), 0.0f);
    EXPECT_FLOAT_EQ(floats.nextFloat(), 0.70535964f);
    EXPECT_FLOAT_EQ(floats.nextFloat(), 0.34129429f);
}

TEST(PCGRand, SeedStateFromCounter)
{
    EXPECT_EQ(PCGRand::seedState(0), 0x8F60C8C12A4D8903ull);
}

TEST(PCGRand, FloatsStayBelowOne)
{
    // The largest output maps to 1 - 2^-24, never to 1.
    uint64_t state = 0;
    for (int i = 0; i < 100000; ++i)
    {
        PCGRand generator(state);
        float value = generator.nextFloat();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        state = generator.mState;
    }
    EXPECT_EQ(static_cast<float>(0xFFFFFFFFu >> 8) * 5.9604645e-8f, 1.0f - 5.9604645e-8f);
}

TEST(RandomJitter, TableMatchesLinearCongruentialSequence)
{
    const float* table = getRandomJitterTable();
    EXPECT_NEAR(table[0], -0.0043060f, 1e-7f);
    EXPECT_NEAR(table[1], -0.0022001f, 1e-7f);
    EXPECT_NEAR(table[2], -0.0323387f, 1e-7f);
    EXPECT_NEAR(table[3], -0.0343299f, 1e-7f);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_GE(table[i], -0.04f);
        EXPECT_LT(table[i], 0.04f);
    }
    EXPECT_EQ(getRandomJitter(256 + 3), table[3]);
}

namespace pcg_rand_test_detail
{
struct Draws
{
    float values[8];
};

int drawFloats(void* data, const std::atomic<bool>*)
{
    Draws* draws = static_cast<Draws*>(data);
    for (float& value : draws->values)
        value = MathUtil::getRandomFloat();
    return 0;
}
}

TEST(PCGRand, ThreadsDrawIndependentSequences)
{
    pcg_rand_test_detail::Draws first;
    pcg_rand_test_detail::Draws second;
    Thread a;
    Thread b;
    a.start(pcg_rand_test_detail::drawFloats, &first, Thread::NO_AFFINITY, "Vantor rand a", 2, 0);
    a.join();
    b.start(pcg_rand_test_detail::drawFloats, &second, Thread::NO_AFFINITY, "Vantor rand b", 2, 0);
    b.join();
    std::set<float> distinct;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_GE(first.values[i], 0.0f);
        EXPECT_LT(first.values[i], 1.0f);
        distinct.insert(first.values[i]);
        distinct.insert(second.values[i]);
    }
    // Seeded from the counter at each thread's first call: the sequences differ.
    EXPECT_GT(distinct.size(), 8u);
    float mainThread = MathUtil::getRandomFloat();
    EXPECT_GE(mainThread, 0.0f);
    EXPECT_LT(mainThread, 1.0f);
}
