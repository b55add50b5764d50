// The 128-bit handlers of the float compares FCMPEQ to FCMPNRNG in their six forms. Compiled with
// -msse4.1.
//
// Vector and scalar forms use the packed compares: every ordering is ordered (false with a NaN),
// not-equal is unordered (true with a NaN), and the not-in-range test is (b < c) or (d < b), each
// half false on its own NaN, so it is the negation of in-range only without NaNs. The global forms
// decide NaNs their own way: GFCMPEQ is true and GFCMPNE false with a NaN, and GFCMPNRNG is the exact
// negation of GFCMPRNG = (c <= b) and not (d < b). Signed zeros compare equal everywhere, and the
// run's denormals-are-zero makes a denormal compare as a zero in every form.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

inline bool ssTrue(__m128 mask)
{
    return boolOf(mask) != 0;
}

struct CmpEq
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmpeq_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c)
    {
        return ssTrue(_mm_or_ps(_mm_cmpeq_ss(scalar(b), scalar(c)), _mm_cmpunord_ss(scalar(b), scalar(c))));
    }
};
struct CmpNe
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmpneq_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c)
    {
        return ssTrue(_mm_and_ps(_mm_cmpneq_ss(scalar(b), scalar(c)), _mm_cmpord_ss(scalar(b), scalar(c))));
    }
};
struct CmpGt
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmpgt_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c) { return ssTrue(_mm_cmplt_ss(scalar(c), scalar(b))); }
};
struct CmpLe
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmple_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c) { return ssTrue(_mm_cmple_ss(scalar(b), scalar(c))); }
};
struct CmpLt
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmplt_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c) { return ssTrue(_mm_cmplt_ss(scalar(b), scalar(c))); }
};
struct CmpGe
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_cmpge_ps(asFloat(b), asFloat(c))); }
    static bool s(uint32_t b, uint32_t c) { return ssTrue(_mm_cmple_ss(scalar(c), scalar(b))); }
};

inline bool globalInRange(uint32_t b, uint32_t c, uint32_t d)
{
    return ssTrue(_mm_cmple_ss(scalar(c), scalar(b))) && !ssTrue(_mm_cmplt_ss(scalar(d), scalar(b)));
}

struct CmpInRange
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_and_ps(_mm_cmple_ps(asFloat(c), asFloat(b)), _mm_cmple_ps(asFloat(b), asFloat(d))));
    }
    static bool s(uint32_t b, uint32_t c, uint32_t d) { return globalInRange(b, c, d); }
};
struct CmpNotInRange
{
    static constexpr bool INVERT = false;
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_or_ps(_mm_cmplt_ps(asFloat(b), asFloat(c)), _mm_cmplt_ps(asFloat(d), asFloat(b))));
    }
    static bool s(uint32_t b, uint32_t c, uint32_t d) { return !globalInRange(b, c, d); }
};

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUFloatCompareHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillCompare<CmpEq>(u, m, opcodeOf("FCMPEQ"));
    fillCompare<CmpNe>(u, m, opcodeOf("FCMPNE"));
    fillCompare<CmpGt>(u, m, opcodeOf("FCMPGT"));
    fillCompare<CmpLe>(u, m, opcodeOf("FCMPLE"));
    fillCompare<CmpLt>(u, m, opcodeOf("FCMPLT"));
    fillCompare<CmpGe>(u, m, opcodeOf("FCMPGE"));
    fillRangeCompare<CmpInRange>(u, m, opcodeOf("FCMPRNG"));
    fillRangeCompare<CmpNotInRange>(u, m, opcodeOf("FCMPNRNG"));
}
