// Entry point of the benchmark program: the main thread is set up as in every program before any
// benchmark makes per-thread objects.
#include <benchmark/benchmark.h>

#include "base/misc/Thread.h"

int main(int argc, char** argv)
{
    initializeMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
