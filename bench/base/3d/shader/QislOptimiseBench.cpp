// Optimising and finalising the intermediate program of one large entry function: structuring,
// predication, the data-flow form, value propagation until nothing changes, and register
// finalisation. The body has the size of a material shader with all its defines on (a few
// thousand instructions with branches and loops); the whole pipeline should stay well under a
// second on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/CreateIR.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"

namespace qisl_optimise_bench
{
const char* const LIBRARY = R"(
float min(float a, float b);
float max(float a, float b);
)";

// One entry function; every block mixes arithmetic, a branch with an early exit of its loop and a
// branch on a define-like constant that folds away.
std::string makeProgram(int blocks)
{
    std::string text = "float4 main_fp(float4 uv, float4 tint, float rough) : QS_OUT_COLOR\n{\n"
                       "    float4 colour = tint;\n    float acc = 0.0;\n    int feature = 1;\n";
    for (int i = 0; i < blocks; ++i)
    {
        std::string n = std::to_string(i);
        text += "    {\n";
        text += "        float w" + n + " = uv.x * " + n + ".5 + uv.y * rough;\n";
        text += "        if (w" + n + " > 0.5) { colour.xyz = colour.xyz * w" + n + "; } else { acc += w" + n + "; }\n";
        text += "        if (feature == " + std::to_string(i % 3) + ") { colour.w = min(colour.w, w" + n + "); }\n";
        text += "        for (int k = 0; k < 4; k++) { acc += float(k) * w" + n + "; if (acc > 8.0) break; }\n";
        text += "        colour.x = max(colour.x, acc * 0.25 + 0.0);\n";
        text += "    }\n";
    }
    text += "    return colour * (acc * 1.0);\n}\n";
    return text;
}

void BM_QislOptimiseLargeFunction(benchmark::State& state)
{
    QislCompilerState compilerState;
    compilerState.initGlobalSymbolTable(LIBRARY, nullptr, nullptr);
    const std::string program = makeProgram(int(state.range(0)));
    size_t instructions = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto frontEnd = std::make_unique<QislFrontEnd>(compilerState);
        if (!frontEnd->parseProgram(program))
        {
            state.SkipWithError(frontEnd->getErrorText().c_str());
            break;
        }
        ArenaScope scope(&frontEnd->getArena());
        QsTSymbol* symbol = frontEnd->getSymbolTable().find("main_fp_float4_float4_float_");
        if (symbol == nullptr || !symbol->isFunction())
        {
            state.SkipWithError("no entry function");
            break;
        }
        CreateIR generator(frontEnd->getCompiler(), frontEnd->getSymbolTable(), frontEnd->getArena());
        IrProgram* ir = generator.generateFunction(static_cast<QsTFunction*>(symbol));
        if (ir == nullptr)
        {
            state.SkipWithError("code generation failed");
            break;
        }
        instructions = 0;
        for (const IrFunction* f : ir->functions)
            instructions += f->instructions.size();
        state.ResumeTiming();

        ir->optimize(true);
        ir->finalize();
        benchmark::DoNotOptimize(ir->functions.size());

        state.PauseTiming();
        frontEnd.reset();
        state.ResumeTiming();
    }
    state.counters["generatedInstructions"] = double(instructions);
}
BENCHMARK(BM_QislOptimiseLargeFunction)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);
} // namespace qisl_optimise_bench
