// The 128-bit handlers of FFLOOR, FCEIL, FROUND, FFRAC and FSAT in their six forms. Compiled with
// -msse4.1.
//
// Vector and scalar forms round with ROUNDPS and an explicit mode (FROUND is nearest with ties to
// even, whatever the thread's rounding mode). The global forms are scalar code with rules of their
// own, which the instruction set keeps: GFFLOOR and GFCEIL go through the truncating conversion, so
// GFCEIL of a value in (-1, 0) is +0.0 and a signalling NaN comes back unchanged; GFROUND is roundf,
// halves away from zero.
#include <cmath>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

constexpr int FLOOR_MODE = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int CEIL_MODE = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
constexpr int NEAREST_MODE = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// GFFLOOR (Up = false) and GFCEIL (Up = true): x itself when it truncates to 0x80000000 (NaN,
// infinities, |x| >= 2^31) or is already whole; otherwise the truncated value moved one step down
// (floor of a negative x) or up (ceiling of a positive x), the side chosen by x's sign bit.
template <bool Up>
uint32_t globalFloorCeil(uint32_t x)
{
    const __m128 value = scalar(x);
    const int32_t t = _mm_cvttss_si32(value);
    if (t == INT32_MIN)
        return x;
    if (_mm_ucomieq_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), t), value))
        return x;
    const bool negative = (x & SIGN) != 0;
    int32_t whole = t;
    if (!Up && negative)
        whole = t - 1;
    else if (Up && !negative)
        whole = t + 1;
    return lane0(_mm_cvtsi32_ss(_mm_setzero_ps(), whole));
}

struct OpFloor
{
    static __m128i v(__m128i x) { return asInt(_mm_round_ps(asFloat(x), FLOOR_MODE)); }
    static uint32_t s(uint32_t x) { return globalFloorCeil<false>(x); }
};
struct OpCeil
{
    static __m128i v(__m128i x) { return asInt(_mm_round_ps(asFloat(x), CEIL_MODE)); }
    static uint32_t s(uint32_t x) { return globalFloorCeil<true>(x); }
};
struct OpRound
{
    static __m128i v(__m128i x) { return asInt(_mm_round_ps(asFloat(x), NEAREST_MODE)); }
    static uint32_t s(uint32_t x)
    {
        // NaNs (signalling ones too) and infinities come back as they are.
        if ((x & PLUS_INFINITY) == PLUS_INFINITY)
            return x;
        float value;
        __builtin_memcpy(&value, &x, 4);
        value = std::roundf(value);
        uint32_t bits;
        __builtin_memcpy(&bits, &value, 4);
        return bits;
    }
};
struct OpFrac
{
    static __m128i v(__m128i x)
    {
        const __m128 value = asFloat(x);
        return asInt(_mm_sub_ps(value, _mm_round_ps(value, FLOOR_MODE)));
    }
    static uint32_t s(uint32_t x) { return lane0(_mm_sub_ss(scalar(x), scalar(globalFloorCeil<false>(x)))); }
};
// min(x, 1.0) then max(that, 0.0): a NaN gives 1.0, -0.0 gives +0.0.
struct OpSat
{
    static __m128i v(__m128i x) { return asInt(_mm_max_ps(_mm_min_ps(asFloat(x), splat(ONE)), _mm_setzero_ps())); }
    static uint32_t s(uint32_t x) { return lane0(_mm_max_ss(_mm_min_ss(scalar(x), scalar(ONE)), _mm_setzero_ps())); }
};

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPURoundingHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillUnary<OpFloor>(u, m, opcodeOf("FFLOOR"));
    fillUnary<OpCeil>(u, m, opcodeOf("FCEIL"));
    fillUnary<OpRound>(u, m, opcodeOf("FROUND"));
    fillUnary<OpFrac>(u, m, opcodeOf("FFRAC"));
    fillUnary<OpSat>(u, m, opcodeOf("FSAT"));
}
