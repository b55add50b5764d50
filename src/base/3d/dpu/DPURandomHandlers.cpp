// The 128-bit handlers of the random-number opcodes XORSHIFT, PCGSEED, PCGMIX, PCGSTEP, PCGGET and
// FPCGGET. The functions are pure: a generator's state is whatever register the program passes in
// and stores back. All integer arithmetic is unsigned and wraps; compiled with -msse4.1 for the
// lane-wise 32-bit multiply and the blends.
//
// The noise handlers hash lattice points with the same constants, so these values bind them too.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;

constexpr uint32_t PCG_MULTIPLIER = 747796405u;
constexpr uint32_t PCG_INCREMENT = 2891336453u;
constexpr uint32_t PCG_SEED_MASK = 0xDEADBEEFu;
constexpr float FLOAT_SCALE = 4.656612873077393e-10f; // 2^-31, exact

inline __m128i xorshiftV(__m128i x)
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

inline uint32_t xorshiftS(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    return x ^ (x << 5);
}

inline __m128i stepV(__m128i x)
{
    return _mm_add_epi32(_mm_mullo_epi32(x, _mm_set1_epi32(int32_t(PCG_MULTIPLIER))),
                         _mm_set1_epi32(int32_t(PCG_INCREMENT)));
}

inline uint32_t stepS(uint32_t x)
{
    return x * PCG_MULTIPLIER + PCG_INCREMENT;
}

struct OpXorshift
{
    static __m128i v(__m128i x) { return xorshiftV(x); }
    static uint32_t s(uint32_t x) { return xorshiftS(x); }
};
struct OpPcgSeed
{
    static __m128i v(__m128i x) { return stepV(_mm_xor_si128(x, _mm_set1_epi32(int32_t(PCG_SEED_MASK)))); }
    static uint32_t s(uint32_t x) { return stepS(x ^ PCG_SEED_MASK); }
};
struct OpPcgMix
{
    static __m128i v(__m128i a, __m128i b) { return stepV(_mm_xor_si128(a, b)); }
    static uint32_t s(uint32_t a, uint32_t b) { return stepS(a ^ b); }
};
struct OpPcgStep
{
    static __m128i v(__m128i x) { return stepV(x); }
    static uint32_t s(uint32_t x) { return stepS(x); }
};
// xorshift read as signed, converted in the current rounding mode (nearest-even unless the caller
// changed it) and scaled by 2^-31, which is exact: the result lies in [-1, +1] with both ends reached.
struct OpPcgGetFloat
{
    static __m128i v(__m128i x)
    {
        return _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(xorshiftV(x)), _mm_set1_ps(FLOAT_SCALE)));
    }
    static uint32_t s(uint32_t x)
    {
        // The same single instructions as the vector form, so the global result cannot differ.
        __m128 value = _mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), int32_t(xorshiftS(x))), _mm_set_ss(FLOAT_SCALE));
        return uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(value)));
    }
};

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPURandomHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillUnary<OpXorshift>(u, m, opcodeOf("XORSHIFT"));
    fillUnary<OpPcgSeed>(u, m, opcodeOf("PCGSEED"));
    fillBinary<OpPcgMix>(u, m, opcodeOf("PCGMIX"));
    fillSameClassUnary<OpPcgStep>(u, m, opcodeOf("PCGSTEP"));
    // pcgGet is xorshift: PCGGET, SPCGGET and GPCGGET run the XORSHIFT, SXORSHIFT, GXORSHIFT handlers.
    const uint32_t get = opcodeOf("PCGGET");
    const uint32_t xorshift = opcodeOf("XORSHIFT");
    set(u, m, get + 0, u[xorshift + 0], m[xorshift + 0]);
    set(u, m, get + 1, u[xorshift + 3], m[xorshift + 3]);
    set(u, m, get + 2, u[xorshift + 5], m[xorshift + 5]);
    fillSameClassUnary<OpPcgGetFloat>(u, m, opcodeOf("FPCGGET"));
}
