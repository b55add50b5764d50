#pragma once
// The block walks that every 128-bit handler shares, written once with the operation plugged in.
// Include this only from sources compiled with -msse4.1 -mssse3 (the handler sets, see
// src/CMakeLists.txt): the walks use SSE4.1 blends and the operations SSE4.1 arithmetic.
//
// Forms: a vector destination walks the active blocks quarter by quarter; a scalar destination
// walks the groups of 8 blocks up to activeGroups, half a group (4 values) at a time; a global
// destination computes one value and ignores EXEC. Masked forms compute the same values and only
// store differently: lanes through laneMasks, scalar values through blockMasks, bool masks through
// the scratch row scratchBoolRegister merged under exec. Every source quarter, half-group and global
// is read before the destination is written, so a destination may also be a source.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "base/3d/dpu/DPUContext.h"

namespace DPUWalk
{
// Where a source comes from: per lane (V), per block (S), one global (G) or one immediate byte (M).
enum Cls
{
    V,
    S,
    G,
    M
};

inline __m128i load(const void* p)
{
    return _mm_load_si128(static_cast<const __m128i*>(p));
}

inline void store(void* p, __m128i v)
{
    _mm_store_si128(static_cast<__m128i*>(p), v);
}

inline __m128i ones()
{
    return _mm_set1_epi32(-1);
}

// Sources of a vector destination: per lane, per block (broadcast) or one value for the instruction.
template <Cls C>
struct VecSrc;
template <>
struct VecSrc<V>
{
    static constexpr uint32_t BYTES = 1;
    const uint8_t* base;
    VecSrc(DPUContext& c, const uint8_t* p) : base(c.vectorRegisters[*p]) {}
    __m128i get(uint32_t block, uint32_t q) const { return load(base + 64u * block + 16u * q); }
};
template <>
struct VecSrc<S>
{
    static constexpr uint32_t BYTES = 1;
    const uint32_t* base;
    VecSrc(DPUContext& c, const uint8_t* p) : base(c.scalarRegister(*p)) {}
    __m128i get(uint32_t block, uint32_t) const { return _mm_set1_epi32(int32_t(base[block])); }
};
template <>
struct VecSrc<G>
{
    static constexpr uint32_t BYTES = 2;
    __m128i value;
    VecSrc(DPUContext& c, const uint8_t* p) : value(_mm_set1_epi32(int32_t(*c.globalOperand(p)))) {}
    __m128i get(uint32_t, uint32_t) const { return value; }
};
template <>
struct VecSrc<M>
{
    static constexpr uint32_t BYTES = 1;
    __m128i value;
    VecSrc(DPUContext&, const uint8_t* p) : value(_mm_set1_epi32(int32_t(*p))) {}
    __m128i get(uint32_t, uint32_t) const { return value; }
};

// Sources of a scalar destination: per group half (4 blocks) or one global value.
template <Cls C>
struct GrpSrc;
template <>
struct GrpSrc<S>
{
    static constexpr uint32_t BYTES = 1;
    const uint32_t* base;
    GrpSrc(DPUContext& c, const uint8_t* p) : base(c.scalarRegister(*p)) {}
    __m128i get(uint32_t group, uint32_t half) const { return load(base + 8u * group + 4u * half); }
};
template <>
struct GrpSrc<G>
{
    static constexpr uint32_t BYTES = 2;
    __m128i value;
    GrpSrc(DPUContext& c, const uint8_t* p) : value(_mm_set1_epi32(int32_t(*c.globalOperand(p)))) {}
    __m128i get(uint32_t, uint32_t) const { return value; }
};

template <bool Masked>
inline void storeLanes(DPUContext& c, uint8_t* dst, uint32_t block, uint32_t q, __m128i value)
{
    uint8_t* p = dst + 64u * block + 16u * q;
    if (Masked)
        value = _mm_blendv_epi8(load(p), value, load(&c.laneMasks[block][4u * q]));
    store(p, value);
}

template <bool Masked>
inline void storeGroup(DPUContext& c, uint32_t* dst, uint32_t group, uint32_t half, __m128i value)
{
    uint32_t* p = dst + 8u * group + 4u * half;
    if (Masked)
        value = _mm_blendv_epi8(load(p), value, load(&c.blockMasks[8u * group + 4u * half]));
    store(p, value);
}

// Bool destinations. The unmasked form writes its masks straight into the register; the masked form
// writes them into the scratch row and then merges each processed group under the EXEC bits, so a
// lane's bit changes only where that lane is enabled.
template <bool Masked>
inline uint16_t* boolTarget(DPUContext& c, uint8_t reg)
{
    return c.boolRegister(Masked ? c.scratchBoolRegister : reg);
}

template <bool Masked>
inline void mergeBools(DPUContext& c, uint8_t reg)
{
    if (!Masked)
        return;
    uint16_t* dst = c.boolRegister(reg);
    const uint16_t* scratch = c.boolRegister(c.scratchBoolRegister);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
    {
        __m128i m = load(&c.exec[8u * g]);
        store(dst + 8u * g, _mm_or_si128(_mm_andnot_si128(m, load(dst + 8u * g)), _mm_and_si128(m, load(scratch + 8u * g))));
    }
}

// The 16 lane results of a block (all ones or zero per lane) packed in lane order into a mask.
inline uint16_t packLanes(__m128i q0, __m128i q1, __m128i q2, __m128i q3)
{
    __m128i low = _mm_packs_epi32(q0, q1);
    __m128i high = _mm_packs_epi32(q2, q3);
    return uint16_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// Vector destination ------------------------------------------------------------------------------

template <class Op, bool Masked, Cls B>
const uint8_t* vUnary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<B> b(c, pc + 1);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, Op::v(b.get(block, q)));
    }
    return pc + 1 + VecSrc<B>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* vBinary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    VecSrc<C> s(c, pc + 2);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, Op::v(b.get(block, q), s.get(block, q)));
    }
    return pc + 2 + VecSrc<C>::BYTES;
}

