#pragma once
// The 4-lane operations of the 128-bit rasterizers with the base x86-64 instruction set (SSE2). The
// base implementation's lane type derives from it as it is; the SSE4.1 one derives from it and hides
// the operations that SSE4.1 does in one instruction (each gives the same bits). Derived is the lane
// type defined, with internal linkage, in the implementation's own source file (see
// OcclusionRasterizerKernel.h for why).
#include <immintrin.h>

#include <cstdint>

#include "base/3d/occlusion/OcclusionRasterizerKernel.h"

template <class Derived>
struct OcclusionLanes128
{
    using F = __m128;
    using I = __m128i;
    static constexpr int32_t LANES = 4;
    static constexpr int32_t TILE_HEIGHT = 4;
    static constexpr int32_t LOG2_TILE_HEIGHT = 2;

    // Vertices are read one float at a time.
    static constexpr bool GATHERS = false;

    // Entry i selects the columns i to 31 of a 32-pixel row; entry 32 selects none.
    static constexpr uint32_t coverageShiftTable[33] = {
        0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFCu, 0xFFFFFFF8u, 0xFFFFFFF0u, 0xFFFFFFE0u, 0xFFFFFFC0u, 0xFFFFFF80u,
        0xFFFFFF00u, 0xFFFFFE00u, 0xFFFFFC00u, 0xFFFFF800u, 0xFFFFF000u, 0xFFFFE000u, 0xFFFFC000u, 0xFFFF8000u,
        0xFFFF0000u, 0xFFFE0000u, 0xFFFC0000u, 0xFFF80000u, 0xFFF00000u, 0xFFE00000u, 0xFFC00000u, 0xFF800000u,
        0xFF000000u, 0xFE000000u, 0xFC000000u, 0xF8000000u, 0xF0000000u, 0xE0000000u, 0xC0000000u, 0x80000000u,
        0x00000000u,
    };

