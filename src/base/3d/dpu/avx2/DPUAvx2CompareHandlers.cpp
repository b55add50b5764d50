// The 256-bit handlers of the integer compares CMPEQ to CMPNRNG with B and SB destinations; the GB
// forms stay with the 128-bit set. Every ordering is signed. Compiled with -mavx2; see
// DPUAvx2Walk.h for what such a source may contain.
//
// Each relation is a "greater" or "equal" test, possibly complemented: not-equal, less-or-equal and
// greater-or-equal invert equal, greater and less once, and in-range is the complement of
// (c > b or b > d), so both bounds are inclusive and c > d leaves no value in range.
#include "base/3d/dpu/avx2/DPUAvx2Walk.h"

namespace
{
using namespace Avx2Walk;

template <bool Invert>
struct CmpEq
{
    static constexpr bool INVERT = Invert;
    static __m256i v(__m256i b, __m256i c) { return _mm256_cmpeq_epi32(b, c); }
};
template <bool Invert>
struct CmpGt
{
    static constexpr bool INVERT = Invert;
    static __m256i v(__m256i b, __m256i c) { return _mm256_cmpgt_epi32(b, c); }
};
template <bool Invert>
struct CmpLt
{
    static constexpr bool INVERT = Invert;
    static __m256i v(__m256i b, __m256i c) { return _mm256_cmpgt_epi32(c, b); }
};
template <bool Invert>
struct CmpOutside
{
    static constexpr bool INVERT = Invert;
    static __m256i v(__m256i b, __m256i c, __m256i d)
    {
        return _mm256_or_si256(_mm256_cmpgt_epi32(c, b), _mm256_cmpgt_epi32(b, d));
    }
};

// OP, OPS, OPG into B registers; SOP, SOPG into SB registers.
#define DPU_AVX2_COMPARE(name, Op)                                                                                \
    bCompare2Pair<Op, V>(name), bCompare2Pair<Op, S>(name "S"), bCompare2Pair<Op, G>(name "G"),                 \
        sBinaryPair<AsScalarBool<Op>, S>("S" name), sBinaryPair<AsScalarBool<Op>, G>("S" name "G")
#define DPU_AVX2_RANGE_COMPARE(name, Op)                                                                          \
    bCompare3Pair<Op, V>(name), bCompare3Pair<Op, S>(name "S"), bCompare3Pair<Op, G>(name "G"),                 \
        sTernaryPair<AsScalarBool<Op>, S>("S" name), sTernaryPair<AsScalarBool<Op>, G>("S" name "G")

constexpr DPUAvx2HandlerEntry ENTRIES[] = {
    DPU_AVX2_COMPARE("CMPEQ", CmpEq<false>),
    DPU_AVX2_COMPARE("CMPNE", CmpEq<true>),
    DPU_AVX2_COMPARE("CMPGT", CmpGt<false>),
    DPU_AVX2_COMPARE("CMPLE", CmpGt<true>),
    DPU_AVX2_COMPARE("CMPLT", CmpLt<false>),
    DPU_AVX2_COMPARE("CMPGE", CmpLt<true>),
    DPU_AVX2_RANGE_COMPARE("CMPRNG", CmpOutside<true>),
    DPU_AVX2_RANGE_COMPARE("CMPNRNG", CmpOutside<false>),
};
}

constinit const DPUAvx2HandlerList DPUAvx2Handlers::compare = {ENTRIES, uint32_t(sizeof(ENTRIES) / sizeof(ENTRIES[0]))};
