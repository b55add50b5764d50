#pragma once
// The block walks of the 256-bit handlers, written once with the operation plugged in. Include this
// only from the handler sources of this folder, which are compiled with -mavx2 (src/CMakeLists.txt).
//
// Everything here sits in an anonymous namespace and touches the context through its data members
// only: an inline function or template instance that an AVX2 source compiles with external linkage
// (a DPUContext accessor, a std helper) could be the copy the linker keeps for the whole program and
// would fault on processors without AVX2. g++ puts vzeroupper before every return of these
// functions, so the 128-bit handlers that run between them pay no transition penalty.
//
// A block is two halves of eight lanes (lanes 0-7, then 8-15); a group of eight S values is one
// 256-bit vector. Forms and masking follow the 128-bit walks: a vector destination walks the listed
// blocks, an S destination the groups up to activeGroups (unmasked: every block of them), masked
// forms blend with laneMasks or blockMasks, bool destinations of masked forms are staged in the
// scratch row and merged under exec. Every source half or group is read before the destination is
// written, so a destination may also be a source.
#include <immintrin.h>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/avx2/DPUAvx2Handlers.h"

namespace
{
namespace Avx2Walk
{
// Where a source comes from: per lane (V), per block (S), one global (G) or one immediate byte (M).
enum Cls
{
    V,
    S,
    G,
    M
};

inline __m256i load(const void* p)
{
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}

inline void store(void* p, __m256i v)
{
    _mm256_store_si256(static_cast<__m256i*>(p), v);
}

inline __m256i ones()
{
    return _mm256_set1_epi32(-1);
}

inline uint32_t* scalarRow(DPUContext& c, uint32_t reg)
{
    return reinterpret_cast<uint32_t*>(c.scalarStorage + reg * c.capacityGroups * 32u);
}

inline uint16_t* boolRow(DPUContext& c, uint32_t reg)
{
    return reinterpret_cast<uint16_t*>(c.boolStorage + reg * c.capacityGroups * 16u);
}

inline uint32_t globalValue(DPUContext& c, const uint8_t* p)
{
    return c.globalBanks[p[0]][p[1]];
}

inline uint32_t* globalSlot(DPUContext& c, const uint8_t* p)
{
    return c.globalBanks[p[0]] + p[1];
}

// Sources of a vector destination.
template <Cls C>
struct VecSrc;
template <>
struct VecSrc<V>
{
    static constexpr uint32_t BYTES = 1;
    const uint8_t* base;
    VecSrc(DPUContext& c, const uint8_t* p) : base(c.vectorRegisters[*p]) {}
    __m256i get(uint32_t block, uint32_t half) const { return load(base + 64u * block + 32u * half); }
};
template <>
struct VecSrc<S>
{
    static constexpr uint32_t BYTES = 1;
    const uint32_t* base;
    VecSrc(DPUContext& c, const uint8_t* p) : base(scalarRow(c, *p)) {}
    __m256i get(uint32_t block, uint32_t) const { return _mm256_set1_epi32(int32_t(base[block])); }
};
template <>
struct VecSrc<G>
{
    static constexpr uint32_t BYTES = 2;
    __m256i value;
    VecSrc(DPUContext& c, const uint8_t* p) : value(_mm256_set1_epi32(int32_t(globalValue(c, p)))) {}
    __m256i get(uint32_t, uint32_t) const { return value; }
};

// Sources of an S destination: one group of eight blocks, or one global value.
template <Cls C>
struct GrpSrc;
template <>
struct GrpSrc<S>
{
    static constexpr uint32_t BYTES = 1;
    const uint32_t* base;
    GrpSrc(DPUContext& c, const uint8_t* p) : base(scalarRow(c, *p)) {}
    __m256i get(uint32_t group) const { return load(base + 8u * group); }
};
template <>
struct GrpSrc<G>
{
    static constexpr uint32_t BYTES = 2;
    __m256i value;
    GrpSrc(DPUContext& c, const uint8_t* p) : value(_mm256_set1_epi32(int32_t(globalValue(c, p)))) {}
    __m256i get(uint32_t) const { return value; }
};

template <bool Masked>
inline void storeLanes(DPUContext& c, uint8_t* dst, uint32_t block, uint32_t half, __m256i value)
{
    uint8_t* p = dst + 64u * block + 32u * half;
    if (Masked)
        value = _mm256_blendv_epi8(load(p), value, load(&c.laneMasks[block][8u * half]));
    store(p, value);
}

template <bool Masked>
inline void storeGroup(DPUContext& c, uint32_t* dst, uint32_t group, __m256i value)
{
    uint32_t* p = dst + 8u * group;
    if (Masked)
        value = _mm256_blendv_epi8(load(p), value, load(&c.blockMasks[8u * group]));
    store(p, value);
}

// Bool destinations: the masked form stages its words in the scratch row, then merges each group up
// to activeGroups under the EXEC bits, so a lane's bit changes only where the lane is enabled.
template <bool Masked>
inline uint16_t* boolTarget(DPUContext& c, uint8_t reg)
{
    return boolRow(c, Masked ? c.scratchBoolRegister : reg);
}

template <bool Masked>
inline void mergeBools(DPUContext& c, uint8_t reg)
{
    if (!Masked)
        return;
    uint16_t* dst = boolRow(c, reg);
    const uint16_t* scratch = boolRow(c, c.scratchBoolRegister);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
    {
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(&c.exec[8u * g]));
        const __m128i old = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + 8u * g));
        const __m128i fresh = _mm_load_si128(reinterpret_cast<const __m128i*>(scratch + 8u * g));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 8u * g),
                        _mm_or_si128(_mm_andnot_si128(m, old), _mm_and_si128(m, fresh)));
    }
}

