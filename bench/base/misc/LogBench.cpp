// The log hub is the most called code of the system: a message under 256 bytes must format without
// touching the heap. "heap_buffers" counts formatting calls that left the inline buffer (must be 0).
#include <benchmark/benchmark.h>

#include <cstdarg>

#include "base/misc/Log.h"

namespace
{
void formatShort(LogFormatBuffer& buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatToBuffer(buffer, format, args);
    va_end(args);
}

void BM_LogFormatShortMessage(benchmark::State& state)
{
    int64_t heapBuffers = 0;
    for (auto _ : state)
    {
        LogFormatBuffer buffer;
        formatShort(buffer, "Warning: Texture '%s' not found (%d x %d)\n", "textures/grass_diffuse.png", 1024, 1024);
        benchmark::DoNotOptimize(buffer.data());
        heapBuffers += buffer.isInline() ? 0 : 1;
    }
    state.counters["heap_buffers"] = static_cast<double>(heapBuffers);
}
BENCHMARK(BM_LogFormatShortMessage);

void BM_LogPrintNoSinks(benchmark::State& state)
{
    Log& log = Log::getInstance();
    for (auto _ : state)
        log.print("Info: loaded %s in %.2f ms\n", "scene.i3d", 12.5);
}
BENCHMARK(BM_LogPrintNoSinks);
}
