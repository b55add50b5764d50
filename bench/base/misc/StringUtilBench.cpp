// Scene files hold long numeric attribute lists (vertex positions, UVs); their parsing must stay
// allocation-free and far faster than the C library's locale-aware strtof.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/StringUtil.h"
#include "base/misc/Utf8Util.h"

namespace string_util_bench
{
std::string makeFloatList(uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i != 0)
            text += ' ';
        text += std::to_string(int(i % 2000) - 1000);
        text += '.';
        text += std::to_string(i % 997);
    }
    return text;
}
}

static void BM_ParseFloatList(benchmark::State& state)
{
    const uint32_t count = 30000;
    std::string text = string_util_bench::makeFloatList(count);
    std::vector<float> values(count);
    for (auto _ : state)
    {
        uint32_t parsed = parseFloatList(text.c_str(), values.data(), count, ' ');
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseFloatList);

static void BM_StrtofList(benchmark::State& state)
{
    const uint32_t count = 30000;
    std::string text = string_util_bench::makeFloatList(count);
    std::vector<float> values(count);
    for (auto _ : state)
    {
        char* p = text.data();
        for (uint32_t i = 0; i < count; ++i)
            values[i] = std::strtof(p, &p);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StrtofList);

static void BM_Utf8ToUpper(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";
    for (auto _ : state)
    {
        std::unique_ptr<char[]> upper(utf8ToUpper(text.c_str()));
        benchmark::DoNotOptimize(upper.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUpper);
