// The QiSL front end's parse of a large program: scanning, parsing and every semantic action over
// a few thousand lines of declarations, structs and functions against a small standard library.
// A material shader of that size should parse well under a second on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "base/3d/shadercompiler/QislFrontEnd.h"

namespace qisl_parse_bench
{
const char* const LIBRARY = R"(
float min(float a, float b);
float3 min(float3 a, float3 b);
float max(float a, float b);
AnyFloatN saturate(AnyFloatN a);
float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
)";

// About 20 lines per function; count functions.
std::string makeProgram(int count)
{
    std::string text = "struct Surface { float3 albedo : TEXCOORD0; float roughness : TEXCOORD1; float3 normal : "
                       "TEXCOORD2; };\nuniform float4 tint;\nstatic const int STEPS = 8;\n";
    for (int i = 0; i < count; ++i)
    {
        std::string n = std::to_string(i);
        text += "// layer " + n + "\n";
        text += "Surface layer" + n + "(Surface s, float3 light, float weight)\n{\n";
        text += "    Surface o = s;\n";
        text += "    float acc = 0.0;\n";
        text += "    for (int k = 0; k < STEPS; ++k)\n    {\n";
        text += "        acc += dot(s.normal, light) * float(k) * 0.125 + " + n + ".0;\n";
        text += "        if (acc > 4.0) break;\n    }\n";
        text += "    float3 c = s.albedo * tint.xyz + float3(acc, weight, 0x1F);\n";
        text += "    o.albedo = min(c, float3(1.0, 1.0, 1.0));\n";
        text += "    o.roughness = saturate(s.roughness * weight + acc * 0.5);\n";
        text += "    while (o.roughness > 1.0) { o.roughness -= 0.5; }\n";
        text += "    o.normal = s.normal.zyx * (o.roughness > 0.5 ? 1.0 : -1.0);\n";
        text += "    /* keep the light */\n";
        text += "    return o;\n}\n\n";
    }
    return text;
}

void BM_QislParseLargeProgram(benchmark::State& state)
{
    QislCompilerState compilerState;
    compilerState.initGlobalSymbolTable(LIBRARY, nullptr, nullptr);
    const std::string program = makeProgram(int(state.range(0)));
    int64_t lines = 0;
    for (char c : program)
        lines += c == '\n' ? 1 : 0;
    for (auto _ : state)
    {
        QislFrontEnd frontEnd(compilerState);
        bool parsed = frontEnd.parseProgram(program);
        if (!parsed)
        {
            state.SkipWithError(frontEnd.getErrorText().c_str());
            break;
        }
        benchmark::DoNotOptimize(frontEnd.getRoot());
        state.counters["arenaKiB"] = double(frontEnd.getArena().getNumBlocks()) * 8.0 +
                                     double(frontEnd.getArena().getNumLargeBlocks()) * 64.0;
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(state.iterations() * int64_t(program.size()));
}
BENCHMARK(BM_QislParseLargeProgram)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
}
