// Decoding speed of block-compressed textures through pixel-format conversion (the path the render
// device and the editor's preview take), in megapixels per second ("MP/s") of a 4096x4096 image.
#include <benchmark/benchmark.h>

#include <astcenc.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/2d/PixelFormatUtil.h"

namespace block_decode_bench
{
constexpr uint32_t SIZE = 4096;

std::vector<uint8_t> randomBlocks(uint32_t blockBytes, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> blocks((SIZE / 4) * (SIZE / 4) * blockBytes);
    for (uint8_t& b : blocks)
        b = static_cast<uint8_t>(random());
    return blocks;
}

// Random bytes are mostly error blocks in ASTC, so real blocks come from astcenc: a 256x256
// picture encoded once and repeated over the image.
std::vector<uint8_t> astcBlocks()
{
    const uint32_t tileSize = 256, tileBlocks = tileSize / 4;
    std::mt19937 random(5);
    std::vector<uint8_t> picture(tileSize * tileSize * 4);
    for (uint32_t y = 0; y < tileSize; ++y)
        for (uint32_t x = 0; x < tileSize; ++x)
        {
            uint8_t* p = &picture[(y * tileSize + x) * 4];
            p[0] = static_cast<uint8_t>(x + random() % 24);
            p[1] = static_cast<uint8_t>(((x / 9 + y / 7) % 3) * 100 + random() % 24);
            p[2] = static_cast<uint8_t>(y);
            p[3] = static_cast<uint8_t>(255 - ((x * y) >> 8));
        }
    std::vector<uint8_t> tile(tileBlocks * tileBlocks * 16);
    astcenc_config config;
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) == ASTCENC_SUCCESS &&
        astcenc_context_alloc(&config, 1, &context) == ASTCENC_SUCCESS)
    {
        void* slices[1] = {picture.data()};
        astcenc_image image{tileSize, tileSize, 1, ASTCENC_TYPE_U8, slices};
        astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        astcenc_compress_image(context, &image, &swizzle, tile.data(), tile.size(), 0);
        astcenc_context_free(context);
    }
    const uint32_t rowBlocks = SIZE / 4;
    std::vector<uint8_t> blocks(rowBlocks * rowBlocks * 16);
    for (uint32_t by = 0; by < rowBlocks; ++by)
        for (uint32_t bx = 0; bx < rowBlocks; ++bx)
            std::copy_n(&tile[((by % tileBlocks) * tileBlocks + bx % tileBlocks) * 16], 16,
                        &blocks[(by * rowBlocks + bx) * 16]);
    return blocks;
}

void decodeToRGBA(benchmark::State& state, const std::vector<uint8_t>& blocks, PixelFormat format)
{
    std::vector<uint8_t> texels(static_cast<size_t>(SIZE) * SIZE * 4);
    for (auto _ : state)
    {
        PixelFormatUtil::convertPixelFormat(blocks.data(), 0, 0, format, texels.data(), 0, 0, PF_BYTE_RGBA32, SIZE,
                                            SIZE, 1);
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(SIZE) * SIZE / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeBC1_4096(benchmark::State& state)
{
    static const std::vector<uint8_t> blocks = randomBlocks(8, 1);
    decodeToRGBA(state, blocks, PF_BC1);
}

void BM_DecodeBC7_4096(benchmark::State& state)
{
    // Random bytes spread over all eight modes (and a few invalid blocks, as in damaged files).
    static const std::vector<uint8_t> blocks = randomBlocks(16, 2);
    decodeToRGBA(state, blocks, PF_BC7);
}

void BM_DecodeASTC4x4_4096(benchmark::State& state)
{
    static const std::vector<uint8_t> blocks = astcBlocks();
    decodeToRGBA(state, blocks, PF_ASTC4x4);
}
}

BENCHMARK(block_decode_bench::BM_DecodeBC1_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(block_decode_bench::BM_DecodeBC7_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(block_decode_bench::BM_DecodeASTC4x4_4096)->Unit(benchmark::kMillisecond);
