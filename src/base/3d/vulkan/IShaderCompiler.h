#pragma once
// The platform shader compiler of a render device: turns the target-language text that the
// shading-language compiler writes into a compiled shader blob the device's shader creator reads.
#include <cstdint>
#include <string>

// What the shader system puts in front of every source and into its cache keys.
struct ShaderTargetDesc
{
    uint32_t target = 0;  // ShaderTarget value; 6 "vulkan_hlsl" for the Vulkan device
    uint32_t maxVertexShaderVersion = 0;
    uint32_t maxVertexShaderParameters = 0;
    uint32_t maxFragmentShaderVersion = 0;
    uint32_t maxFragmentShaderParameters = 0;
    // Bit 0 subgroup operations, bit 1 shading rate, bit 2 16-bit types.
    uint32_t featureFlags = 0;
    std::string sourcePrefix;
    std::string capsText;
    std::string variantSuffix;
};

enum ShaderTargetFeature : uint32_t
{
    SHADER_FEATURE_SUBGROUP_OPS = 0x1,
    SHADER_FEATURE_SHADING_RATE = 0x2,
    SHADER_FEATURE_16BIT_TYPES = 0x4,
};

// Shader stages: 0 vertex, 1 fragment (pixel), 2 compute.
enum ShaderStage : uint32_t
{
    SHADER_STAGE_VERTEX = 0,
    SHADER_STAGE_FRAGMENT = 1,
    SHADER_STAGE_COMPUTE = 2,
};

struct ShaderCompileRequest
{
    const char* text = nullptr;  // zero-terminated UTF-8
    uint32_t stage = SHADER_STAGE_VERTEX;
};

// A compiled shader: bytes allocated with array new, owned by whoever receives it.
struct CompiledShaderBlob
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The source prefix and variant suffix of a target: the five numbers and the flags unchanged; the
// prefix text, the language defines of the target, the shader-model define of the smaller version
// and the feature defines; the variant suffix from both versions and the feature bits.
void buildShaderTargetDesc(ShaderTargetDesc& desc, uint32_t target, uint32_t maxVertexVersion,
                           uint32_t maxVertexParameters, uint32_t maxFragmentVersion, uint32_t maxFragmentParameters,
                           const char* sourcePrefix, uint32_t featureFlags);

class IShaderCompiler
{
public:
    virtual ~IShaderCompiler() = default;
    virtual const ShaderTargetDesc& getTargetDesc() = 0;
    // True when compile may run on several threads at once.
    virtual bool isThreadSafe() = 0;
    // False leaves the blob untouched; the compiler has logged why.
    virtual bool compile(const ShaderCompileRequest& request, CompiledShaderBlob& outBlob) = 0;
    virtual uint32_t getScratchMemoryRequirement() = 0;
    // Stored in the shader archive's header next to the scratch requirement.
    virtual uint32_t getArchiveRevision() = 0;
};
