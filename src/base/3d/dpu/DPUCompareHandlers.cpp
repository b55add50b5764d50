// The 128-bit handlers of the integer compares CMPEQ, CMPNE, CMPGT, CMPLE, CMPLT, CMPGE, CMPRNG and
// CMPNRNG in their six forms. Every ordering is signed. A vector form packs its 16 lane results into
// the block's bool mask; a scalar form writes 0xFFFFFFFF or 0 per block, a global form 0xFFFFFFFF
// or 0. Compiled with -msse4.1.
//
// Each compare is a "greater" or "equal" test, possibly complemented: not-equal, less-or-equal and
// greater-or-equal invert the result of equal, greater and less once, and in-range is the
// complement of (c > b or b > d), so both bounds are inclusive and c > d leaves no value in range.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;

template <bool Invert>
struct CmpEq
{
    static constexpr bool INVERT = Invert;
    static __m128i v(__m128i b, __m128i c) { return _mm_cmpeq_epi32(b, c); }
    static bool s(uint32_t b, uint32_t c) { return b == c; }
};
template <bool Invert>
struct CmpGt
{
    static constexpr bool INVERT = Invert;
    static __m128i v(__m128i b, __m128i c) { return _mm_cmpgt_epi32(b, c); }
    static bool s(uint32_t b, uint32_t c) { return int32_t(b) > int32_t(c); }
};
template <bool Invert>
struct CmpLt
{
    static constexpr bool INVERT = Invert;
    static __m128i v(__m128i b, __m128i c) { return _mm_cmpgt_epi32(c, b); }
    static bool s(uint32_t b, uint32_t c) { return int32_t(b) < int32_t(c); }
};
// Outside [c, d]: b < c or b > d. In-range is its complement.
template <bool Invert>
struct CmpOutside
{
    static constexpr bool INVERT = Invert;
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return _mm_or_si128(_mm_cmpgt_epi32(c, b), _mm_cmpgt_epi32(b, d));
    }
    static bool s(uint32_t b, uint32_t c, uint32_t d) { return int32_t(b) < int32_t(c) || int32_t(b) > int32_t(d); }
};

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUCompareHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillCompare<CmpEq<false>>(u, m, opcodeOf("CMPEQ"));
    fillCompare<CmpEq<true>>(u, m, opcodeOf("CMPNE"));
    fillCompare<CmpGt<false>>(u, m, opcodeOf("CMPGT"));
    fillCompare<CmpGt<true>>(u, m, opcodeOf("CMPLE"));
    fillCompare<CmpLt<false>>(u, m, opcodeOf("CMPLT"));
    fillCompare<CmpLt<true>>(u, m, opcodeOf("CMPGE"));
    fillRangeCompare<CmpOutside<true>>(u, m, opcodeOf("CMPRNG"));
    fillRangeCompare<CmpOutside<false>>(u, m, opcodeOf("CMPNRNG"));
}
