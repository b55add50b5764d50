// The 128-bit handlers of the value-noise opcodes FNOISE1D, FNOISE2D, FNOISE3D and their fractal
// sums FFRACTAL1D, FFRACTAL2D, FFRACTAL3D. Compiled with -msse4.1 (lane-wise 32-bit multiply, floor
// by ROUNDPS, byte blends).
//
// Every lattice point's value is the xorshift of a pcgMix hash of its integer coordinates and the
// seed, read as a signed integer and converted to float; between lattice points the values are
// blended with the weight (3 - 2t) t^2 along x, then y, then z. Every float step is one rounded
// operation in the order written here, so the 256-bit set reaches the same bits.
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFloatMath.h"
#include "base/3d/dpu/DPUHandlerSets.h"
#include "base/3d/dpu/DPUHandlerWalk.h"
#include "base/3d/dpu/DPUISA.h"

namespace
{
using namespace DPUWalk;
using namespace DPUFloat;

constexpr uint32_t PCG_MULTIPLIER = 747796405u;
constexpr uint32_t PCG_INCREMENT = 2891336453u;
constexpr uint32_t FADE_THREE = 0x40400000u;      // 3.0
constexpr uint32_t NOISE_SCALE = 0x30000000u;     // 2^-31
constexpr uint32_t FRACTAL_DIVISOR = 0x4F000000u; // 2^31
constexpr uint32_t OCTAVE_LIMIT = 24;

inline __m128i mix(__m128i a, __m128i b)
{
    return _mm_add_epi32(_mm_mullo_epi32(_mm_xor_si128(a, b), _mm_set1_epi32(int32_t(PCG_MULTIPLIER))),
                         _mm_set1_epi32(int32_t(PCG_INCREMENT)));
}

// The lattice value of a hash: xorshift read as signed, converted to nearest.
inline __m128 latticeValue(__m128i h)
{
    h = _mm_xor_si128(h, _mm_slli_epi32(h, 13));
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 17));
    h = _mm_xor_si128(h, _mm_slli_epi32(h, 5));
    return _mm_cvtepi32_ps(h);
}

// One axis of a lattice cell: lower index, the index above it (wrapping) and the fade weight.
struct Axis
{
    __m128i lo;
    __m128i hi;
    __m128 weight;

    explicit Axis(__m128 c)
    {
        const __m128 f = _mm_round_ps(c, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        lo = _mm_cvttps_epi32(f);
        hi = _mm_add_epi32(lo, _mm_set1_epi32(1));
        const __m128 t = _mm_sub_ps(c, f);
        weight = _mm_mul_ps(_mm_sub_ps(splat(FADE_THREE), _mm_add_ps(t, t)), _mm_mul_ps(t, t));
    }
};

inline __m128 blend(__m128 a, __m128 b, __m128 s)
{
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), s), a);
}

// The blend along x of the two lattice values of a row whose y (and z) hash is m.
inline __m128 row(const Axis& x, __m128i m)
{
    return blend(latticeValue(mix(x.lo, m)), latticeValue(mix(x.hi, m)), x.weight);
}

// Raw noise (before the 2^-31 scale) at one quarter's coordinates.
template <uint32_t Dims>
__m128 rawNoise(__m128i seed, const __m128* coords)
{
    const Axis x(coords[0]);
    if (Dims == 1)
        return blend(latticeValue(mix(seed, x.lo)), latticeValue(mix(seed, x.hi)), x.weight);
    const Axis y(coords[1]);
    if (Dims == 2)
        return blend(row(x, mix(seed, y.lo)), row(x, mix(seed, y.hi)), y.weight);
    const Axis z(coords[2]);
    __m128 planes[2];
    for (uint32_t k = 0; k < 2; ++k)
    {
        const __m128i mz = mix(seed, k ? z.hi : z.lo);
        planes[k] = blend(row(x, mix(y.lo, mz)), row(x, mix(y.hi, mz)), y.weight);
    }
    return blend(planes[0], planes[1], z.weight);
}

template <uint32_t Dims>
struct Noise
{
    static constexpr uint32_t OPERAND_BYTES = 3 + Dims;

    __m128i seed;
    const uint8_t* coords[Dims];

