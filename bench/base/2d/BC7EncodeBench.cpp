// BC7 block encoding of a photograph against astcenc's ASTC 4x4 (the same 8 bits per texel) as a
// reference of speed and quality: megapixels per second ("MP/s", one thread) and the RGB PSNR in dB
// of the decoded result ("PSNR"). The photograph is the portrait that Debian's
// python-matplotlib-data package ships; without it the benchmarks report an error and skip.
#include <benchmark/benchmark.h>

#include <astcenc.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BC7Encoder.h"

namespace bc7_encode_bench
{
const char* const PHOTO_PATH = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

struct Photo
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// The photograph cropped to whole 4x4 blocks, alpha 255; empty when it cannot be read.
Photo loadPhoto()
{
    Photo p;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(PHOTO_PATH, &w, &h, &channels, 4);
    if (pixels == nullptr)
        return p;
    p.width = static_cast<uint32_t>(w) & ~3u;
    p.height = static_cast<uint32_t>(h) & ~3u;
    p.rgba.resize(size_t(p.width) * p.height * 4);
    for (uint32_t y = 0; y < p.height; ++y)
        std::memcpy(&p.rgba[size_t(y) * p.width * 4], pixels + size_t(y) * w * 4, size_t(p.width) * 4);
    stbi_image_free(pixels);
    return p;
}

// The same with a diagonal alpha ramp, for the encoder's alpha path.
Photo withAlphaRamp(Photo p)
{
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            p.rgba[(size_t(y) * p.width + x) * 4 + 3] = static_cast<uint8_t>((x + y) * 255 / (p.width + p.height));
    return p;
}

const Photo& photo(bool withAlpha)
{
    static const Photo opaque = loadPhoto();
    static const Photo translucent = withAlphaRamp(opaque);
    return withAlpha ? translucent : opaque;
}

double psnr(const Photo& source, const std::vector<uint8_t>& decoded, bool withAlpha)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < source.rgba.size(); ++i)
    {
        if (!withAlpha && i % 4 == 3)
            continue;
        double d = double(source.rgba[i]) - double(decoded[i]);
        sum += d * d;
        ++count;
    }
    double mse = sum / double(count);
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void encodeBC7(benchmark::State& state, bool withAlpha)
{
    const Photo& p = photo(withAlpha);
    if (p.rgba.empty())
    {
        state.SkipWithError("photograph not found (install python-matplotlib-data)");
        return;
    }
    const uint32_t bw = p.width / 4, bh = p.height / 4;
    std::vector<uint8_t> blocks(size_t(bw) * bh * 16);
    for (auto _ : state)
    {
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                uint8_t texels[64];
                for (uint32_t row = 0; row < 4; ++row)
                    std::memcpy(texels + 16 * row, &p.rgba[((size_t(by) * 4 + row) * p.width + bx * 4) * 4], 16);
                encodeBC7Block(texels, &blocks[(size_t(by) * bw + bx) * 16]);
            }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> decoded(p.rgba.size());
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx)
        {
            uint8_t texels[64];
            decodeBC7Block(&blocks[(size_t(by) * bw + bx) * 16], texels);
            for (uint32_t row = 0; row < 4; ++row)
                std::memcpy(&decoded[((size_t(by) * 4 + row) * p.width + bx * 4) * 4], texels + 16 * row, 16);
        }
    state.counters["MP/s"] = benchmark::Counter(double(p.width) * p.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR"] = psnr(p, decoded, withAlpha);
}

void encodeASTC(benchmark::State& state, float preset, bool withAlpha)
{
    const Photo& p = photo(withAlpha);
    if (p.rgba.empty())
    {
        state.SkipWithError("photograph not found (install python-matplotlib-data)");
        return;
    }
    astcenc_config config;
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, preset, 0, &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
    {
        state.SkipWithError("astcenc set-up failed");
        return;
    }
    std::vector<uint8_t> pixels = p.rgba;
    void* slices[1] = {pixels.data()};
    astcenc_image image{p.width, p.height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<uint8_t> blocks(size_t(p.width / 4) * (p.height / 4) * 16);
    for (auto _ : state)
    {
        astcenc_compress_image(context, &image, &swizzle, blocks.data(), blocks.size(), 0);
        astcenc_compress_reset(context);
        benchmark::DoNotOptimize(blocks.data());
    }
    std::vector<uint8_t> decoded(p.rgba.size());
    void* outSlices[1] = {decoded.data()};
    astcenc_image output{p.width, p.height, 1, ASTCENC_TYPE_U8, outSlices};
    astcenc_decompress_image(context, blocks.data(), blocks.size(), &output, &swizzle, 0);
    astcenc_context_free(context);
    state.counters["MP/s"] = benchmark::Counter(double(p.width) * p.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR"] = psnr(p, decoded, withAlpha);
}

void BM_EncodeBC7_Photo(benchmark::State& state) { encodeBC7(state, false); }
void BM_EncodeBC7_PhotoAlpha(benchmark::State& state) { encodeBC7(state, true); }
void BM_EncodeASTC4x4Fast_Photo(benchmark::State& state) { encodeASTC(state, ASTCENC_PRE_FAST, false); }
void BM_EncodeASTC4x4Medium_Photo(benchmark::State& state) { encodeASTC(state, ASTCENC_PRE_MEDIUM, false); }
void BM_EncodeASTC4x4Fast_PhotoAlpha(benchmark::State& state) { encodeASTC(state, ASTCENC_PRE_FAST, true); }
}

BENCHMARK(bc7_encode_bench::BM_EncodeBC7_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(bc7_encode_bench::BM_EncodeBC7_PhotoAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(bc7_encode_bench::BM_EncodeASTC4x4Fast_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(bc7_encode_bench::BM_EncodeASTC4x4Medium_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(bc7_encode_bench::BM_EncodeASTC4x4Fast_PhotoAlpha)->Unit(benchmark::kMillisecond);