// The lane results of a block (all ones or zero per lane, lanes 0-7 and 8-15) as its bool word,
// lane k at bit k.
inline uint16_t packLanes(__m256i low, __m256i high)
{
    const uint32_t l = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(low)));
    const uint32_t h = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(high)));
    return uint16_t(l | (h << 8));
}

// Vector destination ------------------------------------------------------------------------------

template <class Op, bool Masked, Cls B>
const uint8_t* vUnary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<B> b(c, pc + 1);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i r0 = Op::v(b.get(block, 0));
        const __m256i r1 = Op::v(b.get(block, 1));
        storeLanes<Masked>(c, a, block, 0, r0);
        storeLanes<Masked>(c, a, block, 1, r1);
    }
    return pc + 1 + VecSrc<B>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* vBinary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<C> s(c, pc + 2);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i r0 = Op::v(b.get(block, 0), s.get(block, 0));
        const __m256i r1 = Op::v(b.get(block, 1), s.get(block, 1));
        storeLanes<Masked>(c, a, block, 0, r0);
        storeLanes<Masked>(c, a, block, 1, r1);
    }
    return pc + 2 + VecSrc<C>::BYTES;
}

// Four-operand forms: the second source is a vector, the last two are of class C.
template <class Op, bool Masked, Cls C>
const uint8_t* vTernary(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<C> s(c, pc + 2);
    const VecSrc<C> t(c, pc + 2 + VecSrc<C>::BYTES);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i r0 = Op::v(b.get(block, 0), s.get(block, 0), t.get(block, 0));
        const __m256i r1 = Op::v(b.get(block, 1), s.get(block, 1), t.get(block, 1));
        storeLanes<Masked>(c, a, block, 0, r0);
        storeLanes<Masked>(c, a, block, 1, r1);
    }
    return pc + 2 + 2 * VecSrc<C>::BYTES;
}

// S destination -----------------------------------------------------------------------------------

template <class Op, bool Masked, Cls B>
const uint8_t* sUnary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = scalarRow(c, pc[0]);
    const GrpSrc<B> b(c, pc + 1);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        storeGroup<Masked>(c, a, g, Op::v(b.get(g)));
    return pc + 1 + GrpSrc<B>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* sBinary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = scalarRow(c, pc[0]);
    const GrpSrc<S> b(c, pc + 1);
    const GrpSrc<C> s(c, pc + 2);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        storeGroup<Masked>(c, a, g, Op::v(b.get(g), s.get(g)));
    return pc + 2 + GrpSrc<C>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* sTernary(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = scalarRow(c, pc[0]);
    const GrpSrc<S> b(c, pc + 1);
    const GrpSrc<C> s(c, pc + 2);
    const GrpSrc<C> t(c, pc + 2 + GrpSrc<C>::BYTES);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        storeGroup<Masked>(c, a, g, Op::v(b.get(g), s.get(g), t.get(g)));
    return pc + 2 + 2 * GrpSrc<C>::BYTES;
}

