// One instruction of each integer family of the 256-bit set over a full batch of 128 blocks,
// unmasked and masked (under a PUSHEXECA mask), on ISA row 1 against the same instruction on row 0
// and against a per-lane scalar loop of the rule. The 256-bit handlers are meant to process at least
// 1.5 times the lanes per second of the 128-bit ones and 5 times those of the scalar loop. This file
// is compiled with -fno-tree-vectorize (bench/CMakeLists.txt) so the scalar loops stay scalar.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUProgram.h"

namespace
{
constexpr uint32_t BLOCKS = 128;
constexpr uint32_t LANES = BLOCKS * 16;
constexpr uint32_t REPEATS = 64; // instructions per run, so the batch set-up does not dominate
constexpr uint16_t EXEC_PATTERN[4] = {0xFFFF, 0x0FF0, 0x8421, 0xFFFE};

enum Kind
{
    POPCNT,  // moves, logic and bit counts
    MULADD,  // add, subtract and multiply
    GADDV,   // their reductions
    BFI,     // bit fields
    SHL,     // shifts, per-lane counts
    CLAMPG,  // minimum, maximum and clamp
    PCGSEED, // hash random numbers
    CMPLT    // compares into bool registers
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

void emitKind(std::vector<uint8_t>& code, Kind kind)
{
    switch (kind)
    {
    case POPCNT: emit(code, "POPCNT", {0, 1}); break;
    case MULADD: emit(code, "MULADD", {0, 1, 2, 1}); break;
    case GADDV: emit(code, "GADDV", {0x000, 0x000, 1}); break;
    case BFI: emit(code, "BFI", {0, 1, 2, 5, 9}); break;
    case SHL: emit(code, "SHL", {0, 1, 2}); break;
    case CLAMPG: emit(code, "CLAMPG", {0, 1, 0x100, 0x101}); break;
    case PCGSEED: emit(code, "PCGSEED", {0, 1}); break;
    case CMPLT: emit(code, "CMPLT", {0, 1, 2}); break;
    }
}

void wideHandlerBench(benchmark::State& state, Kind kind, bool masked, int32_t row)
{
    std::vector<uint8_t> code;
    if (masked)
        emit(code, "PUSHEXECA", {3});
    for (uint32_t r = 0; r < REPEATS; ++r)
        emitKind(code, kind);
    if (masked)
        emit(code, "POPEXEC", {});
    emit(code, "END", {});
    const uint32_t constants[] = {100, 900};
    DPUProgram program(code.data(), uint32_t(code.size()), constants, 2, 3, 4, 2, 0);
    DPUContext::setIsaRowOverride(row);
    DPUContext* context = DPUContext::allocate();
    DPUContext::setIsaRowOverride(-1);
    if (context->isaRow != row || !context->setProgram(&program))
    {
        state.SkipWithError(context->isaRow != row ? "the processor has no usable AVX2" : "program refused");
        DPUContext::destroy(context);
        return;
    }
    for (uint32_t b = 0; b < BLOCKS; ++b)
    {
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            context->vectorBlock(1, b)[lane] = b * 16 + lane;
            context->vectorBlock(2, b)[lane] = (1000 - b * 3) & 63;
        }
        context->boolRegister(3)[b] = EXEC_PATTERN[b & 3];
    }
    for (auto _ : state)
    {
        for (uint32_t b = 0; b < BLOCKS; ++b)
            context->appendBlock(int32_t(b), 0, 0xFFFF);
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
    std::vector<uint32_t> a = std::vector<uint32_t>(LANES);
    std::vector<uint32_t> b = std::vector<uint32_t>(LANES);
    std::vector<uint32_t> c = std::vector<uint32_t>(LANES);
    std::vector<uint16_t> bools = std::vector<uint16_t>(BLOCKS);
    std::vector<uint16_t> exec = std::vector<uint16_t>(BLOCKS);
    uint32_t lo = 100;
    uint32_t hi = 900;
    uint32_t global = 0;
    // The field of BFI, read at run time as the handler reads its immediates.
    uint32_t position = 5;
    uint32_t width = 9;
};

inline uint32_t popcountRule(uint32_t x)
{
    x = (x & 0x55555555u) + ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    x += x >> 8;
    return (x + (x >> 16)) & 0xFFu;
}

template <bool Masked>
void scalarPass(ScalarLanes& s, Kind kind)
{
    for (uint32_t block = 0; block < BLOCKS; ++block)
    {
        const uint16_t exec = Masked ? s.exec[block] : 0xFFFF;
        if (kind == CMPLT)
        {
            uint16_t mask = s.bools[block];
            for (uint32_t lane = 0; lane < 16; ++lane)
                if ((exec >> lane) & 1)
                {
                    const bool bit = int32_t(s.b[block * 16 + lane]) < int32_t(s.c[block * 16 + lane]);
                    mask = uint16_t((mask & ~(1u << lane)) | (uint32_t(bit) << lane));
                }
            s.bools[block] = mask;
            continue;
        }
        if (kind == GADDV)
        {
            for (uint32_t lane = 0; lane < 16; ++lane)
                if ((exec >> lane) & 1)
                    s.global += s.b[block * 16 + lane];
            continue;
        }
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            const uint32_t i = block * 16 + lane;
            const uint32_t x = s.b[i];
            uint32_t r;
            switch (kind)
            {
            case POPCNT: r = popcountRule(x); break;
            case MULADD: r = x * s.c[i] + x; break;
            case BFI:
            {
                const uint32_t field = ((1u << (s.width & 31)) - 1u) << (s.position & 31);
                r = (x & ~field) | ((s.position < 32 ? s.c[i] << s.position : 0u) & field);
                break;
            }
            case SHL: r = s.c[i] < 32 ? x << s.c[i] : 0u; break;
            case CLAMPG:
            {
                const int32_t low = int32_t(x) < int32_t(s.hi) ? int32_t(x) : int32_t(s.hi);
                r = uint32_t(low > int32_t(s.lo) ? low : int32_t(s.lo));
                break;
            }
            default: r = (x ^ 0xDEADBEEFu) * 747796405u + 2891336453u; break;
            }
            if (!Masked || ((exec >> lane) & 1))
                s.a[i] = r;
        }
    }
}

void wideScalarBench(benchmark::State& state, Kind kind, bool masked)
{
    ScalarLanes s;
    benchmark::DoNotOptimize(s.position);
    benchmark::DoNotOptimize(s.width);
    benchmark::DoNotOptimize(s.lo);
    benchmark::DoNotOptimize(s.hi);
    for (uint32_t i = 0; i < LANES; ++i)
    {
        s.b[i] = i;
        s.c[i] = (1000 - (i / 16) * 3) & 63;
    }
    for (uint32_t b = 0; b < BLOCKS; ++b)
        s.exec[b] = EXEC_PATTERN[b & 3];
    for (auto _ : state)
    {
        for (uint32_t r = 0; r < REPEATS; ++r)
        {
            if (masked)
                scalarPass<true>(s, kind);
            else
                scalarPass<false>(s, kind);
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(s.global);
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * REPEATS);
}
}

#define DPU_AVX2_HANDLER_BENCH(KIND)                                                                                   \
    BENCHMARK_CAPTURE(wideHandlerBench, KIND##_unmasked_row1, KIND, false, 1);                                                 \
    BENCHMARK_CAPTURE(wideHandlerBench, KIND##_unmasked_row0, KIND, false, 0);                                                 \
    BENCHMARK_CAPTURE(wideHandlerBench, KIND##_masked_row1, KIND, true, 1);                                                    \
    BENCHMARK_CAPTURE(wideHandlerBench, KIND##_masked_row0, KIND, true, 0);                                                    \
    BENCHMARK_CAPTURE(wideScalarBench, KIND##_unmasked, KIND, false);                                                      \
    BENCHMARK_CAPTURE(wideScalarBench, KIND##_masked, KIND, true)

DPU_AVX2_HANDLER_BENCH(POPCNT);
DPU_AVX2_HANDLER_BENCH(MULADD);
DPU_AVX2_HANDLER_BENCH(GADDV);
DPU_AVX2_HANDLER_BENCH(BFI);
DPU_AVX2_HANDLER_BENCH(SHL);
DPU_AVX2_HANDLER_BENCH(CLAMPG);
DPU_AVX2_HANDLER_BENCH(PCGSEED);
DPU_AVX2_HANDLER_BENCH(CMPLT);
