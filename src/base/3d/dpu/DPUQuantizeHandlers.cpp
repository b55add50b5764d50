// The 128-bit handlers of the dequantize (DEQNT_*, opcodes 560-628) and quantize (QUANT_*, opcodes
// 629-716) instructions: n-bit codes of the kinds U, UN, BN, SN, ON, sRGB and the small floats F10,
// F11, F14 and F16 to and from single precision. Compiled with -msse4.1 -mssse3.
//
// Normalised kinds multiply by the stored float nearest to 1/(2^n - 1) and never divide; BN adds
// before it multiplies, SN and ON multiply before they add; a quantised value is clamped with the
// minimum first (a NaN becomes the upper bound), then the maximum, then 0.5 is added and the sum
// truncated. These orders fix the bits, which the 256-bit set reproduces.
//
// Quantising to a small float rounds half up on the dropped mantissa bits. A finite magnitude of
// 65536 or more gives the infinity code: without that check the rebiased exponent no longer fits the
// 5-bit field and the code would wrap (131072 would give 0, 100000 a NaN code).
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUSrgbTables.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

// The single-precision value nearest to 1/(2^n - 1).
constexpr float reciprocal(uint32_t n)
{
    return float(1.0 / double((1u << n) - 1));
}

inline __m128i mask(uint32_t n)
{
    return _mm_set1_epi32(int32_t((1u << n) - 1));
}

// Four table reads at the lanes' indexes.
// The indexes come out two at a time as 64-bit halves.
inline __m128i lookupFloats(const float* table, __m128i index)
{
    const uint64_t low = uint64_t(_mm_cvtsi128_si64(index));
    const uint64_t high = uint64_t(_mm_extract_epi64(index, 1));
    const __m128 x = _mm_unpacklo_ps(_mm_load_ss(table + uint32_t(low)), _mm_load_ss(table + (low >> 32)));
    const __m128 y = _mm_unpacklo_ps(_mm_load_ss(table + uint32_t(high)), _mm_load_ss(table + (high >> 32)));
    return asInt(_mm_movelh_ps(x, y));
}

inline __m128i lookupBytes(const uint8_t* table, __m128i index)
{
    __m128i r = _mm_cvtsi32_si128(table[_mm_cvtsi128_si32(index)]);
    r = _mm_insert_epi32(r, table[_mm_extract_epi32(index, 1)], 1);
    r = _mm_insert_epi32(r, table[_mm_extract_epi32(index, 2)], 2);
    return _mm_insert_epi32(r, table[_mm_extract_epi32(index, 3)], 3);
}

// Dequantize ---------------------------------------------------------------------------------------

template <uint32_t N>
struct DeqUN
{
    static __m128i v(__m128i x)
    {
        return asInt(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(x, mask(N))), _mm_set1_ps(reciprocal(N))));
    }
};
template <uint32_t N>
struct DeqBN
{
    static __m128i v(__m128i x)
    {
        __m128 t = _mm_cvtepi32_ps(_mm_and_si128(x, mask(N)));
        t = _mm_mul_ps(_mm_add_ps(t, t), _mm_set1_ps(reciprocal(N)));
        return asInt(_mm_sub_ps(t, _mm_set1_ps(1.0f)));
    }
};
template <uint32_t N>
struct DeqSN
{
    static __m128i v(__m128i x)
    {
        const __m128i extended = _mm_srai_epi32(_mm_slli_epi32(x, 32 - N), 32 - N);
        return asInt(_mm_mul_ps(_mm_cvtepi32_ps(extended), _mm_set1_ps(reciprocal(N - 1))));
    }
};
template <uint32_t N>
struct DeqON
{
    static __m128i v(__m128i x)
    {
        const __m128i centred = _mm_sub_epi32(_mm_and_si128(x, mask(N)), _mm_set1_epi32(int32_t(1u << (N - 1))));
        return asInt(_mm_mul_ps(_mm_cvtepi32_ps(centred), _mm_set1_ps(reciprocal(N - 1))));
    }
};
// The n-bit code widened to 8 bits by bit replication, then the table's value bit for bit.
template <uint32_t N>
struct DeqSrgb
{
    static __m128i widen(__m128i c)
    {
        switch (N)
        {
        case 2: return _mm_mullo_epi32(c, _mm_set1_epi32(85));
        case 3: return _mm_srli_epi32(_mm_mullo_epi32(c, _mm_set1_epi32(73)), 1);
        case 4: return _mm_mullo_epi32(c, _mm_set1_epi32(17));
        case 5: return _mm_srli_epi32(_mm_mullo_epi32(c, _mm_set1_epi32(33)), 2);
        case 6: return _mm_srli_epi32(_mm_mullo_epi32(c, _mm_set1_epi32(65)), 4);
        case 7: return _mm_srli_epi32(_mm_mullo_epi32(c, _mm_set1_epi32(129)), 6);
        default: return c;
        }
    }
    static __m128i v(__m128i x) { return lookupFloats(srgbDecodeTable, widen(_mm_and_si128(x, mask(N)))); }
};