// Compares into B registers: Op::v gives each lane's condition as all ones or zero; Op::INVERT
// complements the packed word once instead of a second comparison.
template <class Op, bool Masked, Cls C>
const uint8_t* bCompare2(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<C> s(c, pc + 2);
    const uint16_t flip = Op::INVERT ? 0xFFFF : 0;
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        a[block] = uint16_t(packLanes(Op::v(b.get(block, 0), s.get(block, 0)), Op::v(b.get(block, 1), s.get(block, 1))) ^
                            flip);
    }
    mergeBools<Masked>(c, pc[0]);
    return pc + 2 + VecSrc<C>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* bCompare3(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<C> s(c, pc + 2);
    const VecSrc<C> t(c, pc + 2 + VecSrc<C>::BYTES);
    const uint16_t flip = Op::INVERT ? 0xFFFF : 0;
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i r0 = Op::v(b.get(block, 0), s.get(block, 0), t.get(block, 0));
        const __m256i r1 = Op::v(b.get(block, 1), s.get(block, 1), t.get(block, 1));
        a[block] = uint16_t(packLanes(r0, r1) ^ flip);
    }
    mergeBools<Masked>(c, pc[0]);
    return pc + 2 + 2 * VecSrc<C>::BYTES;
}

// A compare in the S walks, whose booleans are 0 or 0xFFFFFFFF.
template <class Op>
struct AsScalarBool
{
    static __m256i v(__m256i b, __m256i c)
    {
        const __m256i r = Op::v(b, c);
        return Op::INVERT ? _mm256_xor_si256(r, ones()) : r;
    }
    static __m256i v(__m256i b, __m256i c, __m256i d)
    {
        const __m256i r = Op::v(b, c, d);
        return Op::INVERT ? _mm256_xor_si256(r, ones()) : r;
    }
};

// Reductions (one handler for both tables; they apply the masks themselves). The order of combining
// is the one both sets share: per lane (or per group position) a running value over the blocks, then
// C[j] = a[8 + j] o a[j], D[i] = C[4 + i] o C[i], total = (D0 o D1) o (D2 o D3), then total o the
// G or S operand. Op::s combines two single values.
template <class Op>
inline __m256i maskValue(__m256i value, __m256i mask)
{
    if (Op::MASK_WITH_AND)
        return _mm256_and_si256(value, mask);
    return _mm256_blendv_epi8(_mm256_set1_epi32(int32_t(Op::IDENTITY)), value, mask);
}

// From the eight values C[0..7] to the total.
template <class Op>
inline uint32_t fold8(__m256i c)
{
    const __m256i d = Op::v(_mm256_permute2x128_si256(c, c, 0x01), c); // D[i] = C[4 + i] o C[i]
    const __m256i e = Op::v(d, _mm256_shuffle_epi32(d, 0xB1));         // D0 o D1, ..., D2 o D3
    const __m256i t = Op::v(e, _mm256_shuffle_epi32(e, 0x4E));         // (D0 o D1) o (D2 o D3)
    return uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(t)));
}

template <class Op>
const uint8_t* gReduceV(DPUContext& c, const uint8_t* pc)
{
    const uint32_t b = globalValue(c, pc + 2);
    const uint8_t* r = c.vectorRegisters[pc[4]];
    __m256i acc0 = _mm256_set1_epi32(int32_t(Op::IDENTITY));
    __m256i acc1 = acc0;
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        acc0 = Op::v(acc0, maskValue<Op>(load(r + 64u * block), load(&c.laneMasks[block][0])));
        acc1 = Op::v(acc1, maskValue<Op>(load(r + 64u * block + 32u), load(&c.laneMasks[block][8])));
    }
    *globalSlot(c, pc) = Op::s(fold8<Op>(Op::v(acc1, acc0)), b);
    return pc + 5;
}

template <class Op>
const uint8_t* sReduceV(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = scalarRow(c, pc[0]);
    const uint32_t* b = scalarRow(c, pc[1]);
    const uint8_t* r = c.vectorRegisters[pc[2]];
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i x0 = maskValue<Op>(load(r + 64u * block), load(&c.laneMasks[block][0]));
        const __m256i x1 = maskValue<Op>(load(r + 64u * block + 32u), load(&c.laneMasks[block][8]));
        a[block] = Op::s(fold8<Op>(Op::v(x1, x0)), b[block]);
    }
    return pc + 3;
}

