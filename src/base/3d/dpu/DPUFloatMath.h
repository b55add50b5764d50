#pragma once
// Single-precision helpers of the 128-bit float handlers. Include only from sources compiled with
// -msse4.1 -mssse3 (see DPUHandlerWalk.h).
//
// The global forms compute one value with the scalar SSE instruction of the same operation
// (ADDSS, MINSS, CVTTSS2SI, ...) rather than with C++ operators or library calls: those have other
// rules for NaNs, signed zeros and out-of-range conversions, or none at all, and the global results
// are part of the instruction set.
#include <smmintrin.h>

#include <cstdint>

namespace DPUFloat
{
inline __m128 asFloat(__m128i v)
{
    return _mm_castsi128_ps(v);
}

inline __m128i asInt(__m128 v)
{
    return _mm_castps_si128(v);
}

inline __m128 splat(uint32_t bits)
{
    return _mm_castsi128_ps(_mm_set1_epi32(int32_t(bits)));
}

inline __m128 scalar(uint32_t bits)
{
    return _mm_castsi128_ps(_mm_cvtsi32_si128(int32_t(bits)));
}

inline uint32_t lane0(__m128 v)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(v)));
}

inline uint32_t lane0(__m128i v)
{
    return uint32_t(_mm_cvtsi128_si32(v));
}

inline uint32_t boolOf(__m128 mask)
{
    return lane0(mask);
}

constexpr uint32_t SIGN = 0x80000000u;
constexpr uint32_t MAGNITUDE = 0x7FFFFFFFu;
constexpr uint32_t ONE = 0x3F800000u;
constexpr uint32_t PLUS_INFINITY = 0x7F800000u;
constexpr uint32_t MINUS_INFINITY = 0xFF800000u;
}
