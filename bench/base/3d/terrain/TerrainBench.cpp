// Terrain geometry: the per-frame LOD quadtree update of a 4097 x 4097 terrain under a moving
// camera (target: at most 5% of a 60 Hz frame, 0.83 ms, on one core) and the full occluder build
// of that terrain on all task-scheduler workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/TaskScheduler.h"

namespace terrain_bench
{
// Rolling hills, written once per process into the temporary folder.
const std::string& heightMapPath()
{
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantor-terrain-bench";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "height4096.png").string();
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, folder.string().c_str()));
        const uint32_t w = 4096;
        std::vector<uint16_t> heights(size_t(w) * w);
        for (uint32_t z = 0; z < w; ++z)
            for (uint32_t x = 0; x < w; ++x)
                heights[size_t(z) * w + x] =
                    uint16_t(30000.0 + 12000.0 * std::sin(x * 0.004) * std::cos(z * 0.003) + 800.0 * std::sin(x * 0.05));
        ImageDesc image;
        image.width = w;
        image.height = w;
        image.numChannels = 1;
        image.dataType = IDT_UNSIGNED_SHORT;
        image.format = IF_R;
        image.dataSize = w * w * 2;
        image.data = reinterpret_cast<uint8_t*>(heights.data());
        ImageUtil::saveImage(file.c_str(), image);
        return file;
    }();
    return path;
}

uint32_t countLeaves(const TerrainLodNode* node)
{
    if (!node->hasChildren)
        return 1;
    uint32_t count = 0;
    for (const TerrainLodNode* child : node->children)
        count += countLeaves(child);
    return count;
}

std::unique_ptr<GeoMipMappingTerrain> makeTerrain(uint32_t occNumLods)
{
    auto terrain = std::make_unique<GeoMipMappingTerrain>();
    terrain->loadHeightMap(heightMapPath().c_str());
    terrain->setHeightScale(500.0f);
    terrain->setUnitsPerPixel(1.0f);
    terrain->updateDimensions();
    terrain->setPatchLevel(6);
    terrain->setOccluderParameters(int32_t(occNumLods), 512.0f, 65, TerrainOccluderSettings{});
    terrain->createGeometry(nullptr);
    return terrain;
}
} // namespace terrain_bench

static void BM_TerrainLodUpdateMovingCamera(benchmark::State& state)
{
    auto terrain = terrain_bench::makeTerrain(0);
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 0.01f;
        const Vector3 camera(1500.0f * std::cos(angle), 120.0f, 1500.0f * std::sin(angle));
        terrain->updateLod(camera, 1.0f, false, true);
    }
    state.counters["leaves"] = double(terrain_bench::countLeaves(terrain->getQuadtree()->getRoot()));
    state.counters["patches"] = double(terrain->getPatchCounter());
    terrain.reset();
    TerrainPatchOccluderManager::destroy();
}
BENCHMARK(BM_TerrainLodUpdateMovingCamera)->Unit(benchmark::kMicrosecond);

static void BM_TerrainOccluderFullBuild(benchmark::State& state)
{
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    if (scheduler.getThreadCount() == 0)
    {
        scheduler.initialize(TaskScheduler::NO_WORKER_LIMIT);
        scheduler.startWorkerThreads();
    }
    auto terrain = terrain_bench::makeTerrain(1);
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    for (auto _ : state)
    {
        manager.requestFullRebuild();
        manager.waitForAll();
    }
    terrain.reset();
    TerrainPatchOccluderManager::destroy();
}
BENCHMARK(BM_TerrainOccluderFullBuild)->Unit(benchmark::kMillisecond)->Iterations(2);