template <class Op>
const uint8_t* gReduceS(DPUContext& c, const uint8_t* pc)
{
    const uint32_t b = globalValue(c, pc + 2);
    const uint32_t* s = scalarRow(c, pc[4]);
    __m256i acc = _mm256_set1_epi32(int32_t(Op::IDENTITY));
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        acc = Op::v(acc, maskValue<Op>(load(s + 8u * g), load(&c.blockMasks[8u * g])));
    *globalSlot(c, pc) = Op::s(fold8<Op>(acc), b);
    return pc + 5;
}

// Handler pairs for the fillers' lists, one per walk; the S and G kinds of a form are its template
// arguments. The all-G forms stay with the 128-bit set.
template <class Op, Cls B>
constexpr DPUAvx2HandlerEntry vUnaryPair(const char* name)
{
    return {name, &vUnary<Op, false, B>, &vUnary<Op, true, B>};
}
template <class Op, Cls B>
constexpr DPUAvx2HandlerEntry sUnaryPair(const char* name)
{
    return {name, &sUnary<Op, false, B>, &sUnary<Op, true, B>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry vBinaryPair(const char* name)
{
    return {name, &vBinary<Op, false, C>, &vBinary<Op, true, C>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry sBinaryPair(const char* name)
{
    return {name, &sBinary<Op, false, C>, &sBinary<Op, true, C>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry vTernaryPair(const char* name)
{
    return {name, &vTernary<Op, false, C>, &vTernary<Op, true, C>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry sTernaryPair(const char* name)
{
    return {name, &sTernary<Op, false, C>, &sTernary<Op, true, C>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry bCompare2Pair(const char* name)
{
    return {name, &bCompare2<Op, false, C>, &bCompare2<Op, true, C>};
}
template <class Op, Cls C>
constexpr DPUAvx2HandlerEntry bCompare3Pair(const char* name)
{
    return {name, &bCompare3<Op, false, C>, &bCompare3<Op, true, C>};
}
template <DPUHandler H>
constexpr DPUAvx2HandlerEntry samePair(const char* name)
{
    return {name, H, H};
}
}
}


// The variants of one base operation by the instruction set's naming rule (OP, OPS, OPG, SOP, SOPG;
// GOPV, SOPV, GOPS), for the lists of the handler sources.
#define DPU_AVX2_UNARY(name, Op)                                                                                  \
    Avx2Walk::vUnaryPair<Op, Avx2Walk::V>(name), Avx2Walk::vUnaryPair<Op, Avx2Walk::S>(name "S"),                \
        Avx2Walk::vUnaryPair<Op, Avx2Walk::G>(name "G"), Avx2Walk::sUnaryPair<Op, Avx2Walk::S>("S" name),        \
        Avx2Walk::sUnaryPair<Op, Avx2Walk::G>("S" name "G")
#define DPU_AVX2_BINARY(name, Op)                                                                                 \
    Avx2Walk::vBinaryPair<Op, Avx2Walk::V>(name), Avx2Walk::vBinaryPair<Op, Avx2Walk::S>(name "S"),              \
        Avx2Walk::vBinaryPair<Op, Avx2Walk::G>(name "G"), Avx2Walk::sBinaryPair<Op, Avx2Walk::S>("S" name),      \
        Avx2Walk::sBinaryPair<Op, Avx2Walk::G>("S" name "G")
#define DPU_AVX2_TERNARY(name, Op)                                                                                \
    Avx2Walk::vTernaryPair<Op, Avx2Walk::V>(name), Avx2Walk::vTernaryPair<Op, Avx2Walk::S>(name "S"),            \
        Avx2Walk::vTernaryPair<Op, Avx2Walk::G>(name "G"), Avx2Walk::sTernaryPair<Op, Avx2Walk::S>("S" name),    \
        Avx2Walk::sTernaryPair<Op, Avx2Walk::G>("S" name "G")
#define DPU_AVX2_REDUCTIONS(name, Op)                                                                             \
    Avx2Walk::samePair<&Avx2Walk::gReduceV<Op>>("G" name "V"), Avx2Walk::samePair<&Avx2Walk::sReduceV<Op>>("S" name "V"), \
        Avx2Walk::samePair<&Avx2Walk::gReduceS<Op>>("G" name "S")
