#include "base/misc/PCGRand.h"

#include <atomic>
#include <bit>

#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PerformanceCounter.h"

PCGRand* PCGRand::createSeeded()
{
    return new PCGRand(seedState(queryPerformanceCounter()));
}

namespace
{
thread_local PCGRand* tThreadRandom = nullptr;

struct RandomJitterTable
{
    float values[256];

    constexpr RandomJitterTable() : values()
    {
        uint32_t x = 12345;
        for (int i = 0; i < 256; ++i)
        {
            x = x * 1664525u + 1013904223u;
            float inTwoToFour = std::bit_cast<float>((x & 0x7FFFFFu) | 0x40000000u);
            values[i] = (inTwoToFour - 3.0f) * 0.04f;
        }
    }
};

// Computed by the compiler, so the table exists before any code runs.
constexpr RandomJitterTable kRandomJitterTable;
}

float MathUtil::getRandomFloat()
{
    PCGRand* generator = tThreadRandom;
    if (generator == nullptr)
    {
        generator = PCGRand::createSeeded();
        tThreadRandom = generator;
        ThreadLocalUtil::addDeleter(generator);
    }
    return generator->nextFloat();
}

float MathUtil::getGlobalRandomFloat()
{
    static std::atomic<uint64_t> state{PCGRand::seedState(0)};
    uint64_t old = state.load(std::memory_order_relaxed);
    uint64_t next = old;
    uint32_t output = PCGRand::step(next);
    while (!state.compare_exchange_weak(old, next, std::memory_order_relaxed))
    {
        next = old;
        output = PCGRand::step(next);
    }
    return static_cast<float>(output >> 8) * 5.9604645e-8f;
}

const float* getRandomJitterTable()
{
    return kRandomJitterTable.values;
}

std::mt19937& getProcessRandomGenerator()
{
    // std::mt19937's seeding is the standard one: state[i] = 1812433253 x (state[i-1] XOR
    // (state[i-1] >> 30)) + i, with the first draw regenerating the state.
    static std::mt19937 generator([] {
        std::random_device device;
        return static_cast<std::mt19937::result_type>(device());
    }());
    return generator;
}
