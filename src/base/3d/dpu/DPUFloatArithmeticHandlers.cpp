// The 128-bit handlers of the float groups FMOV to FCLAMP: moves, negation, absolute value, square
// root, the four arithmetic operations in both operand orders, minimum, maximum, clamp, the lane
// reductions of FADD, FMUL, FMIN and FMAX, and the multiply-add and interpolation groups between
// them. Compiled with -msse4.1 -mssse3.
//
// Every operation is one IEEE operation per step in the order the instruction defines, rounded to
// nearest with flush-to-zero and denormals-are-zero set by the run; no fused multiply-add (the
// project builds with -ffp-contract=off and without -mfma). Minimum and maximum are MINPS/MAXPS:
// min(x, y) is x when x < y and y otherwise, so a NaN or two zeros give the second operand, and the
// operand order of each form below is part of the instruction. The operand orders of additions and
// products (b + c, b x c, (b x c) + d, reduction results before the scalar or global operand) are
// the ones the 256-bit set uses, so both sets agree even on which NaN payload survives.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

// The global value of an operation is its vector operation on a broadcast value (the packed and
// scalar SSE instructions have the same rules), so the two forms cannot drift apart; broadcasting
// keeps the other lanes from raising exception flags of their own.
template <class Op>
struct GlobalByLane
{
    static __m128i all(uint32_t x) { return _mm_set1_epi32(int32_t(x)); }
    static uint32_t s(uint32_t b) { return lane0(Op::v(all(b))); }
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(Op::v(all(b), all(c))); }
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d) { return lane0(Op::v(all(b), all(c), all(d))); }
};

struct OpMove
{
    static __m128i v(__m128i b) { return b; }
};
// 0.0 - b: both zeros give +0.0, a denormal +0.0, a NaN stays a (quiet) NaN.
struct OpNegSub
{
    static __m128i v(__m128i b) { return asInt(_mm_sub_ps(_mm_setzero_ps(), asFloat(b))); }
};
// Sign flip by exclusive or: every other bit is kept.
struct OpNegXor
{
    static __m128i v(__m128i b) { return _mm_xor_si128(b, _mm_set1_epi32(int32_t(SIGN))); }
};
struct OpAbs
{
    static __m128i v(__m128i b) { return _mm_and_si128(b, _mm_set1_epi32(int32_t(MAGNITUDE))); }
};
struct OpSqrt
{
    static __m128i v(__m128i b) { return asInt(_mm_sqrt_ps(asFloat(b))); }
};
struct OpAdd
{
    // The identity +0.0 is all zero bits, so a lane mask removes an inactive lane with one AND.
    static constexpr uint32_t IDENTITY = 0;
    static constexpr bool MASK_WITH_AND = true;
    static constexpr bool SCALAR_FIRST = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_add_ps(asFloat(b), asFloat(c))); }
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_add_ss(scalar(b), scalar(c))); }
};
struct OpSub
{
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_sub_ps(asFloat(b), asFloat(c))); }
};
struct OpRsub
{
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_sub_ps(asFloat(c), asFloat(b))); }
};
struct OpMul
{
    static constexpr uint32_t IDENTITY = ONE;
    static constexpr bool MASK_WITH_AND = false;
    static constexpr bool SCALAR_FIRST = false;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_mul_ps(asFloat(b), asFloat(c))); }
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_mul_ss(scalar(b), scalar(c))); }
};
struct OpDiv
{
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_div_ps(asFloat(b), asFloat(c))); }
};
struct OpRdiv
{
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_div_ps(asFloat(c), asFloat(b))); }
};
// min(b, c) in the vector and scalar forms and in the reductions; the scalar reduction puts the
// block's own SFb first (SCALAR_FIRST).
struct OpMin
{
    static constexpr uint32_t IDENTITY = PLUS_INFINITY;
    static constexpr bool MASK_WITH_AND = false;
    static constexpr bool SCALAR_FIRST = true;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_min_ps(asFloat(b), asFloat(c))); }
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_min_ss(scalar(b), scalar(c))); }
};
struct OpMax
{
    static constexpr uint32_t IDENTITY = MINUS_INFINITY;
    static constexpr bool MASK_WITH_AND = false;
    static constexpr bool SCALAR_FIRST = true;
    static __m128i v(__m128i b, __m128i c) { return asInt(_mm_max_ps(asFloat(b), asFloat(c))); }
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_max_ss(scalar(b), scalar(c))); }
};
// GFMIN and GFMAX take their operands the other way round: min(c, b), max(c, b).
struct OpGlobalMin
{
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_min_ss(scalar(c), scalar(b))); }
};
struct OpGlobalMax
{
    static uint32_t s(uint32_t b, uint32_t c) { return lane0(_mm_max_ss(scalar(c), scalar(b))); }
};
// clamp(b, c, d) = max(min(b, d), c): the upper bound first, so a lower bound above the upper wins.
struct OpClamp
{
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_max_ps(_mm_min_ps(asFloat(b), asFloat(d)), asFloat(c)));
    }
};
// GFCLAMP: max(min(d, b), c).
struct OpGlobalClamp
{
    static uint32_t s(uint32_t b, uint32_t c, uint32_t d)
    {
        return lane0(_mm_max_ss(_mm_min_ss(scalar(d), scalar(b)), scalar(c)));
    }
};

