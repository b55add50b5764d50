// One instruction of each float handler family over a full batch of 128 blocks, unmasked and masked
// (under a PUSHEXECA mask), against a per-lane scalar loop of the same rule. The handlers are meant
// to process at least three times the lanes per second of the scalar loop. This file is compiled
// with -fno-tree-vectorize (bench/CMakeLists.txt) so the scalar loops stay scalar.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUProgram.h"
#include "base/3d/dpu/DPUSrgbTables.h"

namespace
{
constexpr uint32_t BLOCKS = 128;
constexpr uint32_t LANES = BLOCKS * 16;
constexpr uint32_t REPEATS = 64; // instructions per run, so the batch set-up does not dominate
constexpr uint16_t EXEC_PATTERN[4] = {0xFFFF, 0x0FF0, 0x8421, 0xFFFE};
constexpr uint32_t SEED = 0x7A63EEC8u;
constexpr uint32_t OCTAVES = 8;

enum Kind
{
    FMULADD,
    FLERP,
    FDIV,
    FFLOOR,
    CVTF2I,
    DEQNT_s8,
    QUANT_UN8,
    FFRACTAL2D,
    GFADDV
};

void emit(std::vector<uint8_t>& code, const char* mnemonic, std::initializer_list<uint32_t> operands)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    code.push_back(uint8_t(info->opcode));
    code.push_back(uint8_t(info->opcode >> 8));
    uint32_t i = 0;
    for (uint32_t value : operands)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i++]) == 2)
            code.push_back(uint8_t(value >> 8));
        code.push_back(uint8_t(value));
    }
}

// G operands: 0x000 + n is global n, 0x100 + n constant n.
void emitKind(std::vector<uint8_t>& code, Kind kind)
{
    switch (kind)
    {
    case FMULADD: emit(code, "FMULADD", {0, 1, 2, 3}); break;
    case FLERP: emit(code, "FLERP", {0, 1, 2, 3}); break;
    case FDIV: emit(code, "FDIV", {0, 1, 2}); break;
    case FFLOOR: emit(code, "FFLOOR", {0, 1}); break;
    case CVTF2I: emit(code, "CVTF2I", {0, 1}); break;
    case DEQNT_s8: emit(code, "DEQNT_s8", {0, 4}); break;
    case QUANT_UN8: emit(code, "QUANT_UN8", {0, 1}); break;
    case FFRACTAL2D: emit(code, "FFRACTAL2D", {0, 0x100, 1, 2, 0x101, 0x102}); break;
    case GFADDV: emit(code, "GFADDV", {0, 0, 1}); break;
    }
}

float laneB(uint32_t i)
{
    return float(i % 997) * 0.013f - 3.1f;
}

float laneC(uint32_t i)
{
    return 1.5f + float(i % 31) * 0.25f;
}

float laneD(uint32_t i)
{
    return float(i % 13) - 6.0f;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void dpuBench(benchmark::State& state, Kind kind, bool masked)
{
    std::vector<uint8_t> code;
    if (masked)
        emit(code, "PUSHEXECA", {3});
    for (uint32_t r = 0; r < REPEATS; ++r)
        emitKind(code, kind);
    if (masked)
        emit(code, "POPEXEC", {});
    emit(code, "END", {});
    const uint32_t constants[] = {SEED, bitsOf(0.5f), OCTAVES};
    DPUProgram program(code.data(), uint32_t(code.size()), constants, 3, 5, 4, 2, 0);
    DPUContext* context = DPUContext::allocate();
    if (!context->setProgram(&program))
    {
        state.SkipWithError("program refused");
        DPUContext::destroy(context);
        return;
    }
    for (uint32_t b = 0; b < BLOCKS; ++b)
    {
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            const uint32_t i = b * 16 + lane;
            context->vectorBlock(1, b)[lane] = bitsOf(kind == QUANT_UN8 ? laneB(i) * 0.3f : laneB(i));
            context->vectorBlock(2, b)[lane] = bitsOf(laneC(i));
            context->vectorBlock(3, b)[lane] = bitsOf(laneD(i));
            context->vectorBlock(4, b)[lane] = i & 255;
        }
        context->boolRegister(3)[b] = EXEC_PATTERN[b & 3];
    }
    for (auto _ : state)
    {
        for (uint32_t b = 0; b < BLOCKS; ++b)
            context->appendBlock(int32_t(b), 0, 0xFFFF);
        context->globals[0] = 0;
        context->flush();
        benchmark::ClobberMemory();
    }
    context->setProgram(nullptr);
    DPUContext::destroy(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * REPEATS);
}

// The same rules lane by lane.
struct ScalarLanes
{
    std::vector<float> a = std::vector<float>(LANES);
    std::vector<float> b = std::vector<float>(LANES);
    std::vector<float> c = std::vector<float>(LANES);
    std::vector<float> d = std::vector<float>(LANES);
    std::vector<int32_t> ia = std::vector<int32_t>(LANES);
    std::vector<uint32_t> codes = std::vector<uint32_t>(LANES);
    std::vector<uint16_t> exec = std::vector<uint16_t>(BLOCKS);
    uint32_t seed = SEED;
    float gain = 0.5f;
    uint32_t octaves = OCTAVES;
    float sum = 0.0f;
};

