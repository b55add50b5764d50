// The 256-bit handlers of SHL, SRA, SRL, MIN, MAX and CLAMP. Compiled with -mavx2; see
// DPUAvx2Walk.h for what such a source may contain.
//
// A shift count is the whole 32-bit operand read as unsigned. The lane-wise variable shifts give 0
// (SHL, SRL) or the sign (SRA) for every count of 32 or more, which is the rule of the 128-bit set,
// so both sets agree on every count; a count that is one value for the block or the call is simply
// repeated in every lane.
#include "base/3d/dpu/avx2/DPUAvx2Walk.h"

namespace
{
using namespace Avx2Walk;

struct OpShl
{
    static __m256i v(__m256i x, __m256i count) { return _mm256_sllv_epi32(x, count); }
};
struct OpSra
{
    static __m256i v(__m256i x, __m256i count) { return _mm256_srav_epi32(x, count); }
};
struct OpSrl
{
    static __m256i v(__m256i x, __m256i count) { return _mm256_srlv_epi32(x, count); }
};

struct OpMin
{
    static constexpr uint32_t IDENTITY = 0x7FFFFFFFu;
    static constexpr bool MASK_WITH_AND = false;
    static __m256i v(__m256i b, __m256i c) { return _mm256_min_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return int32_t(b) < int32_t(c) ? b : c; }
};
struct OpMax
{
    static constexpr uint32_t IDENTITY = 0x80000000u;
    static constexpr bool MASK_WITH_AND = false;
    static __m256i v(__m256i b, __m256i c) { return _mm256_max_epi32(b, c); }
    static uint32_t s(uint32_t b, uint32_t c) { return int32_t(b) > int32_t(c) ? b : c; }
};
// The maximum is applied last, so a lower bound above the upper one wins.
struct OpClamp
{
    static __m256i v(__m256i x, __m256i lo, __m256i hi) { return _mm256_max_epi32(_mm256_min_epi32(x, hi), lo); }
};

constexpr DPUAvx2HandlerEntry ENTRIES[] = {
    DPU_AVX2_BINARY("SHL", OpShl),
    DPU_AVX2_BINARY("SRA", OpSra),
    DPU_AVX2_BINARY("SRL", OpSrl),
    DPU_AVX2_BINARY("MIN", OpMin),
    DPU_AVX2_REDUCTIONS("MIN", OpMin),
    DPU_AVX2_BINARY("MAX", OpMax),
    DPU_AVX2_REDUCTIONS("MAX", OpMax),
    DPU_AVX2_TERNARY("CLAMP", OpClamp),
};
}

constinit const DPUAvx2HandlerList DPUAvx2Handlers::shiftMinMax = {ENTRIES,
                                                                   uint32_t(sizeof(ENTRIES) / sizeof(ENTRIES[0]))};