    Noise(DPUContext& c, const uint8_t* pc)
    {
        seed = _mm_set1_epi32(int32_t(*c.globalOperand(pc + 1)));
        for (uint32_t d = 0; d < Dims; ++d)
            coords[d] = c.vectorRegisters[pc[3 + d]];
    }
    __m128 quarter(uint32_t offset) const
    {
        __m128 at[Dims];
        for (uint32_t d = 0; d < Dims; ++d)
            at[d] = _mm_load_ps(reinterpret_cast<const float*>(coords[d] + offset));
        return _mm_mul_ps(rawNoise<Dims>(seed, at), splat(NOISE_SCALE));
    }
};

// The amplitude-weighted mean of up to 24 octaves; each octave doubles the coordinates exactly and
// multiplies the amplitude by the gain. The divisor 2^31 x sumAmp is formed once, then one division.
template <uint32_t Dims>
struct Fractal
{
    static constexpr uint32_t OPERAND_BYTES = 3 + Dims + 4;

    __m128i seed;
    __m128 gain;
    uint32_t octaves;
    const uint8_t* coords[Dims];

    Fractal(DPUContext& c, const uint8_t* pc)
    {
        seed = _mm_set1_epi32(int32_t(*c.globalOperand(pc + 1)));
        for (uint32_t d = 0; d < Dims; ++d)
            coords[d] = c.vectorRegisters[pc[3 + d]];
        gain = splat(*c.globalOperand(pc + 3 + Dims));
        octaves = *c.globalOperand(pc + 5 + Dims);
        if (octaves > OCTAVE_LIMIT)
            octaves = OCTAVE_LIMIT;
    }
    __m128 quarter(uint32_t offset) const
    {
        __m128 at[Dims];
        for (uint32_t d = 0; d < Dims; ++d)
            at[d] = _mm_load_ps(reinterpret_cast<const float*>(coords[d] + offset));
        __m128 sumAmp = _mm_setzero_ps();
        __m128 sumValue = _mm_setzero_ps();
        __m128 amp = splat(ONE);
        for (uint32_t octave = 0; octave < octaves; ++octave)
        {
            sumAmp = _mm_add_ps(sumAmp, amp);
            sumValue = _mm_add_ps(sumValue, _mm_mul_ps(rawNoise<Dims>(seed, at), amp));
            amp = _mm_mul_ps(amp, gain);
            for (uint32_t d = 0; d < Dims; ++d)
                at[d] = _mm_add_ps(at[d], at[d]);
        }
        return _mm_div_ps(sumValue, _mm_mul_ps(splat(FRACTAL_DIVISOR), sumAmp));
    }
};

// One quarter at a time, its coordinates read before its result is stored, so the destination may
// be a coordinate register.
template <class Kind, bool Masked>
const uint8_t* noiseHandler(DPUContext& c, const uint8_t* pc)
{
    uint8_t* a = c.vectorRegisters[pc[0]];
    const Kind kind(c, pc);
    uint32_t i = 0;
    do
    {
        const uint32_t block = c.activeBlocks[i];
        for (uint32_t q = 0; q < 4; ++q)
            storeLanes<Masked>(c, a, block, q, asInt(kind.quarter(64u * block + 16u * q)));
    } while (++i < c.activeCount);
    return pc + Kind::OPERAND_BYTES;
}

uint32_t opcodeOf(const char* mnemonic)
{
    return DPUISA::getInstance().findInstruction(mnemonic)->opcode;
}
}

void DPUNoiseHandlers128::fill(DPUHandler* u, DPUHandler* m)
{
    set(u, m, opcodeOf("FNOISE1D"), &noiseHandler<Noise<1>, false>, &noiseHandler<Noise<1>, true>);
    set(u, m, opcodeOf("FNOISE2D"), &noiseHandler<Noise<2>, false>, &noiseHandler<Noise<2>, true>);
    set(u, m, opcodeOf("FNOISE3D"), &noiseHandler<Noise<3>, false>, &noiseHandler<Noise<3>, true>);
    set(u, m, opcodeOf("FFRACTAL1D"), &noiseHandler<Fractal<1>, false>, &noiseHandler<Fractal<1>, true>);
    set(u, m, opcodeOf("FFRACTAL2D"), &noiseHandler<Fractal<2>, false>, &noiseHandler<Fractal<2>, true>);
    set(u, m, opcodeOf("FFRACTAL3D"), &noiseHandler<Fractal<3>, false>, &noiseHandler<Fractal<3>, true>);
}
