// The 128-bit handlers of the bool groups BMOV, BNOT, BAND, BOR and BXOR whose destination is a bool
// register (B) or a bool global (GB). The scalar-bool forms (SBMOV, SBAND, ...) hold the integer
// set's SMOV, SAND, ... handlers, since a scalar bool is a plain 0 or 0xFFFFFFFF. Compiled with
// -msse4.1.
//
// The vector forms combine whole groups of 8 block masks (16 bytes) up to activeGroups, not the
// active blocks: the unmasked form writes every block of those groups, also blocks without EXEC bits
// and blocks past the gathered ones. 32-bit sources become lane masks this way: an SB value is
// narrowed with signed saturation (0 gives no lane, 0xFFFFFFFF all 16), a GB value gives all lanes
// when bit 31 is set and none otherwise. The global forms look at bit 31 only and write exactly
// 0 or 0xFFFFFFFF.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;

// The 16 bytes of group g of a bool source.
template <Cls C>
struct BoolSrc;
template <>
struct BoolSrc<V>
{
    static constexpr uint32_t BYTES = 1;
    const uint16_t* base;
    BoolSrc(DPUContext& c, const uint8_t* p) : base(c.boolRegister(*p)) {}
    __m128i get(uint32_t g) const { return load(base + 8u * g); }
};
template <>
struct BoolSrc<S>
{
    static constexpr uint32_t BYTES = 1;
    const uint32_t* base;
    BoolSrc(DPUContext& c, const uint8_t* p) : base(c.scalarRegister(*p)) {}
    __m128i get(uint32_t g) const { return _mm_packs_epi32(load(base + 8u * g), load(base + 8u * g + 4u)); }
};
template <>
struct BoolSrc<G>
{
    static constexpr uint32_t BYTES = 2;
    __m128i value;
    BoolSrc(DPUContext& c, const uint8_t* p)
        : value((*c.globalOperand(p) & 0x80000000u) ? ones() : _mm_setzero_si128())
    {
    }
    __m128i get(uint32_t) const { return value; }
};

template <class Op, bool Masked, Cls B>
const uint8_t* boolUnary(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    BoolSrc<B> b(c, pc + 1);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        store(a + 8u * g, Op::v(b.get(g)));
    mergeBools<Masked>(c, pc[0]);
    return pc + 1 + BoolSrc<B>::BYTES;
}

template <class Op, bool Masked, Cls C>
const uint8_t* boolBinary(DPUContext& c, const uint8_t* pc)
{
    uint16_t* a = boolTarget<Masked>(c, pc[0]);
    BoolSrc<V> b(c, pc + 1);
    BoolSrc<C> s(c, pc + 2);
    for (uint32_t g = 0; g < c.activeGroups; ++g)
        store(a + 8u * g, Op::v(b.get(g), s.get(g)));
    mergeBools<Masked>(c, pc[0]);
    return pc + 2 + BoolSrc<C>::BYTES;
}

inline bool truth(uint32_t value)
{
    return (value & 0x80000000u) != 0;
}

inline uint32_t asGlobalBool(bool value)
{
    return value ? 0xFFFFFFFFu : 0u;
}

struct OpMov
{
    static __m128i v(__m128i b) { return b; }
    static uint32_t s(uint32_t b) { return asGlobalBool(truth(b)); }
};
struct OpNot
{
    static __m128i v(__m128i b) { return _mm_xor_si128(b, ones()); }
    static uint32_t s(uint32_t b) { return asGlobalBool(!truth(b)); }
};
struct OpAnd
{
    static __m128i v(__m128i b, __m128i c) { return _mm_and_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return asGlobalBool(truth(b) && truth(c)); }
};
struct OpOr
{
    static __m128i v(__m128i b, __m128i c) { return _mm_or_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return asGlobalBool(truth(b) || truth(c)); }
};
struct OpXor
{
    static __m128i v(__m128i b, __m128i c) { return _mm_xor_si128(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return asGlobalBool(truth(b) != truth(c)); }
};

// OP, OPS, OPG and GOP; the SOP and SOPG slots between them are the integer set's.
template <class Op>
void fillBoolUnary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &boolUnary<Op, false, V>, &boolUnary<Op, true, V>);
    set(u, m, n + 1, &boolUnary<Op, false, S>, &boolUnary<Op, true, S>);
    set(u, m, n + 2, &boolUnary<Op, false, G>, &boolUnary<Op, true, G>);
    set(u, m, n + 5, &gUnary<Op>, &gUnary<Op>);
}

template <class Op>
void fillBoolBinary(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 0, &boolBinary<Op, false, V>, &boolBinary<Op, true, V>);
    set(u, m, n + 1, &boolBinary<Op, false, S>, &boolBinary<Op, true, S>);
    set(u, m, n + 2, &boolBinary<Op, false, G>, &boolBinary<Op, true, G>);
    set(u, m, n + 5, &gBinary<Op>, &gBinary<Op>);
}

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUBoolHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    fillBoolUnary<OpMov>(u, m, opcodeOf("BMOV"));
    fillBoolUnary<OpNot>(u, m, opcodeOf("BNOT"));
    fillBoolBinary<OpAnd>(u, m, opcodeOf("BAND"));
    fillBoolBinary<OpOr>(u, m, opcodeOf("BOR"));
    fillBoolBinary<OpXor>(u, m, opcodeOf("BXOR"));
}
