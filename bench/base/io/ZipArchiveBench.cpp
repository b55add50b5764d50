// Opening a zip archive of many small entries (a mod package of XML, scripts and small textures):
// building the entry index, and then opening and reading every entry. The archive is written once
// into the temporary folder and stays in the page cache, so the numbers are the reader's own costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/io/File.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/ZIPFileArchive.h"
#include "base/io/ZIPFileWriter.h"

namespace zip_archive_bench
{
constexpr uint32_t ENTRY_BYTES = 1500;

std::string entryName(uint32_t i)
{
    return "xml/part" + std::to_string(i / 100) + "/entry" + std::to_string(i) + ".xml";
}

// The archive of the given entry count, made on first use and removed at exit.
const std::string& benchArchive(uint32_t entries)
{
    static std::map<uint32_t, std::string> paths;
    auto found = paths.find(entries);
    if (found != paths.end())
        return found->second;
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vantor-zip-bench-" +
                             std::to_string(getpid()) + "-" + std::to_string(entries) + ".zip";
    {
        ZIPFileWriter writer(path.c_str());
        std::vector<uint8_t> text(ENTRY_BYTES);
        for (uint32_t i = 0; i < entries; ++i)
        {
            // Text that deflates about 3:1, as XML does.
            for (uint32_t k = 0; k < ENTRY_BYTES; ++k)
                text[k] = static_cast<uint8_t>("<item value=\"\"/>\n"[k % 17] + ((k * 7 + i) % 13 == 0 ? k % 10 : 0));
            MemoryBufferedFile data(text.data(), ENTRY_BYTES, ENTRY_BYTES, false);
            writer.addFileData(data, entryName(i).c_str(), 6);
        }
        writer.close();
    }
    if (paths.empty())
        std::atexit([] {
            for (const auto& entry : paths)
                std::remove(entry.second.c_str());
        });
    return paths.emplace(entries, path).first->second;
}

void BM_ZipArchiveOpenWithIndex(benchmark::State& state)
{
    const uint32_t entries = static_cast<uint32_t>(state.range(0));
    const std::string& path = benchArchive(entries);
    for (auto _ : state)
    {
        ZIPFileArchive archive(path.c_str(), true);
        if (!archive.fileExists(entryName(entries - 1).c_str()))
            state.SkipWithError("index incomplete");
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries) * state.iterations());
}
BENCHMARK(BM_ZipArchiveOpenWithIndex)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ZipArchiveReadEveryEntry(benchmark::State& state)
{
    const uint32_t entries = static_cast<uint32_t>(state.range(0));
    const std::string& path = benchArchive(entries);
    std::vector<char> buffer(ENTRY_BYTES);
    for (auto _ : state)
    {
        ZIPFileArchive archive(path.c_str(), true);
        for (uint32_t i = 0; i < entries; ++i)
        {
            std::unique_ptr<File> file(archive.openFile(entryName(i).c_str()));
            if (!file || file->read(buffer.data(), ENTRY_BYTES) != ENTRY_BYTES)
            {
                state.SkipWithError("entry not read");
                break;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries) * state.iterations());
}
BENCHMARK(BM_ZipArchiveReadEveryEntry)->Arg(5000)->Unit(benchmark::kMillisecond);
}