// Ternary forms: the second source is a vector, the last two of class C (or of classes C and D).
template <class Op, bool Masked, Cls C, Cls D = C>
const uint8_t* vTernary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    VecSrc<C> s(c, pc + 2);
    VecSrc<D> t(c, pc + 2 + VecSrc<C>::BYTES);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, Op::v(b.get(block, q), s.get(block, q), t.get(block, q)));
    }
    return pc + 2 + VecSrc<C>::BYTES + VecSrc<D>::BYTES;
}

// Scalar destination ------------------------------------------------------------------------------

template <class Op, bool Masked, Cls B>
const uint8_t* sUnary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = c.scalarRegister(pc[0]);
    GrpSrc<B> b(c, pc + 1);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        for (uint32_t h = 0; h < 2; ++h)
            storeGroup<Masked>(c, a, g, h, Op::v(b.get(g, h)));
    return pc + 1 + GrpSrc<B>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* sBinary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = c.scalarRegister(pc[0]);
    GrpSrc<S> b(c, pc + 1);
    GrpSrc<C> s(c, pc + 2);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        for (uint32_t h = 0; h < 2; ++h)
            storeGroup<Masked>(c, a, g, h, Op::v(b.get(g, h), s.get(g, h)));
    return pc + 2 + GrpSrc<C>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* sTernary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = c.scalarRegister(pc[0]);
    GrpSrc<S> b(c, pc + 1);
    GrpSrc<C> s(c, pc + 2);
    GrpSrc<C> t(c, pc + 2 + GrpSrc<C>::BYTES);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        for (uint32_t h = 0; h < 2; ++h)
            storeGroup<Masked>(c, a, g, h, Op::v(b.get(g, h), s.get(g, h), t.get(g, h)));
    return pc + 2 + 2 * GrpSrc<C>::BYTES;
}

// Global destination (one handler for both halves) ---------------------------------------------------

template <class Op>
const uint8_t* gUnary(DPUContext& c, const uint8_t* pc)
{
    uint32_t b = *c.globalOperand(pc + 2);
    *c.globalOperand(pc) = Op::s(b);
    return pc + 4;
}

template <class Op>
const uint8_t* gBinary(DPUContext& c, const uint8_t* pc)
{
    uint32_t b = *c.globalOperand(pc + 2);
    uint32_t s = *c.globalOperand(pc + 4);
    *c.globalOperand(pc) = Op::s(b, s);
    return pc + 6;
}

template <class Op>
const uint8_t* gTernary(DPUContext& c, const uint8_t* pc)
{
    uint32_t b = *c.globalOperand(pc + 2);
    uint32_t s = *c.globalOperand(pc + 4);
    uint32_t t = *c.globalOperand(pc + 6);
    *c.globalOperand(pc) = Op::s(b, s, t);
    return pc + 8;
}

