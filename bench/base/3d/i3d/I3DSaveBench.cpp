// Saving a scene of 100,000 transform groups (the shape of the loading benchmark's scene): the whole
// save with its durable replace of the target, against the Scene section alone written into memory.
// The reference is tinyxml2 writing the same document (the saved file, parsed once) into memory and
// to a file; its attribute values are texts already, so it shows the cost of the text alone.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DSave.h"

namespace i3d_save_bench
{
constexpr int NODE_COUNT = 100000;

// Groups of ten: a parent and nine children with translation, rotation, scale and clip distance.
std::unique_ptr<TransformGroup> buildScene()
{
    auto root = std::make_unique<TransformGroup>("bench");
    for (int i = 0; i < NODE_COUNT; i += 10)
    {
        auto* group = new TransformGroup(("group" + std::to_string(i)).c_str());
        group->setTranslation(Vector3(float(i), 0.0f, -12.5f));
        for (int j = 1; j < 10; ++j)
        {
            auto* node = new TransformGroup(("node" + std::to_string(i + j)).c_str());
            node->setTranslation(Vector3(1.5f, 2.25f, float(j)));
            node->setRotation(Vector3(0.0f, 1.5707964f, 0.0f));
            node->setScale(Vector3(1.0f, 2.0f, 1.0f));
            node->setClipDistance(300.0f);
            group->insertChild(node, Node::APPEND);
        }
        root->insertChild(group, Node::APPEND);
    }
    return root;
}
} // namespace i3d_save_bench

static void BM_I3DSaveTransformGroups(benchmark::State& state)
{
    auto scene = i3d_save_bench::buildScene();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantor_i3d_save_bench";
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "bench.i3d").string();
    std::vector<ScenegraphNode*> roots;
    for (uint32_t i = 0; i < scene->getNumChildren(); ++i)
        roots.push_back(static_cast<ScenegraphNode*>(scene->getChildAt(i)));
    for (auto _ : state)
    {
        if (!I3DSave::saveI3D(roots, "bench", "Vantor Editor 64bit", "1.0", target.c_str(), nullptr, nullptr, false,
                              true, nullptr))
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_I3DSaveTransformGroups)->Unit(benchmark::kMillisecond);

static void BM_I3DWriteSceneSectionToMemory(benchmark::State& state)
{
    auto scene = i3d_save_bench::buildScene();
    I3DSave::SaveTables tables;
    std::string text;
    for (auto _ : state)
    {
        text.clear();
        FileOutputStream out(&text);
        for (uint32_t i = 0; i < scene->getNumChildren(); ++i)
            I3DSave::writeNode(static_cast<ScenegraphNode*>(scene->getChildAt(i)), 1, tables, out);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_I3DWriteSceneSectionToMemory)->Unit(benchmark::kMillisecond);

namespace i3d_save_bench
{
// The saved scene as tinyxml2 holds it, with the whole save's text beside it.
struct ReferenceDocument
{
    tinyxml2::XMLDocument document;
    std::filesystem::path folder;
    bool loaded = false;
};

ReferenceDocument& referenceDocument()
{
    static ReferenceDocument reference;
    if (!reference.loaded)
    {
        auto scene = buildScene();
        reference.folder = std::filesystem::temp_directory_path() / "vantor_i3d_save_reference_bench";
        std::filesystem::create_directories(reference.folder);
        const std::string source = (reference.folder / "source.i3d").string();
        std::vector<ScenegraphNode*> roots;
        for (uint32_t i = 0; i < scene->getNumChildren(); ++i)
            roots.push_back(static_cast<ScenegraphNode*>(scene->getChildAt(i)));
        reference.loaded =
            I3DSave::saveI3D(roots, "bench", "Vantor Editor 64bit", "1.0", source.c_str(), nullptr, nullptr, false,
                             true, nullptr) &&
            reference.document.LoadFile(source.c_str()) == tinyxml2::XML_SUCCESS;
    }
    return reference;
}
} // namespace i3d_save_bench

static void BM_TinyXml2PrintSameDocumentToMemory(benchmark::State& state)
{
    i3d_save_bench::ReferenceDocument& reference = i3d_save_bench::referenceDocument();
    if (!reference.loaded)
    {
        state.SkipWithError("reference document did not load");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state)
    {
        tinyxml2::XMLPrinter printer;
        reference.document.Print(&printer);
        bytes = static_cast<size_t>(printer.CStrSize());
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TinyXml2PrintSameDocumentToMemory)->Unit(benchmark::kMillisecond);

static void BM_TinyXml2SaveSameDocumentToFile(benchmark::State& state)
{
    i3d_save_bench::ReferenceDocument& reference = i3d_save_bench::referenceDocument();
    if (!reference.loaded)
    {
        state.SkipWithError("reference document did not load");
        return;
    }
    // Each run leaves nothing behind, so each run makes the folder again.
    std::filesystem::create_directories(reference.folder);
    const std::string target = (reference.folder / "reference.i3d").string();
    for (auto _ : state)
    {
        if (reference.document.SaveFile(target.c_str()) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
    std::error_code ignored;
    std::filesystem::remove_all(reference.folder, ignored);
}
BENCHMARK(BM_TinyXml2SaveSameDocumentToFile)->Unit(benchmark::kMillisecond);