// Multiply-add and interpolation: two or three separately rounded operations, never fused.
struct OpMulAdd
{
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_add_ps(_mm_mul_ps(asFloat(b), asFloat(c)), asFloat(d)));
    }
};
struct OpMulSub
{
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_sub_ps(_mm_mul_ps(asFloat(b), asFloat(c)), asFloat(d)));
    }
};
struct OpMulRsub
{
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_sub_ps(asFloat(d), _mm_mul_ps(asFloat(b), asFloat(c))));
    }
};
// lerp from c to d with weight b: (d - c) first, then times b, then plus c.
struct OpLerp
{
    static __m128i v(__m128i b, __m128i c, __m128i d)
    {
        return asInt(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(asFloat(d), asFloat(c)), asFloat(b)), asFloat(c)));
    }
};

template <class Op>
struct Unary : Op, GlobalByLane<Op>
{
    using Op::v;
    using GlobalByLane<Op>::s;
};
template <class Op>
struct Binary : Op, GlobalByLane<Op>
{
    using Op::v;
    using GlobalByLane<Op>::s;
};

// SOPV of the float reductions: the block's 16 lanes (inactive ones as the identity) fold in the
// shared order; the result then meets the block's own SFb, after it (r + SFb, r x SFb) for the sums
// and products and before it (min(SFb, r), max(SFb, r)) for minimum and maximum.
template <class Op>
const uint8_t* sReduceVFloat(DPUContext& c, const uint8_t* pc)
{
    uint32_t* a = c.scalarRegister(pc[0]);
    const uint32_t* b = c.scalarRegister(pc[1]);
    const uint8_t* r = c.vectorRegisters[pc[2]];
    uint32_t i = 0;
    do
    {
        uint32_t block = c.activeBlocks[i];
        __m128i part[4];
        for (uint32_t q = 0; q < 4; ++q)
            part[q] = maskValue<Op>(load(r + 64u * block + 16u * q), load(&c.laneMasks[block][4u * q]));
        uint32_t total = fold<Op>(Op::v(Op::v(part[0], part[2]), Op::v(part[1], part[3])));
        a[block] = Op::SCALAR_FIRST ? Op::s(b[block], total) : Op::s(total, b[block]);
    } while (++i < c.activeCount);
    return pc + 3;
}

// GOPV with its four quarter accumulators held in registers across the block loop: each is one
// dependency chain, so the loop runs at the latency of one operation per block.
template <class Op>
const uint8_t* gReduceVFloat(DPUContext& c, const uint8_t* pc)
{
    const uint32_t b = *c.globalOperand(pc + 2);
    const uint8_t* r = c.vectorRegisters[pc[4]];
    __m128i p0 = _mm_set1_epi32(int32_t(Op::IDENTITY));
    __m128i p1 = p0;
    __m128i p2 = p0;
    __m128i p3 = p0;
    uint32_t i = 0;
    do
    {
        const uint32_t block = c.activeBlocks[i];
        const uint8_t* lanes = r + 64u * block;
        const uint32_t* masks = c.laneMasks[block];
        p0 = Op::v(p0, maskValue<Op>(load(lanes), load(masks)));
        p1 = Op::v(p1, maskValue<Op>(load(lanes + 16), load(masks + 4)));
        p2 = Op::v(p2, maskValue<Op>(load(lanes + 32), load(masks + 8)));
        p3 = Op::v(p3, maskValue<Op>(load(lanes + 48), load(masks + 12)));
    } while (++i < c.activeCount);
    *c.globalOperand(pc) = Op::s(fold<Op>(Op::v(Op::v(p0, p2), Op::v(p1, p3))), b);
    return pc + 5;
}