// Small floats with K mantissa bits and a 5-bit exponent of bias 15 (F16 adds a sign at bit 15).
// Exponent 0 is a denormal, converted from the integer; 31 is infinity or NaN; anything else is the
// pattern shifted into place and rebiased by +112. F10, F11 and F14 read the whole lane.
template <uint32_t K, bool Signed>
struct DeqSmallFloat
{
    static constexpr uint32_t SHIFT = 23 - K;
    static constexpr uint32_t EXPONENT = 31u << K;
    static constexpr uint32_t DENORMAL_FACTOR = (127u - 14u - K) << 23; // 2^-(14+K)

    static __m128i v(__m128i x)
    {
        const __m128i m = Signed ? _mm_and_si128(x, _mm_set1_epi32(0x7FFF)) : x;
        const __m128i exponent = _mm_and_si128(m, _mm_set1_epi32(int32_t(EXPONENT)));
        const __m128i normal = _mm_add_epi32(_mm_slli_epi32(m, SHIFT), _mm_set1_epi32(0x38000000));
        const __m128i special = _mm_or_si128(normal, _mm_set1_epi32(int32_t(PLUS_INFINITY)));
        const __m128i denormal = asInt(_mm_mul_ps(_mm_cvtepi32_ps(m), splat(DENORMAL_FACTOR)));
        __m128i result = _mm_blendv_epi8(normal, denormal, _mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
        result = _mm_blendv_epi8(result, special, _mm_cmpeq_epi32(exponent, _mm_set1_epi32(int32_t(EXPONENT))));
        if (Signed)
            result = _mm_or_si128(result, _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0x8000)), 16));
        return result;
    }
};

// Quantize -----------------------------------------------------------------------------------------

// min(t, hi) (a NaN gives hi), max(t, 0) (-0.0 gives +0.0), + 0.5, truncated.
inline __m128i clampRound(__m128 t, float hi)
{
    t = _mm_max_ps(_mm_min_ps(t, _mm_set1_ps(hi)), _mm_setzero_ps());
    return _mm_cvttps_epi32(_mm_add_ps(t, _mm_set1_ps(0.5f)));
}

constexpr float maxCode(uint32_t n)
{
    return float((1u << n) - 1);
}

template <uint32_t N>
struct QuantU
{
    static __m128i v(__m128i x) { return clampRound(asFloat(x), maxCode(N)); }
};
template <uint32_t N>
struct QuantUN
{
    static __m128i v(__m128i x) { return clampRound(_mm_mul_ps(asFloat(x), _mm_set1_ps(maxCode(N))), maxCode(N)); }
};
template <uint32_t N>
struct QuantBN
{
    static __m128i v(__m128i x)
    {
        const __m128 t = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(1.0f), asFloat(x)), _mm_set1_ps(maxCode(N) * 0.5f));
        return clampRound(t, maxCode(N));
    }
};
template <uint32_t N>
struct QuantON
{
    static __m128i v(__m128i x)
    {
        const float half = float(1u << (N - 1));
        const __m128 t = _mm_add_ps(_mm_mul_ps(asFloat(x), _mm_set1_ps(half - 1.0f)), _mm_set1_ps(half));
        return clampRound(t, maxCode(N));
    }
};
// The offset code moved down by 2^(n-1): the n-bit two's complement pattern.
template <uint32_t N>
struct QuantSN
{
    static __m128i v(__m128i x)
    {
        return _mm_and_si128(_mm_sub_epi32(QuantON<N>::v(x), _mm_set1_epi32(int32_t(1u << (N - 1)))), mask(N));
    }
};
// Linear value clamped to [0, 1], quantised to 10 bits for the table, whose 8-bit code is cut to
// its top n bits.
template <uint32_t N>
struct QuantSrgb
{
    static __m128i v(__m128i x)
    {
        __m128 t = _mm_max_ps(_mm_min_ps(asFloat(x), _mm_set1_ps(1.0f)), _mm_setzero_ps());
        t = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(1023.0f)), _mm_set1_ps(0.5f));
        return _mm_srli_epi32(lookupBytes(srgbEncodeTable, _mm_cvttps_epi32(t)), 8 - N);
    }
};
template <uint32_t K, bool Signed>
struct QuantSmallFloat
{
    static constexpr uint32_t SHIFT = 23 - K;
    static constexpr uint32_t ROUNDING = 1u << (SHIFT - 1);
    static constexpr uint32_t WIDTH = (1u << (K + 5)) - 1;
    static constexpr uint32_t INFINITY_CODE = 31u << K;