inline uint32_t mix(uint32_t a, uint32_t b)
{
    return (a ^ b) * 747796405u + 2891336453u;
}

inline float lattice(uint32_t h)
{
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    return float(int32_t(h));
}

inline float blend(float a, float b, float s)
{
    return (b - a) * s + a;
}

inline float noise2D(uint32_t seed, float x, float y)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int32_t ix = int32_t(fx);
    const int32_t iy = int32_t(fy);
    const float tx = x - fx;
    const float ty = y - fy;
    const float sx = (3.0f - (tx + tx)) * (tx * tx);
    const float sy = (3.0f - (ty + ty)) * (ty * ty);
    const uint32_t m0 = mix(seed, uint32_t(iy));
    const uint32_t m1 = mix(seed, uint32_t(iy) + 1);
    const float a = blend(lattice(mix(uint32_t(ix), m0)), lattice(mix(uint32_t(ix) + 1, m0)), sx);
    const float b = blend(lattice(mix(uint32_t(ix), m1)), lattice(mix(uint32_t(ix) + 1, m1)), sx);
    return blend(a, b, sy);
}

inline float fractal2D(uint32_t seed, float x, float y, float gain, uint32_t octaves)
{
    float sumAmp = 0.0f;
    float sumValue = 0.0f;
    float amp = 1.0f;
    for (uint32_t o = 0; o < octaves; ++o)
    {
        sumAmp += amp;
        sumValue += noise2D(seed, x, y) * amp;
        amp *= gain;
        x += x;
        y += y;
    }
    return sumValue / (2147483648.0f * sumAmp);
}

template <bool Masked>
void scalarPass(ScalarLanes& s, Kind kind)
{
    if (kind == GFADDV)
    {
        float total = 0.0f;
        for (uint32_t i = 0; i < LANES; ++i)
            if (!Masked || ((s.exec[i / 16] >> (i % 16)) & 1))
                total += s.b[i];
        s.sum = total + s.sum;
        return;
    }
    for (uint32_t block = 0; block < BLOCKS; ++block)
    {
        const uint16_t exec = Masked ? s.exec[block] : 0xFFFF;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            const uint32_t i = block * 16 + lane;
            if (Masked && !((exec >> lane) & 1))
                continue;
            switch (kind)
            {
            case FMULADD: s.a[i] = s.b[i] * s.c[i] + s.d[i]; break;
            case FLERP: s.a[i] = (s.d[i] - s.c[i]) * s.b[i] + s.c[i]; break;
            case FDIV: s.a[i] = s.b[i] / s.c[i]; break;
            case FFLOOR: s.a[i] = std::floor(s.b[i]); break;
            case CVTF2I:
                s.ia[i] = s.b[i] > -2147483648.0f && s.b[i] < 2147483648.0f ? int32_t(s.b[i]) : INT32_MIN;
                break;
            case DEQNT_s8: s.a[i] = srgbDecodeTable[s.codes[i] & 255]; break;
            case QUANT_UN8:
            {
                float t = s.b[i] * 255.0f;
                t = t < 255.0f ? t : 255.0f;
                t = t > 0.0f ? t : 0.0f;
                s.ia[i] = int32_t(t + 0.5f);
                break;
            }
            default: s.a[i] = fractal2D(s.seed, s.b[i], s.c[i], s.gain, s.octaves); break;
            }
        }
    }
}

void scalarBench(benchmark::State& state, Kind kind, bool masked)
{
    ScalarLanes s;
    benchmark::DoNotOptimize(s.seed);
    benchmark::DoNotOptimize(s.gain);
    benchmark::DoNotOptimize(s.octaves);
    for (uint32_t i = 0; i < LANES; ++i)
    {
        s.b[i] = kind == QUANT_UN8 ? laneB(i) * 0.3f : laneB(i);
        s.c[i] = laneC(i);
        s.d[i] = laneD(i);
        s.codes[i] = i & 255;
    }
    for (uint32_t b = 0; b < BLOCKS; ++b)
        s.exec[b] = EXEC_PATTERN[b & 3];
    for (auto _ : state)
    {
        s.sum = 0.0f;
        for (uint32_t r = 0; r < REPEATS; ++r)
        {
            if (masked)
                scalarPass<true>(s, kind);
            else
                scalarPass<false>(s, kind);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(s.sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * REPEATS);
}
}

#define DPU_FLOAT_BENCH(KIND)                                                                                          \
    BENCHMARK_CAPTURE(dpuBench, KIND##_unmasked, KIND, false);                                                         \
    BENCHMARK_CAPTURE(dpuBench, KIND##_masked, KIND, true);                                                            \
    BENCHMARK_CAPTURE(scalarBench, KIND##_unmasked, KIND, false);                                                      \
    BENCHMARK_CAPTURE(scalarBench, KIND##_masked, KIND, true)

DPU_FLOAT_BENCH(FMULADD);
DPU_FLOAT_BENCH(FLERP);
DPU_FLOAT_BENCH(FDIV);
DPU_FLOAT_BENCH(FFLOOR);
DPU_FLOAT_BENCH(CVTF2I);
DPU_FLOAT_BENCH(DEQNT_s8);
DPU_FLOAT_BENCH(QUANT_UN8);
DPU_FLOAT_BENCH(FFRACTAL2D);
DPU_FLOAT_BENCH(GFADDV);
