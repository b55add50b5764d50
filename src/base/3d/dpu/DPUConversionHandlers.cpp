// The 128-bit handlers of the conversions between integer, float and bool registers: CVTF2I, CVTB2I,
// CVTI2F, CVTB2F, CVTI2B, CVTF2B in their six forms, and the slots of the bit moves MOVF2I and MOVI2F
// that no move handler of the integer or float set fills. Compiled with -msse4.1 -mssse3.
//
// CVTF2I truncates with CVTTPS2DQ (CVTTSS2SI in the global form): NaNs, infinities and values outside
// [-2^31, 2^31) give 0x80000000. CVTI2F rounds in the thread's mode (nearest-even by default).
// Bool sources: a B lane bit gives 1 or 1.0; an SB or GB value is masked with 1 or with the bits of
// 1.0, and the global forms look at bit 31 only. CVTF2B is "not equal to zero or NaN" except in the
// global form, where a NaN is false.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

struct OpMove
{
    static __m128i v(__m128i b) { return b; }
    static uint32_t s(uint32_t b) { return b; }
};
struct OpF2I
{
    static __m128i v(__m128i x) { return _mm_cvttps_epi32(asFloat(x)); }
    static uint32_t s(uint32_t x) { return uint32_t(_mm_cvttss_si32(scalar(x))); }
};
struct OpI2F
{
    static __m128i v(__m128i x) { return asInt(_mm_cvtepi32_ps(x)); }
    static uint32_t s(uint32_t x) { return lane0(_mm_cvtsi32_ss(_mm_setzero_ps(), int32_t(x))); }
};
struct OpI2B
{
    static __m128i v(__m128i x) { return _mm_xor_si128(_mm_cmpeq_epi32(x, _mm_setzero_si128()), ones()); }
    static uint32_t s(uint32_t x) { return x ? 0xFFFFFFFFu : 0u; }
};
struct OpF2B
{
    static __m128i v(__m128i x) { return asInt(_mm_cmpneq_ps(asFloat(x), _mm_setzero_ps())); }
    static uint32_t s(uint32_t x)
    {
        const __m128 value = scalar(x);
        return boolOf(_mm_and_ps(_mm_cmpneq_ss(value, _mm_setzero_ps()), _mm_cmpord_ss(value, value)));
    }
};
// From an SB or GB value: the value masked with the bits of 1 or of 1.0; the global form reads bit 31.
template <uint32_t True>
struct OpBoolValue
{
    static __m128i v(__m128i x) { return _mm_and_si128(x, _mm_set1_epi32(int32_t(True))); }
};
struct OpGlobalB2I
{
    static uint32_t s(uint32_t x) { return x >> 31; }
};
struct OpGlobalB2F
{
    static uint32_t s(uint32_t x) { return lane0(_mm_cvtsi32_ss(_mm_setzero_ps(), int32_t(x >> 31))); }
};

// A block's 16-bit lane mask spread over its 16 lanes as True or 0. The mask is repeated in every
// 16-bit half; each lane keeps only its own bit (held in both halves, so both halves agree), and a
// 16-bit compare with zero turns the lane into all zeros or all ones.
template <uint32_t True, bool Masked>
const uint8_t* vFromBool(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const uint16_t* b = c.boolRegister(pc[1]);
    const __m128i value = _mm_set1_epi32(int32_t(True));
    const __m128i laneBits[4] = {
        _mm_setr_epi32(0x00010001, 0x00020002, 0x00040004, 0x00080008),
        _mm_setr_epi32(0x00100010, 0x00200020, 0x00400040, 0x00800080),
        _mm_setr_epi32(0x01000100, 0x02000200, 0x04000400, 0x08000800),
        _mm_setr_epi32(0x10001000, 0x20002000, 0x40004000, int32_t(0x80008000u)),
    };
    uint32_t i = 0;
    do
    {
        uint32_t block = c.activeBlocks[i];
        const __m128i mask = _mm_set1_epi16(int16_t(b[block]));
        for (uint32_t q = 0; q < 4; ++q)
        {
            __m128i clear = _mm_cmpeq_epi16(_mm_and_si128(mask, laneBits[q]), _mm_setzero_si128());
            storeLanes<Masked>(c, a, block, q, _mm_andnot_si128(clear, value));
        }
    } while (++i < c.activeCount);
    return pc + 2;
}

