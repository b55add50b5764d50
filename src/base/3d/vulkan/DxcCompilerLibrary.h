#pragma once
// The HLSL compiler behind the Vulkan shader compiler. The DirectX Shader Compiler does not exist
// on this platform; the same interface runs glslang's HLSL front end (through libshaderc, linked
// statically) and bridges the places where glslang's SPIR-V differs from what the device expects:
// unsized resource arrays become runtime arrays again, storage images get the unknown format, and
// "unsigned int" is accepted. The library holder still goes through load and unload so that the
// compiler's owner sees the same life cycle as with a run-time loaded library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A compiled object: the bytes of a SPIR-V module (or, as debug output, of the module before
// optimisation).
struct DxcBlob
{
    std::vector<uint8_t> bytes;
};

class DxcCompilerLibrary
{
public:
    // Creates one compiler instance; null when it could not be made.
    using CreateInstanceFunction = void* (*)();
    static constexpr const char* LIBRARY_NAME = "libshaderc_combined";

    ~DxcCompilerLibrary() { unload(); }

    // Unloads any previous load, then makes the compiler available. False after
    // "Error: Could not load platform shader compiler dll '%s'\n".
    bool load();
    // Nothing happens when nothing is loaded.
    void unload();
    bool isLoaded() const { return mModuleId != 0; }
    CreateInstanceFunction getCreateInstance() const { return mCreateInstance; }
    // Releases an instance from getCreateInstance.
    static void releaseInstance(void* instance);

private:
    int32_t mModuleId = 0;
    CreateInstanceFunction mCreateInstance = nullptr;
};

// The process-wide holder, created empty on first use.
DxcCompilerLibrary& getDxcCompilerLibrary();

// One compile: a compiler instance (owned, released by the destructor) and the command-line
// arguments in order. Understood arguments: "-spirv" (required), "-fspv-target-env=vulkan1.N",
// "-Zpr" (row-major matrices), "-O0" to "-O3" and "-Od", "-Zi", "-fvk-use-gl-layout",
// "-enable-16bit-types"; "-fspv-debug=..." and unknown arguments are accepted and have no effect.
class DxcArguments
{
public:
    explicit DxcArguments(void* compilerInstance) : mCompiler(compilerInstance) {}
    ~DxcArguments();
    DxcArguments(const DxcArguments&) = delete;
    DxcArguments& operator=(const DxcArguments&) = delete;

    void add(const char* text) { mArguments.emplace_back(text); }
    // Appends name "=" value as one argument.
    void addValue(const char* name, const char* value);
    void addArgument(const char* text) { add(text); }
    void addArgumentWithValue(const char* name, const char* value) { addValue(name, value); }
    const std::vector<std::string>& getArguments() const { return mArguments; }

    // Compiles zero-terminated UTF-8 HLSL with the entry point and the profile ("vs_6_0", "ps_5_0",
    // "cs_6_4", ...). Returns the object, or null after "HLSL Compilation Error: %s\n",
    // "Failed to create DxcUtils\n" or "Failed to create DxcCompilerArgs\n". debugOut, when given,
    // receives the module before optimisation.
    std::unique_ptr<DxcBlob> compile(const char* source, const char* entryPoint, const char* profile,
                                     std::unique_ptr<DxcBlob>* debugOut = nullptr);

private:
    void* mCompiler = nullptr;
    std::vector<std::string> mArguments;
};

using DxcCompileRequest = DxcArguments;

// SPIR-V rewrites that bridge glslang's output; each returns true when it changed the module.
namespace dxc_spirv_patch
{
// Names declared as unsized arrays ("name[]" followed by ":" or ";") in HLSL text.
std::vector<std::string> findUnsizedArrayNames(const char* source);
// Variables with those names whose type is a fixed-size array become runtime arrays; adds the
// RuntimeDescriptorArray capability and the descriptor-indexing extension.
bool makeRuntimeArrays(std::vector<uint32_t>& words, const std::vector<std::string>& names);
// Storage images and texel buffers get the unknown image format; adds the capabilities for
// writing (and, when the module reads images, reading) without a format.
bool clearStorageImageFormats(std::vector<uint32_t>& words);
// "unsigned int" (any whitespace between) becomes "uint".
std::string replaceUnsignedInt(const char* source);
// Declarations that start with storage qualifiers ("uniform", "groupshared", "globallycoherent")
// followed by "[[...]]" attributes get the attributes in front of the qualifiers, where glslang
// expects them: "uniform [[vk::binding(2,0)]] Texture2D t;" becomes
// "[[vk::binding(2,0)]] uniform Texture2D t;".
std::string moveAttributesBeforeQualifiers(const std::string& source);
}
