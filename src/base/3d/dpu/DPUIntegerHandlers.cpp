// The 128-bit handlers of the integer move, bitwise, bit-count and arithmetic opcodes (MOV to
// MULSUB; the MULRSUB group lives with the shifts). This file is compiled with -msse4.1 -mssse3:
// blends, 32-bit multiplies and minimums are SSE4.1, absolute values SSSE3. Nothing here may run before DPUContext::isAvailable said yes.
//
// The walks of the forms are those of DPUHandlerWalk.h; this file supplies the operations.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;

// Operations ---------------------------------------------------------------------------------------

struct OpMov
{
    static __m128i v(__m128i b) { return b; }
    static uint32_t s(uint32_t b) { return b; }
};
struct OpNot
{
    static __m128i v(__m128i b) { return _mm_xor_si128(b, _mm_set1_epi32(-1)); }
    static uint32_t s(uint32_t b) { return ~b; }
};
struct OpNeg
{
    static __m128i v(__m128i b) { return _mm_sub_epi32(_mm_setzero_si128(), b); }
    static uint32_t s(uint32_t b) { return 0u - b; }
};
struct OpAbs
{
    static __m128i v(__m128i b) { return _mm_abs_epi32(b); }
    static uint32_t s(uint32_t b) { return int32_t(b) < 0 ? 0u - b : b; }
};
struct OpPopcnt
{
    static __m128i v(__m128i x)
    {
        const __m128i m1 = _mm_set1_epi32(0x55555555);
        const __m128i m2 = _mm_set1_epi32(0x33333333);
        const __m128i m4 = _mm_set1_epi32(0x0F0F0F0F);
        x = _mm_add_epi32(_mm_and_si128(x, m1), _mm_and_si128(_mm_srli_epi32(x, 1), m1));
        x = _mm_add_epi32(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi32(x, 2), m2));
        x = _mm_and_si128(_mm_add_epi32(x, _mm_srli_epi32(x, 4)), m4);
        x = _mm_add_epi32(x, _mm_srli_epi32(x, 8));
        x = _mm_add_epi32(x, _mm_srli_epi32(x, 16));
        return _mm_and_si128(x, _mm_set1_epi32(0xFF));
    }
    static uint32_t s(uint32_t x)
    {
        x = (x & 0x55555555u) + ((x >> 1) & 0x55555555u);
        x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0Fu;
        return (x * 0x01010101u) >> 24;
    }
};
struct OpClz
{
    static __m128i v(__m128i x)
    {
        __m128i high = _mm_srli_epi32(x, 16);
        __m128i highZero = _mm_cmpeq_epi32(high, _mm_setzero_si128());
        __m128i value = _mm_blendv_epi8(high, _mm_and_si128(x, _mm_set1_epi32(0xFFFF)), highZero);
        __m128i exponent = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(value)), 23);
        __m128i count = _mm_min_epi32(_mm_sub_epi32(_mm_set1_epi32(142), exponent), _mm_set1_epi32(16));
        return _mm_add_epi32(count, _mm_and_si128(highZero, _mm_set1_epi32(16)));
    }
    static uint32_t s(uint32_t x) { return x ? uint32_t(__builtin_clz(x)) : 32u; }
};
struct OpCtz
{
    static __m128i v(__m128i x)
    {
        __m128i lowest = _mm_and_si128(x, _mm_sub_epi32(_mm_setzero_si128(), x));
        return _mm_min_epu32(_mm_sub_epi32(_mm_set1_epi32(31), OpClz::v(lowest)), _mm_set1_epi32(32));
    }
    static uint32_t s(uint32_t x) { return x ? uint32_t(__builtin_ctz(x)) : 32u; }
};