// B destination from a vector source: each active block's lane results packed into its mask.
template <class Op, bool Masked>
const uint8_t* bFromVector(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    VecSrc<V> b(c, pc + 1);
    uint32_t i = 0;
    do
    {
        uint32_t block = c.activeBlocks[i];
        a[block] = packLanes(Op::v(b.get(block, 0)), Op::v(b.get(block, 1)), Op::v(b.get(block, 2)),
                             Op::v(b.get(block, 3)));
    } while (++i < c.activeCount);
    mergeBools<Masked>(c, pc[0]);
    return pc + 2;
}

// B destination from a scalar or global source: whole groups of 8 blocks, active or not, each
// block's mask all ones or all zeros.
template <class Op, bool Masked, Cls B>
const uint8_t* bFromGroups(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    GrpSrc<B> b(c, pc + 1);
    uint32_t g = 0;
    do
    {
        store(a + 8u * g, _mm_packs_epi32(Op::v(b.get(g, 0)), Op::v(b.get(g, 1))));
    } while (++g < c.activeGroups);
    mergeBools<Masked>(c, pc[0]);
    return pc + 1 + GrpSrc<B>::BYTES;
}

template <class Op>
void fillToBool(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &bFromVector<Op, false>, &bFromVector<Op, true>);
    set(u, m, n + 1, &bFromGroups<Op, false, S>, &bFromGroups<Op, true, S>);
    set(u, m, n + 2, &bFromGroups<Op, false, G>, &bFromGroups<Op, true, G>);
    set(u, m, n + 3, &sUnary<Op, false, S>, &sUnary<Op, true, S>);
    set(u, m, n + 4, &sUnary<Op, false, G>, &sUnary<Op, true, G>);
    set(u, m, n + 5, &gUnary<Op>, &gUnary<Op>);
}

template <uint32_t True, class Global>
void fillFromBool(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    using Op = OpBoolValue<True>;
    set(u, m, n + 0, &vFromBool<True, false>, &vFromBool<True, true>);
    set(u, m, n + 1, &vUnary<Op, false, S>, &vUnary<Op, true, S>);
    set(u, m, n + 2, &vUnary<Op, false, G>, &vUnary<Op, true, G>);
    set(u, m, n + 3, &sUnary<Op, false, S>, &sUnary<Op, true, S>);
    set(u, m, n + 4, &sUnary<Op, false, G>, &sUnary<Op, true, G>);
    set(u, m, n + 5, &gUnary<Global>, &gUnary<Global>);
}

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUConversionHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    // The bit moves' remaining slots (the others hold the MOV, SMOV and FMOV handlers).
    for (const char* mnemonic : {"MOVF2IS", "MOVI2FS"})
    {
        const uint32_t op = opcodeOf(mnemonic);
        set(u, m, op, &vUnary<OpMove, false, S>, &vUnary<OpMove, true, S>);
    }
    for (const char* mnemonic : {"GMOVF2I", "GMOVI2F"})
    {
        const uint32_t op = opcodeOf(mnemonic);
        set(u, m, op, &gUnary<OpMove>, &gUnary<OpMove>);
    }
    fillUnary<OpF2I>(u, m, opcodeOf("CVTF2I"));
    fillFromBool<1u, OpGlobalB2I>(u, m, opcodeOf("CVTB2I"));
    fillUnary<OpI2F>(u, m, opcodeOf("CVTI2F"));
    fillFromBool<ONE, OpGlobalB2F>(u, m, opcodeOf("CVTB2F"));
    fillToBool<OpI2B>(u, m, opcodeOf("CVTI2B"));
    fillToBool<OpF2B>(u, m, opcodeOf("CVTF2B"));
}
