// The 256-bit handlers of the integer moves, bitwise logic, bit counts and arithmetic (MOV to
// MULRSUB). Compiled with -mavx2; see DPUAvx2Walk.h for what such a source may contain. The results
// equal those of the 128-bit handlers bit for bit: the bit counts use the same arithmetic, the rest
// wraps modulo 2^32 in both sets.
#include "base/3d/dpu/avx2/DPUAvx2Walk.h"

namespace
{
using namespace Avx2Walk;

struct OpMov
{
    static __m256i v(__m256i b) { return b; }
};
struct OpNot
{
    static __m256i v(__m256i b) { return _mm256_xor_si256(b, ones()); }
};
struct OpNeg
{
    static __m256i v(__m256i b) { return _mm256_sub_epi32(_mm256_setzero_si256(), b); }
};
struct OpAbs
{
    static __m256i v(__m256i b) { return _mm256_abs_epi32(b); }
};

// The masked add tree: pairs, nibbles, then bytes summed into the low byte.
struct OpPopcnt
{
    static __m256i v(__m256i x)
    {
        const __m256i m1 = _mm256_set1_epi32(0x55555555);
        const __m256i m2 = _mm256_set1_epi32(0x33333333);
        x = _mm256_add_epi32(_mm256_and_si256(x, m1), _mm256_srli_epi32(_mm256_andnot_si256(m1, x), 1));
        x = _mm256_add_epi32(_mm256_and_si256(x, m2), _mm256_srli_epi32(_mm256_andnot_si256(m2, x), 2));
        x = _mm256_and_si256(_mm256_add_epi32(x, _mm256_srli_epi32(x, 4)), _mm256_set1_epi32(0x0F0F0F0F));
        x = _mm256_add_epi32(x, _mm256_srli_epi32(x, 8));
        x = _mm256_add_epi32(x, _mm256_srli_epi32(x, 16));
        return _mm256_and_si256(x, _mm256_set1_epi32(0xFF));
    }
};

// Leading zeros from the exponent of an exact conversion: the upper half word if it is not zero,
// else the lower one (below 65536, so exact in any rounding mode); 142 is the bias 127 plus 15.
inline __m256i leadingZeros(__m256i x)
{
    const __m256i high = _mm256_srli_epi32(x, 16);
    const __m256i highZero = _mm256_cmpeq_epi32(high, _mm256_setzero_si256());
    const __m256i value = _mm256_blendv_epi8(high, x, highZero); // x < 65536 where high is zero
    const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(value)), 23);
    const __m256i count = _mm256_min_epi32(_mm256_sub_epi32(_mm256_set1_epi32(142), exponent), _mm256_set1_epi32(16));
    return _mm256_add_epi32(count, _mm256_and_si256(highZero, _mm256_set1_epi32(16)));
}

struct OpClz
{
    static __m256i v(__m256i x) { return leadingZeros(x); }
};

// 31 minus the leading zeros of the lowest set bit; B = 0 gives 31 - 32, which the unsigned minimum
// turns into 32.
struct OpCtz
{
    static __m256i v(__m256i x)
    {
        const __m256i lowest = _mm256_xor_si256(x, _mm256_and_si256(x, _mm256_add_epi32(x, ones())));
        return _mm256_min_epu32(_mm256_sub_epi32(_mm256_set1_epi32(31), leadingZeros(lowest)), _mm256_set1_epi32(32));
    }
};

struct OpAnd
{
    static constexpr uint32_t IDENTITY = 0xFFFFFFFFu;
    static constexpr bool MASK_WITH_AND = false;
    static __m256i v(__m256i b, __m256i c) { return _mm256_and_si256(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b & c; }
};
struct OpOr
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m256i v(__m256i b, __m256i c) { return _mm256_or_si256(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b | c; }
};
struct OpXor
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m256i v(__m256i b, __m256i c) { return _mm256_xor_si256(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b ^ c; }
};
struct OpAdd
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m256i v(__m256i b, __m256i c) { return _mm256_add_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b + c; }
};
struct OpSub
{
    static __m256i v(__m256i b, __m256i c) { return _mm256_sub_epi32(b, c); }
};
struct OpRsub
{
    static __m256i v(__m256i b, __m256i c) { return _mm256_sub_epi32(c, b); }
};
struct OpMul
{
    static constexpr uint32_t IDENTITY = 1;
    static constexpr bool MASK_WITH_AND = false;
    static __m256i v(__m256i b, __m256i c) { return _mm256_mullo_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b * c; }
};
struct OpMulAdd
{
    static __m256i v(__m256i b, __m256i c, __m256i d) { return _mm256_add_epi32(_mm256_mullo_epi32(b, c), d); }
};
struct OpMulSub
{
    static __m256i v(__m256i b, __m256i c, __m256i d) { return _mm256_sub_epi32(_mm256_mullo_epi32(b, c), d); }
};
struct OpMulRsub
{
    static __m256i v(__m256i b, __m256i c, __m256i d) { return _mm256_sub_epi32(d, _mm256_mullo_epi32(b, c)); }
};

constexpr DPUAvx2HandlerEntry ENTRIES[] = {
    DPU_AVX2_UNARY("MOV", OpMov),
    DPU_AVX2_UNARY("NOT", OpNot),
    DPU_AVX2_UNARY("NEG", OpNeg),
    DPU_AVX2_UNARY("ABS", OpAbs),
    DPU_AVX2_BINARY("AND", OpAnd),
    DPU_AVX2_REDUCTIONS("AND", OpAnd),
    DPU_AVX2_BINARY("OR", OpOr),
    DPU_AVX2_REDUCTIONS("OR", OpOr),
    DPU_AVX2_BINARY("XOR", OpXor),
    DPU_AVX2_REDUCTIONS("XOR", OpXor),
    vUnaryPair<OpPopcnt, V>("POPCNT"),
    sUnaryPair<OpPopcnt, S>("SPOPCNT"),
    vUnaryPair<OpClz, V>("CLZ"),
    sUnaryPair<OpClz, S>("SCLZ"),
    vUnaryPair<OpCtz, V>("CTZ"),
    sUnaryPair<OpCtz, S>("SCTZ"),
    DPU_AVX2_BINARY("ADD", OpAdd),
    DPU_AVX2_REDUCTIONS("ADD", OpAdd),
    DPU_AVX2_BINARY("SUB", OpSub),
    DPU_AVX2_BINARY("RSUB", OpRsub),
    DPU_AVX2_BINARY("MUL", OpMul),
    DPU_AVX2_REDUCTIONS("MUL", OpMul),
    DPU_AVX2_TERNARY("MULADD", OpMulAdd),
    DPU_AVX2_TERNARY("MULSUB", OpMulSub),
    DPU_AVX2_TERNARY("MULRSUB", OpMulRsub),
};
}

constinit const DPUAvx2HandlerList DPUAvx2Handlers::integer = {ENTRIES, uint32_t(sizeof(ENTRIES) / sizeof(ENTRIES[0]))};
