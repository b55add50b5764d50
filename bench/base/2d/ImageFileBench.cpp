// Loading a 4096 x 4096 texture from memory: the engine's PNG reader against libpng's own
// simplified reader (the floor for PNG: both spend their time in zlib and the row filters), and the
// DDS reader on a BC1 file with its whole mip chain. Throughput is in bytes of decoded image data.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "base/2d/ImageUtil.h"

namespace image_file_bench
{
constexpr uint32_t SIZE = 4096;

// A photograph-like RGBA image: smooth gradients with a little per-pixel noise, so deflate finds
// neither nothing nor everything to compress.
std::vector<uint8_t> makePixels()
{
    std::vector<uint8_t> pixels(size_t(SIZE) * SIZE * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < SIZE; ++y)
    {
        for (uint32_t x = 0; x < SIZE; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(size_t(y) * SIZE + x) * 4];
            p[0] = uint8_t((x >> 4) + (noise >> 30));
            p[1] = uint8_t((y >> 4) + (noise >> 29 & 1));
            p[2] = uint8_t(((x + y) >> 5) ^ (noise >> 31));
            p[3] = 255;
        }
    }
    return pixels;
}

const std::vector<uint8_t>& pngFile()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels = makePixels();
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = SIZE;
        image.height = SIZE;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t bytes = 0;
        png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), 0, nullptr);
        std::vector<uint8_t> out(bytes);
        if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), 0, nullptr))
            out.clear();
        out.resize(bytes);
        return out;
    }();
    return file;
}

// A BC1 file of the whole chain (13 levels), written by the engine's own DDS header builder.
const std::vector<uint8_t>& ddsFile()
{
    static const std::vector<uint8_t> file = [] {
        ImageDesc image;
        image.width = image.height = SIZE;
        image.maxMipLevel = 12;
        image.format = IF_BC1;
        image.dataType = IDT_UNSIGNED_BYTE;
        image.numChannels = 3;
        uint32_t dataSize = image.getMipChainSize(0, 13);
        uint8_t header[124], dx10[20];
        bool usesDX10 = false;
        ImageUtil::buildDDSHeader(image, header, dx10, usesDX10);
        std::vector<uint8_t> out(4 + 124);
        std::memcpy(out.data(), "DDS ", 4);
        std::memcpy(out.data() + 4, header, 124);
        out.resize(out.size() + dataSize);
        for (size_t i = 128; i < out.size(); ++i)
            out[i] = uint8_t(i * 2654435761u >> 24);
        return out;
    }();
    return file;
}

void BM_LoadPngEngine(benchmark::State& state)
{
    const std::vector<uint8_t>& file = pngFile();
    if (file.empty())
    {
        state.SkipWithError("PNG fixture could not be written");
        return;
    }
    for (auto _ : state)
    {
        ImageDesc image;
        if (!ImageUtil::loadPngFromMemory(file.data(), file.size(), false, image))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.data);
        delete[] image.data;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_LoadPngEngine)->Unit(benchmark::kMillisecond);

void BM_LoadPngLibpngAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& file = pngFile();
    std::vector<uint8_t> pixels(size_t(SIZE) * SIZE * 4);
    for (auto _ : state)
    {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
            state.SkipWithError("begin failed");
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_LoadPngLibpngAlone)->Unit(benchmark::kMillisecond);

void BM_LoadDdsBC1WithMips(benchmark::State& state)
{
    const std::vector<uint8_t>& file = ddsFile();
    for (auto _ : state)
    {
        ImageDesc image;
        if (!ImageUtil::loadDDSFromMemory("bench.dds", file.data(), file.size(), false, image, 0))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.data);
        delete[] image.data;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size() - 128));
}
BENCHMARK(BM_LoadDdsBC1WithMips)->Unit(benchmark::kMillisecond);

// The same file loaded with the rows flipped: every level's blocks are mirrored.
void BM_LoadDdsBC1WithMipsFlipped(benchmark::State& state)
{
    const std::vector<uint8_t>& file = ddsFile();
    for (auto _ : state)
    {
        ImageDesc image;
        if (!ImageUtil::loadDDSFromMemory("bench.dds", file.data(), file.size(), true, image, 0))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.data);
        delete[] image.data;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size() - 128));
}
BENCHMARK(BM_LoadDdsBC1WithMipsFlipped)->Unit(benchmark::kMillisecond);
}
