// The 256-bit handlers of BFE, BFEG, BFI, BFIG, BITFLAG and BITFLAGSEL (vector forms only).
// Compiled with -mavx2; see DPUAvx2Walk.h for what such a source may contain.
//
// Positions and widths are immediates or globals, one value for the whole instruction, read as
// unsigned: the field mask uses the width modulo 32 (so 32 is as empty as 0, 33 as 1) and the mask's
// position modulo 32, while the value is shifted by the whole position, so a position of 32 or more
// extracts 0 and inserts nothing. The 128-bit set follows the same rules.
#include "base/3d/dpu/avx2/DPUAvx2Walk.h"

namespace
{
using namespace Avx2Walk;

inline uint32_t fieldMask(uint32_t width)
{
    return (1u << (width & 31)) - 1u;
}

template <Cls C>
inline uint32_t fieldOperand(DPUContext& c, const uint8_t* p)
{
    return C == M ? uint32_t(*p) : globalValue(c, p);
}

// The shift operand of a uniform shift: the 32-bit position zero-extended to 64 bits, so every
// position of 32 or more moves all bits out.
inline __m128i uniformCount(uint32_t position)
{
    return _mm_cvtsi32_si128(int32_t(position));
}

// Ra = (Rb >> position) & mask.
template <bool Masked, Cls C>
const uint8_t* bitFieldExtract(DPUContext& c, const uint8_t* pc)
{
    constexpr uint32_t BYTES = C == M ? 1 : 2;
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<V> b(c, pc + 1);
    const __m128i count = uniformCount(fieldOperand<C>(c, pc + 2));
    const __m256i mask = _mm256_set1_epi32(int32_t(fieldMask(fieldOperand<C>(c, pc + 2 + BYTES))));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        const __m256i r0 = _mm256_and_si256(_mm256_srl_epi32(b.get(block, 0), count), mask);
        const __m256i r1 = _mm256_and_si256(_mm256_srl_epi32(b.get(block, 1), count), mask);
        storeLanes<Masked>(c, a, block, 0, r0);
        storeLanes<Masked>(c, a, block, 1, r1);
    }
    return pc + 2 + 2 * BYTES;
}

// Ra = (Rb & ~f) | ((Rc << position) & f), f = mask << (position mod 32) cut to 32 bits.
template <bool Masked, Cls C>
const uint8_t* bitFieldInsert(DPUContext& c, const uint8_t* pc)
{
    constexpr uint32_t BYTES = C == M ? 1 : 2;
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<V> r(c, pc + 2);
    const uint32_t position = fieldOperand<C>(c, pc + 3);
    const uint32_t width = fieldOperand<C>(c, pc + 3 + BYTES);
    const __m256i field = _mm256_set1_epi32(int32_t(fieldMask(width) << (position & 31)));
    const __m128i count = uniformCount(position);
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        __m256i result[2];
        for (uint32_t h = 0; h < 2; ++h)
        {
            const __m256i inserted = _mm256_and_si256(_mm256_sll_epi32(r.get(block, h), count), field);
            result[h] = _mm256_or_si256(_mm256_andnot_si256(field, b.get(block, h)), inserted);
        }
        storeLanes<Masked>(c, a, block, 0, result[0]);
        storeLanes<Masked>(c, a, block, 1, result[1]);
    }
    return pc + 3 + 2 * BYTES;
}

// Ra = 1 << (Rb & 31): the lane-wise variable shift gives the one-hot word directly.
struct OpBitFlag
{
    static __m256i v(__m256i b)
    {
        return _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_and_si256(b, _mm256_set1_epi32(31)));
    }
};

// Ra = (Rc >> 5) == Md ? Rb : 0: keeps a flag only in word Md of a multi-word bit set. A negative Rc
// gives a word index far above any byte and never matches.
template <bool Masked>
const uint8_t* bitFlagSelect(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const VecSrc<V> b(c, pc + 1);
    const VecSrc<V> bit(c, pc + 2);
    const __m256i word = _mm256_set1_epi32(int32_t(pc[3]));
    for (uint32_t i = 0; i < c.activeCount; ++i)
    {
        const uint32_t block = c.activeBlocks[i];
        __m256i result[2];
        for (uint32_t h = 0; h < 2; ++h)
        {
            const __m256i hit = _mm256_cmpeq_epi32(_mm256_srli_epi32(bit.get(block, h), 5), word);
            result[h] = _mm256_and_si256(hit, b.get(block, h));
        }
        storeLanes<Masked>(c, a, block, 0, result[0]);
        storeLanes<Masked>(c, a, block, 1, result[1]);
    }
    return pc + 4;
}

constexpr DPUAvx2HandlerEntry ENTRIES[] = {
    {"BFE", &bitFieldExtract<false, M>, &bitFieldExtract<true, M>},
    {"BFEG", &bitFieldExtract<false, G>, &bitFieldExtract<true, G>},
    {"BFI", &bitFieldInsert<false, M>, &bitFieldInsert<true, M>},
    {"BFIG", &bitFieldInsert<false, G>, &bitFieldInsert<true, G>},
    vUnaryPair<OpBitFlag, V>("BITFLAG"),
    {"BITFLAGSEL", &bitFlagSelect<false>, &bitFlagSelect<true>},
};
}

constinit const DPUAvx2HandlerList DPUAvx2Handlers::bitField = {ENTRIES, uint32_t(sizeof(ENTRIES) / sizeof(ENTRIES[0]))};
