// Texmonger's block coders on a generated photograph-like 1024 x 1024 image (smooth shading, hard
// edges, grain): encode speed in megapixels per second ("MP/s") and PSNR in dB of the decoded
// result ("PSNR", RGB for BC1 and RGBA otherwise; BC1 decoded by ImageMagick, the others by the
// engine's decoders), beside two references measured in the same run:
// ImageMagick's DXT1 writer (run as the convert program, so its time includes the process start
// and the file round trip) and astc-encoder's own medium preset at 6 x 6 on the same threads as
// Texmonger's ASTC converter.
#include <benchmark/benchmark.h>

#include <astcenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Texmonger/ASTCConverter.h"
#include "app/Texmonger/DDSConverter.h"
#include "base/2d/ASTCDecoder.h"
#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/ImageFormat.h"
#include "base/platform/PlatformThread.h"

namespace texture_compression_bench
{
constexpr uint32_t SIZE = 1024;

std::vector<uint8_t> makeImage(bool withAlpha)
{
    std::vector<uint8_t> texels(size_t(SIZE) * SIZE * 4);
    uint32_t state = 12345u;
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x)
        {
            state = state * 1664525u + 1013904223u;
            float grain = static_cast<float>((state >> 24) & 15) - 7.5f;
            float u = static_cast<float>(x) / SIZE, v = static_cast<float>(y) / SIZE;
            float channels[4] = {128.0f + 100.0f * std::sin(9.0f * u + 4.0f * v * v) + grain,
                                 90.0f + 80.0f * v + ((x / 97 + y / 131) % 2 == 0 ? 40.0f : 0.0f) + grain,
                                 60.0f + 150.0f * u * v + (std::hypot(u - 0.6f, v - 0.4f) < 0.2f ? 60.0f : 0.0f) + grain,
                                 withAlpha ? 255.0f * (0.5f + 0.5f * std::cos(7.0f * u - 3.0f * v)) : 255.0f};
            for (uint32_t c = 0; c < 4; ++c)
                texels[(size_t(y) * SIZE + x) * 4 + c] =
                    static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, channels[c])) + 0.5f);
        }
    return texels;
}

double psnr(const uint8_t* a, uint32_t strideA, const uint8_t* b, uint32_t strideB, uint32_t channels)
{
    double sum = 0.0;
    const size_t count = size_t(SIZE) * SIZE;
    for (size_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < channels; ++c)
        {
            double d = double(a[i * strideA + c]) - double(b[i * strideB + c]);
            sum += d * d;
        }
    double mse = sum / double(count * channels);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> decodeBC7(const uint8_t* blocks)
{
    std::vector<uint8_t> texels(size_t(SIZE) * SIZE * 4);
    uint8_t tile[64];
    for (uint32_t by = 0; by < SIZE / 4; ++by)
        for (uint32_t bx = 0; bx < SIZE / 4; ++bx)
        {
            decodeBC7Block(blocks + 16 * (by * (SIZE / 4) + bx), tile);
            for (uint32_t y = 0; y < 4; ++y)
                std::memcpy(&texels[((by * 4 + y) * SIZE + bx * 4) * 4], tile + 16 * y, 16);
        }
    return texels;
}

std::vector<uint8_t> decodeAstc6x6(const uint8_t* blocks)
{
    std::vector<uint8_t> texels(size_t(SIZE) * SIZE * 4);
    uint8_t tile[36 * 4];
    const uint32_t blocksWide = (SIZE + 5) / 6;
    for (uint32_t by = 0; by < (SIZE + 5) / 6; ++by)
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            decodeASTCBlock(tile, blocks + 16 * (by * blocksWide + bx), 6, 6);
            for (uint32_t y = 0; y < 6 && by * 6 + y < SIZE; ++y)
                for (uint32_t x = 0; x < 6 && bx * 6 + x < SIZE; ++x)
                    std::memcpy(&texels[((by * 6 + y) * SIZE + bx * 6 + x) * 4], tile + (y * 6 + x) * 4, 4);
        }
    return texels;
}