    static VANTOR_OCCLUSION_INLINE F loadF(const float* p) { return _mm_load_ps(p); }
    static VANTOR_OCCLUSION_INLINE void storeF(float* p, F v) { _mm_store_ps(p, v); }
    static VANTOR_OCCLUSION_INLINE I loadI(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static VANTOR_OCCLUSION_INLINE void storeI(int32_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static VANTOR_OCCLUSION_INLINE F set1F(float v) { return _mm_set1_ps(v); }
    static VANTOR_OCCLUSION_INLINE I set1I(int32_t v) { return _mm_set1_epi32(v); }
    static VANTOR_OCCLUSION_INLINE F zeroF() { return _mm_setzero_ps(); }
    static VANTOR_OCCLUSION_INLINE I zeroI() { return _mm_setzero_si128(); }

    static VANTOR_OCCLUSION_INLINE F addF(F a, F b) { return _mm_add_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F subF(F a, F b) { return _mm_sub_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F mulF(F a, F b) { return _mm_mul_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F divF(F a, F b) { return _mm_div_ps(a, b); }
    // The second operand when either is not a number.
    static VANTOR_OCCLUSION_INLINE F minF(F a, F b) { return _mm_min_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F maxF(F a, F b) { return _mm_max_ps(a, b); }
    // a * b + c and a * b - c, rounded after the product: the 128-bit code never fuses.
    static VANTOR_OCCLUSION_INLINE F mulAdd(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static VANTOR_OCCLUSION_INLINE F mulSub(F a, F b, F c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    static VANTOR_OCCLUSION_INLINE F cmpLtF(F a, F b) { return _mm_cmplt_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F cmpLeF(F a, F b) { return _mm_cmple_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F andF(F a, F b) { return _mm_and_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F orF(F a, F b) { return _mm_or_ps(a, b); }
    // ~a & b.
    static VANTOR_OCCLUSION_INLINE F andNotF(F a, F b) { return _mm_andnot_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE int signBitsF(F v) { return _mm_movemask_ps(v); }
    // mask ? b : a, for masks of whole lanes.
    static VANTOR_OCCLUSION_INLINE F selectF(F a, F b, F mask)
    {
        return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
    }
    static VANTOR_OCCLUSION_INLINE F castToF(I v) { return _mm_castsi128_ps(v); }
    static VANTOR_OCCLUSION_INLINE I castToI(F v) { return _mm_castps_si128(v); }

    // Rounds by the control register's rounding field (the callers set round-to-nearest-even).
    static VANTOR_OCCLUSION_INLINE I cvtRound(F v) { return _mm_cvtps_epi32(v); }
    static VANTOR_OCCLUSION_INLINE I cvtTrunc(F v) { return _mm_cvttps_epi32(v); }
    static VANTOR_OCCLUSION_INLINE F cvtToF(I v) { return _mm_cvtepi32_ps(v); }

    static VANTOR_OCCLUSION_INLINE I addI(I a, I b) { return _mm_add_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I subI(I a, I b) { return _mm_sub_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I andI(I a, I b) { return _mm_and_si128(a, b); }
    static VANTOR_OCCLUSION_INLINE I orI(I a, I b) { return _mm_or_si128(a, b); }
    static VANTOR_OCCLUSION_INLINE I xorI(I a, I b) { return _mm_xor_si128(a, b); }
    // ~a & b.
    static VANTOR_OCCLUSION_INLINE I andNotI(I a, I b) { return _mm_andnot_si128(a, b); }
    static VANTOR_OCCLUSION_INLINE I cmpGtI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I cmpEqI(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE int signBitsI(I v) { return _mm_movemask_ps(_mm_castsi128_ps(v)); }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I sraI(I v)
    {
        return _mm_srai_epi32(v, N);
    }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I sllI(I v)
    {
        return _mm_slli_epi32(v, N);
    }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I srlI(I v)
    {
        return _mm_srli_epi32(v, N);
    }
    static VANTOR_OCCLUSION_INLINE I selectI(I a, I b, I mask)
    {
        return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
    }
    // The low 32 bits of each product, from two 32 x 32 -> 64-bit multiplies.
    static VANTOR_OCCLUSION_INLINE I mulLoI(I a, I b)
    {
        const I even = _mm_mul_epu32(a, b);
        const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    static VANTOR_OCCLUSION_INLINE I minI(I a, I b) { return Derived::selectI(a, b, _mm_cmpgt_epi32(a, b)); }
    static VANTOR_OCCLUSION_INLINE I maxI(I a, I b) { return Derived::selectI(b, a, _mm_cmpgt_epi32(a, b)); }
    static VANTOR_OCCLUSION_INLINE I absI(I v)
    {
        const I sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    }

    // All ones shifted left by each lane's count (counts are 0 or more; 32 and more give 0).
    static VANTOR_OCCLUSION_INLINE I onesShl(I count)
    {
        alignas(16) int32_t c[4];
        alignas(16) uint32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), count);
        for (int i = 0; i < 4; ++i)
            out[i] = coverageShiftTable[c[i] < 32 ? c[i] : 32];
        return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
    }
    // Four pixel rows of a tile (lane = row, bit = column) to the coverage words of its four blocks:
    // byte k of row i becomes byte i of word k. Two rounds of byte interleaving.
    static VANTOR_OCCLUSION_INLINE I transposeRows(I rows)
    {
        const I half = _mm_unpacklo_epi8(rows, _mm_srli_si128(rows, 8));
        return _mm_unpacklo_epi8(half, _mm_srli_si128(half, 8));
    }
    // Subtracts from both 16-bit halves of each lane with unsigned saturation.
    static VANTOR_OCCLUSION_INLINE I subSat16(I a, I b) { return _mm_subs_epu16(a, b); }

    // (a0 b0 + a1 b1) + (a2 b2 + a3 b3).
    static VANTOR_OCCLUSION_INLINE float dot4(const float* a, const float* b)
    {
        const __m128 product = _mm_mul_ps(_mm_loadu_ps(a), _mm_loadu_ps(b));
        const __m128 pairs = _mm_add_ps(product, _mm_shuffle_ps(product, product, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    }
    // p + (c - p) * t on all four components.
    static VANTOR_OCCLUSION_INLINE void crossing4(float* out, const float* p, const float* c, float t)
    {
        const __m128 vp = _mm_loadu_ps(p);
        _mm_storeu_ps(out, _mm_add_ps(vp, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(c), vp), _mm_set1_ps(t))));
    }
    // The rectangle test's mapping to pixels, rounded after the multiply and after the add.
    static VANTOR_OCCLUSION_INLINE __m128 rectPixels(__m128 ndc, __m128 scale, __m128 offset)
    {
        return _mm_add_ps(_mm_mul_ps(ndc, scale), offset);
    }
};
