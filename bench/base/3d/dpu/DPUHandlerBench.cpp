// One instruction of each integer handler family over a full batch of 128 blocks, unmasked and
// masked (under a PUSHEXECA mask), against a per-lane scalar loop of the same rule. The handlers are
// meant to process at least three times the lanes per second of the scalar loop. This file is
// compiled with -fno-tree-vectorize (bench/CMakeLists.txt) so the scalar loops stay scalar.
#include <benchmark/benchmark.h>

#include <cstring>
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
    MIN,
    CLAMPG,
    CMPRNGG,
    BFE,
    BITFLAG,
    PCGSTEP,
    BAND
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
    case MIN: emit(code, "MIN", {0, 1, 2}); break;
    case CLAMPG: emit(code, "CLAMPG", {0, 1, 0x100, 0x101}); break;
    case CMPRNGG: emit(code, "CMPRNGG", {0, 1, 0x100, 0x101}); break;
    case BFE: emit(code, "BFE", {0, 1, 3, 9}); break;
    case BITFLAG: emit(code, "BITFLAG", {0, 1}); break;
    case PCGSTEP: emit(code, "PCGSTEP", {0, 1}); break;
    case BAND: emit(code, "BAND", {0, 1, 2}); break;
    }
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
    const uint32_t constants[] = {100, 900};
    DPUProgram program(code.data(), uint32_t(code.size()), constants, 2, 3, 4, 2, 0);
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
            context->vectorBlock(1, b)[lane] = b * 16 + lane;
            context->vectorBlock(2, b)[lane] = 1000 - b * 3;
        }
        context->boolRegister(1)[b] = uint16_t(0x5A5A ^ b);
        context->boolRegister(2)[b] = uint16_t(0x0FF0 + b);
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
    std::vector<uint16_t> ba = std::vector<uint16_t>(BLOCKS);
    std::vector<uint16_t> bb = std::vector<uint16_t>(BLOCKS);
    std::vector<uint16_t> bc = std::vector<uint16_t>(BLOCKS);
    std::vector<uint16_t> exec = std::vector<uint16_t>(BLOCKS);
    uint32_t lo = 100;
    uint32_t hi = 900;
    // The field of BFE, read at run time as the handler reads its immediates.
    uint32_t offset = 3;
    uint32_t width = 9;
};

inline uint32_t minRule(uint32_t x, uint32_t y)
{
    return int32_t(x) < int32_t(y) ? x : y;
}

inline uint32_t maxRule(uint32_t x, uint32_t y)
{
    return int32_t(x) > int32_t(y) ? x : y;
}

template <bool Masked>
void scalarPass(ScalarLanes& s, Kind kind)
{
    for (uint32_t block = 0; block < BLOCKS; ++block)
    {
        const uint16_t exec = Masked ? s.exec[block] : 0xFFFF;
        if (kind == CMPRNGG || kind == BAND)
        {
            uint16_t mask = 0;
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                bool bit;
                if (kind == CMPRNGG)
                {
                    int32_t x = int32_t(s.b[block * 16 + lane]);
                    bit = int32_t(s.lo) <= x && x <= int32_t(s.hi);
                }
                else
                {
                    bit = ((s.bb[block] >> lane) & 1) && ((s.bc[block] >> lane) & 1);
                }
                bool keep = !((exec >> lane) & 1);
                bool old = (s.ba[block] >> lane) & 1;
                mask = uint16_t(mask | (uint16_t(keep ? old : bit) << lane));
            }
            s.ba[block] = mask;
            continue;
        }
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            const uint32_t i = block * 16 + lane;
            const uint32_t x = s.b[i];
            uint32_t r;
            switch (kind)
            {
            case MIN: r = minRule(x, s.c[i]); break;
            case CLAMPG: r = maxRule(minRule(x, s.hi), s.lo); break;
            case BFE: r = s.offset < 32 ? (x >> s.offset) & ((1u << (s.width & 31)) - 1u) : 0u; break;
            case BITFLAG: r = 1u << (x & 31); break;
            default: r = x * 747796405u + 2891336453u; break;
            }
            if (!Masked || ((exec >> lane) & 1))
                s.a[i] = r;
        }
    }
}

void scalarBench(benchmark::State& state, Kind kind, bool masked)
{
    ScalarLanes s;
    benchmark::DoNotOptimize(s.offset);
    benchmark::DoNotOptimize(s.width);
    benchmark::DoNotOptimize(s.lo);
    benchmark::DoNotOptimize(s.hi);
    for (uint32_t i = 0; i < LANES; ++i)
    {
        s.b[i] = i;
        s.c[i] = 1000 - (i / 16) * 3;
    }
    for (uint32_t b = 0; b < BLOCKS; ++b)
    {
        s.bb[b] = uint16_t(0x5A5A ^ b);
        s.bc[b] = uint16_t(0x0FF0 + b);
        s.exec[b] = EXEC_PATTERN[b & 3];
    }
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
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * REPEATS);
}
}

#define DPU_HANDLER_BENCH(KIND)                                                                                        \
    BENCHMARK_CAPTURE(dpuBench, KIND##_unmasked, KIND, false);                                                         \
    BENCHMARK_CAPTURE(dpuBench, KIND##_masked, KIND, true);                                                            \
    BENCHMARK_CAPTURE(scalarBench, KIND##_unmasked, KIND, false);                                                      \
    BENCHMARK_CAPTURE(scalarBench, KIND##_masked, KIND, true)

DPU_HANDLER_BENCH(MIN);
DPU_HANDLER_BENCH(CLAMPG);
DPU_HANDLER_BENCH(CMPRNGG);
DPU_HANDLER_BENCH(BFE);
DPU_HANDLER_BENCH(BITFLAG);
DPU_HANDLER_BENCH(PCGSTEP);
DPU_HANDLER_BENCH(BAND);
