#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/app/EngineManager.h"

// Engine start and shut-down with no scene and no renderer, so that every later addition to the
// start-up shows in its time.
static void BM_EngineStartAndShutdown(benchmark::State& state)
{
    std::string userFolder =
        (std::filesystem::temp_directory_path() / ("vantor-bench-engine-" + std::to_string(getpid()))).generic_string() +
        "/";
    std::filesystem::create_directories(userFolder);
    EngineInitParams params;
    params.applicationName = "Vantor Engine Benchmark";
    params.userFolder = userFolder.c_str();
    params.installFolder = userFolder.c_str();
    params.quiet = true;
    params.useDirectStorage = false;
    EngineManager& engine = EngineManager::getInstance();
    for (auto _ : state)
    {
        bool started = engine.start(params);
        engine.shutdown();
        if (!started)
        {
            state.SkipWithError("the engine did not start");
            break;
        }
    }
    std::filesystem::remove_all(userFolder);
}
BENCHMARK(BM_EngineStartAndShutdown)->Unit(benchmark::kMillisecond);
