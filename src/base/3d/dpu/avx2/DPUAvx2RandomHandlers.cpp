// The 256-bit handlers of XORSHIFT, PCGSEED, PCGMIX, PCGSTEP and FPCGGET; PCGGET and SPCGGET are
// served by the XORSHIFT handlers (DPUDispatchTables::fill256). The functions are pure: a
// generator's state is whatever register the program passes in and stores back. Compiled with
// -mavx2; see DPUAvx2Walk.h for what such a source may contain.
#include "base/3d/dpu/avx2/DPUAvx2Walk.h"

namespace
{
using namespace Avx2Walk;

constexpr uint32_t PCG_MULTIPLIER = 747796405u;
constexpr uint32_t PCG_INCREMENT = 2891336453u;
constexpr uint32_t PCG_SEED_MASK = 0xDEADBEEFu;
constexpr float FLOAT_SCALE = 4.656612873077393e-10f; // 2^-31, exact

inline __m256i xorshift(__m256i x)
{
    x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 13));
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 17));
    return _mm256_xor_si256(x, _mm256_slli_epi32(x, 5));
}

inline __m256i pcgStep(__m256i x)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(int32_t(PCG_MULTIPLIER))),
                            _mm256_set1_epi32(int32_t(PCG_INCREMENT)));
}

struct OpXorshift
{
    static __m256i v(__m256i x) { return xorshift(x); }
};
struct OpPcgSeed
{
    static __m256i v(__m256i x) { return pcgStep(_mm256_xor_si256(x, _mm256_set1_epi32(int32_t(PCG_SEED_MASK)))); }
};
struct OpPcgMix
{
    static __m256i v(__m256i a, __m256i b) { return pcgStep(_mm256_xor_si256(a, b)); }
};
struct OpPcgStep
{
    static __m256i v(__m256i x) { return pcgStep(x); }
};
// xorshift read as signed, converted in the run's rounding mode and scaled by 2^-31, which is exact:
// the only rounding is the conversion, as in the 128-bit set.
struct OpPcgGetFloat
{
    static __m256i v(__m256i x)
    {
        return _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(xorshift(x)), _mm256_set1_ps(FLOAT_SCALE)));
    }
};

constexpr DPUAvx2HandlerEntry ENTRIES[] = {
    DPU_AVX2_UNARY("XORSHIFT", OpXorshift),
    DPU_AVX2_UNARY("PCGSEED", OpPcgSeed),
    DPU_AVX2_BINARY("PCGMIX", OpPcgMix),
    vUnaryPair<OpPcgStep, V>("PCGSTEP"),
    sUnaryPair<OpPcgStep, S>("SPCGSTEP"),
    vUnaryPair<OpPcgGetFloat, V>("FPCGGET"),
    sUnaryPair<OpPcgGetFloat, S>("SFPCGGET"),
};
}

constinit const DPUAvx2HandlerList DPUAvx2Handlers::randomNumbers = {ENTRIES,
                                                                     uint32_t(sizeof(ENTRIES) / sizeof(ENTRIES[0]))};
