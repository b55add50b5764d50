// The script folder listing over a folder of 10,000 files: getFiles (through the file loaders, with
// a script callback per entry) must cost per file at most twice a plain sorted readdir listing of
// the same folder. Compare BM_GetFilesScript with BM_ReaddirSorted; both report items per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptDebugValue.h"
#include "engine/app/EngineManager.h"

namespace get_files_bench
{
constexpr int FILE_COUNT = 10000;

// The folder, made once per process and removed at exit.
struct Folder
{
    std::string path;

    Folder()
    {
        path = (std::filesystem::temp_directory_path() / ("vantor-bench-getfiles-" + std::to_string(getpid())))
                   .generic_string() +
               "/";
        std::filesystem::create_directories(path + "list");
        for (int i = 0; i < FILE_COUNT; ++i)
        {
            char name[64];
            std::snprintf(name, sizeof(name), "list/savegameFile%05d.xml", (i * 7919) % FILE_COUNT);
            std::ofstream(path + name) << "x";
        }
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& folder()
{
    static Folder made;
    return made.path;
}

bool runScript(LuauScriptSystem* scripts, const std::string& text)
{
    std::vector<ScriptDebugVariable> values;
    const bool ok = scripts->executeString(text.c_str(), text.size(), "bench", nullptr, values);
    for (ScriptDebugVariable& value : values)
        ScriptDebugVariable::free(value, true);
    return ok;
}
}

static void BM_ReaddirSorted(benchmark::State& state)
{
    const std::string list = get_files_bench::folder() + "list";
    for (auto _ : state)
    {
        std::vector<std::string> names;
        DIR* dir = opendir(list.c_str());
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * get_files_bench::FILE_COUNT);
}
BENCHMARK(BM_ReaddirSorted)->Unit(benchmark::kMillisecond);

// As a script uses it: every entry reaches a script function.
static void BM_GetFilesScript(benchmark::State& state)
{
    const std::string& root = get_files_bench::folder();
    EngineInitParams params;
    params.applicationName = "Vantor getFiles Benchmark";
    params.userFolder = root.c_str();
    params.installFolder = root.c_str();
    params.quiet = true;
    params.useDirectStorage = false;
    EngineManager& engine = EngineManager::getInstance();
    if (!engine.start(params))
    {
        state.SkipWithError("the engine did not start");
        engine.shutdown();
        return;
    }
    auto* loader = new NativeFileLoader(0, root.c_str());
    FileManager::getInstance().addFileLoader(loader);
    LuauScriptSystem* scripts = engine.getScriptSystem();
    get_files_bench::runScript(scripts, "count = 0 function cb(name, isFolder) count = count + 1 end");
    const std::string call = "getFiles('list', 'cb')";
    for (auto _ : state)
    {
        if (!get_files_bench::runScript(scripts, call))
        {
            state.SkipWithError("getFiles failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * get_files_bench::FILE_COUNT);
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
    engine.shutdown();
}
BENCHMARK(BM_GetFilesScript)->Unit(benchmark::kMillisecond);

// The listing alone, without the script: the file layer's share of getFiles.
static void BM_ListNamesThroughLoaders(benchmark::State& state)
{
    const std::string& root = get_files_bench::folder();
    FileManager manager;
    manager.addFileLoader(new NativeFileLoader(0, root.c_str()));
    for (auto _ : state)
    {
        std::vector<FileEntry> entries;
        manager.listDirectory("list", entries, false);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * get_files_bench::FILE_COUNT);
}
BENCHMARK(BM_ListNamesThroughLoaders)->Unit(benchmark::kMillisecond);
