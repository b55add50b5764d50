// Reading a scene whose shapes live in an external shapes file: one triangle set of 200,000
// vertices (normals, one UV set) and 400,000 triangles, about 11 MB. Reported as bytes per second of
// the shapes file; the record parse copies arrays in whole blocks, so it should run near the speed of
// reading the file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/IndexedTriangleSet.h"

namespace i3d_shapes_file_bench
{
constexpr uint32_t VERTEX_COUNT = 200000;
constexpr uint32_t TRIANGLE_COUNT = 400000;

struct BenchFiles
{
    std::string scene;
    uint64_t shapesBytes = 0;
};

const BenchFiles& benchFiles()
{
    static const BenchFiles files = [] {
        BenchFiles out;
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        out.scene = (folder / "vantor_shapes_bench.i3d").string();
        IndexedTriangleSet set;
        set.allocateVertices(VERTEX_COUNT, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
        for (uint32_t i = 0; i < VERTEX_COUNT; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                set.mPositions[3 * i + k] = static_cast<float>(i % 1000) * 0.01f * static_cast<float>(k + 1);
                set.mNormals[3 * i + k] = k == 1 ? 1.0f : 0.0f;
            }
            set.mUvs[0][2 * i] = static_cast<float>(i % 100) * 0.01f;
            set.mUvs[0][2 * i + 1] = static_cast<float>(i / 100) * 0.01f;
        }
        set.allocateIndices(TRIANGLE_COUNT * 3);
        for (uint32_t i = 0; i < TRIANGLE_COUNT * 3; ++i)
            set.setIndex((i * 7) % VERTEX_COUNT, i);
        set.allocateSubsets(1);
        set.setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, VERTEX_COUNT, 0, TRIANGLE_COUNT * 3, 1.0f,
                                                                      0.0f, 0.0f, 0.0f));
        std::vector<I3DSave::ExternalShapeRecord> records(1);
        records[0].kind = I3DSaveUtil::createTriangleSetRecord("mesh", 1, Vector3(), 0.0f, set, {}, nullptr, 0,
                                                               nullptr, records[0].data);
        std::vector<uint8_t> bytes;
        I3DSaveUtil::buildExternalShapesFile(records, bytes);
        out.shapesBytes = bytes.size();
        std::ofstream shapes(out.scene + ".shapes", std::ios::binary);
        shapes.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream scene(out.scene, std::ios::binary);
        scene << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"bench\" version=\"1.6\">\n"
              << "  <Shapes externalShapesFile=\"vantor_shapes_bench.i3d.shapes\">\n  </Shapes>\n</i3D>\n";
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return out;
    }();
    return files;
}
} // namespace i3d_shapes_file_bench

static void BM_I3DLoadExternalShapesFile(benchmark::State& state)
{
    const i3d_shapes_file_bench::BenchFiles& files = i3d_shapes_file_bench::benchFiles();
    for (auto _ : state)
    {
        auto loader = std::make_unique<I3DLoad>(nullptr);
        loader->load(files.scene.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr,
                     nullptr);
        benchmark::DoNotOptimize(loader->findShapeGeometry(1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files.shapesBytes));
}
BENCHMARK(BM_I3DLoadExternalShapesFile)->Unit(benchmark::kMillisecond);
