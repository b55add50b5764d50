// The 128-bit handlers of the integer move, bitwise, bit-count and arithmetic opcodes (MOV to
// MULRSUBS). This file is compiled with -msse4.1 -mssse3: blends, 32-bit multiplies and minimums
// are SSE4.1, absolute values SSSE3. Nothing here may run before DPUContext::isAvailable said yes.
//
// Every handler decodes its operands once and walks the active blocks (vector destinations) or
// the groups of 8 blocks up to activeGroups (scalar destinations). Masked handlers blend with the
// lane masks or block masks; global destinations and reductions have one handler for both halves.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
enum Cls
{
    V,
    S,
    G
};

inline __m128i load(const void* p)
{
    return _mm_load_si128(static_cast<const __m128i*>(p));
}

inline void store(void* p, __m128i v)
{
    _mm_store_si128(static_cast<__m128i*>(p), v);
}

// Sources of a vector destination: per lane, per block (broadcast) or one global value.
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

template <class Op, bool Masked, Cls C>
const uint8_t* vTernary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    VecSrc<V> b(c, pc + 1);
    VecSrc<C> s(c, pc + 2);
    VecSrc<C> t(c, pc + 2 + VecSrc<C>::BYTES);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, Op::v(b.get(block, q), s.get(block, q), t.get(block, q)));
    }
    return pc + 2 + 2 * VecSrc<C>::BYTES;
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

// Reductions (one handler for both halves; they apply the masks themselves) -------------------------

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
    value = Op::v(value, _mm_shuffle_epi32(value, 0x4E));
    value = Op::v(value, _mm_shuffle_epi32(value, 0xB1));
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
    __m128i total = Op::v(Op::v(acc[0], acc[1]), Op::v(acc[2], acc[3]));
    *c.globalOperand(pc) = Op::s(b, fold<Op>(total));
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
        __m128i total = Op::v(Op::v(part[0], part[1]), Op::v(part[2], part[3]));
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
    *c.globalOperand(pc) = Op::s(b, fold<Op>(Op::v(acc[0], acc[1])));
    return pc + 5;
}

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
struct OpMulRsub
{
    static __m128i v(__m128i b, __m128i c, __m128i d) { return _mm_sub_epi32(d, _mm_mullo_epi32(b, c)); }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return d - b * c; }
};

void set(DPUHandler* unmasked, DPUHandler* masked, uint32_t opcode, DPUHandler plain, DPUHandler withMask)
{
    unmasked[opcode] = plain;
    masked[opcode] = withMask;
}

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
    // Of MULRSUB only the vector forms belong here; the other forms come with the later integer set.
    set(u, m, opcodeOf("MULRSUB"), &vTernary<OpMulRsub, false, V>, &vTernary<OpMulRsub, true, V>);
    set(u, m, opcodeOf("MULRSUBS"), &vTernary<OpMulRsub, false, S>, &vTernary<OpMulRsub, true, S>);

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
