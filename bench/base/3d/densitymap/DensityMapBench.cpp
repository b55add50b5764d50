// Loading and saving a 4096 x 4096, 8-channel chunked density map with three compression ranges
// and mostly uniform chunks, against reading and writing the same QDM bytes through the file
// layer alone. QDM stores blocks as they are in memory, so the map's load and save should cost at
// most twice the bare file traffic. The files lie in the temporary folder (page cache); saves go
// through the file layer's transaction (temporary file, fsync, rename) in both cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/3d/densitymap/ChunkedBitSquare.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/PaletteChunk.h"

namespace density_map_bench
{
constexpr uint32_t SIZE = 4096;

DensityMapDesc benchDesc()
{
    DensityMapDesc desc;
    desc.planar = 0;
    desc.numChannels = 8;
    desc.compressionRangeCount = 3;
    desc.compressionRangeStarts[0] = 3;
    desc.compressionRangeStarts[1] = 6;
    return desc;
}

std::string tempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/vantor-density-bench-" + std::to_string(getpid()) + name;
}

// The map's file, written once: 90 % of the chunks uniform, 8 % with two values, 2 % noise.
const std::string& benchFile()
{
    static const std::string path = [] {
        static NativeFileLoader* loader = new NativeFileLoader(100, "/");
        FileManager::getInstance().addFileLoader(loader);
        DensityMapDesc desc = benchDesc();
        DensityMap map("", 1, &desc);
        map.create(SIZE, SIZE, false);
        ChunkedBitSquare* storage = map.getChunkedStorage();
        uint8_t values[ChunkedBitSquare::CHUNK_PIXELS];
        uint32_t state = 12345;
        for (uint32_t chunk = 0; chunk < storage->getNumChunks(); ++chunk)
        {
            uint32_t kind = chunk % 50;
            for (uint32_t range = 0; range < storage->getRangeCount(); ++range)
            {
                for (uint32_t p = 0; p < ChunkedBitSquare::CHUNK_PIXELS; ++p)
                {
                    state = state * 1664525u + 1013904223u;
                    if (kind < 45)
                        values[p] = uint8_t(chunk % 5);
                    else if (kind < 49)
                        values[p] = uint8_t((p >> 5) & 1 ? 1 : 2);
                    else
                        values[p] = uint8_t(state >> 24);
                }
                storage->replaceBlock(chunk, range, storage->makeBlock8(range, values));
            }
        }
        std::string p = tempPath("-map.qdm");
        map.save(p.c_str());
        std::atexit([] {
            std::remove(benchFile().c_str());
            std::remove(tempPath("-copy.qdm").c_str());
            std::remove(tempPath("-saved.qdm").c_str());
        });
        return p;
    }();
    return path;
}

void BM_FileLayerReadWrite(benchmark::State& state)
{
    const std::string& source = benchFile();
    std::string target = tempPath("-copy.qdm");
    for (auto _ : state)
    {
        std::unique_ptr<File> in(FileManager::getInstance().openFile(source.c_str(), 0, false));
        uint32_t size = uint32_t(in->getSize());
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        if (in->read(bytes.get(), size) != size)
            state.SkipWithError("short read");
        in.reset();
        std::unique_ptr<File> out(FileManager::getInstance().openFile(target.c_str(), 1, false));
        if (out->write(bytes.get(), size) != size || !out->close())
            state.SkipWithError("write failed");
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_FileLayerReadWrite)->Unit(benchmark::kMillisecond);

void BM_DensityMapLoadSave(benchmark::State& state)
{
    const std::string& source = benchFile();
    std::string target = tempPath("-saved.qdm");
    DensityMapDesc desc = benchDesc();
    for (auto _ : state)
    {
        DensityMap map(source.c_str(), 1, &desc);
        if (!map.beginLoad(true) || !map.save(target.c_str()))
            state.SkipWithError("load or save failed");
    }
}
BENCHMARK(BM_DensityMapLoadSave)->Unit(benchmark::kMillisecond);
}
