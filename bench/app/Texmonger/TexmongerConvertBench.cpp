// Converting a folder of 100 generated 1024 x 1024 RGBA PNG files to rgba32 DDS targets with their
// whole mip chains, one after the other as a single-threaded run does; the time covers loading,
// the float pipeline, packing, hashing and writing. Throughput is in images per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Texmonger/ConversionDriver.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/ImageUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/Log.h"

namespace texmonger_convert_bench
{
constexpr uint32_t SIZE = 1024;
constexpr uint32_t COUNT = 100;

// Quiet: only errors would be worth seeing, and a benchmark that fails stops with its message.
class NullSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char*, uint32_t) override {}
    void printError(const char*, uint32_t) override {}
    bool open() override { return true; }
    void flush() override {}
};

const std::filesystem::path& sourceFolder()
{
    static const std::filesystem::path folder = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        std::filesystem::path path = std::filesystem::temp_directory_path() / "texmonger_convert_bench";
        std::filesystem::create_directories(path);
        std::vector<uint8_t> pixels(size_t(SIZE) * SIZE * 4);
        for (uint32_t i = 0; i < COUNT; ++i)
        {
            std::filesystem::path file = path / ("image" + std::to_string(i) + ".png");
            uint32_t noise = 12345 + i;
            for (uint32_t p = 0; p < SIZE * SIZE; ++p)
            {
                noise = noise * 1664525u + 1013904223u;
                uint32_t x = p % SIZE;
                uint32_t y = p / SIZE;
                pixels[p * 4 + 0] = uint8_t((x >> 2) + i + (noise >> 30));
                pixels[p * 4 + 1] = uint8_t((y >> 2) + (noise >> 29 & 1));
                pixels[p * 4 + 2] = uint8_t(((x + y) >> 3) ^ (noise >> 31));
                pixels[p * 4 + 3] = uint8_t(255 - (x >> 3));
            }
            ImageDesc image;
            image.width = SIZE;
            image.height = SIZE;
            image.numChannels = 4;
            image.format = IF_RGBA;
            image.dataType = IDT_UNSIGNED_BYTE;
            image.data = pixels.data();
            image.dataSize = static_cast<uint32_t>(pixels.size());
            ImageUtil::savePng(file.string().c_str(), image);
        }
        return path;
    }();
    return folder;
}
}

static void BM_TexmongerConvertFolderToRgba32(benchmark::State& state)
{
    using namespace texmonger_convert_bench;
    const std::filesystem::path& folder = sourceFolder();
    NullSink sink;
    Log::getInstance().addSink(&sink);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < COUNT; ++i)
        {
            std::string name = "image" + std::to_string(i);
            TextureConversion conversion;
            conversion.setDefaults((folder / (name + ".dds")).string(), {(folder / (name + ".png")).string()});
            conversion.formatId = 14;
            // Every round converts again instead of finding the targets up to date.
            conversion.ignoreTimestamp = true;
            conversion.ignoreHash = true;
            if (!convertTexture(conversion, true))
            {
                state.SkipWithError("conversion failed");
                break;
            }
        }
    }
    Log::getInstance().removeSink(&sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
    // Sources and targets take close to a gigabyte; nothing is left behind in the temporary folder.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_TexmongerConvertFolderToRgba32)->Unit(benchmark::kMillisecond)->Iterations(1);
