#include "base/3d/vulkan/IShaderCompiler.h"

#include <algorithm>

namespace shader_target_desc_detail
{
const char* const SHADER_MODEL_DEFINES[] = {
    "#define SHADER_MODEL 0\n", "#define SHADER_MODEL 3\n", "#define SHADER_MODEL 4\n",
    "#define SHADER_MODEL 5\n", "#define SHADER_MODEL 6\n", "#define SHADER_MODEL 6.4\n",
};
const char* const VERSION_SUFFIXES[] = {"0", "30", "40", "50", "60", "64"};

uint32_t clampVersion(uint32_t version) { return std::min<uint32_t>(version, 5); }
}

void buildShaderTargetDesc(ShaderTargetDesc& desc, uint32_t target, uint32_t maxVertexVersion,
                           uint32_t maxVertexParameters, uint32_t maxFragmentVersion, uint32_t maxFragmentParameters,
                           const char* sourcePrefix, uint32_t featureFlags)
{
    using namespace shader_target_desc_detail;
    desc.target = target;
    desc.maxVertexShaderVersion = maxVertexVersion;
    desc.maxVertexShaderParameters = maxVertexParameters;
    desc.maxFragmentShaderVersion = maxFragmentVersion;
    desc.maxFragmentShaderParameters = maxFragmentParameters;
    desc.featureFlags = featureFlags;

    std::string prefix = sourcePrefix != nullptr ? sourcePrefix : "";
    if (target == 1 || target == 2 || target == 6)
        prefix += "#define LANGUAGE_HLSL\n";
    if (target == 3 || target == 4)
        prefix += "#define LANGUAGE_PSSL\n";
    if ((target >= 1 && target <= 4) || target == 6)
        prefix += "#define LANGUAGE_HLSL_LIKE\n";
    if (target == 6)
        prefix += "#define LANGUAGE_HLSL_VULKAN\n";
    else if (target == 5)
        prefix += "#define LANGUAGE_METAL\n";
    prefix += SHADER_MODEL_DEFINES[clampVersion(std::min(maxVertexVersion, maxFragmentVersion))];
    if ((featureFlags & SHADER_FEATURE_SUBGROUP_OPS) != 0)
        prefix += "#define SHADER_FEATURE_SUBGROUP_OPS\n";
    if ((featureFlags & SHADER_FEATURE_16BIT_TYPES) != 0)
        prefix += "#define SHADER_FEATURE_16BIT_REALTYPES\n";
    desc.sourcePrefix = std::move(prefix);
    desc.capsText.clear();

    std::string suffix = "_v";
    suffix += VERSION_SUFFIXES[clampVersion(maxVertexVersion)];
    suffix += "_f";
    suffix += VERSION_SUFFIXES[clampVersion(maxFragmentVersion)];
    if ((featureFlags & SHADER_FEATURE_SUBGROUP_OPS) != 0)
        suffix += "_sg";
    if ((featureFlags & SHADER_FEATURE_SHADING_RATE) != 0)
        suffix += "_sr";
    if ((featureFlags & SHADER_FEATURE_16BIT_TYPES) != 0)
        suffix += "_rt16";
    desc.variantSuffix = std::move(suffix);
}
