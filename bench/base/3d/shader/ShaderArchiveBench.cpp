// The shader cache file of a large project: writing and reading back an archive of 2,000 shaders
// (SPIR-V-sized code, compressed where it pays) with one program per shader pair.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace shader_archive_bench
{
constexpr uint32_t NUM_SHADERS = 2000;

// Code of about 6 KiB that looks like SPIR-V: repeated instruction words with varying operands.
class SyntheticCompiler : public IShaderCompiler
{
public:
    const ShaderTargetDesc& getTargetDesc() override { return mTarget; }
    bool isThreadSafe() override { return true; }
    bool compile(const ShaderCompileRequest& request, CompiledShaderBlob& outBlob) override
    {
        uint32_t seed = static_cast<uint32_t>(std::strlen(request.text)) * 2654435761u;
        for (const char* c = request.text; *c != 0; ++c)
            seed = seed * 31 + static_cast<uint8_t>(*c);
        std::vector<uint32_t> words(1536);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = (i % 4 == 0) ? 0x00040000u + (i % 61) : (seed + static_cast<uint32_t>(i / 8)) & 0xFFFF;
        outBlob.size = static_cast<uint32_t>(words.size() * 4);
        outBlob.data = new uint8_t[outBlob.size];
        std::memcpy(outBlob.data, words.data(), outBlob.size);
        return true;
    }
    uint32_t getScratchMemoryRequirement() override { return 0; }
    uint32_t getArchiveRevision() override { return 0; }
    ShaderTargetDesc mTarget;
};

class CountingObject : public IShaderObject
{
};

class NullProgram : public IProgramObject
{
public:
    uint32_t getResourceSlot(uint32_t) override { return 0; }
    const char* getResourceName(uint32_t) override { return ""; }
    uint32_t getNumResources() override { return 0; }
    uint32_t getSamplerSlot(uint32_t) override { return 0; }
    const char* getSamplerName(uint32_t) override { return ""; }
    uint32_t getNumSamplers() override { return 0; }
    uint32_t getRWResourceSlot(uint32_t) override { return 0; }
    const char* getRWResourceName(uint32_t) override { return ""; }
    uint32_t getNumRWResources() override { return 0; }
};

class OwningCreator : public IShaderCreator
{
public:
    bool canCreateShadersUnlocked() override { return true; }
    bool canCreateProgramsUnlocked() override { return true; }
    IShaderObject* createShaderObject(const CompiledShaderBlob*) override
    {
        shaders.emplace_back(new CountingObject());
        return shaders.back().get();
    }
    IProgramObject* createProgram(const ProgramDesc&) override
    {
        programs.emplace_back(new NullProgram());
        return programs.back().get();
    }
    void setFallbackDataReader(FallbackDataReader) override {}
    std::vector<std::unique_ptr<IShaderObject>> shaders;
    std::vector<std::unique_ptr<IProgramObject>> programs;
};

struct ArchiveFixture
{
    ArchiveFixture()
    {
        folder = std::filesystem::temp_directory_path() / ("vantor_sharc_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "bench.sharc").string();
        loader = new NativeFileLoader(0, "");
        FileManager::getInstance().addFileLoader(loader);
        archive = std::make_unique<ShaderArchive>(&compiler, &creator);
        archive->setFileBacked(true);
        for (uint32_t i = 0; i < NUM_SHADERS; i += 2)
        {
            std::string key = "shaders/pass" + std::to_string(i) + ".qsl:0:0x1234";
            std::string text = "float4 main_vp() { return " + std::to_string(i) + "; }";
            ShaderRequest request;
            request.text = text.c_str();
            request.stage = 0;
            int32_t vs = archive->addShader(static_cast<uint32_t>(key.size()),
                                            reinterpret_cast<const uint8_t*>(key.data()), request);
            text = "float4 main_fp() { return " + std::to_string(i + 1) + "; }";
            request.text = text.c_str();
            request.stage = 1;
            int32_t fs = archive->addShader(static_cast<uint32_t>(key.size()),
                                            reinterpret_cast<const uint8_t*>(key.data()), request);
            ShaderProgramRecord record;
            record.vertexShader = vs;
            record.fragmentShader = fs;
            archive->addProgram(static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()),
                                record);
        }
    }
    ~ArchiveFixture()
    {
        archive.reset();
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string path;
    NativeFileLoader* loader = nullptr;
    SyntheticCompiler compiler;
    OwningCreator creator;
    std::unique_ptr<ShaderArchive> archive;
};

void BM_ShaderArchiveWrite2000(benchmark::State& state)
{
    ArchiveFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.archive->write(fixture.path.c_str(), "MaxVertexShaderVersion=5\n", false));
    state.SetItemsProcessed(state.iterations() * NUM_SHADERS);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(fixture.path));
}
BENCHMARK(BM_ShaderArchiveWrite2000)->Unit(benchmark::kMillisecond);

void BM_ShaderArchiveRead2000(benchmark::State& state)
{
    ArchiveFixture fixture;
    fixture.archive->write(fixture.path.c_str(), "MaxVertexShaderVersion=5\n", false);
    for (auto _ : state)
    {
        ShaderArchive fresh(&fixture.compiler, &fixture.creator);
        benchmark::DoNotOptimize(fresh.read(fixture.path.c_str(), true));
    }
    state.SetItemsProcessed(state.iterations() * NUM_SHADERS);
}
BENCHMARK(BM_ShaderArchiveRead2000)->Unit(benchmark::kMillisecond);
}
