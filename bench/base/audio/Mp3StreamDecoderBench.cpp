// Decoding a 60 s 44.1 kHz stereo 128 kbps MP3 (LAME-encoded here, with its Info frame) from memory:
// our stream decoder's read against libmpg123's own mpg123_read of the same bytes, both to float.
// The target is at most 1.5 times libmpg123's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <lame/lame.h>
#include <mpg123.h>

#include "base/audio/Mp3StreamDecoder.h"

namespace mp3_stream_decoder_bench
{
const std::string& testStream()
{
    static const std::string stream = [] {
        const int rate = 44100;
        const int frames = rate * 60;
        std::vector<float> left(frames), right(frames);
        for (int i = 0; i < frames; ++i)
        {
            left[i] = 0.4f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate));
            right[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 660.0 * i / rate + 0.5 * std::sin(i * 0.0001)));
        }
        lame_global_flags* lame = lame_init();
        lame_set_in_samplerate(lame, rate);
        lame_set_num_channels(lame, 2);
        lame_set_brate(lame, 128);
        lame_set_VBR(lame, vbr_off);
        lame_set_write_id3tag_automatic(lame, 0);
        lame_init_params(lame);
        std::vector<unsigned char> buffer(frames * 5 / 4 + 7200);
        std::string out;
        int got = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), frames, buffer.data(),
                                                static_cast<int>(buffer.size()));
        out.append(reinterpret_cast<const char*>(buffer.data()), got > 0 ? static_cast<size_t>(got) : 0);
        got = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
        out.append(reinterpret_cast<const char*>(buffer.data()), got > 0 ? static_cast<size_t>(got) : 0);
        size_t tag = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
        if (tag > 0 && tag <= out.size())
            std::memcpy(out.data(), buffer.data(), tag);
        lame_close(lame);
        return out;
    }();
    return stream;
}

void BM_Mp3StreamDecoderRead(benchmark::State& state)
{
    const std::string& stream = testStream();
    std::vector<float> out(4096);
    uint64_t total = 0;
    for (auto _ : state)
    {
        Mp3StreamDecoder decoder;
        decoder.openMemory(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
        while (uint64_t got = decoder.read(out.data(), out.size()))
            total += got;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Mp3StreamDecoderRead)->Unit(benchmark::kMillisecond);

void BM_Mpg123Read(benchmark::State& state)
{
    const std::string& stream = testStream();
    std::vector<float> out(4096);
    uint64_t total = 0;
    for (auto _ : state)
    {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open_feed(handle);
        mpg123_feed(handle, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
        for (;;)
        {
            size_t bytes = 0;
            int result = mpg123_read(handle, out.data(), out.size() * sizeof(float), &bytes);
            total += bytes / sizeof(float);
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(handle);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Mpg123Read)->Unit(benchmark::kMillisecond);
} // namespace mp3_stream_decoder_bench