uint32_t astcThreads()
{
    uint32_t processors = platformHardwareThreadCount();
    return processors > 1 ? processors - 1 : 1;
}

void setRate(benchmark::State& state, double quality)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(SIZE) * SIZE / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR"] = quality;
}

// A bare DXT1 DDS file around the blocks, decoded by ImageMagick's convert into RGB bytes.
bool decodeDxt1WithImageMagick(const uint8_t* blocks, uint32_t size, std::vector<uint8_t>& rgb)
{
    uint32_t header[32] = {};
    std::memcpy(&header[0], "DDS ", 4);
    header[1] = 124;
    header[2] = 0xA1007;
    header[3] = SIZE;
    header[4] = SIZE;
    header[5] = size;
    header[7] = 1;
    header[19] = 32;
    header[20] = 4;
    std::memcpy(&header[21], "DXT1", 4);
    header[27] = 0x1000;
    char folder[] = "/tmp/texcompress-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    const std::string dir = folder;
    FILE* file = std::fopen((dir + "/bc1.dds").c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
              std::fwrite(blocks, 1, size, file) == size;
    if (file != nullptr)
        std::fclose(file);
    const std::string decode = "convert " + dir + "/bc1.dds -depth 8 rgb:" + dir + "/bc1.rgb";
    ok = ok && std::system(decode.c_str()) == 0;
    FILE* decoded = ok ? std::fopen((dir + "/bc1.rgb").c_str(), "rb") : nullptr;
    ok = decoded != nullptr && std::fread(rgb.data(), 1, rgb.size(), decoded) == rgb.size();
    if (decoded != nullptr)
        std::fclose(decoded);
    std::filesystem::remove_all(dir);
    return ok;
}

void runDdsConverter(benchmark::State& state, PixelFormat format, bool withAlpha, uint32_t quality)
{
    std::vector<uint8_t> image = makeImage(withAlpha);
    DDSConverter converter;
    uint8_t* blocks = nullptr;
    uint32_t size = 0;
    for (auto _ : state)
    {
        delete[] blocks;
        converter.convert(image.data(), IDT_UNSIGNED_BYTE, SIZE, SIZE, format, quality, withAlpha, false, &blocks, &size);
        benchmark::DoNotOptimize(blocks);
    }
    double decodedPsnr = 0.0;
    if (format == PF_BC1)
    {
        std::vector<uint8_t> rgb(size_t(SIZE) * SIZE * 3);
        if (!decodeDxt1WithImageMagick(blocks, size, rgb))
        {
            delete[] blocks;
            state.SkipWithError("ImageMagick's convert failed");
            return;
        }
        decodedPsnr = psnr(image.data(), 4, rgb.data(), 3, 3);
    }
    else
        decodedPsnr = psnr(image.data(), 4, decodeBC7(blocks).data(), 4, 4);
    delete[] blocks;
    setRate(state, decodedPsnr);
}

// Standard quality (squish's iterative cluster fit) and low quality (its range fit).
void BM_TexmongerBC1(benchmark::State& state)
{
    runDdsConverter(state, PF_BC1, false, 3);
}

void BM_TexmongerBC1Low(benchmark::State& state)
{
    runDdsConverter(state, PF_BC1, false, 0);
}

void BM_TexmongerBC7Alpha(benchmark::State& state)
{
    runDdsConverter(state, PF_BC7_A, true, 3);
}

// Opaque BC7 at the two qualities the converter offers: low should be at least three times as fast,
// standard at least 0.3 dB better.
void BM_TexmongerBC7(benchmark::State& state)
{
    runDdsConverter(state, PF_BC7, false, 3);
}

void BM_TexmongerBC7Low(benchmark::State& state)
{
    runDdsConverter(state, PF_BC7, false, 0);
}

void BM_TexmongerASTC6x6(benchmark::State& state)
{
    std::vector<uint8_t> image = makeImage(true);
    ASTCConverter converter(astcThreads());
    uint8_t* blocks = nullptr;
    uint32_t size = 0;
    for (auto _ : state)
    {
        delete[] blocks;
        converter.convert(image.data(), IDT_UNSIGNED_BYTE, SIZE, SIZE, PF_ASTC6x6_ALPHA, 3, true, false, &blocks, &size);
        benchmark::DoNotOptimize(blocks);
    }
    double quality = psnr(image.data(), 4, decodeAstc6x6(blocks).data(), 4, 4);
    delete[] blocks;
    setRate(state, quality);
}

void BM_AstcencMedium6x6(benchmark::State& state)
{
    std::vector<uint8_t> image = makeImage(true);
    const uint32_t threads = astcThreads();
    astcenc_config config;
    astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, ASTCENC_PRE_MEDIUM, 0, &config);
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS)
    {
        state.SkipWithError("astcenc context");
        return;
    }
    void* slice = image.data();
    astcenc_image source{SIZE, SIZE, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<uint8_t> blocks(size_t((SIZE + 5) / 6) * ((SIZE + 5) / 6) * 16);
    for (auto _ : state)
    {
        astcenc_compress_reset(context);
        std::vector<std::thread> helpers;
        for (uint32_t i = 1; i < threads; ++i)
            helpers.emplace_back([&, i]() {
                astcenc_compress_image(context, &source, &swizzle, blocks.data(), blocks.size(), i);
            });
        astcenc_compress_image(context, &source, &swizzle, blocks.data(), blocks.size(), 0);
        for (std::thread& helper : helpers)
            helper.join();
    }
    astcenc_context_free(context);
    setRate(state, psnr(image.data(), 4, decodeAstc6x6(blocks.data()).data(), 4, 4));
}

