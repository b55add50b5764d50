// The 128-bit handlers of the integer groups MULRSUB, SHL, SRA, SRL, MIN, MAX and CLAMP in all their
// forms. Compiled with -msse4.1 -mssse3 (signed 32-bit minimum, maximum and low multiply, blends).
//
// Shift counts. Every form gives the shifted value for counts 0-31 and 0 (SHL, SRL) or the sign
// (SRA) for 32-63. Beyond that the instruction set leaves the per-lane and per-block forms undefined;
// here they give 0 or the sign for every count of 32 or more read as unsigned, like the one-count
// forms and like the 256-bit set, so both sets agree on every input. The global forms keep their
// own rule: GSHL and GSRL look at the count's low 6 bits only, GSRA at the count read as signed.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;

struct OpMulRsub
{
    static __m128i v(__m128i b, __m128i c, __m128i d) { return _mm_sub_epi32(d, _mm_mullo_epi32(b, c)); }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return d - b * c; }
};

// Selects, per lane, a when the lane's sign bit in sel is set, else b.
inline __m128i pickBySign(__m128i sel, __m128i a, __m128i b)
{
    return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(b), _mm_castsi128_ps(a), _mm_castsi128_ps(sel)));
}

// A count of 32 or more (read as unsigned) in a lane: all ones there.
inline __m128i countBeyond31(__m128i count)
{
    return _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(count, _mm_set1_epi32(~31)), _mm_setzero_si128()), ones());
}

// The 128-bit set has no per-lane variable shift: the shift is built from steps of 16, 8, 4, 2 and
// 1 bits, each taken where the corresponding bit of the count is set.
template <int Kind> // 0 left, 1 logical right, 2 arithmetic right
inline __m128i stepShift(__m128i x, __m128i count)
{
    auto by = [](__m128i v, int n) {
        return Kind == 0 ? _mm_sll_epi32(v, _mm_cvtsi32_si128(n))
                         : Kind == 1 ? _mm_srl_epi32(v, _mm_cvtsi32_si128(n)) : _mm_sra_epi32(v, _mm_cvtsi32_si128(n));
    };
    // Bit k of the count is moved to the sign bit, where the blend looks.
    x = pickBySign(_mm_slli_epi32(count, 27), by(x, 16), x);
    x = pickBySign(_mm_slli_epi32(count, 28), by(x, 8), x);
    x = pickBySign(_mm_slli_epi32(count, 29), by(x, 4), x);
    x = pickBySign(_mm_slli_epi32(count, 30), by(x, 2), x);
    x = pickBySign(_mm_slli_epi32(count, 31), by(x, 1), x);
    return x;
}

// The count of a one-count form as the 64-bit shift operand: a broadcast value's lane 0, zero-extended,
// so counts of 32 or more give 0 (logical) or the sign (arithmetic) as the instruction wants.
inline __m128i uniformCount(__m128i count)
{
    return _mm_srli_epi64(_mm_slli_epi64(count, 32), 32);
}

struct OpShlLane
{
    static __m128i v(__m128i x, __m128i count)
    {
        return _mm_andnot_si128(countBeyond31(count), stepShift<0>(x, count));
    }
};
struct OpSrlLane
{
    static __m128i v(__m128i x, __m128i count)
    {
        return _mm_andnot_si128(countBeyond31(count), stepShift<1>(x, count));
    }
};
struct OpSraLane
{
    static __m128i v(__m128i x, __m128i count) { return stepShift<2>(x, _mm_min_epu32(count, _mm_set1_epi32(31))); }
};
struct OpShlUniform
{
    static __m128i v(__m128i x, __m128i count) { return _mm_sll_epi32(x, uniformCount(count)); }
};
struct OpSrlUniform
{
    static __m128i v(__m128i x, __m128i count) { return _mm_srl_epi32(x, uniformCount(count)); }
};
struct OpSraUniform
{
    static __m128i v(__m128i x, __m128i count) { return _mm_sra_epi32(x, uniformCount(count)); }
};
// Global forms, written out on uint32_t so no shift by 32 or more reaches the compiler.
struct OpGlobalShl
{
    static uint32_t s(uint32_t x, uint32_t count) { return (count & 32) ? 0u : x << (count & 31); }
};
struct OpGlobalSrl
{
    static uint32_t s(uint32_t x, uint32_t count) { return (count & 32) ? 0u : x >> (count & 31); }
};
struct OpGlobalSra
{
    static uint32_t s(uint32_t x, uint32_t count)
    {
        uint32_t sign = (x & 0x80000000u) ? 0xFFFFFFFFu : 0u;
        if (int32_t(count) > 31)
            return sign;
        uint32_t n = count & 31;
        // Arithmetic shift without relying on the compiler's treatment of negative values.
        return n ? (x >> n) | (sign << (32 - n)) : x;
    }
};

struct OpMin
{
    static constexpr uint32_t IDENTITY = 0x7FFFFFFFu;
    static constexpr bool MASK_WITH_AND = false;
    static __m128i v(__m128i b, __m128i c) { return _mm_min_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return int32_t(b) < int32_t(c) ? b : c; }
};
struct OpMax
{
    static constexpr uint32_t IDENTITY = 0x80000000u;
    static constexpr bool MASK_WITH_AND = false;
    static __m128i v(__m128i b, __m128i c) { return _mm_max_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return int32_t(b) > int32_t(c) ? b : c; }
};
// The maximum is applied last, so a lower bound above the upper one wins.
struct OpClamp
{
    static __m128i v(__m128i x, __m128i lo, __m128i hi) { return _mm_max_epi32(_mm_min_epi32(x, hi), lo); }
    static uint32_t s(uint32_t x, uint32_t lo, uint32_t hi) { return OpMax::s(OpMin::s(x, hi), lo); }
};

template <class Lane, class Uniform, class Global>
void fillShift(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &vBinary<Lane, false, V>, &vBinary<Lane, true, V>);
    set(u, m, n + 1, &vBinary<Uniform, false, S>, &vBinary<Uniform, true, S>);
    set(u, m, n + 2, &vBinary<Uniform, false, G>, &vBinary<Uniform, true, G>);
    set(u, m, n + 3, &sBinary<Lane, false, S>, &sBinary<Lane, true, S>);
    set(u, m, n + 4, &sBinary<Uniform, false, G>, &sBinary<Uniform, true, G>);
    set(u, m, n + 5, &gBinary<Global>, &gBinary<Global>);
}

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUShiftMinMaxHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillTernary<OpMulRsub>(u, m, opcodeOf("MULRSUB"));
    fillShift<OpShlLane, OpShlUniform, OpGlobalShl>(u, m, opcodeOf("SHL"));
    fillShift<OpSraLane, OpSraUniform, OpGlobalSra>(u, m, opcodeOf("SRA"));
    fillShift<OpSrlLane, OpSrlUniform, OpGlobalSrl>(u, m, opcodeOf("SRL"));
    fillBinary<OpMin>(u, m, opcodeOf("MIN"));
    fillReductions<OpMin>(u, m, opcodeOf("MIN"));
    fillBinary<OpMax>(u, m, opcodeOf("MAX"));
    fillReductions<OpMax>(u, m, opcodeOf("MAX"));
    fillTernary<OpClamp>(u, m, opcodeOf("CLAMP"));
}
