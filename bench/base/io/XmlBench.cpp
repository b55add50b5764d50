// Loading and saving a 5 MB settings-style XML file through DomXMLFile against tinyxml2 alone: the
// parse (DomXMLFile adds the line-end scan), the printing (our printer against tinyxml2's), the
// save (ours writes a temporary file, flushes it and renames it; tinyxml2's SaveFile writes in
// place without flushing), and a loop over indexed paths that the step cache serves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include <tinyxml2.h>

#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace xml_bench
{
constexpr uint32_t ENTRY_COUNT = 50000;

// Groups of entries with a few attributes each, as in the editor's settings and data files.
const std::string& settingsText()
{
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<settings>\r\n";
        for (uint32_t i = 0; i < ENTRY_COUNT; ++i)
        {
            if (i % 100 == 0)
                out += "    <group name=\"group" + std::to_string(i / 100) + "\">\r\n";
            out += "        <entry key=\"setting_" + std::to_string(i) + "\" value=\"" + std::to_string(i * 7) +
                   "\" enabled=\"true\">description &amp; text " + std::to_string(i) + "</entry>\r\n";
            if (i % 100 == 99)
                out += "    </group>\r\n";
        }
        out += "</settings>\r\n";
        return out;
    }();
    return text;
}

std::string tempPath(const char* name)
{
    return "/tmp/vantor_xml_bench_" + std::to_string(getpid()) + "_" + name;
}

// The process-wide file manager serves absolute paths while a benchmark runs.
struct DiskLoader
{
    DiskLoader() : loader(new NativeFileLoader(0, "")) { FileManager::getInstance().addFileLoader(loader); }
    ~DiskLoader()
    {
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
    }
    NativeFileLoader* loader;
};
}

static void BM_XmlLoad_DomXMLFile(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    for (auto _ : state)
    {
        DomXMLFile file;
        benchmark::DoNotOptimize(file.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "bench", true));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlLoad_DomXMLFile)->Unit(benchmark::kMillisecond);

static void BM_XmlLoad_TinyXml2(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    for (auto _ : state)
    {
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        benchmark::DoNotOptimize(document.Parse(text.data(), text.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlLoad_TinyXml2)->Unit(benchmark::kMillisecond);

static void BM_XmlPrint_DomXMLFile(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    DomXMLFile file;
    file.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "bench", true);
    std::string out;
    for (auto _ : state)
    {
        file.printToString(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_XmlPrint_DomXMLFile)->Unit(benchmark::kMillisecond);

static void BM_XmlPrint_TinyXml2(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    document.Parse(text.data(), text.size());
    size_t size = 0;
    for (auto _ : state)
    {
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        size = static_cast<size_t>(printer.CStrSize());
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_XmlPrint_TinyXml2)->Unit(benchmark::kMillisecond);

static void BM_XmlLoadSave_DomXMLFile(benchmark::State& state)
{
    xml_bench::DiskLoader disk;
    const std::string& text = xml_bench::settingsText();
    const std::string path = xml_bench::tempPath("dom.xml");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    for (auto _ : state)
    {
        DomXMLFile file;
        file.loadFile(path.c_str(), true);
        file.setValue("settings.group(3).entry(5)#value", "changed");
        benchmark::DoNotOptimize(file.save());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlLoadSave_DomXMLFile)->Unit(benchmark::kMillisecond);

static void BM_XmlLoadSave_TinyXml2(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    const std::string path = xml_bench::tempPath("tiny.xml");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    for (auto _ : state)
    {
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        document.LoadFile(path.c_str());
        document.FirstChildElement()->FirstChildElement("group")->FirstChildElement("entry")->SetAttribute("value", "c");
        benchmark::DoNotOptimize(document.SaveFile(path.c_str()));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlLoadSave_TinyXml2)->Unit(benchmark::kMillisecond);

// Reading every entry's attribute by index: the step cache makes each access one sibling step.
static void BM_XmlIndexedLoop_DomXMLFile(benchmark::State& state)
{
    const std::string& text = xml_bench::settingsText();
    DomXMLFile file;
    file.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "bench", true);
    for (auto _ : state)
    {
        const uint32_t groups = file.getNumElements("settings.group");
        int64_t sum = 0;
        for (uint32_t g = 0; g < groups; ++g)
        {
            const std::string base = "settings.group(" + std::to_string(g) + ").entry(";
            for (uint32_t e = 0; e < 100; ++e)
                sum += file.getInt((base + std::to_string(e) + ")#value").c_str(), 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * xml_bench::ENTRY_COUNT);
}
BENCHMARK(BM_XmlIndexedLoop_DomXMLFile)->Unit(benchmark::kMillisecond);
