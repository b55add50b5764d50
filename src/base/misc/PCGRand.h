#pragma once
// Pseudo-random numbers (none of them for security):
// - PCGRand, a PCG32 generator (XSH-RR output) with a fixed even increment; one per thread backs
//   MathUtil::getRandomFloat, so threads never share or lock state;
// - a fixed table of 256 small jitter values for deterministic per-index variation;
// - one process-wide Mersenne Twister seeded from the system's random device, for the granular
//   sound generator's thread.
#include <cstdint>
#include <random>

class PCGRand
{
public:
    static constexpr uint64_t MULTIPLIER = 0x5851F42D4C957F2Dull;
    static constexpr uint64_t INCREMENT = 0xDEAD1337BEEF6800ull;
    static constexpr uint64_t SEED_MASK = 0x12345678DEADBEEFull;

    explicit PCGRand(uint64_t state = 0) : mState(state) {}

    // A generator seeded from the performance counter.
    static PCGRand* createSeeded();
    // The state that a seed value gives: (seed XOR SEED_MASK) x MULTIPLIER + INCREMENT.
    static constexpr uint64_t seedState(uint64_t seed) { return (seed ^ SEED_MASK) * MULTIPLIER + INCREMENT; }

    // One step on a state: the output belongs to the old state.
    static uint32_t step(uint64_t& state)
    {
        uint64_t old = state;
        state = old * MULTIPLIER + INCREMENT;
        uint32_t x = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        uint32_t r = static_cast<uint32_t>(old >> 59);
        return (x >> r) | (x << ((32u - r) & 31u));
    }

    uint32_t next() { return step(mState); }
    // A float in [0, 1): a multiple of 2^-24, never 1.
    float nextFloat() { return static_cast<float>(next() >> 8) * 5.9604645e-8f; }

    uint64_t mState;
};

namespace MathUtil
{
// A uniform float in [0, 1) from the calling thread's own generator, created and registered as a
// per-thread object on its first use on the thread.
float getRandomFloat();
// A uniform float in [0, 1), a multiple of 2^-24, from the one process-wide generator shared by all
// threads (steps are atomic, so no two draws see the same state).
float getGlobalRandomFloat();
}

// The 256 jitter values, each in [-0.04, 0.04); index with (i AND 255).
const float* getRandomJitterTable();
inline float getRandomJitter(uint32_t index)
{
    return getRandomJitterTable()[index & 255u];
}

// The process-wide Mersenne Twister; it takes no lock, so only one thread draws from it.
std::mt19937& getProcessRandomGenerator();