template <class Op>
void fillFloatReductions(DPUHandler* u, DPUHandler* m, uint32_t n)
{
    set(u, m, n + 6, &gReduceVFloat<Op>, &gReduceVFloat<Op>);
    set(u, m, n + 7, &sReduceVFloat<Op>, &sReduceVFloat<Op>);
    set(u, m, n + 8, &gReduceS<Op>, &gReduceS<Op>);
}

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUFloatArithmeticHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    // FMOV: the masked SFMOV, SFMOVG and both GFMOV slots hold the integer moves (stored by the
    // integer set); the bit moves MOVI2F, MOVI2FG, SMOVI2F and SMOVI2FG share the float handlers.
    const uint32_t mov = opcodeOf("FMOV");
    using Mov = Unary<OpMove>;
    set(u, m, mov + 0, &vUnary<Mov, false, V>, &vUnary<Mov, true, V>);
    set(u, m, mov + 1, &vUnary<Mov, false, S>, &vUnary<Mov, true, S>);
    set(u, m, mov + 2, &vUnary<Mov, false, G>, &vUnary<Mov, true, G>);
    u[mov + 3] = &sUnary<Mov, false, S>;
    u[mov + 4] = &sUnary<Mov, false, G>;
    const uint32_t movI2F = opcodeOf("MOVI2F");
    set(u, m, movI2F + 0, u[mov + 0], m[mov + 0]);
    set(u, m, movI2F + 2, u[mov + 2], m[mov + 2]);
    u[movI2F + 3] = u[mov + 3];
    u[movI2F + 4] = u[mov + 4];

    // FNEG subtracts from +0.0, except FNEGS and GFNEG, which flip the sign bit.
    const uint32_t neg = opcodeOf("FNEG");
    fillUnary<Unary<OpNegSub>>(u, m, neg);
    set(u, m, neg + 1, &vUnary<OpNegXor, false, S>, &vUnary<OpNegXor, true, S>);
    set(u, m, neg + 5, &gUnary<Unary<OpNegXor>>, &gUnary<Unary<OpNegXor>>);
    fillUnary<Unary<OpAbs>>(u, m, opcodeOf("FABS"));
    fillUnary<Unary<OpSqrt>>(u, m, opcodeOf("FSQRT"));

    fillBinary<OpAdd>(u, m, opcodeOf("FADD"));
    fillFloatReductions<OpAdd>(u, m, opcodeOf("FADD"));
    fillBinary<Binary<OpSub>>(u, m, opcodeOf("FSUB"));
    fillBinary<Binary<OpRsub>>(u, m, opcodeOf("FRSUB"));
    fillBinary<OpMul>(u, m, opcodeOf("FMUL"));
    fillFloatReductions<OpMul>(u, m, opcodeOf("FMUL"));
    fillTernary<Binary<OpMulAdd>>(u, m, opcodeOf("FMULADD"));
    fillTernary<Binary<OpMulSub>>(u, m, opcodeOf("FMULSUB"));
    fillTernary<Binary<OpMulRsub>>(u, m, opcodeOf("FMULRSUB"));
    fillTernary<Binary<OpLerp>>(u, m, opcodeOf("FLERP"));
    fillBinary<Binary<OpDiv>>(u, m, opcodeOf("FDIV"));
    fillBinary<Binary<OpRdiv>>(u, m, opcodeOf("FRDIV"));

    const uint32_t min = opcodeOf("FMIN");
    fillBinary<OpMin>(u, m, min);
    set(u, m, min + 5, &gBinary<OpGlobalMin>, &gBinary<OpGlobalMin>);
    fillFloatReductions<OpMin>(u, m, min);
    const uint32_t max = opcodeOf("FMAX");
    fillBinary<OpMax>(u, m, max);
    set(u, m, max + 5, &gBinary<OpGlobalMax>, &gBinary<OpGlobalMax>);
    fillFloatReductions<OpMax>(u, m, max);
    const uint32_t clamp = opcodeOf("FCLAMP");
    fillTernary<Binary<OpClamp>>(u, m, clamp);
    set(u, m, clamp + 5, &gTernary<OpGlobalClamp>, &gTernary<OpGlobalClamp>);
}
