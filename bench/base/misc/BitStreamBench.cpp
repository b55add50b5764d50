// Messages are built field by field: unaligned writes must stay cheap, and a stream written in small
// steps should hardly ever reallocate ("reallocations" counts capacity changes per message).
#include <benchmark/benchmark.h>

#include "base/misc/BitStream.h"

namespace bit_stream_bench
{
void BM_BitStreamWriteUnalignedFields(benchmark::State& state)
{
    int64_t reallocations = 0;
    for (auto _ : state)
    {
        BitStream stream(512);
        uint32_t capacity = stream.getCapacityBits();
        for (uint32_t i = 0; i < 1000; ++i)
        {
            uint8_t flag = static_cast<uint8_t>(i & 1);
            stream.writeBits(&flag, 1, true);
            stream.writeBits(&i, 32, true);
            if (stream.getCapacityBits() != capacity)
            {
                capacity = stream.getCapacityBits();
                ++reallocations;
            }
        }
        benchmark::DoNotOptimize(stream.getData());
    }
    state.counters["reallocations"] = benchmark::Counter(static_cast<double>(reallocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BitStreamWriteUnalignedFields);

void BM_PackUnpackBitFields(benchmark::State& state)
{
    uint8_t values[16] = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0};
    const uint32_t width = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
    {
        __m128i packed = packBitFields(values, width);
        uint8_t bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
        __m128i unpacked = unpackBitFields(bytes, width);
        benchmark::DoNotOptimize(unpacked);
    }
}
BENCHMARK(BM_PackUnpackBitFields)->Arg(3)->Arg(5);
}
