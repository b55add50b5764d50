#pragma once
// Compiles one HLSL shader stage to SPIR-V words for the Vulkan device and makes sure the vertex
// position output is decorated invariant.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/vulkan/IShaderCompiler.h"

class DxcSpirvCompiler
{
public:
    static constexpr uint32_t VULKAN_1_1 = 0x401000;
    static constexpr uint32_t VULKAN_1_2 = 0x402000;

    // Loads the compiler library; a failed load leaves the compiler unavailable.
    explicit DxcSpirvCompiler(uint32_t vulkanApiVersion);
    ~DxcSpirvCompiler();
    DxcSpirvCompiler(const DxcSpirvCompiler&) = delete;
    DxcSpirvCompiler& operator=(const DxcSpirvCompiler&) = delete;

    bool isAvailable() const { return mAvailable; }
    uint32_t getApiVersion() const { return mApiVersion; }
    // "vulkan1.0" or "vulkan1.1": the API version capped at 1.1.
    const std::string& getTargetEnvironment() const { return mTargetEnvironment; }
    bool getHalfTypes() const { return m16BitTypes; }
    void set16BitTypes(bool enabled) { m16BitTypes = enabled; }
    // The profile of a stage for the uncapped API version ("vs_6_0", "ps_6_4", ...).
    const char* getProfile(uint32_t stage) const;
    // The argument list of a compile, in order.
    std::vector<std::string> buildArguments() const;

    bool compileToSpirv(const ShaderCompileRequest& request, std::vector<uint32_t>& outWords) const;

    // Inserts an Invariant decoration for the first BuiltIn Position target that has none; true
    // when the module changed.
    static bool makePositionInvariant(std::vector<uint32_t>& words);

private:
    bool mAvailable = false;
    uint32_t mApiVersion = 0;
    std::string mTargetEnvironment;
    bool m16BitTypes = false;
};