    static __m128i v(__m128i x)
    {
        const __m128 a = asFloat(_mm_and_si128(x, _mm_set1_epi32(int32_t(MAGNITUDE))));
        // Rebias 127 -> 15; under flush-to-zero the formats' denormal range comes out as 0 here and
        // takes the integer path instead, which lines the mantissa up at bit SHIFT.
        const __m128 rebiased = _mm_mul_ps(a, splat(0x07800000u));
        const __m128i denormal = _mm_cvttps_epi32(_mm_mul_ps(a, splat(0x52000000u)));
        const __m128i u = _mm_blendv_epi8(asInt(rebiased), denormal, asInt(_mm_cmpeq_ps(rebiased, _mm_setzero_ps())));
        __m128i code = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(u, _mm_set1_epi32(int32_t(ROUNDING))), SHIFT),
                                     _mm_set1_epi32(int32_t(WIDTH)));
        // Magnitudes past the largest code saturate to infinity (NaNs compare false and keep theirs).
        const __m128 tooLarge = _mm_cmpge_ps(a, _mm_set1_ps(65536.0f));
        code = _mm_blendv_epi8(code, _mm_set1_epi32(int32_t(INFINITY_CODE)), asInt(tooLarge));
        const __m128i sign = _mm_srai_epi32(x, 31);
        if (Signed)
            return _mm_or_si128(code, _mm_and_si128(sign, _mm_set1_epi32(0x8000)));
        return _mm_andnot_si128(sign, code);
    }
};

template <class Op>
void fillOne(DPUHandler* u, DPUHandler* m, uint32_t& opcode)
{
    set(u, m, opcode++, &vUnary<Op, false, V>, &vUnary<Op, true, V>);
}

// Opcodes of width N in the instruction set's order: UN, BN, (SN, ON), then sRGB or a small float.
template <uint32_t N>
void fillDequantize(DPUHandler* u, DPUHandler* m, uint32_t& opcode)
{
    fillOne<DeqUN<N>>(u, m, opcode);
    fillOne<DeqBN<N>>(u, m, opcode);
    if constexpr (N >= 3)
    {
        fillOne<DeqSN<N>>(u, m, opcode);
        fillOne<DeqON<N>>(u, m, opcode);
    }
    if constexpr (N <= 8)
        fillOne<DeqSrgb<N>>(u, m, opcode);
    if constexpr (N == 10)
        fillOne<DeqSmallFloat<5, false>>(u, m, opcode);
    if constexpr (N == 11)
        fillOne<DeqSmallFloat<6, false>>(u, m, opcode);
    if constexpr (N == 14)
        fillOne<DeqSmallFloat<9, false>>(u, m, opcode);
    if constexpr (N == 16)
        fillOne<DeqSmallFloat<10, true>>(u, m, opcode);
    if constexpr (N < 16)
        fillDequantize<N + 1>(u, m, opcode);
}

// U, UN, BN, (SN, ON), then sRGB or a small float. U1 and UN1 compute the same code and share.
template <uint32_t N>
void fillQuantize(DPUHandler* u, DPUHandler* m, uint32_t& opcode)
{
    fillOne<QuantU<N>>(u, m, opcode);
    if constexpr (N == 1)
        fillOne<QuantU<1>>(u, m, opcode);
    else
        fillOne<QuantUN<N>>(u, m, opcode);
    fillOne<QuantBN<N>>(u, m, opcode);
    if constexpr (N >= 3)
    {
        fillOne<QuantSN<N>>(u, m, opcode);
        fillOne<QuantON<N>>(u, m, opcode);
    }
    if constexpr (N <= 8)
        fillOne<QuantSrgb<N>>(u, m, opcode);
    if constexpr (N == 10)
        fillOne<QuantSmallFloat<5, false>>(u, m, opcode);
    if constexpr (N == 11)
        fillOne<QuantSmallFloat<6, false>>(u, m, opcode);
    if constexpr (N == 14)
        fillOne<QuantSmallFloat<9, false>>(u, m, opcode);
    if constexpr (N == 16)
        fillOne<QuantSmallFloat<10, true>>(u, m, opcode);
    if constexpr (N < 16)
        fillQuantize<N + 1>(u, m, opcode);
}
}

void DPUQuantizeHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    uint32_t opcode = DPUISA::getInstance().findInstruction("DEQNT_UN2")->opcode;
    fillDequantize<2>(u, m, opcode);
    opcode = DPUISA::getInstance().findInstruction("QUANT_U1")->opcode;
    fillQuantize<1>(u, m, opcode);
}
