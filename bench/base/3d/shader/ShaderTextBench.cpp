// Text handling of the shading-language tool chain: arena allocation is a pointer bump, chunked
// output never moves written bytes, and the preprocessor's throughput on a macro-heavy source.
#include <benchmark/benchmark.h>

#include <string>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/ShaderPreprocessor.h"

namespace shader_text_bench
{
void BM_ArenaAllocateSmallPieces(benchmark::State& state)
{
    ArenaAllocator arena(64 * 1024);
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(arena.allocate(24));
        arena.freeAll();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ArenaAllocateSmallPieces);

void BM_ChunkedBufferAppendLines(benchmark::State& state)
{
    const std::string line = "    float4 color = tex2D(baseMap, uv) * diffuseColor;\n";
    std::string out;
    for (auto _ : state)
    {
        ChunkedBuffer buffer;
        for (int i = 0; i < 4096; ++i)
            buffer.append(line);
        buffer.moveToString(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(line.size()) * 4096);
}
BENCHMARK(BM_ChunkedBufferAppendLines);

void BM_PreprocessMacroHeavySource(benchmark::State& state)
{
    std::string source = "#define MUL(a, b) ((a) * (b))\n#define SCALE 2\n";
    for (int i = 0; i < 2000; ++i)
    {
        source += "#if " + std::to_string(i % 3) + "\n";
        source += "float v" + std::to_string(i) + " = MUL(x, SCALE); // comment\n";
        source += "#else\nfloat w" + std::to_string(i) + " = 0;\n#endif\n";
    }
    std::string out;
    for (auto _ : state)
    {
        out.clear();
        bool ok = ShaderPreprocessor::preprocess(uint32_t(source.size()), source.data(), out, false,
                                                 "bench.qsl", "bench.qsl");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(source.size()));
}
BENCHMARK(BM_PreprocessMacroHeavySource);
}