// Bool vector destination with integer sources (compares): Op::v gives each lane's condition as all
// ones or zero; Op::INVERT complements the packed mask once instead of a second comparison.
template <class Op, bool Masked, Cls C>
const uint8_t* bCompare2(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    VecSrc<V> b(c, pc + 1);
    VecSrc<C> s(c, pc + 2);
    const uint16_t flip = Op::INVERT ? 0xFFFF : 0;
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        a[block] = uint16_t(packLanes(Op::v(b.get(block, 0), s.get(block, 0)), Op::v(b.get(block, 1), s.get(block, 1)),
                                      Op::v(b.get(block, 2), s.get(block, 2)),
                                      Op::v(b.get(block, 3), s.get(block, 3))) ^
                            flip);
    }
    mergeBools<Masked>(c, pc[0]);
    return pc + 2 + VecSrc<C>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* bCompare3(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    VecSrc<V> b(c, pc + 1);
    VecSrc<C> s(c, pc + 2);
    VecSrc<C> t(c, pc + 2 + VecSrc<C>::BYTES);
    const uint16_t flip = Op::INVERT ? 0xFFFF : 0;
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        __m128i r[4];
        for (uint32_t q = 0; q < 4; ++q)
            r[q] = Op::v(b.get(block, q), s.get(block, q), t.get(block, q));
        a[block] = uint16_t(packLanes(r[0], r[1], r[2], r[3]) ^ flip);
    }
    mergeBools<Masked>(c, pc[0]);
    return pc + 2 + 2 * VecSrc<C>::BYTES;
}

// Adapts a compare to the scalar and global walks, whose booleans are 0 or 0xFFFFFFFF.
template <class Op>
struct AsScalarBool
{
    static __m128i v(__m128i b, __m128i c)
    {
        __m128i r = Op::v(b, c);
        return Op::INVERT ? _mm_xor_si128(r, ones()) : r;
    }
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        __m128i r = Op::v(b, c, d);
        return Op::INVERT ? _mm_xor_si128(r, ones()) : r;
    }
    static uint32_t s(uint32_t b, uint32_t c) { return Op::s(b, c) != Op::INVERT ? 0xFFFFFFFFu : 0u; }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return Op::s(b, c, d) != Op::INVERT ? 0xFFFFFFFFu : 0u; }
};

// Reductions (one handler for both halves; they apply the masks themselves). The combination order
// is fixed for every vector width: four quarter accumulators, then (P0 o P2) o (P1 o P3), then
// (T0 o T1) o (T2 o T3), then the global or scalar operand.
template <class Op>
inline __m128i maskValue(__m128i value, __m128i mask)
{
    if (Op::MASK_WITH_AND)
        return _mm_and_si128(value, mask);
    return _mm_blendv_epi8(_mm_set1_epi32(int32_t(Op::IDENTITY)), value, mask);
}

template <class Op>
inline uint32_t fold(__m128i value)
{
    value = Op::v(value, _mm_shuffle_epi32(value, 0xB1));
    value = Op::v(value, _mm_shuffle_epi32(value, 0x4E));
    return uint32_t(_mm_cvtsi128_si32(value));
}

template <class Op>
const uint8_t* gReduceV(DPUContext& c, const uint8_t* pc)
{
    uint32_t b = *c.globalOperand(pc + 2);
    const uint8_t* r = c.vectorRegisters[pc[4]];
    __m128i acc[4];
    for (uint32_t q = 0; q < 4; ++q)
        acc[q] = _mm_set1_epi32(int32_t(Op::IDENTITY));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            acc[q] = Op::v(acc[q], maskValue<Op>(load(r + 64u * block + 16u * q), load(&c.laneMasks[block][4u * q])));
    }
    __m128i total = Op::v(Op::v(acc[0], acc[2]), Op::v(acc[1], acc[3]));
    *c.globalOperand(pc) = Op::s(fold<Op>(total), b);
    return pc + 5;
}

template <class Op>
const uint8_t* sReduceV(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = c.scalarRegister(pc[0]);
    const uint32_t* b = c.scalarRegister(pc[1]);
    const uint8_t* r = c.vectorRegisters[pc[2]];
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        __m128i part[4];
        for (uint32_t q = 0; q < 4; ++q)
            part[q] = maskValue<Op>(load(r + 64u * block + 16u * q), load(&c.laneMasks[block][4u * q]));
        __m128i total = Op::v(Op::v(part[0], part[2]), Op::v(part[1], part[3]));
        a[block] = Op::s(b[block], fold<Op>(total));
    }
    return pc + 3;
}

template <class Op>
const uint8_t* gReduceS(DPUContext& c, const uint8_t* pc)
{
    uint32_t b = *c.globalOperand(pc + 2);
    const uint32_t* s = c.scalarRegister(pc[4]);
    __m128i acc[2] = {_mm_set1_epi32(int32_t(Op::IDENTITY)), _mm_set1_epi32(int32_t(Op::IDENTITY))};
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        for (uint32_t h = 0; h < 2; ++h)
            acc[h] = Op::v(acc[h], maskValue<Op>(load(s + 8u * g + 4u * h), load(&c.blockMasks[8u * g + 4u * h])));
    *c.globalOperand(pc) = Op::s(fold<Op>(Op::v(acc[0], acc[1])), b);
    return pc + 5;
}

