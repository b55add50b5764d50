// Reading a 100 MB file front to back in 4 KiB requests (the size of typical loader reads) through
// each file stream, against plain read(2) with the same requests and in 1 MiB requests. The file is
// written once into the temporary folder and stays in the page cache, so the numbers compare the
// streams' own costs, not the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/io/BufferedFileReader.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ThreadedFileReader.h"

namespace file_read_bench
{
constexpr uint32_t FILE_SIZE = 100u * 1024u * 1024u;
constexpr uint32_t REQUEST = 4096;

// The bench file, made on first use and removed at exit.
const std::string& benchFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/vantor-file-read-bench-" + std::to_string(getpid());
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31);
        FILE* f = std::fopen(p.c_str(), "wb");
        for (uint32_t written = 0; f != nullptr && written < FILE_SIZE; written += block.size())
            std::fwrite(block.data(), 1, block.size(), f);
        if (f != nullptr)
            std::fclose(f);
        std::atexit([] { std::remove(benchFile().c_str()); });
        return p;
    }();
    return path;
}

void finish(benchmark::State& state, uint64_t total)
{
    if (total != static_cast<uint64_t>(FILE_SIZE) * state.iterations())
        state.SkipWithError("short read");
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_PlainRead(benchmark::State& state)
{
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    std::vector<char> buffer(request);
    uint64_t total = 0;
    for (auto _ : state)
    {
        int fd = open(benchFile().c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, buffer.data(), request)) > 0)
            total += static_cast<uint64_t>(n);
        close(fd);
    }
    finish(state, total);
}
BENCHMARK(BM_PlainRead)->Arg(REQUEST)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_NativeFile(benchmark::State& state)
{
    std::vector<char> buffer(REQUEST);
    uint64_t total = 0;
    for (auto _ : state)
    {
        NativeFile file;
        file.open(benchFile().c_str(), NativeFile::MODE_READ, false);
        uint32_t n;
        while ((n = file.read(buffer.data(), REQUEST)) > 0 && n != File::IO_ERROR)
            total += n;
    }
    finish(state, total);
}
BENCHMARK(BM_NativeFile)->Unit(benchmark::kMillisecond);

void BM_BufferedFileReader(benchmark::State& state)
{
    std::vector<char> buffer(REQUEST);
    std::vector<uint8_t> readBuffer(65536);
    uint64_t total = 0;
    for (auto _ : state)
    {
        auto* file = new NativeFile();
        file->open(benchFile().c_str(), NativeFile::MODE_READ, false);
        BufferedFileReader reader(file, readBuffer.data(), static_cast<uint32_t>(readBuffer.size()), true);
        uint32_t n;
        while ((n = reader.read(buffer.data(), REQUEST)) > 0 && n != File::IO_ERROR)
            total += n;
    }
    finish(state, total);
}
BENCHMARK(BM_BufferedFileReader)->Unit(benchmark::kMillisecond);

void BM_ThreadedFileReader(benchmark::State& state)
{
    // Absolute paths are served by any folder loader.
    static NativeFileLoader* loader = [] {
        auto* l = new NativeFileLoader(100, "/");
        FileManager::getInstance().addFileLoader(l);
        return l;
    }();
    (void)loader;
    const uint32_t chunkSize = static_cast<uint32_t>(state.range(0));
    std::vector<char> buffer(REQUEST);
    uint64_t total = 0;
    for (auto _ : state)
    {
        ThreadedFileReader reader(benchFile().c_str(), chunkSize);
        while (!reader.isEof())
        {
            uint32_t n = reader.read(buffer.data(), REQUEST);
            if (n == File::IO_ERROR)
                break;
            if (n == 0)
                std::this_thread::yield();
            total += n;
        }
    }
    finish(state, total);
}
BENCHMARK(BM_ThreadedFileReader)->Arg(64 * 1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}
