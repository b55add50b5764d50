// The 128-bit handlers of the bit-field, bit-flag and watch opcodes BFE, BFEG, BFI, BFIG, BITFLAG,
// BITFLAGSEL and GWATCH. Vector forms only (plus the one global GWATCH); compiled with -msse4.1.
//
// Offsets and widths come from immediates or globals, one value for the whole instruction, read as
// unsigned: a width is taken modulo 32 (so 32 is as empty as 0) and an offset of 32 or more moves
// every bit out of the word.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/platform/PerformanceCounter.h"

namespace
{
using namespace DPUWalk;

inline uint32_t fieldMask(uint32_t width)
{
    return (1u << (width & 31)) - 1u;
}

// The field operands: immediates (one byte each) or globals (two bytes each).
template <Cls C>
uint32_t fieldOperand(DPUContext& c, const uint8_t* p)
{
    return C == M ? uint32_t(*p) : *c.globalOperand(p);
}

// Ra = (Rb >> offset) & mask; the 64-bit shift count of the SSE shift turns offsets of 32 or more
// into 0 by itself.
template <bool Masked, Cls C>
const uint8_t* bitFieldExtract(DPUContext& c, const uint8_t* pc)
{
    constexpr uint32_t BYTES = C == M ? 1 : 2;
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    const uint32_t offset = fieldOperand<C>(c, pc + 2);
    const __m128i mask = _mm_set1_epi32(int32_t(fieldMask(fieldOperand<C>(c, pc + 2 + BYTES))));
    const __m128i count = _mm_cvtsi32_si128(int32_t(offset));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, _mm_and_si128(_mm_srl_epi32(b.get(block, q), count), mask));
    }
    return pc + 2 + 2 * BYTES;
}

// Ra = (Rb & ~mask) | ((Rc << offset) & mask), mask = ((1 << width) - 1) << (offset mod 32) cut to
// 32 bits; an offset of 32 or more inserts nothing but still clears the mask's bits.
template <bool Masked, Cls C>
const uint8_t* bitFieldInsert(DPUContext& c, const uint8_t* pc)
{
    constexpr uint32_t BYTES = C == M ? 1 : 2;
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    VecSrc<V> r(c, pc + 2);
    const uint32_t offset = fieldOperand<C>(c, pc + 3);
    const uint32_t width = fieldOperand<C>(c, pc + 3 + BYTES);
    const __m128i mask = _mm_set1_epi32(int32_t(fieldMask(width) << (offset & 31)));
    const __m128i count = _mm_cvtsi32_si128(int32_t(offset));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
        {
            __m128i inserted = _mm_and_si128(_mm_sll_epi32(r.get(block, q), count), mask);
            storeLanes<Masked>(c, a, block, q, _mm_or_si128(_mm_andnot_si128(mask, b.get(block, q)), inserted));
        }
    }
    return pc + 3 + 2 * BYTES;
}

// Ra = 1 << (Rb & 31). With no per-lane shift in the set, the flag is built as the float 2^n
// (exponent n + 127) converted to an integer. 2^31 lies outside the conversion's range, so bit 31 is
// set by a blend rather than by the conversion (which would raise the invalid-operation flag).
inline __m128i bitFlag(__m128i n)
{
    const __m128i bit = _mm_and_si128(n, _mm_set1_epi32(31));
    const __m128i exponent = _mm_add_epi32(_mm_min_epi32(bit, _mm_set1_epi32(30)), _mm_set1_epi32(127));
    const __m128i flag = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(exponent, 23)));
    return _mm_blendv_epi8(flag, _mm_set1_epi32(int32_t(0x80000000u)), _mm_cmpeq_epi32(bit, _mm_set1_epi32(31)));
}

template <bool Masked>
const uint8_t* bitFlagHandler(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, bitFlag(b.get(block, q)));
    }
    return pc + 2;
}

// Ra = (Rc >> 5) == Md ? Rb : 0: keeps a flag only in word Md of a multi-word bit set.
template <bool Masked>
const uint8_t* bitFlagSelect(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    VecSrc<V> bit(c, pc + 2);
    const __m128i word = _mm_set1_epi32(int32_t(pc[3]));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
        {
            __m128i hit = _mm_cmpeq_epi32(_mm_srli_epi32(bit.get(block, q), 5), word);
            storeLanes<Masked>(c, a, block, q, _mm_and_si128(hit, b.get(block, q)));
        }
    }
    return pc + 4;
}

// The low 32 bits of the performance counter (nanoseconds); a wrapping subtraction of two readings
// gives the time between them. EXEC plays no part.
const uint8_t* watch(DPUContext& c, const uint8_t* pc)
{
    *c.globalOperand(pc) = uint32_t(queryPerformanceCounter());
    return pc + 2;
}
}

void DPUBitFieldHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    const DPUISA& isa = DPUISA::getInstance();
    set(u, m, isa.findInstruction("BFE")->opcode, &bitFieldExtract<false, M>, &bitFieldExtract<true, M>);
    set(u, m, isa.findInstruction("BFEG")->opcode, &bitFieldExtract<false, G>, &bitFieldExtract<true, G>);
    set(u, m, isa.findInstruction("BFI")->opcode, &bitFieldInsert<false, M>, &bitFieldInsert<true, M>);
    set(u, m, isa.findInstruction("BFIG")->opcode, &bitFieldInsert<false, G>, &bitFieldInsert<true, G>);
    set(u, m, isa.findInstruction("BITFLAG")->opcode, &bitFlagHandler<false>, &bitFlagHandler<true>);
    set(u, m, isa.findInstruction("BITFLAGSEL")->opcode, &bitFlagSelect<false>, &bitFlagSelect<true>);
    set(u, m, isa.findInstruction("GWATCH")->opcode, &watch, &watch);
}
