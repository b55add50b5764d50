// Loading a scene of 100,000 transform groups against expat parsing the same file with no
// callbacks: the loader's own cost should stay within half the bare parse.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace i3d_load_bench
{
constexpr int NODE_COUNT = 100000;

// Groups of ten children below a chain of parents, with the attributes the writer produces.
const std::string& scenePath()
{
    static const std::string path = [] {
        std::string file = (std::filesystem::temp_directory_path() / "vantor_i3d_load_bench.i3d").string();
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"bench\" version=\"1.6\">\n  <Scene>\n";
        for (int i = 0; i < NODE_COUNT; i += 10)
        {
            out << "    <TransformGroup name=\"group" << i << "\" translation=\"" << i << " 0 -12.5\" nodeId=\""
                << i + 1 << "\">\n";
            for (int j = 1; j < 10; ++j)
            {
                out << "      <TransformGroup name=\"node" << i + j << "\" translation=\"1.5 2.25 " << j
                    << "\" rotation=\"0 90 0\" scale=\"1 2 1\" clipDistance=\"300\" nodeId=\"" << i + j + 1
                    << "\"/>\n";
            }
            out << "    </TransformGroup>\n";
        }
        out << "  </Scene>\n</i3D>\n";
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return file;
    }();
    return path;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace i3d_load_bench

static void BM_ExpatParseOnly(benchmark::State& state)
{
    const std::string& path = i3d_load_bench::scenePath();
    for (auto _ : state)
    {
        // Read in the loader's chunk size, so both sides pay the same file reads.
        std::ifstream in(path, std::ios::binary);
        XML_Parser parser = XML_ParserCreate(nullptr);
        bool ok = true;
        while (ok)
        {
            void* buffer = XML_GetBuffer(parser, static_cast<int>(I3DLoad::READ_CHUNK_SIZE));
            in.read(static_cast<char*>(buffer), I3DLoad::READ_CHUNK_SIZE);
            const std::streamsize count = in.gcount();
            const bool isFinal = count < static_cast<std::streamsize>(I3DLoad::READ_CHUNK_SIZE);
            ok = XML_ParseBuffer(parser, static_cast<int>(count), isFinal) == XML_STATUS_OK && !isFinal;
        }
        XML_ParserFree(parser);
    }
    state.counters["bytes"] = static_cast<double>(i3d_load_bench::readWhole(path).size());
}
BENCHMARK(BM_ExpatParseOnly)->Unit(benchmark::kMillisecond);

static void BM_I3DLoadTransformGroups(benchmark::State& state)
{
    const std::string& path = i3d_load_bench::scenePath();
    for (auto _ : state)
    {
        int32_t error = 0;
        TransformGroup* root = I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error);
        state.PauseTiming();
        if (error != 0 || !root || root->getNumChildren() != i3d_load_bench::NODE_COUNT / 10)
            state.SkipWithError("scene did not load");
        delete root;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_I3DLoadTransformGroups)->Unit(benchmark::kMillisecond);
