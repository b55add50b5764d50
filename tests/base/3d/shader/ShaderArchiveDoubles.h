#pragma once
// Recording stand-ins for the platform compiler and the shader creator: the "compiled" code is the
// source text with a marker, so tests can see which text a shader object was made from.
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/IShaderCreator.h"

namespace shader_test
{
class RecordingCompiler : public IShaderCompiler
{
public:
    RecordingCompiler() { mTarget.target = 6; }
    const ShaderTargetDesc& getTargetDesc() override { return mTarget; }
    bool isThreadSafe() override { return true; }
    bool compile(const ShaderCompileRequest& request, CompiledShaderBlob& outBlob) override
    {
        ++compileCalls;
        std::string text = request.text;
        if (text.find("SLOW") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (text.find("FAIL_COMPILE") != std::string::npos)
            return false;
        std::string code = "SPV:" + std::to_string(request.stage) + ":" + codeFor(text);
        outBlob.data = new uint8_t[code.size()];
        std::memcpy(outBlob.data, code.data(), code.size());
        outBlob.size = static_cast<uint32_t>(code.size());
        return true;
    }
    uint32_t getScratchMemoryRequirement() override { return 4096; }
    uint32_t getArchiveRevision() override { return 0; }

    // Texts marked "SAME_CODE" compile to one shared code.
    static std::string codeFor(const std::string& text)
    {
        if (text.find("SAME_CODE") == std::string::npos)
            return text;
        return text.find("FAIL_CREATE") != std::string::npos ? "shared FAIL_CREATE" : "shared";
    }

    ShaderTargetDesc mTarget;
    std::atomic<uint32_t> compileCalls{0};
};

class RecordedShader : public IShaderObject
{
public:
    explicit RecordedShader(std::string code) : code(std::move(code)) {}
    std::string code;
};

class RecordedProgram : public IProgramObject
{
public:
    uint32_t getResourceSlot(uint32_t index) override { return resources[index].first; }
    const char* getResourceName(uint32_t index) override { return resources[index].second.c_str(); }
    uint32_t getNumResources() override { return static_cast<uint32_t>(resources.size()); }
    uint32_t getSamplerSlot(uint32_t index) override { return samplers[index].first; }
    const char* getSamplerName(uint32_t index) override { return samplers[index].second.c_str(); }
    uint32_t getNumSamplers() override { return static_cast<uint32_t>(samplers.size()); }
    uint32_t getRWResourceSlot(uint32_t index) override { return rwResources[index].first; }
    const char* getRWResourceName(uint32_t index) override { return rwResources[index].second.c_str(); }
    uint32_t getNumRWResources() override { return static_cast<uint32_t>(rwResources.size()); }

    ProgramDesc desc;
    std::vector<std::pair<uint32_t, std::string>> resources;
    std::vector<std::pair<uint32_t, std::string>> samplers;
    std::vector<std::pair<uint32_t, std::string>> rwResources;
};

class RecordingCreator : public IShaderCreator
{
public:
    ~RecordingCreator() override
    {
        for (IShaderObject* shader : shaders)
            delete shader;
        for (IProgramObject* program : programs)
            delete program;
    }
    bool canCreateShadersUnlocked() override { return true; }
    bool canCreateProgramsUnlocked() override { return true; }
    IShaderObject* createShaderObject(const CompiledShaderBlob* blob) override
    {
        ++createShaderCalls;
        std::string code(reinterpret_cast<const char*>(blob->data), blob->size);
        if (code.find("FAIL_CREATE") != std::string::npos)
            return nullptr;
        shaders.push_back(new RecordedShader(code));
        return shaders.back();
    }
    IProgramObject* createProgram(const ProgramDesc& desc) override
    {
        auto* program = new RecordedProgram();
        program->desc = desc;
        program->resources = nextResources;
        program->samplers = nextSamplers;
        program->rwResources = nextRWResources;
        programs.push_back(program);
        return program;
    }
    void setFallbackDataReader(FallbackDataReader reader) override { fallbackReader = reader; }

    std::vector<IShaderObject*> shaders;
    std::vector<IProgramObject*> programs;
    std::vector<std::pair<uint32_t, std::string>> nextResources;
    std::vector<std::pair<uint32_t, std::string>> nextSamplers;
    std::vector<std::pair<uint32_t, std::string>> nextRWResources;
    FallbackDataReader fallbackReader = nullptr;
    uint32_t createShaderCalls = 0;
};
}
