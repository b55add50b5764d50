#pragma once
// Compiles the sources of the program folder's "shared/shader/" the way the shader manager will:
// the Vulkan target's prefix, the caller's defines and an include of the file, preprocessed, parsed
// against the standard library of that folder, every entry generated, optimised and finalised and
// written as a Vulkan stage. Until the translation driver assembles programs, the declarations a
// stage needs (native library code, interface structs, constant buffers, resources) are put
// together here, so that each stage can go through glslang and the SPIR-V validator.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/misc/Log.h"

class NativeFileLoader;

class CompileLogSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char* text, uint32_t length) override { messages.append(text, length); }
    void printError(const char* text, uint32_t length) override { messages.append(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::string messages;
};

// One stage of a compiled program: its complete Vulkan HLSL text and its SPIR-V words.
struct CompiledStage
{
    uint32_t stage = 0; // 0 vertex, 1 fragment, 2 compute
    std::string text;
    std::vector<uint32_t> spirv;
};

class SharedShaderCompiler
{
public:
    // Roots the file manager at the program folder and loads its standard library.
    SharedShaderCompiler();
    ~SharedShaderCompiler();

    static std::filesystem::path programFolder();
    // The Vulkan target's source prefix, as the device's shader compiler gives it.
    static std::string targetPrefix();

    // The library's load messages (empty when it parsed cleanly).
    const std::string& getLibraryMessages() const { return mLibraryMessages; }

    // Compiles file (a name below shared/shader/) with the define lines in front; false with the
    // reason in error. With toSpirv every stage is also compiled by glslang and validated.
    bool compile(const std::string& file, const std::string& defines, std::vector<CompiledStage>& stages,
                 std::string& error, bool toSpirv = true);

    // The same through the engine's translation driver (what ShaderManager::createProgram runs):
    // preprocessing, then translateQislProgram for the Vulkan target, then glslang and the
    // validator for each stage the program has.
    // predefined: the layouts the renderer gives the program ready-made (by buffer name).
    bool compileWithDriver(const std::string& file, const std::string& defines, std::vector<CompiledStage>& stages,
                           std::string& error, const std::map<std::string, ConstantBufferLayout>& predefined = {});

private:
    NativeFileLoader* mLoader = nullptr;
    std::unique_ptr<QislCompilerState> mState;
    std::string mLibraryMessages;
};