// Table filling ------------------------------------------------------------------------------------

inline void set(DPUHandler* unmasked, DPUHandler* masked, uint32_t opcode, DPUHandler plain, DPUHandler withMask)
{
    unmasked[opcode] = plain;
    masked[opcode] = withMask;
}

// The six forms OP, OPS, OPG, SOP, SOPG, GOP from opcode n on.
template <class Op>
void fillUnary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &vUnary<Op, false, V>, &vUnary<Op, true, V>);
    set(u, m, n + 1, &vUnary<Op, false, S>, &vUnary<Op, true, S>);
    set(u, m, n + 2, &vUnary<Op, false, G>, &vUnary<Op, true, G>);
    set(u, m, n + 3, &sUnary<Op, false, S>, &sUnary<Op, true, S>);
    set(u, m, n + 4, &sUnary<Op, false, G>, &sUnary<Op, true, G>);
    set(u, m, n + 5, &gUnary<Op>, &gUnary<Op>);
}

// OP, SOP, GOP of a unary group without vector-source variants.
template <class Op>
void fillSameClassUnary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &vUnary<Op, false, V>, &vUnary<Op, true, V>);
    set(u, m, n + 1, &sUnary<Op, false, S>, &sUnary<Op, true, S>);
    set(u, m, n + 2, &gUnary<Op>, &gUnary<Op>);
}

template <class Op>
void fillBinary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &vBinary<Op, false, V>, &vBinary<Op, true, V>);
    set(u, m, n + 1, &vBinary<Op, false, S>, &vBinary<Op, true, S>);
    set(u, m, n + 2, &vBinary<Op, false, G>, &vBinary<Op, true, G>);
    set(u, m, n + 3, &sBinary<Op, false, S>, &sBinary<Op, true, S>);
    set(u, m, n + 4, &sBinary<Op, false, G>, &sBinary<Op, true, G>);
    set(u, m, n + 5, &gBinary<Op>, &gBinary<Op>);
}

// GOPV, SOPV, GOPS after the six forms of opcode n.
template <class Op>
void fillReductions(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 6, &gReduceV<Op>, &gReduceV<Op>);
    set(u, m, n + 7, &sReduceV<Op>, &sReduceV<Op>);
    set(u, m, n + 8, &gReduceS<Op>, &gReduceS<Op>);
}

template <class Op>
void fillTernary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &vTernary<Op, false, V>, &vTernary<Op, true, V>);
    set(u, m, n + 1, &vTernary<Op, false, S>, &vTernary<Op, true, S>);
    set(u, m, n + 2, &vTernary<Op, false, G>, &vTernary<Op, true, G>);
    set(u, m, n + 3, &sTernary<Op, false, S>, &sTernary<Op, true, S>);
    set(u, m, n + 4, &sTernary<Op, false, G>, &sTernary<Op, true, G>);
    set(u, m, n + 5, &gTernary<Op>, &gTernary<Op>);
}

// The six forms of a compare into B, SB and GB destinations.
template <class Op>
void fillCompare(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    using SOp = AsScalarBool<Op>;
    set(u, m, n + 0, &bCompare2<Op, false, V>, &bCompare2<Op, true, V>);
    set(u, m, n + 1, &bCompare2<Op, false, S>, &bCompare2<Op, true, S>);
    set(u, m, n + 2, &bCompare2<Op, false, G>, &bCompare2<Op, true, G>);
    set(u, m, n + 3, &sBinary<SOp, false, S>, &sBinary<SOp, true, S>);
    set(u, m, n + 4, &sBinary<SOp, false, G>, &sBinary<SOp, true, G>);
    set(u, m, n + 5, &gBinary<SOp>, &gBinary<SOp>);
}

template <class Op>
void fillRangeCompare(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    using SOp = AsScalarBool<Op>;
    set(u, m, n + 0, &bCompare3<Op, false, V>, &bCompare3<Op, true, V>);
    set(u, m, n + 1, &bCompare3<Op, false, S>, &bCompare3<Op, true, S>);
    set(u, m, n + 2, &bCompare3<Op, false, G>, &bCompare3<Op, true, G>);
    set(u, m, n + 3, &sTernary<SOp, false, S>, &sTernary<SOp, true, S>);
    set(u, m, n + 4, &sTernary<SOp, false, G>, &sTernary<SOp, true, G>);
    set(u, m, n + 5, &gTernary<SOp>, &gTernary<SOp>);
}
}
