// 1,000 placements of one referenced scene: through the shared scene cache (one load, then clones)
// against 1,000 separate loads of the file. The cache should win by a wide margin; the background
// variant adds the streaming thread and the per-frame updates that complete the requests.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DManager.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/StreamingManager.h"

namespace i3d_shared_cache_bench
{
constexpr int PLACEMENTS = 1000;

// A prop of 200 nodes: a root with 20 parts of 9 pieces each.
const std::string& propPath()
{
    static const std::string path = [] {
        std::string file = (std::filesystem::temp_directory_path() / "vantor_i3d_shared_cache_bench.i3d").string();
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"prop\" version=\"1.6\">\n  <Scene>\n"
            << "    <TransformGroup name=\"prop\" nodeId=\"1\">\n";
        int id = 2;
        for (int part = 0; part < 20; ++part)
        {
            out << "      <TransformGroup name=\"part" << part << "\" translation=\"" << part
                << " 0 1.5\" nodeId=\"" << id++ << "\">\n";
            for (int piece = 0; piece < 9; ++piece)
            {
                out << "        <TransformGroup name=\"piece" << piece << "\" translation=\"0.5 " << piece
                    << " 0\" rotation=\"0 45 0\" clipDistance=\"200\" nodeId=\"" << id++ << "\"/>\n";
            }
            out << "      </TransformGroup>\n";
        }
        out << "    </TransformGroup>\n  </Scene>\n</i3D>\n";
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return file;
    }();
    return path;
}

class DroppingCallback : public IStreamingCallback
{
public:
    explicit DroppingCallback(int* delivered) : mDelivered(delivered) {}
    void onLoaded(uint32_t, TransformGroup* root, uint32_t) override
    {
        ++*mDelivered;
        delete root;
    }
    const char* getName() const override { return "DroppingCallback"; }

private:
    int* mDelivered;
};
} // namespace i3d_shared_cache_bench

static void BM_SeparateLoads(benchmark::State& state)
{
    const std::string& path = i3d_shared_cache_bench::propPath();
    for (auto _ : state)
    {
        for (int i = 0; i < i3d_shared_cache_bench::PLACEMENTS; ++i)
        {
            int32_t error = 0;
            TransformGroup* root = I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error);
            benchmark::DoNotOptimize(root);
            delete root;
        }
    }
}
BENCHMARK(BM_SeparateLoads)->Unit(benchmark::kMillisecond);

static void BM_SharedCachePlacementsSync(benchmark::State& state)
{
    const std::string& path = i3d_shared_cache_bench::propPath();
    I3DManager& cache = I3DManager::getInstance();
    std::vector<uint32_t> ids;
    std::vector<TransformGroup*> roots;
    for (auto _ : state)
    {
        ids.clear();
        roots.clear();
        for (int i = 0; i < i3d_shared_cache_bench::PLACEMENTS; ++i)
        {
            TransformGroup* root = nullptr;
            uint32_t result = 0;
            ids.push_back(cache.loadSharedI3DFileSync(path.c_str(), false, false, nullptr, false, &root, &result));
            roots.push_back(root);
        }
        for (size_t i = 0; i < ids.size(); ++i)
        {
            delete roots[i];
            cache.releaseSharedI3DFile(ids[i], false);
        }
    }
}
BENCHMARK(BM_SharedCachePlacementsSync)->Unit(benchmark::kMillisecond);

static void BM_SharedCachePlacementsBackground(benchmark::State& state)
{
    const std::string& path = i3d_shared_cache_bench::propPath();
    I3DManager& cache = I3DManager::getInstance();
    std::vector<uint32_t> ids;
    for (auto _ : state)
    {
        int delivered = 0;
        ids.clear();
        for (int i = 0; i < i3d_shared_cache_bench::PLACEMENTS; ++i)
        {
            ids.push_back(cache.loadSharedI3DFile(path.c_str(), false, false, nullptr, false,
                                                  new i3d_shared_cache_bench::DroppingCallback(&delivered), false));
        }
        while (delivered < i3d_shared_cache_bench::PLACEMENTS)
        {
            StreamingManager::getInstance().update(5.0f);
            I3DStreamingManager::getInstance().update(0.0f, 100, 0);
            cache.update(0.0f);
        }
        for (uint32_t id : ids)
            cache.releaseSharedI3DFile(id, false);
    }
}
BENCHMARK(BM_SharedCachePlacementsBackground)->Unit(benchmark::kMillisecond);
