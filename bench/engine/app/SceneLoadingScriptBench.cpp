// Scripts placing one 1,000-node scene 1,000 times: through the shared scene cache
// (loadSharedI3DFile: one load, then clones) against 1,000 plain loadI3DFile calls. The cached run
// should take at most a tenth of the plain one. Only the loads are timed: the placements are deleted
// in batches with the timer paused.
#include <benchmark/benchmark.h>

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

namespace scene_loading_script_bench
{
constexpr int PLACEMENTS = 1000;

// A scene of 1,000 nodes (a root with 111 groups of 8 pieces and the groups themselves), written once
// per process into a folder removed at exit.
struct SceneFolder
{
    std::string path;

    SceneFolder()
    {
        path = (std::filesystem::temp_directory_path() / ("vantor-bench-scene-" + std::to_string(getpid())))
                   .generic_string() +
               "/";
        std::filesystem::create_directories(path);
        std::ofstream out(path + "prop.i3d", std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"prop\" version=\"1.6\">\n  <Scene>\n"
            << "    <TransformGroup name=\"prop\" nodeId=\"1\">\n";
        int id = 2;
        for (int group = 0; group < 111; ++group)
        {
            out << "      <TransformGroup name=\"group" << group << "\" translation=\"" << group
                << " 0 1.5\" nodeId=\"" << id++ << "\">\n";
            for (int piece = 0; piece < 8; ++piece)
                out << "        <TransformGroup name=\"piece" << piece << "\" translation=\"0.5 " << piece
                    << " 0\" rotation=\"0 45 0\" nodeId=\"" << id++ << "\"/>\n";
            out << "      </TransformGroup>\n";
        }
        out << "    </TransformGroup>\n  </Scene>\n</i3D>\n";
    }
    ~SceneFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& folder()
{
    static SceneFolder made;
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

// Starts the engine with the scene folder readable and runs setup; each iteration then times
// PLACEMENTS loads, made in batches of BATCH by the script text (which stores the batch's node ids
// in "ids" and its request ids, if any, in "requests"), and deletes every batch untimed.
constexpr int BATCH = 100;

void runPlacements(benchmark::State& state, const std::string& setup, const std::string& batch)
{
    const std::string& root = folder();
    EngineInitParams params;
    params.applicationName = "Vantor scene loading Benchmark";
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
    if (!runScript(scripts, "path = 'prop.i3d' ids = {} requests = {} " + setup))
        state.SkipWithError("the setup failed");
    const std::string cleanUp = "for i = 1, #ids do delete(ids[i]) end for i = 1, #requests do "
                                "releaseSharedI3DFile(requests[i]) end ids = {} requests = {}";
    for (auto _ : state)
    {
        bool ok = true;
        for (int done = 0; done < PLACEMENTS && ok; done += BATCH)
        {
            ok = runScript(scripts, batch);
            state.PauseTiming();
            ok = runScript(scripts, cleanUp) && ok;
            state.ResumeTiming();
        }
        if (!ok)
        {
            state.SkipWithError("the placements failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * PLACEMENTS);
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
    engine.shutdown();
}
}

static void BM_LoadI3DFileScript(benchmark::State& state)
{
    scene_loading_script_bench::runPlacements(
        state, "",
        "for i = 1, 100 do ids[i] = loadI3DFile(path, false, false, false) "
        "if ids[i] == 0 then error('load failed') end end");
}
BENCHMARK(BM_LoadI3DFileScript)->Unit(benchmark::kMillisecond);

// The first request, made before the timing, keeps the file in the cache.
static void BM_LoadSharedI3DFileScript(benchmark::State& state)
{
    scene_loading_script_bench::runPlacements(
        state, "local id id, held = loadSharedI3DFile(path, false, false, false) delete(id)",
        "for i = 1, 100 do ids[i], requests[i] = loadSharedI3DFile(path, false, false, false) "
        "if ids[i] == 0 then error('load failed') end end");
}
BENCHMARK(BM_LoadSharedI3DFileScript)->Unit(benchmark::kMillisecond);
