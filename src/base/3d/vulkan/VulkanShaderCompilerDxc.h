#pragma once
// The Vulkan device's shader compiler: HLSL to SPIR-V (DxcSpirvCompiler), reflection of the
// descriptor bindings and vertex inputs, removal of debug and reflection-only instructions, and
// the blob of VulkanShaderSerializer. Equal requests are answered from an in-memory cache.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/DxcSpirvCompiler.h"

class VulkanShaderCompilerDxc : public IShaderCompiler
{
public:
    // featureFlags: bit 0 subgroup operations, bit 1 shading rate, bit 2 16-bit types.
    VulkanShaderCompilerDxc(uint32_t vulkanApiVersion, uint32_t featureFlags);
    ~VulkanShaderCompilerDxc() override;

    const ShaderTargetDesc& getTargetDesc() override { return mTargetDesc; }
    bool isThreadSafe() override { return true; }
    bool compile(const ShaderCompileRequest& request, CompiledShaderBlob& outBlob) override;
    uint32_t getScratchMemoryRequirement() override { return 0; }
    uint32_t getArchiveRevision() override { return 10; }

    const DxcSpirvCompiler& getSpirvCompiler() const { return mSpirvCompiler; }
    uint32_t getCacheHitCount() const;

    // The version level of the target description: 3 below Vulkan 1.1, 4 below 1.2, else 5.
    static uint32_t getVersionLevel(uint32_t vulkanApiVersion);
    // Drops debug and reflection-only instructions in place.
    static void stripSpirv(std::vector<uint32_t>& words);
    // The name of a reflection result code 0 to 20, "???" otherwise.
    static const char* getReflectionResultName(int32_t code);

private:
    bool compileUncached(const ShaderCompileRequest& request, std::vector<uint8_t>& outBlob);

    ShaderTargetDesc mTargetDesc;
    DxcSpirvCompiler mSpirvCompiler;
    mutable std::mutex mCacheLock;
    std::map<std::string, std::vector<uint8_t>> mCache;
    uint32_t mCacheHits = 0;
};