// ImageMagick's DXT1 through its convert program; the decode is ImageMagick's as well.
void BM_ImageMagickDXT1(benchmark::State& state)
{
    std::vector<uint8_t> image = makeImage(false);
    char folder[] = "/tmp/texcompress-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("temporary folder");
        return;
    }
    const std::string dir = folder;
    FILE* file = std::fopen((dir + "/in.rgba").c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
    const std::string size = std::to_string(SIZE) + "x" + std::to_string(SIZE);
    const std::string encode = "convert -size " + size + " -depth 8 rgba:" + dir + "/in.rgba -define " +
                               "dds:compression=dxt1 -define dds:mipmaps=0 " + dir + "/out.dds";
    bool failed = false;
    for (auto _ : state)
        failed = failed || std::system(encode.c_str()) != 0;
    const std::string decode = "convert " + dir + "/out.dds -depth 8 rgb:" + dir + "/out.rgb";
    std::vector<uint8_t> rgb(size_t(SIZE) * SIZE * 3);
    if (!failed && std::system(decode.c_str()) == 0)
    {
        FILE* decoded = std::fopen((dir + "/out.rgb").c_str(), "rb");
        failed = decoded == nullptr || std::fread(rgb.data(), 1, rgb.size(), decoded) != rgb.size();
        if (decoded != nullptr)
            std::fclose(decoded);
    }
    else
        failed = true;
    std::filesystem::remove_all(dir);
    if (failed)
    {
        state.SkipWithError("ImageMagick's convert failed");
        return;
    }
    setRate(state, psnr(image.data(), 4, rgb.data(), 3, 3));
}
}

BENCHMARK(texture_compression_bench::BM_TexmongerBC1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_TexmongerBC1Low)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_ImageMagickDXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_TexmongerBC7Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_TexmongerBC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_TexmongerBC7Low)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_TexmongerASTC6x6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(texture_compression_bench::BM_AstcencMedium6x6)->Unit(benchmark::kMillisecond)->UseRealTime();