struct OpAnd
{
    static constexpr uint32_t IDENTITY = 0xFFFFFFFFu;
    static constexpr bool MASK_WITH_AND = false;
    static __m128i v(__m128i b, __m128i c) { return _mm_and_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b & c; }
};
struct OpOr
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m128i v(__m128i b, __m128i c) { return _mm_or_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b | c; }
};
struct OpXor
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m128i v(__m128i b, __m128i c) { return _mm_xor_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b ^ c; }
};
struct OpAdd
{
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static __m128i v(__m128i b, __m128i c) { return _mm_add_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b + c; }
};
struct OpSub
{
    static __m128i v(__m128i b, __m128i c) { return _mm_sub_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b - c; }
};
struct OpRsub
{
    static __m128i v(__m128i b, __m128i c) { return _mm_sub_epi32(c, b); }
    static uint32_t s(uint32_t b, uint32_t c) { return c - b; }
};
struct OpMul
{
    static constexpr uint32_t IDENTITY = 1;
    static constexpr bool MASK_WITH_AND = false;
    static __m128i v(__m128i b, __m128i c) { return _mm_mullo_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return b * c; }
};
struct OpMulAdd
{
    static __m128i v(__m128i b, __m128i c, __m128i d) { return _mm_add_epi32(_mm_mullo_epi32(b, c), d); }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return b * c + d; }
};
struct OpMulSub
{
    static __m128i v(__m128i b, __m128i c, __m128i d) { return _mm_sub_epi32(_mm_mullo_epi32(b, c), d); }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return b * c - d; }
};

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}

// Stores another family's opcode on the handlers of an opcode filled here (same bit operation).
void share(DPUHandler* u, DPUHandler* m, const char* target, const char* source, bool unmaskedToo)
{
    uint32_t to = opcodeOf(target);
    uint32_t from = opcodeOf(source);
    if (unmaskedToo)
        u[to] = u[from];
    m[to] = m[from];
}
}

void DPUIntegerHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillUnary<OpMov>(u, m, opcodeOf("MOV"));
    fillUnary<OpNot>(u, m, opcodeOf("NOT"));
    fillUnary<OpNeg>(u, m, opcodeOf("NEG"));
    fillUnary<OpAbs>(u, m, opcodeOf("ABS"));
    fillBinary<OpAnd>(u, m, opcodeOf("AND"));
    fillReductions<OpAnd>(u, m, opcodeOf("AND"));
    fillBinary<OpOr>(u, m, opcodeOf("OR"));
    fillReductions<OpOr>(u, m, opcodeOf("OR"));
    fillBinary<OpXor>(u, m, opcodeOf("XOR"));
    fillReductions<OpXor>(u, m, opcodeOf("XOR"));
    fillSameClassUnary<OpPopcnt>(u, m, opcodeOf("POPCNT"));
    fillSameClassUnary<OpClz>(u, m, opcodeOf("CLZ"));
    fillSameClassUnary<OpCtz>(u, m, opcodeOf("CTZ"));
    fillBinary<OpAdd>(u, m, opcodeOf("ADD"));
    fillReductions<OpAdd>(u, m, opcodeOf("ADD"));
    fillBinary<OpSub>(u, m, opcodeOf("SUB"));
    fillBinary<OpRsub>(u, m, opcodeOf("RSUB"));
    fillBinary<OpMul>(u, m, opcodeOf("MUL"));
    fillReductions<OpMul>(u, m, opcodeOf("MUL"));
    fillTernary<OpMulAdd>(u, m, opcodeOf("MULADD"));
    fillTernary<OpMulSub>(u, m, opcodeOf("MULSUB"));

    // Opcodes of other families whose operation is the same bit for bit.
    share(u, m, "MOVF2I", "MOV", true);
    share(u, m, "MOVF2IG", "MOVG", true);
    share(u, m, "SMOVF2I", "SMOV", true);
    share(u, m, "SMOVF2IG", "SMOVG", true);
    share(u, m, "SBMOV", "SMOV", true);
    share(u, m, "SBMOVG", "SMOVG", true);
    share(u, m, "GFMOV", "GMOV", true);
    share(u, m, "SFMOV", "SMOV", false);
    share(u, m, "SMOVI2F", "SMOV", false);
    share(u, m, "SFMOVG", "SMOVG", false);
    share(u, m, "SMOVI2FG", "SMOVG", false);
    share(u, m, "SBNOT", "SNOT", true);
    share(u, m, "SBNOTG", "SNOTG", true);
    share(u, m, "SBAND", "SAND", true);
    share(u, m, "SBANDG", "SANDG", true);
    share(u, m, "SBOR", "SOR", true);
    share(u, m, "SBORG", "SORG", true);
    share(u, m, "SBXOR", "SXOR", true);
    share(u, m, "SBXORG", "SXORG", true);
}
